// One reading of the digitizer, with a true 0x7FFF told apart from a
// converter that stayed busy: Digitize gives 0x7FFF for both, and only in the
// second case does the status port still show the converter busy.
#pragma once

#include <cstdint>
#include <optional>

namespace orvel::tools {

constexpr std::int32_t kStatusDigitizerBusy = 0x02;   // StatusGet: the converter is converting

// Digitize on the selected channel; nothing when the converter stayed busy.
// The status port is read only after a 0x7FFF.
std::optional<std::uint16_t> ReadDigitizer(std::int32_t board);

}  // namespace orvel::tools
