/*
 * Builds one ready-made call per export from the export list, and records the driver requests each
 * call makes so they can be sent again without the library. Each call is a function instantiated
 * for its ordinal, with arguments found by name at compile time. Record lays the logged records
 * out in one buffer: transfers in order, then one shared registration record with its card handle
 * zeroed, then a scratch word. Send and Release then work only on that buffer and the saved
 * handles.
 */
#include "export_calls.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "driver_records.h"
#include "export_call.h"
#include "sim_driver.h"

namespace orvel::bench {
namespace {

// The arguments each export is called with, board 0 first. Which exports
// there are, their order and their argument counts come from the export list.
struct FixedArgs {
    const char* name;
    std::uint32_t args[3];
};
// Looked up by name, so this order need not follow the list; three words cover the longest
// argument count.
constexpr FixedArgs kFixedArgs[] = {
    {"BoardReset", {0}},          {"CounterGet", {0, 2}},           {"CounterReset", {0, 2}},
    {"CountersModeSet", {0, 5}},  {"DacOutputSet", {0, 1, 0x8000}}, {"DacsEnableSet", {0, 1}},
    {"Digitize", {0}},            {"DigitizerChanSet", {0, 3}},     {"FaultFlagsGet", {0}},
    {"RelayChanGet", {0, 13}},    {"RelayChanOutputGet", {0, 13}},  {"RelayChanSet", {0, 13, 1}},
    {"RelayGroupGet", {0, 2}},    {"RelayGroupOutputGet", {0, 2}},  {"RelayGroupSet", {0, 2, 0x5A}},
    {"SetBaseAdrs", {0, kBase}},  {"StatusGet", {0}},               {"WatchdogEnableSet", {0, 1}},
    {"WatchdogRefresh", {0}},
};

// Equal only when both strings end at the same step: "RelayChanGet" against "RelayChanGetX" is
// false.
constexpr bool SameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// An export without arguments here fails the build.
constexpr const std::uint32_t* FixedArgsOf(const char* name) {
    for (const FixedArgs& f : kFixedArgs)
        if (SameName(f.name, name)) return f.args;
    throw "an export without fixed arguments";
}

// One export's call with its fixed arguments; the ordinal is a constant, so
// the call compiles to the export's own call and nothing around it.
template <int Ordinal>
std::int32_t Make() {
    // As a static constexpr, kArgs is computed while compiling, so a name missing from kFixedArgs
    // reaches the throw, which a constant expression may not do.
    static constexpr const std::uint32_t* kArgs = FixedArgsOf(orvel::kExports[Ordinal - 1].name);
    return orvel::CallExport(Ordinal, kArgs);
}

// "DacOutputSet(0, 1, 0x8000)"
std::string CallText(const orvel::ExportInfo& e) {
    const std::uint32_t* args = FixedArgsOf(e.name);
    std::string text = std::string(e.name) + "(";
    for (int i = 0; i < e.argCount; ++i) {
        char number[16];
        // Values below 16 print in decimal and the rest in hex: 13 gives "13", 16 gives "0x10".
        std::snprintf(number, sizeof number, args[i] < 16 ? "%u" : "0x%X", args[i]);
        text += (i ? ", " : "") + std::string(number);
    }
    return text + ")";
}

template <std::size_t... I>
std::vector<ExportCall> MakeExportCalls(std::index_sequence<I...>) {
    // One instantiation covers all nineteen indices, so the texts are made once and live to exit,
    // keeping each c_str pointer valid; ordinal I+1 matches kExports[I].
    static const std::string texts[] = {CallText(orvel::kExports[I])...};
    return {ExportCall{orvel::kExports[I].name, texts[I].c_str(), &Make<static_cast<int>(I) + 1>}...};
}

constexpr std::size_t kCardHandleWord = offsetof(orvel::CardRecord, cardHandle) / sizeof(std::uint32_t);
constexpr std::size_t kDataWord = offsetof(orvel::TransferRecord, data) / sizeof(std::uint32_t);
constexpr std::size_t kNoOffset = ~std::size_t{0};

// As the library's: one word for every request, never read.
DWORD bytesReturned;

HANDLE AsHandle(std::uint32_t h) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)); }

}  // namespace

