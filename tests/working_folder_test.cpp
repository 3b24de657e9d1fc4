// The working folder's own files (the machine resumed and saved at quit, the
// slots, MemoryShot, shot and sound) are read and written only where they and
// every folder and link on their way are the user's (or root's) and no other
// user may replace them. Elsewhere Orvex says so, loads nothing, and neither
// writes, renames nor makes anything there: not for the superuser, not for
// any other user. In the user's own folders the machine is resumed as ever.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "floppy_test_support.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/folder_walk.h"
#include "machine/input_file.h"
#include "machine/output_file.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "media/screenshot.h"
#include "media/sound_recorder.h"
#include "output_target_support.h"
#include "recorded_boxes.h"
#include "scope_restore.h"
#include "scratch_folder.h"
#include "snapshot_scratch.h"
#include "ui/settings.h"

using namespace floppy_test;

namespace {

constexpr const char* RESUMED = "MemoryShot/DefaultSnapshot.Orvex";
const std::string OTHER = "user " + std::to_string(OTHER_USER);

// What is in a folder and below, as the file system shows it without
// following anything: every entry's name, kind, owner, mode, size, inode and
// change time. Two of them differ when anything there was written, renamed,
// made or removed.
std::string tree_of(const std::string& folder) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        lines.push_back(it->path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) +
                        " " + std::to_string(st.st_size) + " " + std::to_string(st.st_ino) + " " +
                        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec));
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

std::string text(const char* reason) { return reason ? reason : ""; }

bool make_owned_folder(const std::string& path, mode_t mode, uid_t owner, gid_t group) {
    return make_folder(path, mode) && ::chown(path.c_str(), owner, group) == 0;
}

bool owned_link(const std::string& at, const std::string& to, uid_t owner) {
    return ::symlink(to.c_str(), at.c_str()) == 0 && ::lchown(at.c_str(), owner, owner) == 0;
}

bool owned_file(const std::string& path, const Bytes& data, uid_t owner, mode_t mode) {
    return write_file(path, data) && ::chown(path.c_str(), owner, owner) == 0 && ::chmod(path.c_str(), mode) == 0;
}

class WorkingFolder : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    }
};

}  // namespace

