// What the kernel services reach: a driver that opens its device, serves
// device-control requests and closes handles. The simulated driver is one;
// the null driver, which the benchmarks measure the library against, another.
#pragma once

#include <cstdint>

#include "driver_state.h"

namespace orvel::sim {

constexpr char kDevicePath[] = "\\\\.\\WINDRVR";

class KernelDriver {
public:
    virtual ~KernelDriver() = default;
    virtual Handle Open(const char* path, std::uint32_t access, std::uint32_t share,
                        std::uint32_t disposition, std::uint32_t flags) = 0;
    // `record` is the caller's input buffer, answered in place.
    virtual bool Request(Handle handle, std::uint32_t code, void* record, std::uint32_t recordSize,
                         const void* out, std::uint32_t outSize, bool overlapped) = 0;
    virtual bool Close(Handle handle) = 0;
    virtual std::uint64_t RequestCount() const = 0;   // requests seen so far
    // Which driver this is, as `orvel info` and the Python package name it:
    // "sim", "null", "ports", or "none".
    virtual const char* Kind() const = 0;
};

// The driver the kernel services hand their calls to: the simulated driver
// (TheDriver()) unless another is served. Switch only while no call is made.
KernelDriver& ServingDriver();
void Serve(KernelDriver* driver);   // nullptr: the simulated driver again

}  // namespace orvel::sim

// The serving driver's Kind(), for programs that find it at run time
// (beside the host library it is in the process already).
extern "C" const char* orvel_host_driver_kind(void);

namespace orvel::sim {

}  // namespace orvel::sim
