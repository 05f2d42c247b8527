/*
 * Keeps non-overlapping protection spans in a std::map keyed by their begin address. Set carves
 * the new range out of whatever it overlaps, keeping the uncovered head and tail of each span it
 * cuts. Set never joins neighbours of equal protection, so RunAt joins them when asked. Covers
 * walks span ends to find gaps.
 */
#include "protection_map.h"

#include <iterator>

namespace orvel::emu {

void ProtectionMap::Set(std::uint32_t begin, std::uint32_t end, std::uint32_t protection) {
    // An empty or inverted range changes nothing.
    if (begin >= end) return;
    auto it = spans_.lower_bound(begin);
    if (it != spans_.begin()) {
        auto before = std::prev(it);
        // Example: span [0x1000, 0x5000) and Set(0x2000, 0x3000) trims it to [0x1000, 0x2000) and
        // reinserts its tail as [0x3000, 0x5000).
        if (before->second.end > begin) {  // the range before reaches in: keep its head (and tail)
            const Span whole = before->second;
            before->second.end = begin;
            if (whole.end > end) spans_[end] = whole;
        }
    }
    it = spans_.lower_bound(begin);
    while (it != spans_.end() && it->first < end) {
        if (it->second.end > end) spans_[end] = it->second;  // keep the tail past the new range
        it = spans_.erase(it);
    }
    spans_[begin] = Span{end, protection};
}

std::optional<ProtectionMap::Range> ProtectionMap::RunAt(std::uint32_t address) const {
    // upper_bound and one step back give the last span beginning at or below the address.
    auto it = spans_.upper_bound(address);
    if (it == spans_.begin()) return std::nullopt;
    --it;
    if (address >= it->second.end) return std::nullopt;
    Range run{it->first, it->second.end, it->second.protection};
    // Spans that touch end to begin with equal protection join the run, first forward, then
    // backward.
    for (auto next = std::next(it); next != spans_.end() && next->first == run.end &&
                                    next->second.protection == run.protection;
         ++next)
        run.end = next->second.end;
    auto back = it;
    while (back != spans_.begin()) {
        auto prev = std::prev(back);
        if (prev->second.end != run.begin || prev->second.protection != run.protection) break;
        run.begin = prev->first;
        back = prev;
    }
    return run;
}

bool ProtectionMap::Covers(std::uint32_t begin, std::uint32_t end) const {
    std::uint32_t at = begin;
    while (at < end) {
        // Each step jumps to the end of the span holding `at`; any gap returns false, and an empty
        // range is covered.
        auto it = spans_.upper_bound(at);
        if (it == spans_.begin()) return false;
        --it;
        if (at >= it->second.end) return false;
        at = it->second.end;
    }
    return true;
}

}  // namespace orvel::emu
