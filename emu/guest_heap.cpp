/*
 * Allocates guest memory for the emulated process. The bump region starts at `next_` and leaves a
 * kGuard gap after each block; block sizes are rounded to 16 bytes. Freed blocks go into
 * `freeBySize_` and are taken again by later requests of a similar size. They are never merged and
 * never returned to the bump region. `live_` holds each live block's requested size; `capacity_`
 * keeps each block's usable size through free and reuse.
 */
#include "guest_heap.h"

#include <algorithm>
#include <vector>

#include "emu_error.h"
#include "x86_cpu.h"

namespace orvel::emu {

namespace {
constexpr std::uint32_t kAlign = 16;
constexpr std::uint32_t kGuard = 16;  // gap between blocks, so small overruns don't hit a neighbour
}

// The first block also starts kGuard past the base. Protection 3 is read plus write.
GuestHeap::GuestHeap(Cpu& cpu, std::uint32_t base, std::uint32_t size)
    : cpu_(cpu), next_(base + kGuard), end_(base + size), size_(size) {
    cpu_.Map(base, size, 3);
}

std::uint32_t GuestHeap::Allocate(std::uint32_t size, bool zeroed) {
    // 64-bit: a size near 4 GB must not round up to a small block.
    const std::uint64_t rounded = (std::uint64_t(size) + kAlign - 1) / kAlign * kAlign;
    // Rejects early any request larger than the whole region.
    if (rounded > size_) return 0;
    std::uint32_t capacity = std::max<std::uint32_t>(kAlign, std::uint32_t(rounded));
    std::uint32_t address;
    auto reuse = freeBySize_.lower_bound(capacity);
    // A free block is reused only if it is at most twice the need: a 32-byte request can take a
    // 64-byte block, but not a 96-byte one.
    if (reuse != freeBySize_.end() && reuse->first <= capacity * 2) {
        capacity = reuse->first;
        address = reuse->second;
        freeBySize_.erase(reuse);
    } else {
        // The sum is done in 64 bits so that a large capacity cannot wrap past `end_`.
        if (std::uint64_t(capacity) + kGuard > end_ - next_) return 0;
        address = next_;
        next_ += capacity + kGuard;
    }
    live_[address] = size;
    capacity_[address] = capacity;
    // The whole capacity is refilled, including a reused block's old contents.
    std::vector<std::uint8_t> fill(capacity, zeroed ? 0x00 : 0xCD);
    cpu_.Write(address, fill.data(), fill.size());
    return address;
}

void GuestHeap::Free(std::uint32_t address) {
    if (address == 0) return;
    auto it = live_.find(address);
    if (it == live_.end()) throw GuestFault("free of " + Hex(address) + ", which is not a live heap block");
    live_.erase(it);
    // `capacity_` keeps its entry, so a block taken again from the free list gets back its full
    // capacity.
    freeBySize_.emplace(capacity_[address], address);
}

std::uint32_t GuestHeap::SizeOf(std::uint32_t address) const {
    auto it = live_.find(address);
    // 0xFFFFFFFF marks an address that is not a live block.
    return it == live_.end() ? 0xFFFFFFFFu : it->second;
}

std::uint32_t GuestHeap::Reallocate(std::uint32_t address, std::uint32_t size) {
    if (address == 0) return Allocate(size, false);
    if (!Owns(address)) throw GuestFault("realloc of " + Hex(address) + ", which is not a live heap block");
    // If the new size fits the block's capacity, it stays in place and only its recorded size
    // changes.
    if (size <= capacity_[address]) {
        live_[address] = size;
        return address;
    }
    std::uint32_t fresh = Allocate(size, false);
    if (!fresh) return 0;
    // Copies the old requested size into the new block, then frees the old block so it can be
    // reused.
    std::vector<std::uint8_t> data(live_[address]);
    cpu_.Read(address, data.data(), data.size());
    cpu_.Write(fresh, data.data(), data.size());
    Free(address);
    return fresh;
}

}  // namespace orvel::emu
