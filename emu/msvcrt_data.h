// Where the msvcrt stand-ins keep msvcrt's objects in guest memory, and the
// helpers the msvcrt stand-in files share.
#pragma once

#include <cstdint>
#include <vector>

#include "guest_layout.h"

namespace orvel::emu {

class Process;

namespace msvcrt {

constexpr std::uint32_t kIob = layout::kStandInData + 0x000;  // stdin, stdout, stderr: 32-byte FILEs
constexpr std::uint32_t kFileSize = 32;
constexpr std::uint32_t kFileFlagOffset = 12, kFileDescriptorOffset = 16;  // FILE's _flag and _file
constexpr std::uint32_t kErrno = layout::kStandInData + 0x100;
constexpr std::uint32_t kMbCurMax = layout::kStandInData + 0x104;
constexpr std::uint32_t kFmode = layout::kStandInData + 0x108;
constexpr std::uint32_t kCommode = layout::kStandInData + 0x10C;
constexpr std::uint32_t kLocaleC = layout::kStandInData + 0x110;     // "C"
constexpr std::uint32_t kDecimalPoint = layout::kStandInData + 0x114;  // "."
constexpr std::uint32_t kEmpty = layout::kStandInData + 0x116;       // ""
constexpr std::uint32_t kLconv = layout::kStandInData + 0x120;       // 10 strings, 8 chars
constexpr std::uint32_t kErrorText = layout::kStandInData + 0x200;   // strerror's buffer
constexpr std::uint32_t kInitenv = layout::kStandInData + 0x300;     // char** __initenv
constexpr std::uint32_t kAcmdln = layout::kStandInData + 0x304;      // char* _acmdln

// msvcrt's errno values.
constexpr std::int32_t kEnoent = 2, kEbadf = 9, kEnomem = 12, kEacces = 13, kEinval = 22;

void SetErrno(Process& p, std::int32_t e);
std::vector<std::uint8_t> ReadBytes(Process& p, std::uint32_t address, std::uint32_t size);

}  // namespace msvcrt
}  // namespace orvel::emu
