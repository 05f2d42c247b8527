/*
 * Holds the path of the DLL under test in a function-local static that main sets once, and gives
 * the tests byte-level helpers: reading the file, writing damaged copies named after the running
 * test, searching for byte patterns and reading or writing little-endian fields. RunCallSequence
 * resets the simulated driver, loads a library, makes the calls and unloads it, so the transcript
 * it returns holds that run alone. DllTest resets the driver and reads the intact bytes before
 * each test.
 */
#include "dll_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dll_path.h"
#include "export_list.h"
#include "sim_driver.h"

namespace orvel::dlltest {

namespace {
std::string& PathSlot() {
    static std::string path;
    return path;
}
}  // namespace

void SetDllPath(std::string path) { PathSlot() = std::move(path); }
const std::string& DllPath() { return PathSlot(); }

std::string BesideDll(const std::string& relative) {
    return (std::filesystem::path(DllPath()).parent_path() / relative).string();
}

bool IsBuildTreeDll() {
    std::error_code error;
    // With an error_code, a missing file or failed comparison yields false instead of throwing.
    return std::filesystem::equivalent(DllPath(), ORVEL_DEFAULT_DLL_PATH, error);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened yields an empty vector.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WriteDamagedCopy(const Bytes& bytes, const std::string& tag) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + tag + ".dll";
    // Parameterized suite and test names contain '/', which would otherwise turn part of the name
    // into a directory.
    std::replace(name.begin(), name.end(), '/', '_');
    std::filesystem::create_directories(ORVEL_DAMAGED_DLL_DIR);
    std::string path = std::string(ORVEL_DAMAGED_DLL_DIR) + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::size_t> FindAll(const Bytes& bytes, const Bytes& pattern) {
    std::vector<std::size_t> found;
    // Searching resumes one byte after each match, so overlapping matches are all reported.
    for (auto it = bytes.begin();
         (it = std::search(it, bytes.end(), pattern.begin(), pattern.end())) != bytes.end(); ++it)
        found.push_back(static_cast<std::size_t>(it - bytes.begin()));
    return found;
}

Bytes Le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

std::uint32_t Get32(const Bytes& b, std::size_t at) {
    // The top byte is widened before the shift so a set high bit does not overflow a signed int;
    // at() throws on a buffer that is too short.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t(b.at(at + 3)) << 24;
}

void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = std::uint8_t(v);
    b.at(at + 1) = std::uint8_t(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, std::uint16_t(v));
    Put16(b, at + 2, std::uint16_t(v >> 16));
}

std::uint32_t PeHeader(const Bytes& b) { return Get32(b, 0x3C); }

const CallSequence& EveryRequestKindSequence() {
    static const CallSequence calls = {
        {"SetBaseAdrs", {0, 0x300}},
        {"RelayChanSet", {0, 1, 1}},
        {"StatusGet", {0}},
    };
    return calls;
}

std::vector<std::string> RunCallSequence(orvel::conformance::Library& library, const CallSequence& calls) {
    // The driver is reset first so the returned transcript holds this run only.
    orvel::sim::TheDriver().Reset();
    library.Load();
    for (const auto& call : calls) library.Call(*orvel::FindExport(call.name), call.args);
    library.Unload();
    return orvel::sim::TheDriver().Transcript();
}

void DllTest::SetUp() {
    orvel::sim::TheDriver().Reset();
    // A missing DLL fails the test rather than skipping it.
    ASSERT_TRUE(orvel::emu::DllExists(DllPath())) << orvel::emu::MissingDllMessage(DllPath());
    dll = ReadFile(DllPath());
}

}  // namespace orvel::dlltest