// The walk of the working folder's own files passes only what no other user
// may replace, every folder from the root on included, links and all, and
// names what stops it.
TEST_F(WorkingFolder, OnlyAPlaceNoOtherUserMayReplaceIsTheUsersOwn) {
    const std::string base = dir.path();
    const Bytes snapshot{'s'};
    const auto own_memory_shot = [&](const std::string& at) {
        return make_owned_folder(at + "/MemoryShot", 0755, 0, 0) &&
               owned_file(at + "/MemoryShot/DefaultSnapshot.Orvex", snapshot, 0, 0644);
    };
    const struct {
        const char* name;
        std::function<bool(const std::string& cwd)> make;  // the working folder is made already, root's 0755
        std::string refusal;  // with the working folder's path for @, the folder above it for ^
    } cases[] = {
        {"the user's own", own_memory_shot, ""},
        {"the user's own, no snapshot yet", [&](const std::string& at) { return make_folder(at + "/MemoryShot", 0755); },
         ""},
        {"a folder open to all",
         [&](const std::string& at) { return ::chmod(at.c_str(), 0777) == 0 && own_memory_shot(at); },
         "other users may write in the folder @"},
        {"another user's folder",
         [&](const std::string& at) { return ::chown(at.c_str(), OTHER_USER, OTHER_USER) == 0 && own_memory_shot(at); },
         "the folder @ belongs to " + OTHER},
        {"a shared folder, their MemoryShot",
         [&](const std::string& at) {
             return ::chmod(at.c_str(), 01777) == 0 && make_owned_folder(at + "/MemoryShot", 0777, OTHER_USER, OTHER_USER) &&
                    owned_file(at + "/MemoryShot/DefaultSnapshot.Orvex", snapshot, OTHER_USER, 0666);
         },
         "the folder @/MemoryShot belongs to " + OTHER},
        {"a shared folder, the user's MemoryShot",
         [&](const std::string& at) { return ::chmod(at.c_str(), 01777) == 0 && own_memory_shot(at); }, ""},
        {"their link to a private folder",
         [&](const std::string& at) { return own_memory_shot(at + "/..") && owned_link(at + "/MemoryShot", "..", OTHER_USER); },
         "the link @/MemoryShot belongs to " + OTHER},
        {"the user's link to another user's folder",
         [&](const std::string& at) {
             return make_owned_folder(at + "/../theirs", 0755, OTHER_USER, OTHER_USER) &&
                    owned_link(at + "/MemoryShot", at + "/../theirs", 0);
         },
         "the folder ^/theirs belongs to " + OTHER},
        {"the user's link back up and into a folder open to all",
         [&](const std::string& at) {
             return make_folder(at + "/../open", 0777) && own_memory_shot(at + "/../open") &&
                    owned_link(at + "/MemoryShot", "../open/MemoryShot", 0);
         },
         "other users may write in the folder ^/open"},
        {"the user's link into a folder of the user's",
         [&](const std::string& at) {
             return make_folder(at + "/../mine", 0700) && own_memory_shot(at + "/../mine") &&
                    owned_link(at + "/MemoryShot", at + "/../mine/MemoryShot", 0);
         },
         ""},
        {"another user's snapshot",
         [&](const std::string& at) {
             return make_folder(at + "/MemoryShot", 0755) &&
                    owned_file(at + "/MemoryShot/DefaultSnapshot.Orvex", snapshot, OTHER_USER, 0644);
         },
         "the file @/MemoryShot/DefaultSnapshot.Orvex belongs to " + OTHER},
        {"a snapshot others may write",
         [&](const std::string& at) {
             return own_memory_shot(at) && ::chmod((at + "/MemoryShot/DefaultSnapshot.Orvex").c_str(), 0646) == 0;
         },
         "other users may write the file @/MemoryShot/DefaultSnapshot.Orvex"},
        {"a MemoryShot its group may write",
         [&](const std::string& at) {
             return own_memory_shot(at) && ::chown((at + "/MemoryShot").c_str(), 0, 8765) == 0 &&
                    ::chmod((at + "/MemoryShot").c_str(), 0775) == 0;
         },
         "other users may write in the folder @/MemoryShot"},
        {"a sticky MemoryShot its group may write",
         [&](const std::string& at) {
             return own_memory_shot(at) && ::chown((at + "/MemoryShot").c_str(), 0, 8765) == 0 &&
                    ::chmod((at + "/MemoryShot").c_str(), 01775) == 0;
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string above = base + "/work/" + std::to_string(&c - cases), cwd = above + "/here";
        std::filesystem::create_directories(cwd);
        ASSERT_TRUE(c.make(cwd));
        std::string refusal = c.refusal;
        for (size_t at; (at = refusal.find_first_of("@^")) != std::string::npos;)
            refusal.replace(at, 1, refusal[at] == '@' ? cwd : above);
        const scratch::WorkingDirectory here(cwd);
        ASSERT_TRUE(here.ok());
        const char* why = nullptr;
        errno = 0;
        const int fd = folder_walk_open(RESUMED, O_PATH, &why, WALK_OWN_PLACE);
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(text(why), refusal);
        if (refusal.empty()) {
            EXPECT_TRUE(fd >= 0 || errno == ENOENT) << std::strerror(errno);
        }
        EXPECT_EQ(text(output_look(RESUMED, SNAPSHOT_OUTPUT_FLAGS | OUTPUT_OWN_PLACE).refusal), refusal);
        // The system's rule alone lets each of them by.
        EXPECT_STREQ(output_look(RESUMED, SNAPSHOT_OUTPUT_FLAGS).refusal, nullptr);
    }
    // Every folder from the root on: a folder of the user's own inside
    // another user's is theirs to replace.
    const std::string inner = base + "/theirs/inner";
    ASSERT_TRUE(make_owned_folder(base + "/theirs", 0755, OTHER_USER, OTHER_USER));
    ASSERT_TRUE(make_folder(inner, 0755));
    const scratch::WorkingDirectory here(inner);
    const char* why = nullptr;
    EXPECT_FALSE(folder_walk_make("MemoryShot", 0755, &why, WALK_OWN_PLACE));
    EXPECT_EQ(text(why), "the folder " + base + "/theirs belongs to " + OTHER);
    EXPECT_FALSE(std::filesystem::exists(inner + "/MemoryShot"));
}

// Started where another user planted a machine (their own MemoryShot, open
// to all, in a shared folder or in a folder of theirs there, its snapshot
// naming the user's private disk), or where their link MemoryShot leads into
// the user's private folder: Orvex says why it neither resumes nor saves
// there, starts as a new machine (its own snapshot is the witness) without
// the disk, and the quit writes nothing: the planted files and the private
// folder stay as they were, nothing renamed or moved aside. So for the
// superuser and for any other user. In a folder of the user's own the
// machine is resumed and saved at quit, as ever.
TEST_F(WorkingFolder, AMachineAnotherUserPlantedIsNotResumedAndTheQuitSavesNothingThere) {
    const std::string rom = test_program("snap_all.rom");
    const OtherUserReach reach(OTHER_USER, dir.path(), {rom});
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const auto running = restore_after(g_bDefautMemRun, 0);
    const std::string base = dir.path();
    for (const uid_t writer : {uid_t(0), OTHER_USER}) {
        const uid_t planter = writer == 0 ? OTHER_USER : THIRD_USER;
        const std::string who = std::to_string(writer), theirs = "user " + std::to_string(planter);
        SCOPED_TRACE("the writer " + who);
        // The writer's private folder and disk, and the machine another user
        // plants: a snapshot that names that disk.
        const std::string home = base + "/home" + who, secret = home + "/secret.st";
        ASSERT_TRUE(make_owned_folder(home, 0700, writer, writer));
        Bytes disk = make_sector_image({2, 1, 9}, 7);
        set_boot_sector(disk, 9, 1, 18);
        ASSERT_TRUE(owned_file(secret, disk, writer, 0600));
        AtScopeEnd shutdown(headless_shutdown);
        ASSERT_NO_FATAL_FAILURE(headless_start(
            {.rom = reach[rom], .disk = secret, .machineType = MACHINE_STE, .backend = box_recording_backend()}));
        headless_run_frames(2);
        const std::string planted = base + "/planted-" + who + ".Orvex";
        ASSERT_TRUE(g_snapshot.SaveOrLoad(planted.c_str(), false)) << g_snapshot.LastError();
        const Bytes plantedBytes = read_file(planted);
        g_driveA.Insert("");
        g_driveAPath[0] = 0;
        machine_set_state(STATE_UI);

        // Their MemoryShot, open to all, holding that machine.
        const auto plant = [&](const std::string& folder) {
            return make_owned_folder(folder + "/MemoryShot", 0777, planter, planter) &&
                   owned_file(folder + "/" + RESUMED, plantedBytes, planter, 0666);
        };
        // A shared folder (as /tmp) with their MemoryShot, and a folder of
        // theirs open to all in it, with theirs too.
        const std::string shared = base + "/shared" + who, theirFolder = shared + "/theirs";
        const std::string linked = base + "/linked" + who, own = home + "/work";
        ASSERT_TRUE(make_folder(shared, 01777));
        ASSERT_TRUE(plant(shared));
        ASSERT_TRUE(make_owned_folder(theirFolder, 0777, planter, planter));
        ASSERT_TRUE(plant(theirFolder));
        // Their link MemoryShot in a shared folder leads into the writer's
        // private folder, where a snapshot that cannot be loaded lies.
        ASSERT_TRUE(make_folder(linked, 01777));
        ASSERT_TRUE(owned_file(home + "/DefaultSnapshot.Orvex", Bytes{'x'}, writer, 0600));
        ASSERT_TRUE(owned_link(linked + "/MemoryShot", home, planter));
        ASSERT_TRUE(make_owned_folder(own, 0755, writer, writer));
        const struct {
            std::string cwd, box;  // "" the machine resumes
            std::vector<std::string> untouched;
        } cases[] = {
            {shared, "the folder " + shared + "/MemoryShot belongs to " + theirs, {shared, home}},
            {theirFolder, "the folder " + theirFolder + " belongs to " + theirs, {shared, home}},
            {linked, WALK_SHARED_LINK, {linked, home}},
            {own, "", {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.cwd);
            std::vector<std::string> before;
            for (const std::string& folder : c.untouched) before.push_back(tree_of(folder));
            const auto start_and_quit = [&] {
                if (::chdir(c.cwd.c_str()) != 0) return std::string("(no working folder)");
                // The user's own folder holds the machine of the last quit.
                struct stat saved {};
                if (c.box.empty()) {
                    machine_make_folders();
                    if (!owned_file(RESUMED, plantedBytes, writer, 0600) || ::stat(RESUMED, &saved) != 0)
                        return std::string("(no snapshot)");
                }
                const std::string witness = home + "/witness.Orvex";
                const std::vector<uint8_t> machine = machine_as_snapshot(witness);
                recorded_boxes().clear();
                const bool resumed = machine_resume(RESUMED);
                std::string said = "resumed " + std::to_string(resumed) + ", disk " + g_driveA.Path();
                said += ", machine as before " + std::to_string(machine_as_snapshot(witness) == machine);
                for (const std::string& box : recorded_boxes()) said += "|" + box;
                said += "|saved at quit " + std::to_string(machine_save_at_quit(RESUMED));
                struct stat now {};
                if (c.box.empty())
                    said += ", a new file " + std::to_string(::stat(RESUMED, &now) == 0 && now.st_ino != saved.st_ino);
                std::remove(witness.c_str());
                return said;
            };
            const std::string said = writer == ::geteuid() ? start_and_quit() : as_user(writer, start_and_quit);
            ASSERT_EQ(::chdir(dir.path().c_str()), 0);
            if (c.box.empty()) {
                EXPECT_EQ(said, "resumed 1, disk " + secret + ", machine as before 0|saved at quit 1, a new file 1");
                struct stat st {};
                ASSERT_EQ(::stat((c.cwd + "/" + RESUMED).c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, writer);
            } else {
                char* cwd = ::realpath(c.cwd.c_str(), nullptr);
                const std::string box = "Orvex neither resumes nor saves its machine in " + std::string(RESUMED) +
                                        " of the working folder " + cwd + ":\n" + c.box +
                                        ".\nAnother user could have put a machine there, or read the one saved.\n"
                                        "Orvex starts as a new machine, and quitting saves it nowhere.";
                EXPECT_EQ(said, "resumed 0, disk , machine as before 1|Orvex v1.20|" + box + "|saved at quit 0");
                std::free(cwd);
            }
            for (size_t i = 0; i < c.untouched.size(); ++i)
                EXPECT_EQ(tree_of(c.untouched[i]), before[i]) << c.untouched[i];
        }
        g_driveA.Insert("");
        g_driveAPath[0] = 0;
    }
}

// Where the working folder's own folders are another user's (in a shared
// folder) or could be replaced by others (a folder open to all), none is
// made, and no slot, screenshot or recording is read, written or erased
// there; in the user's own folder they are.
TEST_F(WorkingFolder, SlotsScreenshotsAndRecordingsStayOutOfAPlaceNotTheUsersOwn) {
    AtScopeEnd shutdown(headless_shutdown);
    ASSERT_NO_FATAL_FAILURE(headless_start({.rom = test_program("snap_all.rom"), .backend = box_recording_backend()}));
    headless_run_frames(1);
    machine_set_state(STATE_UI);
    const std::string shared = dir.file("shared"), open = dir.file("open"), own = dir.file("own");
    ASSERT_TRUE(make_folder(shared, 01777));
    ASSERT_TRUE(make_folder(open, 0777));
    ASSERT_TRUE(make_folder(own, 0755));
    for (const char* folder : {"MemoryShot", "shot", "sound"})
        ASSERT_TRUE(make_owned_folder(shared + "/" + folder, 0777, OTHER_USER, OTHER_USER)) << folder;
    const std::string slot = std::string("/") + snap_slot_path(0);
    ASSERT_TRUE(owned_file(shared + slot, Bytes{'t'}, OTHER_USER, 0666));
    for (const std::string& cwd : {shared, open, own}) {
        SCOPED_TRACE(cwd);
        const bool ours = cwd == own;
        const std::string before = tree_of(cwd);
        const scratch::WorkingDirectory here(cwd);
        machine_make_folders();
        EXPECT_EQ(std::filesystem::exists(cwd + "/shot"), ours || cwd == shared);
        EXPECT_EQ(g_snapshot.SaveSlot(0), ours) << g_snapshot.LastError();
        EXPECT_EQ(g_snapshot.LoadPreview(0), ours);
        EXPECT_EQ(g_snapshot.LoadSlot(0), ours) << g_snapshot.LastError();
        machine_set_state(STATE_UI);
        char name[SHOT_PATH_ROOM] = "";
        EXPECT_EQ(shot_save(name, false), ours) << name;
        bool recorded = false;
        {
            CSoundRecorder recorder(nullptr, false);
            const int16_t samples[64] = {};
            recorder.AddFrame(samples, 64);
            recorded = recorder.Finish();
        }
        EXPECT_EQ(recorded, ours);
        EXPECT_EQ(g_snapshot.EraseSlot(0), ours);
        if (!ours) {
            EXPECT_EQ(tree_of(cwd), before) << "nothing was made, written or removed there";
        } else {
            EXPECT_TRUE(std::filesystem::exists(cwd + "/" + name));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cwd + "/sound"),
                                    std::filesystem::directory_iterator()),
                      1);
        }
    }
    EXPECT_EQ(read_file(shared + slot), Bytes{'t'});
}

// Root's machine is no other user's to resume. Another user starting where
// root ran Orvex before is told why the machine is not resumed, and root's
// disk goes nowhere: in a shared folder (as /tmp) holding root's MemoryShot,
// root's files stay as they are and the quit saves nothing there; in the
// user's own folder holding root's DefaultSnapshot.Orvex, root's file is kept
// aside whole and the quit saves the user's machine, the user's own file. A
// quit save that fails (a MemoryShot the user may not write) says so, naming
// the file, the reason and the working folder.
TEST_F(WorkingFolder, RootsMachineIsNoOtherUsersToResumeAndAFailedQuitSaveIsSaid) {
    const std::string rom = test_program("snap_all.rom");
    const OtherUserReach reach(OTHER_USER, dir.path(), {rom});
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const auto running = restore_after(g_bDefautMemRun, 0);
    const std::string base = dir.path(), secret = base + "/private/root.st";
    ASSERT_TRUE(make_folder(base + "/private", 0700));
    Bytes disk = make_sector_image({2, 1, 9}, 8);
    set_boot_sector(disk, 9, 1, 18);
    ASSERT_TRUE(owned_file(secret, disk, 0, 0600));
    AtScopeEnd shutdown(headless_shutdown);
    ASSERT_NO_FATAL_FAILURE(headless_start(
        {.rom = reach[rom], .disk = secret, .machineType = MACHINE_STE, .backend = box_recording_backend()}));
    headless_run_frames(2);
    // The machine root's last quit saved: it names root's private disk.
    const std::string roots = base + "/roots.Orvex";
    ASSERT_TRUE(g_snapshot.SaveOrLoad(roots.c_str(), false)) << g_snapshot.LastError();
    const Bytes rootsBytes = read_file(roots);
    g_driveA.Insert("");
    g_driveAPath[0] = 0;
    machine_set_state(STATE_UI);

    const std::string shared = base + "/shared", own = base + "/own", closed = base + "/closed";
    ASSERT_TRUE(make_folder(shared, 01777));
    ASSERT_TRUE(make_folder(shared + "/MemoryShot", 0755));
    ASSERT_TRUE(owned_file(shared + "/" + RESUMED, rootsBytes, 0, 0644));
    ASSERT_TRUE(make_owned_folder(own, 0755, OTHER_USER, OTHER_USER));
    ASSERT_TRUE(make_owned_folder(own + "/MemoryShot", 0755, OTHER_USER, OTHER_USER));
    ASSERT_TRUE(owned_file(own + "/" + RESUMED, rootsBytes, 0, 0644));
    ASSERT_TRUE(make_owned_folder(closed, 0755, OTHER_USER, OTHER_USER));
    ASSERT_TRUE(make_owned_folder(closed + "/MemoryShot", 0555, OTHER_USER, OTHER_USER));
    const auto refused = [](const std::string& at, const std::string& then) {
        return "Orvex v1.20|The machine saved at the last quit cannot be resumed.\nCannot open the snapshot " +
               std::string(RESUMED) + ": the file " + at + "/" + RESUMED + " belongs to root.\n" + then;
    };
    const struct {
        std::string cwd;
        std::vector<std::string> boxes;
        bool saved;
    } cases[] = {
        {shared,
         {refused(shared, "It cannot be moved aside (permission denied):\nOrvex starts as a new machine and does not "
                          "save it at quit,\nso that the file stays as it is.")},
         false},
        {own,
         {refused(own, "It is kept as MemoryShot/DefaultSnapshot-1.Orvex;\nOrvex starts as a new machine.")},
         true},
        {closed,
         {"Save Error...|The machine could not be saved at quit.\nCannot write the snapshot " + std::string(RESUMED) +
          ": permission denied.\nThe working folder is " + closed +
          ";\nthe next start there does not resume this machine."},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        const std::string before = tree_of(shared);
        const std::string said = as_user(OTHER_USER, [&] {
            if (::chdir(c.cwd.c_str()) != 0) return std::string("(no working folder)");
            recorded_boxes().clear();
            const bool resumed = machine_resume(RESUMED);
            std::string text = "resumed " + std::to_string(resumed) + ", disk " + g_driveA.Path();
            text += ", saved at quit " + std::to_string(machine_save_at_quit(RESUMED));
            for (const std::string& box : recorded_boxes()) text += "|" + box;
            return text;
        });
        std::string expected = "resumed 0, disk , saved at quit " + std::to_string(c.saved);
        for (const std::string& box : c.boxes) expected += "|" + box;
        EXPECT_EQ(said, expected);
        EXPECT_EQ(tree_of(shared), before) << "root's files in the shared folder";
    }
    EXPECT_EQ(read_file(shared + "/" + RESUMED), rootsBytes);
    // In the user's own folder: root's file kept whole aside, the user's machine in its place.
    struct stat kept {}, saved {};
    ASSERT_EQ(::stat((own + "/MemoryShot/DefaultSnapshot-1.Orvex").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_uid, 0u);
    EXPECT_EQ(read_file(own + "/MemoryShot/DefaultSnapshot-1.Orvex"), rootsBytes);
    ASSERT_EQ(::stat((own + "/" + RESUMED).c_str(), &saved), 0);
    EXPECT_EQ(saved.st_uid, OTHER_USER);
    EXPECT_NE(read_file(own + "/" + RESUMED), rootsBytes);
}

// A file or folder its group may write counts as one others may write,
// unless the group bears the user's name and has no member but the user:
// none listed, and none whose primary group it is, as such a user is in the
// group without being listed (and could rewrite the resumed machine). Seen
// with user databases of the test's own, for the superuser (the group root)
// and for another user.
TEST_F(WorkingFolder, AGroupIsAnotherUsersTooWhereItIsTheirPrimaryGroup) {
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string base = dir.path();
    if (InChild([&] { return private_accounts(base, "", ""); }, [] { return std::string("yes"); }).finish() != "yes")
        GTEST_SKIP() << "no mount namespace of its own for user databases here";
    const std::string pal = std::to_string(THIRD_USER);
    for (const uid_t writer : {uid_t(0), OTHER_USER}) {
        const std::string name = writer == 0 ? "root" : "orvexme", id = std::to_string(writer);
        const std::string cwd = base + "/w" + id, file = cwd + "/" + RESUMED;
        ASSERT_TRUE(make_owned_folder(cwd, 0755, writer, writer));
        ASSERT_TRUE(make_owned_folder(cwd + "/MemoryShot", 0755, writer, writer));
        ASSERT_TRUE(owned_file(file, Bytes{'s'}, writer, 0664));
        const std::string us = name + ":x:" + id + ":" + id + "::/:/bin/sh\n";
        const std::string root = writer == 0 ? "" : "root:x:0:0::/root:/bin/sh\n";
        const std::string rootGroup = writer == 0 ? "" : "root:x:0:\n";
        const struct {
            const char* what;
            std::string passwd, group;
            std::string refusal;
        } cases[] = {
            {"no other member", root + us + "orvexpal:x:" + pal + ":" + pal + "::/:/bin/sh\n",
             rootGroup + name + ":x:" + id + ":\norvexpal:x:" + pal + ":\n", ""},
            {"another user's primary group", root + us + "orvexpal:x:" + pal + ":" + id + "::/:/bin/sh\n",
             rootGroup + name + ":x:" + id + ":\n", "other users may write the file " + file},
            {"another user listed", root + us + "orvexpal:x:" + pal + ":" + pal + "::/:/bin/sh\n",
             rootGroup + name + ":x:" + id + ":orvexpal\norvexpal:x:" + pal + ":\n",
             "other users may write the file " + file},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(name + ", " + c.what);
            const std::string accounts = base + "/accounts-" + id + "-" + std::to_string(&c - cases);
            ASSERT_TRUE(make_folder(accounts, 0755));
            const std::string said = as_user_with_accounts(writer, accounts, c.passwd, c.group, [&] {
                if (::chdir(cwd.c_str()) != 0) return std::string("(no working folder)");
                const char* why = nullptr;
                const int fd = folder_walk_open(RESUMED, O_PATH, &why, WALK_OWN_PLACE);
                if (fd >= 0) ::close(fd);
                return user_name_of(::geteuid()) + "|" + text(why);
            });
            EXPECT_EQ(said, name + "|" + c.refusal);
        }
    }
}

// A quit whose working folder was removed meanwhile names that folder as it
// was at start, not as ".".
TEST(WorkingFolderGone, TheQuitsFailedSaveNamesTheFolderAsItWasAtStart) {
    ASSERT_TRUE(machine_init());
    TempDir dir;
    const std::string gone = dir.file("gone");
    ASSERT_TRUE(make_folder(gone, 0755));
    host_select_backend(box_recording_backend());
    {
        const scratch::WorkingDirectory in(gone);
        ASSERT_TRUE(in.ok());
        // Start-up: nothing to resume yet.
        machine_note_working_folder();
        EXPECT_FALSE(machine_resume(RESUMED));
        ASSERT_EQ(::rmdir(gone.c_str()), 0);
        recorded_boxes().clear();
        EXPECT_FALSE(machine_save_at_quit(RESUMED));
    }
    host_select_backend(&g_headlessBackend);
    ASSERT_EQ(recorded_boxes().size(), 1u);
    const std::string& box = recorded_boxes()[0];
    EXPECT_EQ(box.rfind("Save Error...|The machine could not be saved at quit.\n", 0), 0u) << box;
    EXPECT_NE(box.find("\nThe working folder is " + gone + ";\nthe next start there does not resume this machine."),
              std::string::npos)
        << box;
}
