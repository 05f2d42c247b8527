/*
 * Parses a /proc/ioports listing into entries and answers questions about it. ParseIoPorts feeds
 * each line to ParseLine and keeps only the lines that parse. IsBusWindow, AddressesHidden and
 * Conflict query that list, and Conflict skips bus windows so that only device claims count.
 */
#include "io_ports.h"

#include <cstdlib>

namespace orvel::ports {
namespace {

// "  03f8-03ff : serial": indent, first, '-', last, " : ", name.
std::optional<IoPortsEntry> ParseLine(const std::string& line) {
    std::size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) return std::nullopt;
    IoPortsEntry entry;
    // Two spaces per level: "  03f8-03ff : serial" has i = 2, so depth 1.
    entry.depth = int(i / 2);
    const char* text = line.c_str() + i;
    char* end = nullptr;
    const unsigned long first = std::strtoul(text, &end, 16);
    if (end == text || *end != '-') return std::nullopt;
    text = end + 1;
    const unsigned long last = std::strtoul(text, &end, 16);
    // The range must be ordered and fit in 32 bits before it is narrowed.
    if (end == text || last < first || last > 0xFFFFFFFFul) return std::nullopt;
    const std::string rest(end);
    // The name is whatever follows " : ", kept as written.
    if (rest.rfind(" : ", 0) != 0) return std::nullopt;
    entry.first = std::uint32_t(first);
    entry.last = std::uint32_t(last);
    entry.name = rest.substr(3);
    return entry;
}

}  // namespace

std::vector<IoPortsEntry> ParseIoPorts(std::istream& text) {
    std::vector<IoPortsEntry> entries;
    std::string line;
    while (std::getline(text, line))
        if (auto entry = ParseLine(line)) entries.push_back(*entry);
    return entries;
}

bool IsBusWindow(const IoPortsEntry& entry) { return entry.name.rfind("PCI Bus", 0) == 0; }

bool AddressesHidden(const std::vector<IoPortsEntry>& entries) {
    for (const IoPortsEntry& e : entries)
        if (e.first != 0 || e.last != 0) return false;
    // An empty listing is not "hidden": with no lines, there is nothing to hide.
    return !entries.empty();
}

std::optional<IoPortsEntry> Conflict(const std::vector<IoPortsEntry>& entries, std::uint32_t first,
                                     std::uint32_t length) {
    // 64-bit so first + length cannot wrap: first 0xFFFFFFFF, length 1 gives 0x100000000.
    const std::uint64_t end = std::uint64_t(first) + length;
    for (const IoPortsEntry& e : entries)
        if (!IsBusWindow(e) && e.first < end && first <= e.last) return e;
    return std::nullopt;
}

}  // namespace orvel::ports
