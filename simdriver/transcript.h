// The driver's log: one compact entry per call, kept in a bounded ring of
// this process, and put into words only when someone reads it or traces.
// A transfer's entry holds its record as sent; the rarer calls (opens,
// registrations, malformed requests) keep their bytes beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver_protocol.h"
#include "driver_state.h"

namespace orvel::sim {

// How a call ended, as its transcript line says.
enum class Outcome : std::uint8_t {
    Served,            // nothing added
    Failed,            // " -> failed"
    Malformed,         // " -> failed", the request shown by code and size alone
    Read,              // " -> 0xNN": the byte read
    NotRead,           // " -> not read"
    Granted,           // " -> card N"
    Refused,           // " -> refused"
    PastPortSpace,     // " -> refused: ..." a range beyond port 0xFFFF
    NoRoom,            // " -> refused: ..." the driver's tables are full
};

struct Entry {
    enum class Kind : std::uint8_t { Open, Request, Close };
    Kind kind = Kind::Request;
    Outcome outcome = Outcome::Served;
    bool ok = false;                 // what the call returned
    bool watchdogFired = false;      // this access fired its board's watchdog
    bool overlapped = false;
    bool hasOut = false;             // an output buffer came with the request
    Handle handle = kInvalidHandle;  // handle used, or handed out by an open
    std::uint32_t number = 0;        // the handle's transcript number, 0 if it was not open
    std::uint32_t code = 0;          // request: control code
    std::uint32_t size = 0;          // request: record size; open: access
    std::uint32_t outSize = 0;
    std::uint32_t value = 0;         // byte read, or card handle given; open: 1 if no path came
    std::uint32_t open[3] = {};      // open: share, disposition, flags
    std::uint8_t transfer[sizeof(TransferRecord)] = {};   // a transfer's record as sent
    std::vector<std::uint8_t> bytes; // any other record as sent; open: the path

    bool IsTransfer() const {
        return kind == Kind::Request && code == kIoctlTransfer && outcome != Outcome::Malformed;
    }
    // An open's own fields as the caller gave them: access, share mode,
    // disposition, flags and the path (value 1 when no path came).
    void TakeOpen(const char* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                  std::uint32_t flags);
    // A request's own fields as the caller gave them; its record and
    // outcome are the driver's to fill in.
    void TakeRequest(std::uint32_t requestCode, std::uint32_t recordSize, const void* out, std::uint32_t outBytes,
                     bool isOverlapped);
    // The record as it arrived (empty for opens and closes).
    std::vector<std::uint8_t> Record() const;
    // The transcript line, as "W h1 0x30A 0x80" or "R h1 0x309 -> 0x20".
    std::string Line() const;
};

// The entries of the newest calls, at most `limit` of them.
class Log {
public:
    static constexpr std::size_t kDefaultLimit = 200000;

    // The entry for the next call: the oldest one's place once full. With a
    // limit of 0 it is a scratch entry, kept for nothing.
    Entry& Next();
    void SetLimit(std::size_t limit);
    void Clear();
    std::size_t Size() const { return count_; }
    template <typename F>
    void ForEach(F f) const {   // oldest first
        for (std::size_t i = 0; i < count_; ++i) f(ring_[(first_ + i) % ring_.size()]);
    }

private:
    std::vector<Entry> ring_;
    std::size_t first_ = 0, count_ = 0;
    std::size_t limit_ = kDefaultLimit;
    Entry scratch_;
};

}  // namespace orvel::sim
