// Simulated WINDRVR driver with a simulated board behind it.
//
// Stands where the kernel driver stands: the host stand-in of the Windows
// kernel services (and the emulator that runs the real DLL) hand every
// CreateFileA / DeviceIoControl / CloseHandle aimed at the driver to the
// single Driver instance. It serves the three control codes the library
// uses, keeps the registered port ranges, puts a simulated board at each
// range the application registers (or, for transcript tests, simply loops
// port writes back to reads), answers a port a test scripted with the
// scripted bytes, and logs every call as one transcript line, so a test can
// compare the board's whole traffic.
//
// Calls may come from several threads at once, as they do to a kernel
// driver; each call is served whole under one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim_board.h"

namespace simdrv {

// Handles are plain 32-bit numbers, as they are inside a 32-bit process.
using Handle = std::uint32_t;
constexpr Handle kInvalidHandle = 0xFFFFFFFFu;

constexpr char kDevicePath[] = "\\\\.\\WINDRVR";

// One entry of the driver's log.
struct Call {
    enum class Kind { Open, Request, Close };
    Kind kind = Kind::Request;
    Handle handle = kInvalidHandle;   // handle used, or handed out by an open
    std::uint32_t code = 0;           // request: control code
    std::vector<std::uint8_t> record; // request: input record as it arrived
    bool ok = false;                  // what the call returned
    std::string line;                 // the transcript line
};

// What answers the port accesses.
enum class PortModel {
    Boards,     // a simulated board at each registered range; other ports read 0xFF
    Loopback,   // every port reads back the last byte written to it (0 if none)
    // Every request succeeds at once and does nothing: no lock, no log, no
    // port, the record left as it came except that a registration gets card
    // handle 1, as an accepting driver's would. Requests are still counted.
    // What a program costs on its own side of the driver is measured here.
    Null,
};

class Driver {
public:
    // Present and empty, with the board model; ORVEL_SIM_TRACE=1 prints
    // each call as it is made.
    Driver();

    // --- what the kernel services reach -------------------------------
    Handle Open(const char* path, std::uint32_t access, std::uint32_t share,
                std::uint32_t disposition, std::uint32_t flags);
    // `record` is the caller's input buffer, answered in place.
    bool Request(Handle handle, std::uint32_t code, void* record,
                 std::uint32_t recordSize, const void* out, std::uint32_t outSize,
                 bool overlapped);
    bool Close(Handle handle);

    // --- what tests control -------------------------------------------
    void Reset();                        // back to a present, empty driver with the board model
    void SetPortModel(PortModel model);   // no request may be in flight
    void SetPresent(bool present);       // absent: every open fails
    void SetRefuseRegistrations(bool refuse);
    void SetFailRequests(bool fail);     // every request fails, nothing done
    // Serves the next `requests` requests, then fails every one after them
    // (as SetFailRequests(true) does), to break off a multi-byte operation
    // in the middle.
    void SetFailRequestsAfter(std::uint64_t requests);
    // Byte reads answer success without being performed: the record's data
    // field is left as the caller sent it and no port is touched.
    void SetSkipReads(bool skip);
    void SetTrace(bool on);              // print each call as it is made
    // Reads of `port` return these bytes in turn, then keep returning the last.
    void ScriptPort(std::uint32_t port, const std::vector<std::uint8_t>& bytes);
    // The byte a port's output latch holds (last byte written, 0 if none).
    std::uint8_t PortLatch(std::uint32_t port) const;
    // The simulated board that answers at `base` whenever a range starting
    // there is registered; made on first use, so a test can set it up before
    // the application places its board, and kept when the range is released.
    // Not for use while other threads make requests.
    SimBoard& BoardAt(std::uint32_t base);
    void BoardsClear();                  // every simulated board back to power-up

