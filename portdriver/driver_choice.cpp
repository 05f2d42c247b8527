/*
 * Maps the ORVEL_DRIVER variable to a driver and serves it at most once per process. ChooseDriver
 * classifies the text; Choose reads the variable and, for "ports" or an unknown name, hands Serve
 * a driver made on the heap; for "sim" it serves nothing. ServeChosenDriver runs Choose through a
 * function-local static, so later calls do nothing.
 */
#include "driver_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel_driver.h"
#include "port_driver.h"

namespace orvel::sim {
namespace {

// The driver of a machine that has none: the device never opens.
class NoDriver final : public KernelDriver {
public:
    Handle Open(const char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return kInvalidHandle;
    }
    bool Request(Handle, std::uint32_t, void*, std::uint32_t, const void*, std::uint32_t, bool) override {
        return false;
    }
    bool Close(Handle) override { return false; }
    std::uint64_t RequestCount() const override { return 0; }
    const char* Kind() const override { return "none"; }
};

}  // namespace

DriverChoice ChooseDriver(const char* value) {
    // Matching is exact and case-sensitive: "Ports" or " sim" fall through to None.
    if (value == nullptr || *value == '\0' || std::strcmp(value, "sim") == 0) return DriverChoice::Sim;
    if (std::strcmp(value, "ports") == 0) return DriverChoice::Ports;
    return DriverChoice::None;
}

namespace {
void Choose() {
    const char* value = std::getenv("ORVEL_DRIVER");
    // Made once and never destroyed: boards may close their handles while
    // the process ends.
    switch (ChooseDriver(value)) {
    case DriverChoice::Sim: return;
    case DriverChoice::Ports:
        Serve(new ports::PortDriver(ports::MachinePorts(), ports::PortDriverSettings::FromEnvironment()));
        return;
    case DriverChoice::None:
        std::fprintf(stderr, "orvel: ORVEL_DRIVER=%s names no driver (\"ports\" or \"sim\"): no board is "
                             "driven\n", value);
        Serve(new NoDriver());
        return;
    }
}
}  // namespace

void ServeChosenDriver() {
    // A function-local static is initialised once even under concurrent first calls; the comma
    // expression runs Choose and yields true to store.
    static const bool chosen = (Choose(), true);
    (void)chosen;
}

}  // namespace orvel::sim
