// The Windows error codes the stand-ins set (GetLastError) and the texts
// FormatMessage gives for them.
#pragma once

#include <cstdint>

namespace orvel::emu::win32 {

constexpr std::uint32_t kErrorFileNotFound = 2, kErrorInvalidHandle = 6, kErrorNotEnoughMemory = 8,
                        kErrorBadLength = 24, kErrorGenFailure = 31, kErrorInvalidParameter = 87,
                        kErrorInsufficientBuffer = 122, kErrorModNotFound = 126, kErrorProcNotFound = 127,
                        kErrorNotOwner = 288, kErrorTooManyPosts = 298, kErrorMessageNotFound = 317,
                        kErrorInvalidAddress = 487, kErrorResourceTypeNotFound = 1813;

// The system's text for one of the codes above (ending in "\r\n", as
// FormatMessage gives it), or null.
const char* ErrorText(std::uint32_t code);

}  // namespace orvel::emu::win32
