// Runs the fuzz target over given inputs without libFuzzer: each argument is
// an input file or a folder of them. The ordinary test suites replay the
// seed corpus with it; a developer replays a finding with any compiler.
//
// `--expect-breach`: the library is a damaged build; the run succeeds only if
// some input makes the oracle report a breach (the first one ends the run).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string current;   // the input being replayed
bool expectBreach = false;

void OnBreach() {
    std::fprintf(stderr, "in input %s\n", current.c_str());
    if (expectBreach) std::printf("the damaged build breaks the model on %s, as it should\n", current.c_str());
    std::fflush(nullptr);
    std::_Exit(expectBreach ? 0 : 1);
}

int Replay(const std::filesystem::path& file) {
    current = file.string();
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    orvel::fuzz::oracle::SetBreachHandler(OnBreach);
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--expect-breach") == 0) {
            expectBreach = true;
            continue;
        }
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;   // in name order, for a repeatable run
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) inputs += Replay(file);
        } else {
            inputs += Replay(path);
        }
    }
    if (expectBreach) {
        std::printf("%d inputs replayed and the model held: the damaged build went unseen\n", inputs);
        return 1;
    }
    std::printf("%d inputs replayed, every call as the model predicts\n", inputs);
    return inputs > 0 ? 0 : 1;
}
