#include "export_calls.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver_records.h"
#include "orvel.h"
#include "sim_driver.h"

namespace orvel_bench {
namespace {

// Actions return nothing; the table's calls all return a number.
#define ORVEL_ACTION(name, ...)                                       \
    ExportCall {                                                      \
        #name, #name "(" #__VA_ARGS__ ")", []() -> std::int32_t {     \
            name(__VA_ARGS__);                                        \
            return 0;                                                 \
        }                                                             \
    }
#define ORVEL_GETTER(name, ...) \
    ExportCall { #name, #name "(" #__VA_ARGS__ ")", []() { return name(__VA_ARGS__); } }

constexpr std::size_t kCardHandleWord = offsetof(orvel::CardRecord, cardHandle) / sizeof(std::uint32_t);
constexpr std::size_t kDataWord = offsetof(orvel::TransferRecord, data) / sizeof(std::uint32_t);
constexpr std::size_t kNoOffset = ~std::size_t{0};

// As the library's: one word for every request, never read.
DWORD bytesReturned;

HANDLE AsHandle(std::uint32_t h) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)); }

}  // namespace

const std::vector<ExportCall>& ExportCalls() {
    static const std::vector<ExportCall> calls = {
        ORVEL_ACTION(BoardReset, 0),
        ORVEL_GETTER(CounterGet, 0, 2),
        ORVEL_ACTION(CounterReset, 0, 2),
        ORVEL_ACTION(CountersModeSet, 0, 5),
        ORVEL_ACTION(DacOutputSet, 0, 1, 0x8000),
        ORVEL_ACTION(DacsEnableSet, 0, 1),
        ORVEL_GETTER(Digitize, 0),
        ORVEL_ACTION(DigitizerChanSet, 0, 3),
        ORVEL_GETTER(FaultFlagsGet, 0),
        ORVEL_GETTER(RelayChanGet, 0, 13),
        ORVEL_GETTER(RelayChanOutputGet, 0, 13),
        ORVEL_ACTION(RelayChanSet, 0, 13, 1),
        ORVEL_GETTER(RelayGroupGet, 0, 2),
        ORVEL_GETTER(RelayGroupOutputGet, 0, 2),
        ORVEL_ACTION(RelayGroupSet, 0, 2, 0x5A),
        ORVEL_ACTION(SetBaseAdrs, 0, 0x300),   // kBase
        ORVEL_GETTER(StatusGet, 0),
        ORVEL_ACTION(WatchdogEnableSet, 0, 1),
        ORVEL_ACTION(WatchdogRefresh, 0),
    };
    return calls;
}

BareRequests BareRequests::Record(const ExportCall& call) {
    simdrv::Driver& driver = simdrv::TheDriver();
    driver.SetLogLimit(simdrv::Driver::kDefaultLogLimit);
    driver.ClearLog();
    const std::uint64_t before = driver.RequestCount();
    call.make();
    const std::uint64_t made = driver.RequestCount() - before;
    std::vector<simdrv::Call> calls;
    for (const simdrv::Call& c : driver.Calls())
        if (c.kind == simdrv::Call::Kind::Request) calls.push_back(c);
    driver.ClearLog();
    if (calls.size() != made) {
        std::fprintf(stderr, "%s: %llu requests made, %zu logged; is the driver's log on?\n", call.name,
                     static_cast<unsigned long long>(made), calls.size());
        std::abort();
    }

    // Where each record goes: transfers first, then the one registration record.
    BareRequests bare;
    std::vector<std::size_t> at;
    std::size_t words = 0, card = 0;
    std::vector<std::uint32_t> cardRecord;
    for (const simdrv::Call& c : calls) {
        if (c.code == orvel::IoctlTransfer) {
            at.push_back(words);
            words += c.record.size() / sizeof(std::uint32_t);
        } else {
            at.push_back(kNoOffset);
            if (cardRecord.empty()) {
                cardRecord.resize(c.record.size() / sizeof(std::uint32_t));
                std::memcpy(cardRecord.data(), c.record.data(), c.record.size());
                cardRecord[kCardHandleWord] = 0;
            }
        }
    }
    card = words;
    bare.records_.resize(words + cardRecord.size() + 1);
    std::copy(cardRecord.begin(), cardRecord.end(), bare.records_.begin() + std::ptrdiff_t(card));
    std::uint32_t* const scratch = &bare.records_.back();

    for (std::size_t i = 0; i < calls.size(); ++i) {
        const simdrv::Call& c = calls[i];
        Request r{AsHandle(c.handle), c.code, static_cast<std::uint32_t>(c.record.size()), nullptr,
                  scratch, scratch};
        std::string text;
        if (at[i] != kNoOffset) {
            r.record = bare.records_.data() + at[i];
            std::memcpy(r.record, c.record.data(), c.record.size());
            const bool write = r.record[0] == orvel::WritePortByte;
            if (!write) r.clearBefore = r.record + kDataWord;
            char port[32];
            std::snprintf(port, sizeof port, "%s 0x%X", write ? "W" : "R", r.record[1]);
            text = port;
        } else {
            r.record = bare.records_.data() + card;
            const bool reg = c.code == orvel::IoctlCardRegister;
            if (!reg) r.clearAfter = r.record + kCardHandleWord;
            text = reg ? "reg" : "unreg";
        }
        bare.summary_ += (bare.summary_.empty() ? "" : ", ") + text;
        bare.requests_.push_back(r);
    }
    return bare;
}

void BareRequests::Send() {
    for (const Request& r : requests_) {
        *r.clearBefore = 0;
        DeviceIoControl(r.handle, r.code, r.record, r.size, nullptr, 0, &bytesReturned, nullptr);
        *r.clearAfter = 0;
    }
}

void BareRequests::Release() {
    for (const Request& r : requests_)
        if (r.code == orvel::IoctlCardRegister && r.record[kCardHandleWord] != 0) {
            DeviceIoControl(r.handle, orvel::IoctlCardUnregister, r.record, r.size, nullptr, 0,
                            &bytesReturned, nullptr);
            r.record[kCardHandleWord] = 0;
            return;
        }
}

std::string BareRequests::Summary() const { return summary_.empty() ? "none" : summary_; }

}  // namespace orvel_bench
