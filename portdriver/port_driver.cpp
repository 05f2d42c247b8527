/*
 * Serves the driver's device over the machine's real I/O ports. Each public call takes mutex_,
 * writes one entry into log_, then acts. Open grants handles only for the device path, and only
 * after MayReachPorts' probe succeeds. Request checks the record size, then dispatches by control
 * code to Transfer, Register or Unregister. Register checks a card's ranges against /proc/ioports,
 * the cards already held and each other, then takes lock files and ioperm for each range.
 * Unregister and Close give ports and locks back through Release.
 */
#include "port_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "io_ports.h"

namespace orvel::ports {

using sim::Entry;
using sim::Handle;
using sim::Outcome;

namespace {

// ioperm checks the right only when it grants ports; port 0x80 (the POST
// diagnostic port) is granted and given back at once, never read or written.
constexpr std::uint32_t kProbePort = 0x80;

// Uppercase with a 0x prefix, e.g. 1016 gives "0x3F8".
std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(v));
    return text;
}

// An unset or empty variable yields the fallback.
std::string Place(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

}  // namespace

PortDriverSettings PortDriverSettings::FromEnvironment() {
    PortDriverSettings s;
    // The default's own text is the fallback; Place copies it into a new string before the
    // assignment replaces it.
    s.ioports = Place("ORVEL_PORTS_IOPORTS", s.ioports.c_str());
    s.lockFolder = Place("ORVEL_PORTS_LOCKS", s.lockFolder.c_str());
    return s;
}

PortDriver::PortDriver(std::unique_ptr<PortAccess> access, PortDriverSettings settings)
    : access_(std::move(access)), settings_(std::move(settings)) {}

bool PortDriver::MayReachPorts() {
    // -1 means not yet probed; afterwards 0 or 1, so the probe and its message happen once per
    // driver.
    if (permitted_ < 0) {
        const int error = access_->Claim(kProbePort, 1, true);
        // Given back at once so that the probe leaves no port reachable.
        if (error == 0) access_->Claim(kProbePort, 1, false);
        permitted_ = error == 0;
        // EPERM: the program lacks the right; anything else (ENOSYS: a
        // kernel built without ioperm, or a sandbox) no right would cure.
        if (error == EPERM)
            std::fprintf(stderr,
                         "orvel port driver: this program may not reach I/O ports (ioperm: %s), so no board "
                         "can be driven: run it as root, or give it the right with "
                         "`setcap cap_sys_rawio+ep PROGRAM`\n",
                         std::strerror(error));
        else if (error != 0)
            std::fprintf(stderr, "orvel port driver: this system gives no program its I/O ports (ioperm: %s), "
                                 "so no board can be driven\n",
                         std::strerror(error));
    }
    return permitted_ == 1;
}

Handle PortDriver::Open(const char* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                        std::uint32_t flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& e = log_.Next();
    e = Entry{};
    e.kind = Entry::Kind::Open;
    e.handle = sim::kInvalidHandle;
    e.TakeOpen(path, access, share, disposition, flags);
    // Any other path, or a refused probe, leaves the logged handle invalid and ok false.
    if (path && std::strcmp(path, sim::kDevicePath) == 0 && MayReachPorts()) {
        // Handles start at 0x100 and step by 4: the first open gets 0x100 and number 1, the second
        // 0x104 and number 2.
        e.handle = nextHandle_;
        nextHandle_ += 4;
        e.number = handles_[e.handle] = ++opened_;
        e.ok = true;
    }
    return e.handle;
}

bool PortDriver::Close(Handle h) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& e = log_.Next();
    e = Entry{};
    e.kind = Entry::Kind::Close;
    e.handle = h;
    auto found = handles_.find(h);
    // An unknown handle is still logged, with ok false.
    if (found == handles_.end()) return false;
    e.number = found->second;
    e.ok = true;
    handles_.erase(found);
    // Walks backwards so that erasing index i does not shift entries still to visit; every card
    // the handle owns is released.
    for (std::size_t i = cards_.size(); i-- > 0;) {
        if (cards_[i].owner != h) continue;
        Release(cards_[i]);
        cards_.erase(cards_.begin() + std::ptrdiff_t(i));
    }
    return true;
}

