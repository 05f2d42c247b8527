// Finding a stand-in: the tables of every DLL stood in for.
#include <algorithm>
#include <cctype>

#include "guest_layout.h"
#include "stand_ins.h"

namespace orvel::emu {

bool SameName(std::string_view x, std::string_view y) {
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char c, char d) {
               return std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(d));
           });
}

namespace {

// The system DLLs, stood in for, and the handles GetModuleHandle gives for
// them (nothing is mapped there).
struct SystemDll {
    const char* name;
    std::uint32_t handle;
};
constexpr SystemDll kSystemDlls[] = {
    {"KERNEL32.dll", layout::kKernel32Handle},
    {"msvcrt.dll", layout::kMsvcrtHandle},
};

const std::vector<const std::vector<StandIn>*>& Tables() {
    static const std::vector<const std::vector<StandIn>*> tables = {
        &Kernel32StandIns(),
        &MsvcrtStandIns(),
    };
    return tables;
}

}  // namespace

std::uint32_t SystemDllHandle(const std::string& name) {
    for (const SystemDll& dll : kSystemDlls)
        if (SameName(name, dll.name)) return dll.handle;
    return 0;
}

const char* SystemDllAt(std::uint32_t handle) {
    for (const SystemDll& dll : kSystemDlls)
        if (dll.handle == handle) return dll.name;
    return nullptr;
}

const StandIn* FindStandIn(const std::string& dll, const std::string& name) {
    for (const auto* table : Tables())
        for (const StandIn& s : *table)
            if (SameName(dll, s.dll) && name == s.name) return &s;
    return nullptr;
}

}  // namespace orvel::emu