    // --- what tests read ----------------------------------------------
    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<std::string> Transcript() const;   // one line per call
    std::string TranscriptText() const;            // the same, newline-joined
    void ClearLog();
    // The log keeps at most `calls` entries, dropping the oldest half when
    // full, so a long-running program stays in bounds; 0 keeps no log.
    static constexpr std::size_t kDefaultLogLimit = 200000;
    void SetLogLimit(std::size_t calls);
    std::uint64_t RequestCount() const;    // requests served since the reset
    int OpenHandleCount() const;
    int RegisteredRangeCount() const;

private:
    struct Span {
        std::uint32_t first;
        std::uint32_t length;
    };
    struct Card {
        Handle owner;
        std::vector<Span> spans;
    };
    struct PortInput {
        std::deque<std::uint8_t> queue;
        std::uint8_t last = 0;
    };

    bool NullRequest(std::uint32_t code, void* record, std::uint32_t recordSize);
    std::string Describe(Handle h, std::uint32_t code, const std::uint8_t* record) const;
    bool Transfer(std::uint8_t* record, std::string& line);
    bool CardRegister(Handle h, std::uint8_t* record, std::string& line);
    bool CardUnregister(Handle h, std::uint8_t* record, std::string& line);
    static std::uint64_t End(const Span& span);
    static bool Holds(const Span& span, std::uint32_t port);
    bool Claimed(const Span& span, Handle except) const;
    std::uint8_t PortRead(std::uint32_t port);
    void PortWrite(std::uint32_t port, std::uint8_t byte);
    // The board whose registered range holds `port`, and the port's offset in it.
    SimBoard* BoardOwning(std::uint32_t port, std::uint32_t& offset);
    std::string HandleName(Handle h) const;
    void Log(Call::Kind kind, Handle h, std::uint32_t code, std::vector<std::uint8_t> record,
             bool ok, std::string line);

    // One lock for the whole driver; a Reset() assigns a fresh driver over
    // this one and must leave the lock itself alone.
    struct Lock {
        std::mutex mutex;
        Lock() = default;
        Lock(const Lock&) {}
        Lock& operator=(const Lock&) { return *this; }
    };
    using Guard = std::lock_guard<std::mutex>;
    template <typename T>
    void Store(T& setting, T value) {
        Guard guard(lock_.mutex);
        setting = value;
    }

    // A word read outside the lock; a Reset() copies it like any setting.
    template <typename T>
    struct Relaxed {
        std::atomic<T> value;
        Relaxed(T v = T()) : value(v) {}
        Relaxed(const Relaxed& other) : value(other.Load()) {}
        Relaxed& operator=(const Relaxed& other) {
            value.store(other.Load(), std::memory_order_relaxed);
            return *this;
        }
        T Load() const { return value.load(std::memory_order_relaxed); }
    };

    mutable Lock lock_;
    // The null model is looked at before the lock is taken; it answers
    // without it, so its count is kept apart.
    Relaxed<bool> null_{false};
    Relaxed<std::uint64_t> nullRequests_{0};
    bool trace_ = false;
    PortModel model_ = PortModel::Boards;
    std::size_t logLimit_ = kDefaultLogLimit;
    std::uint64_t requests_ = 0;
    bool present_ = true;
    bool refuseRegistrations_ = false;
    bool failRequests_ = false;
    bool failLater_ = false;          // failRequests_ comes on when servedBeforeFailing_ runs out
    std::uint64_t servedBeforeFailing_ = 0;
    bool skipReads_ = false;
    Handle nextHandle_ = 0x100;
    std::uint32_t nextCard_ = 1;
    std::map<Handle, int> open_;                 // handle -> its number in the transcript
    int opened_ = 0;
    std::map<std::uint32_t, Card> cards_;        // card handle -> what it registered
    std::map<std::uint32_t, std::uint8_t> latch_;
    std::map<std::uint32_t, PortInput> scripted_;
    std::map<std::uint32_t, SimBoard> boards_;   // base -> board
    std::vector<Call> calls_;
};

// The one driver in the process.
Driver& TheDriver();

}  // namespace simdrv
