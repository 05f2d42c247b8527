#include "export_calls.h"

#include <windows.h>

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

constexpr std::size_t kCardHandleOffset = offsetof(orvel::CardRecord, cardHandle);

// As the library's: one word for every request, never read.
DWORD bytesReturned;

std::uint32_t Word(const std::vector<std::uint8_t>& record, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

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
        ORVEL_ACTION(SetBaseAdrs, 0, kBase),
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

    BareRequests bare;
    for (const simdrv::Call& c : driver.Calls()) {
        if (c.kind != simdrv::Call::Kind::Request) continue;
        const auto size = static_cast<std::uint32_t>(c.record.size());
        Request r{c.handle, c.code, size, false, kCardRecord};
        if (c.code == orvel::IoctlTransfer) {
            r.offset = bare.transfers_.size();
            bare.transfers_.insert(bare.transfers_.end(), c.record.begin(), c.record.end());
            const bool write = Word(c.record, 0) == orvel::WritePortByte;
            r.read = !write;
            char text[32];
            std::snprintf(text, sizeof text, "%s 0x%X", write ? "W" : "R", Word(c.record, 4));
            bare.summary_ += (bare.summary_.empty() ? "" : ", ") + std::string(text);
        } else {
            if (bare.card_.empty()) {
                bare.card_ = c.record;
                std::memset(bare.card_.data() + kCardHandleOffset, 0, sizeof(std::uint32_t));
            }
            const bool reg = c.code == orvel::IoctlCardRegister;
            bare.summary_ += (bare.summary_.empty() ? "" : ", ") + std::string(reg ? "reg" : "unreg");
        }
        bare.requests_.push_back(r);
    }
    driver.ClearLog();
    if (bare.requests_.size() != made) {
        std::fprintf(stderr, "%s: %llu requests made, %zu logged; is the driver's log on?\n", call.name,
                     static_cast<unsigned long long>(made), bare.requests_.size());
        std::abort();
    }
    return bare;
}

void BareRequests::Send() {
    for (const Request& r : requests_) {
        const bool card = r.offset == kCardRecord;
        std::uint8_t* record = card ? card_.data() : transfers_.data() + r.offset;
        if (r.read) std::memset(record + offsetof(orvel::TransferRecord, data), 0, sizeof(std::uint32_t));
        DeviceIoControl(AsHandle(r.handle), r.code, record, r.size, nullptr, 0, &bytesReturned, nullptr);
        if (r.code == orvel::IoctlCardUnregister)
            std::memset(card_.data() + kCardHandleOffset, 0, sizeof(std::uint32_t));
    }
}

void BareRequests::Release() {
    if (card_.empty() || Word(card_, kCardHandleOffset) == 0) return;
    for (const Request& r : requests_)
        if (r.offset == kCardRecord) {
            DeviceIoControl(AsHandle(r.handle), orvel::IoctlCardUnregister, card_.data(),
                            static_cast<DWORD>(card_.size()), nullptr, 0, &bytesReturned, nullptr);
            std::memset(card_.data() + kCardHandleOffset, 0, sizeof(std::uint32_t));
            return;
        }
}

std::string BareRequests::Summary() const { return summary_.empty() ? "none" : summary_; }

}  // namespace orvel_bench
