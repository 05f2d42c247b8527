// A fixture that calls the emulator's stand-ins directly, with their
// arguments on the emulated stack the way a program's code leaves them.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dll_files.h"
#include "sim_driver.h"
#include "stand_ins.h"
#include "win32_process.h"

namespace orvel::dlltest {

// CreateFileA's access and disposition values, used by OpenDriver to open the driver's device.
constexpr std::uint32_t kGenericRead = 0x80000000, kOpenExisting = 3;

// Each test gets a fresh emulated process that loads the DLL under test. The helpers place
// arguments and data in its guest memory and read results back.
class StandIns : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        // After a fatal failure in the base SetUp, process stays null, and gtest does not run the
        // test body.
        if (!HasFatalFailure()) process = std::make_unique<orvel::emu::Process>(DllPath());
    }

    // Calls the stand-in as the DLL's `call [import]` would reach it.
    std::uint32_t Invoke(const char* dll, const char* name, const std::vector<std::uint32_t>& args) {
        const orvel::emu::StandIn* s = orvel::emu::FindStandIn(dll, name);
        if (!s) throw std::runtime_error(std::string("no stand-in ") + name);
        // The frame is built 0x200 bytes below the current stack pointer, so it does not overwrite
        // anything already on the guest stack.
        std::uint32_t esp = process->cpu().Esp() - 0x200;
        process->cpu().Write32(esp, 0);  // return address
        // The first argument sits right above the return address at esp + 4, and each later one is
        // 4 bytes higher, the layout a right-to-left push leaves.
        for (std::size_t i = 0; i < args.size(); ++i) process->cpu().Write32(esp + 4 + 4 * std::uint32_t(i), args[i]);
        return s->function(*process, orvel::emu::StandInArgs(*process, esp));
    }
    std::uint32_t Kernel32(const char* name, const std::vector<std::uint32_t>& args) {
        return Invoke("KERNEL32.dll", name, args);
    }
    std::uint32_t Msvcrt(const char* name, const std::vector<std::uint32_t>& args) {
        return Invoke("msvcrt.dll", name, args);
    }
    // A string, or a zeroed buffer, in guest memory.
    std::uint32_t PutString(const std::string& text) {
        // The allocation is zeroed and one byte longer than the text, and the write includes the
        // terminator.
        std::uint32_t at = process->heap().Allocate(std::uint32_t(text.size() + 1), true);
        process->cpu().Write(at, text.c_str(), text.size() + 1);
        return at;
    }
    std::uint32_t Buffer(std::uint32_t size) { return process->heap().Allocate(size, true); }
    std::string Text(std::uint32_t at) { return process->cpu().ReadCString(at); }
    template <typename T>
    std::uint32_t Put(const T& value) {
        // The value's raw bytes are copied, so T must match the guest's layout.
        std::uint32_t at = process->heap().Allocate(sizeof value, true);
        process->cpu().Write(at, &value, sizeof value);
        return at;
    }
    template <typename T>
    T Get(std::uint32_t at) {
        T value;
        process->cpu().Read(at, &value, sizeof value);
        return value;
    }
    std::uint32_t OpenDriver() {
        // sizeof covers the whole path array, including its terminating NUL.
        std::uint32_t path = process->heap().Allocate(sizeof orvel::sim::kDevicePath, true);
        process->cpu().Write(path, orvel::sim::kDevicePath, sizeof orvel::sim::kDevicePath);
        // The arguments are path, access, share mode 3, no security, open existing, no flags and
        // no template.
        return Kernel32("CreateFileA", {path, kGenericRead, 3, 0, kOpenExisting, 0, 0});
    }

    std::unique_ptr<orvel::emu::Process> process;
};

}  // namespace orvel::dlltest
