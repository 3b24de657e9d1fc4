// The default ROM and disk are found from the program's own folder (beside it,
// then in an installation's share/orvex), never from the working folder; a
// remembered disk that cannot be inserted, or whose name and content do not
// say it is a disk image, is named before the default replaces it; the
// single-instance lock file is only ever a file of the user's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "floppy/disk_drive.h"
#include "host/host.h"
#include "machine/default_files.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "tests/floppy_test_support.h"
#include "tests/output_target_support.h"
#include "tests/scratch_folder.h"
#include "ui/settings.h"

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
    const scratch::WorkingDirectory inRoot(root.path());
    ASSERT_TRUE(inRoot.ok());
    write_file(root.file(DEFAULT_DISK_NAME), {0});
    std::filesystem::create_directories(bin + "/" + DEFAULT_DISK_NAME);
    ASSERT_EQ(mkfifo((data + "/" + DEFAULT_DISK_NAME).c_str(), 0600), 0);
    EXPECT_EQ(default_file_for(DEFAULT_DISK_NAME, program), DEFAULT_DISK_NAME);
    std::filesystem::remove(data + "/" + DEFAULT_DISK_NAME);
    write_file(data + "/" + DEFAULT_DISK_NAME, {0});
    EXPECT_EQ(default_file_for(DEFAULT_DISK_NAME, program), data + "/" + DEFAULT_DISK_NAME);
    EXPECT_EQ(default_file_for(DEFAULT_DISK_NAME, "orvex"), DEFAULT_DISK_NAME) << "no folder known";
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

std::vector<std::string> g_messages;
int record_message(const char* caption, const char* text, int) {
    g_messages.push_back(std::string(caption) + "|" + text);
    return IDOK;
}

TEST(StartupMedia, ARememberedDiskThatCannotBeInsertedIsNamedBeforeTheDefaultTakesItsPlace) {
    ASSERT_TRUE(machine_init());
    TempDir dir;
    write_file(dir.file("text.st"), floppy_test::Bytes(37, 'T'));
    write_file(dir.file("good.st"), floppy_test::make_sector_image({10, 1, 9}, 2));
    std::filesystem::create_directories(dir.file("folder.st"));
    write_file(dir.file("notes.db"), floppy_test::Bytes(36864, 'T'));  // 72 sectors of text
    write_file(dir.file("notes.dim"), floppy_test::Bytes(36864, 'T'));
    HostBackend recording = g_headlessBackend;
    recording.message_box = record_message;
    host_select_backend(&recording);
    const uint8_t tosLoaded = g_tosLoaded;
    const std::string tosPath = g_tosPath;
    const std::string fallback = default_file(DEFAULT_DISK_NAME);
    struct Case {
        std::string remembered;
        const char* reason;  // "": no message; null: the loader's own words
    };
    std::vector<Case> cases = {
        {dir.file("gone.st"), "no such file"},
        {dir.file("folder.st"), "is a folder, not a file"},
        {dir.file("text.st"), nullptr},
        {dir.file("notes.db"), "its name is not a disk image's (.st, .msa, .dim, .fdi or a member of a .zip archive)"},
        {dir.file("notes.dim"), "nothing but its size says it is a disk image, and such a file is taken only as a .st"},
        {dir.file("good.st"), ""},  // inserted as it is
        {"", ""},                   // nothing remembered: the default, unannounced
    };
    // Through another user's link in a shared folder (sticky and writable by
    // all): that user chose the disk, and where its save would go.
    if (can_be_other_users()) {
        const std::string shared = dir.file("shared"), link = shared + "/theirs";
        ASSERT_TRUE(make_folder(shared, 01777));
        ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), OTHER_USER, OTHER_USER), 0);
        cases.push_back({link + "/good.st", SHARED_LINK_REFUSAL.c_str()});
    }
    for (const Case& c : cases) {
        g_messages.clear();
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", c.remembered.c_str());
        machine_load_media();
        SCOPED_TRACE(c.remembered);
        if (c.reason && !*c.reason) {
            EXPECT_TRUE(g_messages.empty());
            EXPECT_EQ(std::string(g_driveAPath), c.remembered.empty() ? fallback : c.remembered);
            continue;
        }
        ASSERT_EQ(g_messages.size(), 1u);
        const std::string head = "Orvex v1.20|The disk image " + c.remembered + " cannot be inserted in drive A: ";
        const std::string tail = ". The default disk is used instead.";
        const std::string& m = g_messages[0];
        ASSERT_GT(m.size(), head.size() + tail.size()) << m;
        EXPECT_EQ(m.substr(0, head.size()), head);
        EXPECT_EQ(m.substr(m.size() - tail.size()), tail);
        if (c.reason) {
            EXPECT_EQ(m, head + c.reason + tail);
        }
        EXPECT_EQ(std::string(g_driveAPath), fallback);
    }
    host_select_backend(&g_headlessBackend);
    g_driveA.Eject();
    g_driveAPath[0] = 0;
    g_tosLoaded = tosLoaded;
    std::snprintf(g_tosPath, sizeof g_tosPath, "%s", tosPath.c_str());
}

// The lock file may lie in a folder that everybody may write (/tmp): a link
// under its name is not followed, and a file there of another user's is not
// taken (it would be theirs to hold or remove); a new one is the user's alone.
TEST(StartupLock, TheLockFileIsOnlyEverAFileOfTheUsersOwn) {
    TempDir dir;
    const std::string target = dir.file("target"), link = dir.file("link.lock"), fresh = dir.file("fresh.lock");
    write_file(target, floppy_test::Bytes{'k'});
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(open_instance_lock_file(link), -1) << "a link";
    std::filesystem::create_symlink(dir.file("nothing"), dir.file("to-nothing.lock"));
    EXPECT_EQ(open_instance_lock_file(dir.file("to-nothing.lock")), -1) << "a link to nothing is not created through";
    EXPECT_FALSE(std::filesystem::exists(dir.file("nothing")));
    std::filesystem::create_directory(dir.file("folder.lock"));
    EXPECT_EQ(open_instance_lock_file(dir.file("folder.lock")), -1);
    const int fd = open_instance_lock_file(fresh);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "nobody else's to open";
    ::close(fd);
    if (can_be_other_users()) {
        ASSERT_EQ(::chown(fresh.c_str(), OTHER_USER, OTHER_USER), 0);
        EXPECT_EQ(open_instance_lock_file(fresh), -1) << "another user's file";
    }
    EXPECT_EQ(floppy_test::read_file(target), floppy_test::Bytes{'k'});
}

// A second Orvex, one already running, says so and ends with a failure status:
// a script that started it must not take the refusal for a run.
TEST(StartupLock, ASecondOrvexSaysItIsAlreadyRunningAndFails) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtime && *runtime);
    const int held = open_instance_lock_file(std::string(runtime) + "/orvex.lock");
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << "the first one's lock";
    char name[] = "orvex";
    char* argv[] = {name, nullptr};
    EXPECT_EXIT(
        {
            ::alarm(30);  // a second one that ran would be stopped here
            std::exit(orvex_main(1, argv, &g_headlessBackend));
        },
        ::testing::ExitedWithCode(1), "Orvex is already running!");
    ::close(held);
}

}  // namespace
