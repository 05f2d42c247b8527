/*
 * Answers every call at once, with no lock or log: opens give handle 0x100, closes and requests
 * succeed, requests are counted, and a registration record of exactly CardRecord size gets card 1.
 */
#include "null_driver.h"

#include <cstring>

namespace orvel::sim {

Handle NullDriver::Open(const char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return 0x100;
}

bool NullDriver::Request(Handle, std::uint32_t code, void* record, std::uint32_t recordSize, const void*,
                         std::uint32_t, bool) {
    requests_.fetch_add(1, std::memory_order_relaxed);
    if (code == kIoctlCardRegister && record != nullptr && recordSize == sizeof(CardRecord)) {
        const std::uint32_t card = 1;
        // Copied bytewise at the field's offset, so the record needs no alignment and the rest of
        // it stays as it came.
        std::memcpy(static_cast<char*>(record) + offsetof(CardRecord, cardHandle), &card, sizeof card);
    }
    return true;
}

bool NullDriver::Close(Handle) { return true; }

}  // namespace orvel::sim