bool PortDriver::Request(Handle h, std::uint32_t code, void* record, std::uint32_t recordSize, const void* out,
                         std::uint32_t outSize, bool overlapped) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts every request, malformed ones included.
    ++requests_;
    Entry& e = log_.Next();
    e = Entry{};
    e.kind = Entry::Kind::Request;
    e.handle = h;
    e.TakeRequest(code, recordSize, out, outSize, overlapped);
    auto found = handles_.find(h);
    const bool open = found != handles_.end();
    if (open) e.number = found->second;
    auto* bytes = static_cast<std::uint8_t*>(record);

    // An unknown code has size 0 and is always Malformed; a known code needs exactly its record's
    // size.
    if (sim::RecordSize(code) == 0 || recordSize != sim::RecordSize(code) || bytes == nullptr) {
        e.outcome = Outcome::Malformed;
        if (bytes) e.bytes.assign(bytes, bytes + recordSize);
    } else if (code == sim::kIoctlTransfer) {
        // The record is logged as sent, before Transfer can change its data.
        std::memcpy(e.transfer, bytes, sizeof e.transfer);
        sim::TransferRecord t;
        std::memcpy(&t, bytes, sizeof t);
        if (!open) e.outcome = Outcome::Failed;
        else e.ok = Transfer(h, t, e);
        // Only a read writes back, and only the data field.
        if (e.outcome == Outcome::Read)
            std::memcpy(bytes + offsetof(sim::TransferRecord, data), &t.data, sizeof t.data);
    } else {
        // Here the code is register or unregister, both sized as a CardRecord.
        e.bytes.assign(bytes, bytes + recordSize);
        sim::CardRecord card;
        std::memcpy(&card, bytes, sizeof card);
        if (!open) {
            e.outcome = Outcome::Failed;
        } else if (code == sim::kIoctlCardRegister) {
            e.outcome = Register(h, card);
            e.ok = e.outcome == Outcome::Granted;
            if (e.ok) {
                // The new card handle goes back into the caller's record at its own offset.
                e.value = card.cardHandle;
                std::memcpy(bytes + offsetof(sim::CardRecord, cardHandle), &card.cardHandle,
                            sizeof card.cardHandle);
            }
        } else {
            // The remaining code is unregister.
            e.ok = Unregister(h, card);
            if (!e.ok) e.outcome = Outcome::Failed;
        }
    }
    return e.ok;
}

bool PortDriver::Holds(Handle h, std::uint32_t port) const {
    for (const Card& card : cards_)
        if (card.owner == h)
            for (const Span& s : card.spans)
                if (port >= s.first && port - s.first < s.length) return true;
    return false;
}

bool PortDriver::Transfer(Handle h, sim::TransferRecord& t, Entry& e) {
    const bool known = t.command == sim::kWritePortByte || t.command == sim::kReadPortByte;
    // An unknown command or a port outside this handle's spans fails without touching any port.
    if (!known || !Holds(h, t.port)) {
        e.outcome = Outcome::Failed;
        return false;
    }
    // Holds matched a registered span, and Register refuses spans that end past sim::kPortSpace.
    const auto port = static_cast<std::uint16_t>(t.port);
    if (t.command == sim::kWritePortByte) {
        access_->Out(port, static_cast<std::uint8_t>(t.data));
    } else {
        t.data = access_->In(port);
        e.outcome = Outcome::Read;
        e.value = t.data;
    }
    return true;
}

// A refusal says why on standard error: a person placing a board at a
// taken address learns which driver has it.
Outcome PortDriver::Refuse(const sim::CardItem& item, const std::string& why) {
    // The last port is computed in 64 bits: 0x300 with length 8 prints 0x300-0x307.
    std::fprintf(stderr, "orvel port driver: ports %s-%s refused: %s\n", Hex(item.address).c_str(),
                 Hex(std::uint32_t(std::uint64_t(item.address) + item.length - 1)).c_str(), why.c_str());
    return Outcome::Refused;
}

