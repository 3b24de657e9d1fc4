// Each test runs in an empty folder of its own, where everything the program
// writes by its own names lands; a run of the tests leaves nothing behind, and
// runs side by side never meet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "floppy/fdc.h"
#include "machine/machine.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "tests/scratch_folder.h"
#include "ui/settings.h"

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder, ec)) names.push_back(e.path());
    return names;
}

TEST(TestFolder, ATestWorksInAnEmptyFolderOfItsOwnWhereTheProgramsFilesLand) {
    const std::string folder = scratch::test_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).filename().string().rfind("TestFolder.ATestWorksInAnEmptyFolderOfItsOwn", 0), 0u)
        << folder;
    EXPECT_EQ(fs::current_path().string(), folder);
    EXPECT_EQ(entries(folder), std::vector<std::string>{});
    for (const char* name : {"TMPDIR", "TEST_TMPDIR", "HOME", "XDG_RUNTIME_DIR"}) EXPECT_EQ(env(name), folder) << name;
    EXPECT_EQ(env("XDG_CONFIG_HOME"), folder + "/.config");
    EXPECT_EQ(env("ORVEX_CONFIG"), "(unset)");
    EXPECT_EQ(::testing::TempDir(), folder + "/");
    EXPECT_EQ(fs::temp_directory_path().string(), folder);
    EXPECT_EQ(std::string(cfg_path()), folder + "/.config/orvex/orvex.ini");

    // The program's own names: the settings, the controller's trace, a snapshot slot.
    cfg_save();
    EXPECT_TRUE(fs::is_regular_file(folder + "/.config/orvex/orvex.ini"));
    fdc_log("a line of the trace\n");
    fdc_log_flush();
    EXPECT_TRUE(fs::is_regular_file(folder + "/fdclog.txt"));
    ASSERT_TRUE(machine_init());
    machine_make_folders();
    ASSERT_TRUE(g_snapshot.SaveSlot(0)) << g_snapshot.LastError();
    EXPECT_TRUE(fs::is_regular_file(folder + "/" + snap_slot_path(0)));

    // Left behind for the end of the test to remove, also what cannot be entered or changed.
    const scratch::Folder own;
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(fs::path(own.path()).parent_path().string(), folder);
    fs::create_directories(own.file("locked/inner"));
    std::FILE* f = std::fopen(own.file("locked/inner/file").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::chmod(own.file("locked/inner").c_str(), 0), 0);
    ASSERT_EQ(::chmod(own.file("locked").c_str(), 0500), 0);
    scratch::remove_tree(own.file("locked"));
    EXPECT_FALSE(fs::exists(own.file("locked")));
    std::FILE* g = std::fopen(scratch::test_file("left.txt").c_str(), "wb");
    ASSERT_NE(g, nullptr);
    std::fclose(g);
}

// The test above, run by copies of this program at once, each in a temporary
// folder of its own: all pass, and nothing of theirs is left.
TEST(TestFolder, RunsSideBySideNeverMeetAndLeaveNothing) {
    const scratch::Folder temp;
    ASSERT_TRUE(temp.ok());
    const scratch::EnvVar tmpdir("TMPDIR", temp.path().c_str()), testTmpdir("TEST_TMPDIR", temp.path().c_str());
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const std::string cmd = std::string("'") + self +
                            "' --gtest_filter=TestFolder.ATestWorksInAnEmptyFolderOfItsOwn* --gtest_repeat=3 >/dev/null 2>&1";
    std::vector<std::FILE*> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(::popen(cmd.c_str(), "r"));
    for (std::FILE* run : runs) {
        ASSERT_NE(run, nullptr);
        const int status = ::pclose(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(entries(temp.path()), std::vector<std::string>{});
}

}  // namespace
