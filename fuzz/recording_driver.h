// The fuzzer's own WINDRVR driver. It serves the three kernel services the
// driver-backed board calls (CreateFileA, DeviceIoControl, CloseHandle, as
// declared by the host stand-in's windows.h), answers from a few settings
// the fuzz input controls, and records every call as a plain record: no
// text, no lock, no allocation once warm. A call costs a few dozen
// instructions, so the fuzzer's time and coverage go to the library and the
// oracle, not to a driver.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel::fuzz::driver {

using Handle = std::uint32_t;
constexpr Handle kInvalidHandle = 0xFFFFFFFFu;

// What the library sent: the part of a request the oracle predicts.
struct Sent {
    enum class Kind : std::uint8_t { Open, Close, Read, Write, Register, Unregister, Malformed };
    Kind kind = Kind::Malformed;
    Handle handle = kInvalidHandle;   // the handle used (Open: none)
    std::uint32_t port = 0;           // Read/Write: the port; Register/Unregister: item 0's address
    std::uint32_t data = 0;           // Write: the data field, all 32 bits; Malformed: the control code
    // Register/Unregister: the record's item count, item 0's type, flag and
    // length, and the card handle the record carried when it was sent.
    std::uint32_t items = 0, type = 0, flag = 0, length = 0, card = 0;

    bool operator==(const Sent& o) const {
        return kind == o.kind && handle == o.handle && port == o.port && data == o.data && items == o.items &&
               type == o.type && flag == o.flag && length == o.length && card == o.card;
    }
    bool operator!=(const Sent& o) const { return !(*this == o); }
};

// How the driver answered: what the oracle takes as given.
struct Answer {
    bool ok = false;          // what the service returned
    bool performed = false;   // Read: a byte was put into the record
    std::uint8_t byte = 0;    // Read: that byte
    Handle opened = kInvalidHandle;   // Open: the handle handed out
    std::uint32_t card = 0;   // Register: the card handle written into the record (0: refused)
};

struct Request {
    Sent sent;
    Answer answer;
};

// The one driver of the fuzzer's process. Settings hold until changed or
// until Reset().
class Driver {
public:
    void Reset();   // present, serving, no handle, no range, empty log (Requests() goes on)

    void SetPresent(bool present) { present_ = present; }
    void SetRefuseRegistrations(bool refuse) { refuse_ = refuse; }
    void SetFailRequests(bool fail) { failAll_ = fail; failAfter_ = -1; }
    void SetFailRequestsAfter(int requests) { failAfter_ = requests; }   // then every one fails
    void SetSkipReads(bool skip) { skipReads_ = skip; }
    // The next `count` reads of `port` answer `byte`.
    void ScriptPort(std::uint32_t port, std::uint8_t byte, int count);
    // The next reads, of any port, answer these bytes first (at most kQueued).
    static constexpr int kQueued = 8;
    void QueueReads(const std::uint8_t* bytes, int count);

    const std::vector<Request>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    std::uint64_t Requests() const { return requests_; }   // device-control calls ever made
    int OpenHandles() const;
    int Ranges() const;

    // The kernel services.
    Handle Open(const char* path, std::uint32_t access, std::uint32_t share, const void* security,
                std::uint32_t disposition, std::uint32_t flags, const void* templateFile);
    bool Control(Handle handle, std::uint32_t code, void* in, std::uint32_t inSize, const void* out,
                 std::uint32_t outSize, const void* overlapped);
    bool Close(Handle handle);

private:
    static constexpr int kHandles = 64;
    static constexpr int kCards = 64;
    struct Card {
        std::uint32_t number = 0;   // 0: free
        Handle owner = kInvalidHandle;
        std::uint64_t first = 0, end = 0;
    };

    bool Transfer(Request& r, std::uint8_t* record);
    bool CardRegister(Request& r, std::uint8_t* record);
    bool CardUnregister(const Request& r);
    bool IsOpen(Handle h) const;
    std::uint8_t ByteFor(std::uint32_t port);   // what a read of `port` answers

    bool present_ = true, refuse_ = false, failAll_ = false, skipReads_ = false;
    int failAfter_ = -1;   // requests still served before every one fails; -1: no limit
    std::uint64_t requests_ = 0;
    Handle nextHandle_ = 0x100;
    std::uint32_t nextCard_ = 1;
    bool open_[kHandles] = {};        // handle 0x100 + i
    Card cards_[kCards];
    std::uint8_t latch_[1024] = {};   // last byte written, by port modulo 1024
    std::uint32_t scriptedPort_ = 0;
    std::uint8_t scriptedByte_ = 0;
    int scriptedCount_ = 0;
    std::uint8_t queued_[kQueued] = {};
    int queuedCount_ = 0, queuedNext_ = 0;
    std::vector<Request> log_;
};

Driver& TheDriver();

}  // namespace orvel::fuzz::driver
