// The default ROM and disk are found from the program's own folder (beside it,
// then in an installation's share/orvex), never from the working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "machine/default_files.h"
#include "tests/floppy_test_support.h"

namespace {

using floppy_test::TempDir;
using floppy_test::write_file;

TEST(StartupDefaultFiles, BesideTheProgramThenTheInstalledDataFolder) {
    TempDir root;
    const std::string bin = root.file("bin"), data = root.file("share/orvex");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(data);
    const std::string program = bin + "/orvex";  // the program itself need not be there
    struct Case {
        const char* what;
        bool beside, installed;
        std::string found;
    } cases[] = {
        {"nowhere", false, false, DEFAULT_ROM_NAME},
        {"installed only", false, true, data + "/" + DEFAULT_ROM_NAME},
        {"both: beside wins", true, true, bin + "/" + DEFAULT_ROM_NAME},
        {"beside only", true, false, bin + "/" + DEFAULT_ROM_NAME},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(bin + "/" + DEFAULT_ROM_NAME);
        std::filesystem::remove(data + "/" + DEFAULT_ROM_NAME);
        if (c.beside) write_file(bin + "/" + DEFAULT_ROM_NAME, {0x60, 0x2E});
        if (c.installed) write_file(data + "/" + DEFAULT_ROM_NAME, {0x60, 0x2E});
        EXPECT_EQ(default_file_for(DEFAULT_ROM_NAME, program), c.found) << c.what;
    }

    // The working folder does not count, and what is no regular file is passed over.
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    write_file(root.file(DEFAULT_DISK_NAME), {0});
    std::filesystem::create_directories(bin + "/" + DEFAULT_DISK_NAME);
    ASSERT_EQ(mkfifo((data + "/" + DEFAULT_DISK_NAME).c_str(), 0600), 0);
    EXPECT_EQ(default_file_for(DEFAULT_DISK_NAME, program), DEFAULT_DISK_NAME);
    std::filesystem::remove(data + "/" + DEFAULT_DISK_NAME);
    write_file(data + "/" + DEFAULT_DISK_NAME, {0});
    EXPECT_EQ(default_file_for(DEFAULT_DISK_NAME, program), data + "/" + DEFAULT_DISK_NAME);
    EXPECT_EQ(default_file_for(DEFAULT_DISK_NAME, "orvex"), DEFAULT_DISK_NAME) << "no folder known";
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(StartupDefaultFiles, TheProgramKnowsItsOwnPath) {
    const std::string self = program_path();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.substr(self.find_last_of('/') + 1), "orvex_tests");
    // The test program lies in the build folder's tests/, beside no default files;
    // the build folder itself holds them beside the program.
    EXPECT_EQ(default_file_for(DEFAULT_ROM_NAME, std::string(ORVEX_BUILD_DIR) + "/orvex"),
              std::string(ORVEX_BUILD_DIR) + "/" + DEFAULT_ROM_NAME);
}

}  // namespace
