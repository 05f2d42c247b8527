// The port ranges the kernel lists in /proc/ioports, as the port driver
// reads them to keep off ports another driver (serial, keyboard, timer...)
// has claimed.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace orvel::ports {

struct IoPortsEntry {
    std::uint32_t first = 0;
    std::uint32_t last = 0;   // inclusive, as the file writes it
    int depth = 0;            // nesting: two spaces of indent per level
    std::string name;
};

// Every well-formed line of the listing, in order; others are skipped.
std::vector<IoPortsEntry> ParseIoPorts(std::istream& text);

// A window the kernel opens for a bus ("PCI Bus 0000:00"): it spans ports
// that devices on the bus use, and is nobody's claim on them.
bool IsBusWindow(const IoPortsEntry& entry);

// Whether the listing shows no addresses (every range 0000-0000): the
// kernel hides them from a process without CAP_SYS_ADMIN.
bool AddressesHidden(const std::vector<IoPortsEntry>& entries);

// The first entry that is not a bus window and shares a port with
// [first, first + length); none if the range is free.
std::optional<IoPortsEntry> Conflict(const std::vector<IoPortsEntry>& entries, std::uint32_t first,
                                     std::uint32_t length);

}  // namespace orvel::ports
