// A folder of the test's own: made fresh under the test temp dir with a name
// no other process can hold (mkdtemp), removed with everything in it when
// the object goes. ctest -j runs every case as its own process, side by
// side, so a fixed file name there is shared by whichever cases run at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace orvel::test {

class ScratchFolder {
public:
    ScratchFolder() {
        // The process id in the name as well as mkdtemp's letters: a name
        // that says whose folder it is, and that no other process can hold.
        std::string pattern = testing::TempDir() + "orvel-" + std::to_string(getpid()) + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + testing::TempDir());
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace orvel::test
