// The superuser's outputs over another user's file, where the folder lets the
// superuser replace it (a folder open to all but not sticky, a sticky folder
// of a group, that user's own folder, a folder whose set-group-ID bit gives
// new files that user's group): the file written is a new file of the
// superuser's, as one made there would be (the umask's mode, the group's
// permissions only for a group of the superuser's), which that user can
// neither read nor write, and the tool says whose it was. Left theirs, or
// with their mode, it would hold what the superuser wrote for them to read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "floppy_test_support.h"
#include "output_target_support.h"
#include "scratch_folder.h"

using namespace floppy_test;

namespace {

const std::string kTool = std::string(ORVEX_TOOLS_DIR) + "/orvex-run";
const std::string kMkdisk = std::string(ORVEX_TOOLS_DIR) + "/orvex-mkdisk";
const std::string kRom = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM";
// Writes sectors of drive A: its disk is then changed.
const std::string kWriter = std::string(ORVEX_PROGRAMS_DIR) + "/floppy_write.rom";

// The exit status and what the tool said on its error output, run under the umask 027.
std::pair<int, std::string> run(const std::string& folder, const std::string& command) {
    const std::string err = folder + "/stderr.txt";
    const int status = std::system(("umask 027; timeout -s KILL 60 " + command + " >/dev/null 2>" + err).c_str());
    const Bytes said = read_file(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(said.begin(), said.end())};
}

}  // namespace

TEST(SuperuserOutput, AnotherUsersFileItReplacesBecomesTheSuperusersAndTheToolSaysWhoseItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser replaces files of others in their folders";
    scratch::Folder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string open = dir.file("open"), group = dir.file("group"), theirs = dir.file("theirs");
    ASSERT_EQ(make_folders_of_others(open, group, theirs), "");
    const std::string setgid = dir.file("setgid");
    ASSERT_TRUE(make_folder(setgid, 02777));
    ASSERT_EQ(::chown(setgid.c_str(), OTHER_USER, OTHER_USER), 0);
    Bytes disk = make_sector_image({3, 2, 9}, 41);
    set_boot_sector(disk, 9, 2, 3 * 2 * 9);
    const struct {
        const char* name;
        std::string (*command)(const std::string& path);
        const char* program;  // its note on a replaced file; null: the disk's message
    } outputs[] = {
        {"o.ppm", [](const std::string& p) { return kTool + " --rom " + kRom + " --frames 2 --screenshot " + p; },
         "orvex-run"},
        {"o.Orvex", [](const std::string& p) { return kTool + " --rom " + kRom + " --frames 2 --snapshot-save " + p; },
         "orvex-run"},
        {"o.wav", [](const std::string& p) { return kTool + " --rom " + kRom + " --frames 2 --wav " + p; },
         "orvex-run"},
        {"o.st", [](const std::string& p) { return kMkdisk + " --force " + p; }, "orvex-mkdisk"},
        {"d.st", [](const std::string& p) { return kTool + " --rom " + kWriter + " --frames 300 --save-disk --disk " + p; },
         nullptr},
    };
    int n = 0;
    for (const std::string& folder : {open, group, theirs, setgid}) {
        // The umask 027's new file; in the folder that gives it their group, without the group's permissions.
        const mode_t made = folder == setgid ? 0600 : 0640;
        const gid_t madeGroup = folder == setgid ? OTHER_USER : 0;
        for (const auto& o : outputs) {
            const mode_t mode = ++n % 2 ? 0666 : 0660;
            const std::string path = folder + "/" + o.name;
            SCOPED_TRACE(path + " mode " + std::to_string(mode));
            const Bytes before = o.program ? Bytes{'t', 'h', 'e', 'i', 'r', 's'} : disk;
            ASSERT_TRUE(write_file(path, before));
            ASSERT_EQ(::chown(path.c_str(), OTHER_USER, OTHER_USER), 0);
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            const auto [status, said] = run(dir.path(), o.command(path));
            EXPECT_EQ(status, 0) << said;
            const std::string note = std::string("it now belongs to root (mode ") + (made == 0600 ? "0600" : "0640") +
                                     "), no longer to user " + std::to_string(OTHER_USER);
            const std::string expected = o.program ? std::string(o.program) + ": " + path +
                                                         " was replaced by a new file: " + note + "\n"
                                                   : "The disk in drive A was saved to " + path + "; " + note + ".";
            EXPECT_NE(said.find(expected), std::string::npos) << said;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_gid, madeGroup);
            EXPECT_EQ(st.st_mode & 07777, made);
            EXPECT_NE(read_file(path), before) << "the superuser's content";
            EXPECT_FALSE(user_may(OTHER_USER, path, R_OK)) << "what the superuser wrote";
            EXPECT_FALSE(user_may(OTHER_USER, path, W_OK));
        }
    }
}
