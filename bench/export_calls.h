// The nineteen exports, each with one fixed set of arguments on board 0, and
// the driver requests each call makes, recorded once and replayed bare: the
// same records on the same handle, sent straight to the kernel services with
// nothing of the library in between. What the library costs is the call
// measured against its replay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::bench {

// Where the benchmarks place board 0.
constexpr std::uint32_t kBase = 0x300;

struct ExportCall {
    const char* name;       // the export's name
    const char* call;       // the call as written, for reports
    std::int32_t (*make)(); // makes the call; actions return 0
};

// In the export list's order; the same arguments every time, so that every call
// makes the same requests as its recording.
const std::vector<ExportCall>& ExportCalls();

// One call's driver requests, ready to be sent again as they were sent.
class BareRequests {
public:
    // Makes `call` once against the simulated driver with its log on and keeps
    // the records it sent. Board 0 must be placed.
    static BareRequests Record(const ExportCall& call);

    BareRequests(BareRequests&&) = default;
    BareRequests& operator=(BareRequests&&) = default;
    BareRequests(const BareRequests&) = delete;   // its requests point into its own records
    BareRequests& operator=(const BareRequests&) = delete;

    // Sends every request again on the handle it came on, with no output
    // buffer and no overlapped structure, as the library sends them. A read's
    // data field is cleared first, as it was when recorded. The registration
    // record is one record throughout, as the library keeps it: the driver's
    // card handle stays in it for the next unregistration and is cleared
    // after it. No branch but the loop's: the replay is as lean as a
    // sequence of requests can be made from data.
    void Send();
    // Gives back a port range the replay may still hold.
    void Release();

    std::size_t Count() const { return requests_.size(); }
    // "W 0x30A, R 0x30B": what the call does at the ports, for reports.
    std::string Summary() const;

private:
    BareRequests() = default;

    struct Request {
        void* handle;
        std::uint32_t code;
        std::uint32_t size;
        std::uint32_t* record;
        std::uint32_t* clearBefore;   // a read's data field, or the scratch word
        std::uint32_t* clearAfter;    // an unregistration's card handle, or the scratch word
    };

    std::vector<Request> requests_;
    // The transfer records one after another, then the registration record,
    // then a scratch word; allocated once, so the requests may point into it.
    std::vector<std::uint32_t> records_;
    std::string summary_;
};

}  // namespace orvel::bench
