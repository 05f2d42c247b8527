// The case language's blocks (let, for, define/use) expand to exactly the
// steps one would write out by hand, and a malformed block names its line.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "case_file.h"
#include "scratch_folder.h"

namespace orvel::conformance {
namespace {

// Writes the text to NAME in the case's own folder.
std::string WriteCaseFile(const test::ScratchFolder& folder, const std::string& name, const std::string& text) {
    const std::string path = folder.File(name);
    // The stream is a temporary, so the file is flushed and closed before the path is returned and
    // read back.
    std::ofstream(path) << text;
    return path;
}

// "text | transcript line | ..." per step, "case: name" per case.
std::vector<std::string> Flatten(const std::vector<Case>& cases) {
    std::vector<std::string> out;
    for (const Case& c : cases) {
        out.push_back("case: " + c.name);
        for (const Step& s : c.steps) {
            std::string line = s.text;
            for (const auto& t : s.transcript) line += " | " + t;
            out.push_back(line);
        }
    }
    return out;
}

TEST(CaseLanguage, BlocksExpandToTheStepsWrittenOut) {
    // The define body uses at and handle, which are unknown where it is defined and supplied only
    // by the outer loop at the use; bad comes from the let and is split into two boards by the
    // inner loop.
    const std::string blocks = R"(let bad = -1 16
define placed
loaded
SetBaseAdrs({at}, 0x300)
  reg h{handle} [io 0x300 len 32] -> card 1
end
for at handle in 0 1  3 4
case: board {at} placed
use placed
for board in {bad}
for relay in 47..48
RelayChanGet({board}, {relay}) = 0
end
end
end
)";
    // Two passes of the outer loop (at=0, handle=1 and at=3, handle=4), each giving the block's
    // two steps and four RelayChanGet lines from two boards by two relays.
    const std::string written = R"(case: board 0 placed
loaded
SetBaseAdrs(0, 0x300)
  reg h1 [io 0x300 len 32] -> card 1
RelayChanGet(-1, 47) = 0
RelayChanGet(-1, 48) = 0
RelayChanGet(16, 47) = 0
RelayChanGet(16, 48) = 0
case: board 3 placed
loaded
SetBaseAdrs(3, 0x300)
  reg h4 [io 0x300 len 32] -> card 1
RelayChanGet(-1, 47) = 0
RelayChanGet(-1, 48) = 0
RelayChanGet(16, 47) = 0
RelayChanGet(16, 48) = 0
)";
    const test::ScratchFolder folder;
    const auto expanded = Flatten(ReadCaseFile(WriteCaseFile(folder, "blocks.case", blocks)));
    // Comparing flattened text and transcripts checks expansion without comparing Step objects
    // field by field.
    EXPECT_EQ(expanded, Flatten(ReadCaseFile(WriteCaseFile(folder, "written.case", written))));
    EXPECT_EQ(expanded.size(), 14u);   // two cases of six steps
}

struct Malformed {
    const char* what;
    const char* text;
    const char* message;   // what the error must say, after "file:line: "
};

class MalformedBlock : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedBlock, IsRefusedWithItsLine) {
    const Malformed& m = GetParam();
    const test::ScratchFolder folder;
    try {
        ReadCaseFile(WriteCaseFile(folder, "malformed.case", m.text));
        FAIL() << m.what << ": accepted";
    } catch (const std::runtime_error& e) {
        // Requiring "malformed.case:" right before the message checks the exact line number the
        // error names.
        EXPECT_NE(std::string(e.what()).find(std::string("malformed.case:") + m.message), std::string::npos)
            << m.what << ": " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    CaseLanguage, MalformedBlock,
    testing::Values(
        Malformed{"a loop without end", "case: c\nloaded\nfor b in 1 2\nStatusGet({b}) = 0\n", "3: no end for"},
        Malformed{"an end alone", "case: c\nloaded\nend\n", "3: an end without"},
        Malformed{"an unknown name", "case: c\nloaded\nStatusGet({board}) = 0\n", "3: nothing named board"},
        Malformed{"values not in pairs", "case: c\nfor a b in 1 2 3\nloaded\nend\n", "2: 3 values for 2 names"},
        Malformed{"a block never defined", "case: c\nuse nothing\n", "2: no block defined"},
        Malformed{"a range backwards", "case: c\nfor b in 5..1\nloaded\nend\n", "2: an empty range"},
        Malformed{"a bad step inside a loop", "case: c\nfor b in 1\nStatusGet({b}, 2) = 0\nend\n",
                  "3: StatusGet takes 1 arguments"}),
    [](const testing::TestParamInfo<Malformed>& info) {
        std::string name;
        // Non-alphanumeric characters become underscores, so "a loop without end" names the test
        // a_loop_without_end.
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace orvel::conformance
