// Where the msvcrt stand-ins keep msvcrt's objects in guest memory.
#pragma once

#include <cstdint>

#include "guest_layout.h"

namespace orvel::emu::msvcrt {

constexpr std::uint32_t kIob = layout::kStandInData + 0x000;  // stdin, stdout, stderr: 32-byte FILEs
constexpr std::uint32_t kFileSize = 32;

}  // namespace orvel::emu::msvcrt