Outcome PortDriver::Register(Handle h, sim::CardRecord& rec) {
    const std::uint32_t count = rec.itemCount;
    // An empty or oversized item count is refused without a message.
    if (count == 0 || count > sim::kCardItemsMax) return Outcome::Refused;
    std::vector<IoPortsEntry> listed;
    {
        // The listing is read again for every registration, so claims made since the last one are
        // seen.
        std::ifstream file(settings_.ioports);
        if (!file) {
            std::fprintf(stderr, "orvel port driver: cannot read %s: no range is granted without it\n",
                         settings_.ioports.c_str());
            return Outcome::Refused;
        }
        listed = ParseIoPorts(file);
    }
    // Without CAP_SYS_ADMIN the kernel lists every range as 0000-0000:
    // nothing can be checked against it, and only the lock files guard.
    const bool hidden = AddressesHidden(listed);
    if (hidden && !toldHidden_)
        std::fprintf(stderr, "orvel port driver: %s hides its addresses from this program (CAP_SYS_ADMIN "
                             "shows them): ranges are not checked against other drivers\n",
                     settings_.ioports.c_str());
    // Once set it stays set, so the hidden-addresses notice is printed at most once.
    toldHidden_ = toldHidden_ || hidden;
    // Every item is checked before any lock or port is taken, so a refusal in this loop holds
    // nothing.
    for (std::uint32_t i = 0; i < count; ++i) {
        const sim::CardItem& item = rec.items[i];
        const std::uint64_t end = std::uint64_t(item.address) + item.length;
        if (item.type != sim::kItemIo || item.length == 0) return Outcome::Refused;
        if (end > sim::kPortSpace) return Outcome::PastPortSpace;
        if (!hidden)
            if (auto other = Conflict(listed, item.address, item.length)) {
                char range[24];
                std::snprintf(range, sizeof range, "%04x-%04x", unsigned(other->first), unsigned(other->last));
                return Refuse(item, settings_.ioports + " lists " + range + " for " + other->name);
            }
        // Overlap with a card of any handle in this process refuses, not only with the caller's
        // own cards.
        for (const Card& card : cards_)
            for (const Span& s : card.spans)
                if (item.address < s.first + std::uint64_t(s.length) && s.first < end)
                    return Refuse(item, "this program holds " + Hex(s.first) + "-" + Hex(s.first + s.length - 1));
        // Each item is compared with the earlier items only, so each pair is checked once.
        for (std::uint32_t k = 0; k < i; ++k)
            if (item.address < std::uint64_t(rec.items[k].address) + rec.items[k].length &&
                rec.items[k].address < end)
                return Refuse(item, "the card's own ranges overlap");
    }
    // nextCard_ advances only on success, so a refused card's id is reused by the next one.
    Card card{nextCard_, h, {}, {}};
    for (std::uint32_t i = 0; i < count; ++i) {
        const sim::CardItem& item = rec.items[i];
        PortLocks locks;
        std::string why;
        // On failure, Release gives back the ports and locks of earlier items; Take has already
        // dropped this item's locks.
        if (!locks.Take(settings_.lockFolder, item.address, item.length, why)) {
            Release(card);
            return Refuse(item, why);
        }
        // A nonzero errno refuses; `locks` for this item is dropped as it leaves scope.
        if (const int error = access_->Claim(item.address, item.length, true)) {
            Release(card);
            return Refuse(item, std::string("ioperm: ") + std::strerror(error));
        }
        card.spans.push_back({item.address, item.length});
        card.locks.push_back(std::move(locks));
    }
    // Ids start at 1, so a granted card's handle is never 0.
    rec.cardHandle = nextCard_++;
    cards_.push_back(std::move(card));
    return Outcome::Granted;
}

bool PortDriver::Unregister(Handle h, const sim::CardRecord& rec) {
    for (auto it = cards_.begin(); it != cards_.end(); ++it) {
        if (it->id != rec.cardHandle) continue;
        // A card that another handle registered is left untouched.
        if (it->owner != h) return false;
        Release(*it);
        cards_.erase(it);
        return true;
    }
    return false;
}

// The ports first, then the locks: no other program is let in while this
// one may still reach them.
void PortDriver::Release(Card& card) {
    for (const Span& s : card.spans) access_->Claim(s.first, s.length, false);
    card.spans.clear();
    // Destroying each PortLocks closes its files and drops the flocks.
    card.locks.clear();
}

std::uint64_t PortDriver::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> PortDriver::Transcript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    log_.ForEach([&](const Entry& e) { lines.push_back(e.Line()); });
    return lines;
}

}  // namespace orvel::ports
