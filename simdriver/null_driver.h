// A driver that answers every request at once and does nothing: no lock, no
// log, no port; the record is left as it came, except that a registration
// gets card handle 1, as an accepting driver's would. Requests are counted.
// What a program costs on its own side of the driver is measured against it.
#pragma once

#include <atomic>

#include "kernel_driver.h"

namespace orvel::sim {

class NullDriver final : public KernelDriver {
public:
    Handle Open(const char* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                std::uint32_t flags) override;
    bool Request(Handle handle, std::uint32_t code, void* record, std::uint32_t recordSize, const void* out,
                 std::uint32_t outSize, bool overlapped) override;
    bool Close(Handle handle) override;
    std::uint64_t RequestCount() const override { return requests_.load(std::memory_order_relaxed); }
    const char* Kind() const override { return "null"; }

private:
    std::atomic<std::uint64_t> requests_{0};
};

}  // namespace orvel::sim
