// What the DLL tests and the emulator's (emu/tests) share: which DLL they
// run, its bytes, damaged copies of it under the build tree, and a fixture
// that fails (never skips) when the DLL has not been built.
//
// The build puts files beside orvel.dll that some checks need: its debug
// file and the damaged builds under mutants/. The build tree's DLL must have
// them; a DLL given by path (--dll=, ORVEL_DLL) may come alone, as a user
// receives it, and those checks then say that they are skipped and why.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "library.h"

namespace orvel::dlltest {

void SetDllPath(std::string path);
const std::string& DllPath();
// `relative` beside the DLL under test: "orvel.dll.debug", "mutants/...".
std::string BesideDll(const std::string& relative);
// Whether the DLL under test is the one this build tree made.
bool IsBuildTreeDll();

using Bytes = std::vector<std::uint8_t>;
Bytes ReadFile(const std::string& path);
// Writes `bytes` as a DLL copy named after the running test (plus `tag`).
std::string WriteDamagedCopy(const Bytes& bytes, const std::string& tag);
// Offsets of every occurrence of `pattern` in `bytes`.
std::vector<std::size_t> FindAll(const Bytes& bytes, const Bytes& pattern);
Bytes Le32(std::uint32_t v);
// Little-endian fields of a PE file, for damaging one on purpose.
std::uint32_t Get32(const Bytes& b, std::size_t at);
void Put16(Bytes& b, std::size_t at, std::uint16_t v);
void Put32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint32_t PeHeader(const Bytes& b);  // file offset of "PE\0\0"

// One call of a call sequence: export name and its arguments.
struct SequenceCall {
    const char* name;
    std::vector<std::uint32_t> args;
};
using CallSequence = std::vector<SequenceCall>;
// A short call sequence that makes all three kinds of driver request:
// register a board, port transfers, unregister at unload.
const CallSequence& EveryRequestKindSequence();
// Load, the calls, Unload on a fresh driver; returns the driver transcript.
std::vector<std::string> RunCallSequence(orvel::conformance::Library& library, const CallSequence& calls);

class DllTest : public testing::Test {
protected:
    void SetUp() override;
    Bytes dll;  // the intact DLL's bytes
};

}  // namespace orvel::dlltest

// Skips the test when `path`, beside a DLL given by path, is missing; `what`
// says what it is. For the build tree's DLL the test goes on (and fails).
#define ORVEL_SKIP_UNLESS_BESIDE_DLL(path, what)                                                      \
    if (!::orvel::dlltest::IsBuildTreeDll() && !std::filesystem::exists(path))                               \
    GTEST_SKIP() << "no " << (what) << " at " << (path) << ": " << ::orvel::dlltest::DllPath()               \
                 << " was given alone, without the files the build puts beside it"

namespace orvel {
// Test names and failure messages show the export's name, not its bytes.
inline void PrintTo(const ExportInfo& e, std::ostream* out) { *out << e.name; }
}  // namespace orvel
