// Page protection of the mapped images as ranges, not pages: a section is
// one range however large, so mapping and VirtualQuery stay cheap for any
// image size. Ranges never overlap; setting one splits what it covers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace orvel::emu {

class ProtectionMap {
public:
    struct Range {
        std::uint32_t begin, end, protection;  // [begin, end), a Windows PAGE_* value
    };

    void Set(std::uint32_t begin, std::uint32_t end, std::uint32_t protection);
    // The largest run of equal protection around `address` (as VirtualQuery
    // reports it), or none when no range holds the address.
    std::optional<Range> RunAt(std::uint32_t address) const;
    // True when every byte of [begin, end) lies in some range.
    bool Covers(std::uint32_t begin, std::uint32_t end) const;
    template <typename F>
    void ForEach(F f) const {
        for (const auto& [begin, span] : spans_) f(Range{begin, span.end, span.protection});
    }

private:
    struct Span {
        std::uint32_t end, protection;
    };
    std::map<std::uint32_t, Span> spans_;  // by begin
};

}  // namespace orvel::emu
