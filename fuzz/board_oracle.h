// The fuzzer's oracle: a model of the board table and of each board's
// register map, written apart from the library (it includes nothing of
// board/ or windrvr/), that predicts for every export call the exact driver
// requests (kind, handle, port, byte, registration record, in order) and the
// exact result.
//
// The driver's answers are the model's inputs, not its predictions: a read
// yields the byte the driver put into the record (0 when it performed no
// read or failed), a registration holds when the driver wrote a card handle.
// The model walks the driver's log of the call in step with its own
// prediction, taking each answer as it comes, so a converter busy for N
// status reads, say, is predicted read by read.
//
// Any difference is a breach: it prints the call with the predicted and the
// actual requests and calls the breach handler (abort by default, which
// libFuzzer records as a finding).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording_driver.h"

namespace orvel::fuzz::oracle {

constexpr int kBoards = 16;

struct Call {
    int ordinal = 0;                  // 1..19, as in api/export_list.h
    std::int32_t board = 0;
    std::uint32_t args[2] = {};       // the further arguments, as many as the export takes
    std::int32_t result = 0;          // what the export returned (0 for none)
};

class Oracle {
public:
    // The table was just built: the log must be sixteen opens, board 0 first.
    void Loaded(const std::vector<orvel::fuzz::driver::Request>& log);
    // One export call and the driver's log of it.
    void Check(const Call& call, const std::vector<orvel::fuzz::driver::Request>& log);
    // The table was just destroyed: boards from 15 down, each releasing its
    // range (if it holds one) and then closing its handle; afterwards the
    // driver holds nothing.
    void Unloaded(const std::vector<orvel::fuzz::driver::Request>& log, const orvel::fuzz::driver::Driver& driver);

    // Where the model has a board now, for the fuzzer to aim at its ports.
    std::uint32_t Base(int board) const { return boards_[board].base; }

private:
    struct Board {
        orvel::fuzz::driver::Handle handle = orvel::fuzz::driver::kInvalidHandle;
        std::uint32_t base = 0;
        std::int32_t faults = 0;
        std::int32_t enables = 0;      // bit 0 watchdog, bit 1 analog outputs
        std::int32_t groups[6] = {};   // relay group shadows, all 32 bits
        std::uint32_t card = 0;        // card handle held; 0: no range
        std::uint32_t cardBase = 0;    // the range's first port, named again to release it
    };

    // The prediction, one request at a time, against the log.
    void Expect(const orvel::fuzz::driver::Sent& sent);
    const orvel::fuzz::driver::Answer& AnswerOf(const orvel::fuzz::driver::Sent& sent);
    std::int32_t Read(Board& b, std::uint32_t offset);
    void Write(Board& b, std::uint32_t offset, std::uint32_t byte);
    bool Register(Board& b, std::uint32_t base);
    void Unregister(Board& b);
    void Close(Board& b);
    void Transferred(Board& b, const orvel::fuzz::driver::Answer& answer);

    std::int32_t Predict(const Call& call);
    void Place(Board& b, std::uint32_t base);
    std::int32_t Convert(Board& b);
    void Compare(const char* what, const Call* call = nullptr);

    Board boards_[kBoards];
    const std::vector<orvel::fuzz::driver::Request>* log_ = nullptr;
    std::size_t next_ = 0;
    std::vector<orvel::fuzz::driver::Sent> expected_;
};

// Called on a breach after the report is printed; never returns.
using BreachHandler = void (*)();
void SetBreachHandler(BreachHandler handler);
[[noreturn]] void Breach(const std::string& what);

std::string Describe(const Call& call);
std::string Describe(const orvel::fuzz::driver::Sent& sent);

}  // namespace orvel::fuzz::oracle
