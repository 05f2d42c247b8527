/*
 * Initializes gtest, then records the DLL path before any test runs.
 */
#include <gtest/gtest.h>

#include "dll_files.h"
#include "dll_path.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);  // leaves --dll= in argv
    orvel::dlltest::SetDllPath(orvel::emu::DllPath(argc, argv));
    return RUN_ALL_TESTS();
}