const std::vector<ExportCall>& ExportCalls() {
    static const std::vector<ExportCall> calls =
        MakeExportCalls(std::make_index_sequence<static_cast<std::size_t>(orvel::kExportCount)>{});
    return calls;
}

BareRequests BareRequests::Record(const ExportCall& call) {
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    // The log limit is restored and the log emptied, so Calls() holds this call's requests only; a
    // dropped entry shows as the mismatch below.
    driver.SetLogLimit(orvel::sim::Driver::kDefaultLogLimit);
    driver.ClearLog();
    const std::uint64_t before = driver.RequestCount();
    call.make();
    const std::uint64_t made = driver.RequestCount() - before;
    std::vector<orvel::sim::Call> calls;
    for (const orvel::sim::Call& c : driver.Calls())
        if (c.kind == orvel::sim::Call::Kind::Request) calls.push_back(c);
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
    for (const orvel::sim::Call& c : calls) {
        if (c.code == orvel::IoctlTransfer) {
            // Transfers take consecutive slots: two four-word records get offsets 0 and 4, and the
            // card record then starts at word 8.
            at.push_back(words);
            words += c.record.size() / sizeof(std::uint32_t);
        } else {
            at.push_back(kNoOffset);
            // Registration and unregistration share the first such record, copied once with its
            // card handle set to 0.
            if (cardRecord.empty()) {
                cardRecord.resize(c.record.size() / sizeof(std::uint32_t));
                std::memcpy(cardRecord.data(), c.record.data(), c.record.size());
                cardRecord[kCardHandleWord] = 0;
            }
        }
    }
    card = words;
    // Sized once, one extra word for scratch, and never resized afterwards, so the pointers taken
    // below stay valid.
    bare.records_.resize(words + cardRecord.size() + 1);
    std::copy(cardRecord.begin(), cardRecord.end(), bare.records_.begin() + std::ptrdiff_t(card));
    std::uint32_t* const scratch = &bare.records_.back();

    for (std::size_t i = 0; i < calls.size(); ++i) {
        const orvel::sim::Call& c = calls[i];
        // Both clear pointers start at the scratch word, so Send writes through them on every
        // request without a branch.
        Request r{AsHandle(c.handle), c.code, static_cast<std::uint32_t>(c.record.size()), nullptr,
                  scratch, scratch};
        std::string text;
        if (at[i] != kNoOffset) {
            r.record = bare.records_.data() + at[i];
            std::memcpy(r.record, c.record.data(), c.record.size());
            // Word 0 tells a write from a read, and word 1 is the port shown in the summary; a
            // read's data field is cleared before each send.
            const bool write = r.record[0] == orvel::WritePortByte;
            if (!write) r.clearBefore = r.record + kDataWord;
            char port[32];
            std::snprintf(port, sizeof port, "%s 0x%X", write ? "W" : "R", r.record[1]);
            text = port;
        } else {
            r.record = bare.records_.data() + card;
            const bool reg = c.code == orvel::IoctlCardRegister;
            // Only an unregistration clears the card handle afterwards, leaving it 0 for the next
            // registration.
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
    // Every registration points at the one shared record, so the first holding a handle is
    // unregistered and the loop stops.
    for (const Request& r : requests_)
        if (r.code == orvel::IoctlCardRegister && r.record[kCardHandleWord] != 0) {
            DeviceIoControl(r.handle, orvel::IoctlCardUnregister, r.record, r.size, nullptr, 0,
                            &bytesReturned, nullptr);
            r.record[kCardHandleWord] = 0;
            return;
        }
}

std::string BareRequests::Summary() const { return summary_.empty() ? "none" : summary_; }

}  // namespace orvel::bench
