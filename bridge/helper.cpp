// orvel-bridge.exe: the 32-bit helper of one 64-bit process. It loads the
// orvel.dll beside it and makes there, one at a time, the calls the x64
// orvel.dll sends through the channel it was handed (its handle value is the
// only argument; the rest of the channel arrives inherited). It ends when
// asked, or when the 64-bit process ends, killed or not: either way it first
// unloads the library, which unregisters every port range it claimed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "channel.h"
#include "export_list.h"
#include "handoff.h"
#include "orvel.h"
#include "signature.h"
#include "sim_calls.h"
#include "sim_control.h"

namespace orvel::bridge {
namespace {

using AnyFunction = void (*)();

template <typename T>
HANDLE AsHandle(T value) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// Converts each word to the parameter's type; a char* parameter is the
// channel's text buffer, whose size the caller's next word gave (capped).
template <typename Fn, std::size_t... I>
std::uint64_t CallWith(AnyFunction function, Channel& channel, std::index_sequence<I...>) {
    auto arg = [&](auto index) {
        constexpr std::size_t i = decltype(index)::value;
        using A = Arg<Fn, i>;
        if constexpr (std::is_pointer_v<A>) {
            return static_cast<A>(channel.text);
        } else if constexpr (i == 1 && kTakesText<Fn>) {
            const std::uint32_t size = channel.args[i];
            return static_cast<A>(size < kTextCapacity ? size : kTextCapacity);
        } else {
            return static_cast<A>(channel.args[i]);
        }
    };
    auto fn = reinterpret_cast<Fn>(function);
    if constexpr (std::is_void_v<Result<Fn>>) {
        fn(arg(std::integral_constant<std::size_t, I>{})...);
        return 0;
    } else {
        return static_cast<std::uint64_t>(fn(arg(std::integral_constant<std::size_t, I>{})...));
    }
}

template <typename Fn>
std::uint64_t CallWith(AnyFunction function, Channel& channel) {
    return CallWith<Fn>(function, channel, std::make_index_sequence<kArgCount<Fn>>{});
}

// The library's exports by ordinal, and the simulated driver's functions
// (when the library is the simulated one) by their place in its list.
struct Library {
    HMODULE module = nullptr;
    AnyFunction exports[kExportCount + 1] = {};
    AnyFunction sim[kSimCount + 1] = {};
};

std::string Load(Library& library) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"orvel.dll";
    library.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library.module) return "cannot load the orvel.dll beside it: Windows error " + std::to_string(GetLastError());
    for (const ExportInfo& e : kExports) {
        library.exports[e.ordinal] = reinterpret_cast<AnyFunction>(GetProcAddress(library.module, e.name));
        if (!library.exports[e.ordinal]) return std::string("the orvel.dll beside it has no ") + e.name;
    }
    if (HMODULE sim = GetModuleHandleW(L"orvel_simdriver.dll")) {
#define ORVEL_BRIDGE_FIND_SIM(result, name, types) \
    library.sim[kSimPlace_##name] = reinterpret_cast<AnyFunction>(GetProcAddress(sim, #name));
        ORVEL_SIM_CONTROL_LIST(ORVEL_BRIDGE_FIND_SIM)
#undef ORVEL_BRIDGE_FIND_SIM
    }
    return {};
}

std::uint64_t Make(Library& library, Channel& channel) {
    channel.textLength = 0;
    const std::int32_t call = channel.call;
    switch (call) {
#define ORVEL_BRIDGE_EXPORT_CASE(ordinal, name, argCount, returnsValue) \
    case ordinal:                                                       \
        return CallWith<decltype(&::name)>(library.exports[ordinal], channel);
        ORVEL_EXPORT_LIST(ORVEL_BRIDGE_EXPORT_CASE)
#undef ORVEL_BRIDGE_EXPORT_CASE
#define ORVEL_BRIDGE_SIM_CASE(resultType, name, types)                                                  \
    case kSimCallBase + kSimPlace_##name:                                                              \
        if (!library.sim[kSimPlace_##name]) return 0;                                                  \
        {                                                                                              \
            const std::uint64_t result = CallWith<decltype(&::name)>(library.sim[kSimPlace_##name], channel); \
            if (kTakesText<decltype(&::name)>) channel.textLength = kTextCapacity;                     \
            return result;                                                                             \
        }
        ORVEL_SIM_CONTROL_LIST(ORVEL_BRIDGE_SIM_CASE)
#undef ORVEL_BRIDGE_SIM_CASE
    default:
        return 0;
    }
}

int Serve(Channel& channel) {
    const HANDLE request = AsHandle(channel.requestEvent), reply = AsHandle(channel.replyEvent);
    const HANDLE parent = AsHandle(channel.parentProcess);
    SyscallCount count;
    Library library;
    const std::string failure = Load(library);
    if (!failure.empty()) {
        std::snprintf(channel.reason, sizeof channel.reason, "%s", failure.c_str());
        channel.helperState.store(HelperFailed);
        SetEvent(reply);
        return 1;
    }
    channel.helperState.store(HelperReady);
    SetEvent(reply);

    std::uint32_t served = 0;
    for (;;) {
        auto ready = [&] { return channel.requestSeq.load() != served; };
        const Awaited awaited = Await(ready, channel.helperWaiting, request, parent, INFINITE, count);
        channel.helperSignals.store(static_cast<std::uint32_t>(count.signals));
        channel.helperSleeps.store(static_cast<std::uint32_t>(count.sleeps));
        if (awaited != Awaited::Posted) break;  // the 64-bit process has ended
        served = channel.requestSeq.load();
        if (channel.call == kCallQuit) break;
        const std::uint64_t result = Make(library, channel);
        channel.resultLow = static_cast<std::uint32_t>(result);
        channel.resultHigh = static_cast<std::uint32_t>(result >> 32);
        Post(channel.replySeq, served, channel.clientWaiting, reply, count);
    }
    // Unloading the library unregisters its ranges and closes the driver.
    FreeLibrary(library.module);
    return 0;
}

}  // namespace
}  // namespace orvel::bridge

int main(int argc, char** argv) {
    using namespace orvel::bridge;
    if (argc != 2) {
        std::fprintf(stderr, "orvel-bridge.exe is started by the x64 orvel.dll, not by hand\n");
        return 2;
    }
    const HANDLE mapping = AsHandle(std::strtoul(argv[1], nullptr, 10));
    auto* channel = static_cast<Channel*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Channel)));
    if (!channel || channel->magic != kChannelMagic || channel->version != kChannelVersion) return 2;
    return Serve(*channel);
}
