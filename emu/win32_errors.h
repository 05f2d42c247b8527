// The Windows error codes the stand-ins set (GetLastError).
#pragma once

#include <cstdint>

namespace orvel::emu::win32 {

constexpr std::uint32_t kErrorFileNotFound = 2, kErrorInvalidHandle = 6, kErrorBadLength = 24, kErrorGenFailure = 31,
                        kErrorInvalidParameter = 87, kErrorModNotFound = 126, kErrorProcNotFound = 127,
                        kErrorInvalidAddress = 487;

}  // namespace orvel::emu::win32
