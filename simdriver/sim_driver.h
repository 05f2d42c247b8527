// Simulated WINDRVR driver with a simulated board behind it.
//
// Stands where the kernel driver stands: the host stand-in of the Windows
// kernel services (and the emulator that runs the real DLL) hand every
// CreateFileA / DeviceIoControl / CloseHandle aimed at the driver to the
// single Driver instance. It serves the three control codes the library
// uses, keeps the registered port ranges, puts a simulated board at each
// range the application registers, answers a port a test scripted with the
// scripted bytes, and logs every call, so a test can compare the board's
// whole traffic.
//
// Its state (driver_state.h) is private to the process, or, with
// ORVEL_SIM_SHARED=<name> in the environment when the driver is first used,
// shared by every process that names the same region: boards, ranges and
// handles as a real machine's driver holds them. The log is always the
// process's own: the calls it made.
//
// Calls may come from several threads (and processes) at once, as they do
// to a kernel driver; each call is served whole under one lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver_state.h"
#include "kernel_driver.h"
#include "sim_board.h"
#include "state_region.h"
#include "transcript.h"

namespace orvel::sim {

// One call of the driver's log, with its line put into words.
struct Call {
    using Kind = Entry::Kind;
    Kind kind = Kind::Request;
    Handle handle = kInvalidHandle;   // handle used, or handed out by an open
    std::uint32_t code = 0;           // request: control code
    std::vector<std::uint8_t> record; // request: input record as it arrived
    bool ok = false;                  // what the call returned
    std::string line;                 // the transcript line
};

class Driver final : public KernelDriver {
public:
    // Present and empty, with its state where ORVEL_SIM_SHARED says;
    // ORVEL_SIM_TRACE=1 prints each call on standard error as it is made.
    Driver();
    ~Driver() override;

    // --- what the kernel services reach -------------------------------
    Handle Open(const char* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                std::uint32_t flags) override;
    bool Request(Handle handle, std::uint32_t code, void* record, std::uint32_t recordSize, const void* out,
                 std::uint32_t outSize, bool overlapped) override;
    bool Close(Handle handle) override;

    // --- what tests control -------------------------------------------
    // Back to a present, empty driver, boards at power-up, log empty and at
    // its default limit. Shared, it is reset for every process.
    void Reset();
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
    void SetTrace(bool on);              // print each call on standard error as it is made
    // Reads of `port` return these bytes in turn, then keep returning the last.
    void ScriptPort(std::uint32_t port, const std::vector<std::uint8_t>& bytes);
    // The byte a port's output latch holds (last byte written, 0 if none).
    std::uint8_t PortLatch(std::uint32_t port) const;
    // The simulated board that answers at `base` whenever a range starting
    // there is registered; made on first use, so a test can set it up before
    // the application places its board, and kept when the range is released.
    // Not for use while other threads make requests: OnBoard is.
    SimBoard& BoardAt(std::uint32_t base);
    template <typename F>
    auto OnBoard(std::uint32_t base, F f) {   // f(SimBoard&), under the lock
        RegionLock lock(*region_);
        return f(BoardFor(base));
    }
    void BoardsClear();                  // every simulated board back to power-up

    // --- what tests read ----------------------------------------------
    std::vector<Call> Calls() const;               // this process's calls, oldest first
    std::vector<Entry> Entries() const;            // the same, not yet put into words
    std::vector<std::string> Transcript() const;   // one line per call
    std::string TranscriptText() const;            // the same, each line ending in '\n'
    void ClearLog();
    // The log keeps the newest `calls` entries; 0 keeps none.
    static constexpr std::size_t kDefaultLogLimit = Log::kDefaultLimit;
    void SetLogLimit(std::size_t calls);
    std::uint64_t RequestCount() const override;   // requests served since the reset
    const char* Kind() const override { return "sim"; }
    int OpenHandleCount() const;
    int RegisteredRangeCount() const;
    bool Shared() const { return region_->Shared(); }

private:
    HandleSlot* Find(Handle h) const;
    Entry& Begin(Entry::Kind kind, Handle h);
    void Served(const Entry& e);
    bool Fails(bool open);
    bool Transfer(TransferRecord& rec, Entry& e);
    bool CardRegister(Handle h, CardRecord& rec, Entry& e);
    bool CardUnregister(Handle h, const CardRecord& rec, Entry& e);
    void Release(std::uint32_t cardIndex);
    void NoteOverlaps();
    void ReleaseHandle(HandleSlot& slot);
    void CloseHandlesOfDeadProcesses();
    bool Claimed(std::uint64_t first, std::uint64_t end, Handle h) const;
    std::uint8_t PortRead(std::uint32_t port, std::uint8_t fromBoard);
    // The board whose registered range holds `port`, and the port's offset in it.
    SimBoard* BoardOwning(std::uint32_t port, std::uint32_t& offset);
    // The board at `base`, made (or reclaimed) if need be; -1 if none can be.
    int BoardIndex(std::uint32_t base, bool make);
    SimBoard& BoardFor(std::uint32_t base);
    template <typename F>
    void Locked(F f) {
        RegionLock lock(*region_);
        f(*state_);
    }

    std::unique_ptr<StateRegion> region_;
    State* state_;
    std::uint32_t process_;
    Log log_;
    bool trace_ = false;
    SimBoard spare_;   // what BoardAt gives when every board is held
};

// The one driver in the process.
Driver& TheDriver();

}  // namespace orvel::sim
