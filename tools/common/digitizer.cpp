/*
 * Tells a true 0x7FFF reading from a converter that stayed busy; the status port is read only
 * after the timeout code.
 */
#include "digitizer.h"

#include "orvel.h"

namespace orvel::tools {

std::optional<std::uint16_t> ReadDigitizer(std::int32_t board) {
    const std::int32_t code = Digitize(board);
    if (code == ORVEL_DIGITIZE_TIMEOUT && (StatusGet(board) & kStatusDigitizerBusy) != 0) return std::nullopt;
    return static_cast<std::uint16_t>(code);
}

}  // namespace orvel::tools
