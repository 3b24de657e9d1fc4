// Saving what programs wrote: each format back to its own file, a disk from an
// archive beside its archive (never into it), a file changed on disk since it
// was loaded or holding more than its disk beside it under a new name, the
// file's owner and mode kept (another user's file, where it becomes ours,
// said so), its other hard links left with the old disk, a read-only image
// refused, a name beside a long one cut to fit, what another user exchanges
// on the save's way or takes of its names meanwhile, and the question asked
// before a changed disk is dropped (answered here by a scripted message box).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>

#include "floppy/disk_drive.h"
#include "floppy/disk_save.h"
#include "floppy_test_support.h"
#include "host/host.h"
#include "output_target_support.h"
#include "zip_test_support.h"
#include "machine/folder_walk.h"
#include "machine/memory.h"
#include "machine/output_file.h"
#include "ui/settings.h"

using namespace floppy_test;

namespace {

struct Box {
    std::string caption, text;
    int flags;
};
std::vector<Box> g_boxes;
int g_answer = IDYES;
std::function<void()> g_whileAsked;  // what happens while the user reads the question
int scripted_box(const char* caption, const char* text, int flags) {
    g_boxes.push_back({caption, text, flags});
    if ((flags & 0x0F) && g_whileAsked) g_whileAsked();
    return flags & 0x0F ? g_answer : IDOK;
}
HostBackend g_boxBackend;

class FloppySave : public ::testing::Test {
protected:
    TempDir dir;
    DiskTraceScope quietDrive;

    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        g_boxBackend = g_headlessBackend;
        g_boxBackend.message_box = scripted_box;
        host_select_backend(&g_boxBackend);
        g_boxes.clear();
        g_answer = IDYES;
        g_whileAsked = nullptr;
        g_diskSaveAlways = false;
        g_driveA.Eject();
    }
    void TearDown() override {
        g_driveA.Eject();
        g_driveAPath[0] = 0;
        g_whileAsked = nullptr;
        g_diskSaveAlways = false;
        g_outputAfterLook = nullptr;
        g_outputBeforeOpen = nullptr;
        g_folderBeforeLook = nullptr;
        host_select_backend(&g_headlessBackend);
    }

    std::string put(const std::string& name, const Bytes& data) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(write_file(path, data));
        return path;
    }
    void insert(const std::string& path) {
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", path.c_str());
        ASSERT_TRUE(g_driveA.Insert(path.c_str())) << path << ": " << g_driveA.LastError();
    }
    // Writes a sector from emulated RAM and a whole track: drive A is then changed.
    void change_disk(uint8_t seed) {
        for (uint32_t i = 0; i < 512; ++i) ram_write_byte(0x1000 + i, uint8_t(i * 3 + seed));
        ASSERT_TRUE(g_driveA.WriteSector(1, 0, 2, 0x1000));
        const DiskImage& im = g_driveA.Image();
        Bytes track(size_t(im.sectorsPerTrack) * 512, seed);
        ASSERT_TRUE(g_driveA.WriteTrack(0, im.sides - 1, track.data()));
        ASSERT_TRUE(g_driveA.IsModified());
    }
    // Two tracks of nine sectors on one side, as its boot sector says.
    static Bytes one_sided_disk(uint32_t seed) {
        const Geometry g{2, 1, 9};
        Bytes img = make_sector_image(g, seed);
        set_boot_sector(img, 9, 1, 18);
        return img;
    }
    size_t files_in(const std::string& folder) {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
};

}  // namespace

TEST_F(FloppySave, EachFormatIsSavedInItsOwnFormatAndReinsertsAsItWas) {
    const Geometry g{4, 2, 9};
    Bytes img = make_sector_image(g, 3);
    std::fill(img.begin() + 9 * 512, img.begin() + 27 * 512, uint8_t(0));  // runs for the MSA coder
    set_boot_sector(img, 9, 2, 4 * 2 * 9);
    Bytes dim = make_dim(img, g);
    dim[0x10] = 0x5A;  // a header byte the reader does not use is written back too
    struct Case {
        const char* name;
        Bytes file;
        int32_t type;
    };
    const Case cases[] = {
        {"disk.st", img, DISK_IMAGE_RAW},
        {"disk.msa", make_msa(img, g), DISK_IMAGE_MSA},
        {"disk.dim", dim, DISK_IMAGE_DIM},
    };
    for (const Case& c : cases) {
        const std::string path = put(c.name, c.file);
        insert(path);
        change_disk(0x40);
        const Bytes changed = drive_sectors(g_driveA);
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true)) << c.name;
        ASSERT_EQ(g_boxes.size(), 1u) << c.name;
        EXPECT_EQ(g_boxes[0].text, "The disk in drive A was changed. Save the changes to " + path + "?");
        EXPECT_EQ(g_boxes[0].flags & 0x10F, MB_YESNOCANCEL) << "Yes, the default button, keeps the work";
        EXPECT_FALSE(g_driveA.IsModified()) << c.name;
        EXPECT_EQ(g_driveA.Path(), path) << c.name;

        int32_t type = -1;
        EXPECT_EQ(image_sectors(path, &type), changed) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        const Bytes saved = read_file(path);
        if (c.type == DISK_IMAGE_MSA) {
            EXPECT_LT(saved.size(), img.size()) << "the blank tracks are run-length coded";
        }
        if (c.type == DISK_IMAGE_DIM) {
            ASSERT_EQ(saved.size(), dim.size());
            EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 32, dim.begin())) << "the same header";
        }
        EXPECT_EQ(files_in(dir.path()), size_t(&c - cases + 1)) << "no temporary file is left";
        EXPECT_TRUE(disk_confirm_drop(true)) << "an unchanged disk goes without a question";
        EXPECT_EQ(g_boxes.size(), 1u);
    }
}

TEST_F(FloppySave, NoDropsTheChangesAndCancelKeepsThem) {
    const Bytes img = one_sided_disk(4);
    const std::string path = put("keep.st", img);
    insert(path);
    change_disk(0x11);

    g_answer = IDCANCEL;
    EXPECT_FALSE(disk_confirm_drop(true));
    EXPECT_TRUE(g_driveA.IsModified());
    g_answer = IDNO;
    EXPECT_TRUE(disk_confirm_drop(true));
    EXPECT_EQ(read_file(path), img);
    ASSERT_EQ(g_boxes.size(), 2u);
    g_boxes.clear();
    EXPECT_TRUE(disk_confirm_drop(false));
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].flags & 0x10F, MB_YESNO) << "no Cancel where the drop cannot wait";

    // Without a display the answer is No, so the file stays as it was...
    host_select_backend(&g_headlessBackend);
    EXPECT_TRUE(disk_confirm_drop(false));
    EXPECT_EQ(read_file(path), img);
    // ...unless the run was told to save.
    g_diskSaveAlways = true;
    const Bytes changed = drive_sectors(g_driveA);
    EXPECT_TRUE(disk_confirm_drop(false));
    EXPECT_EQ(image_sectors(path), changed);
}

TEST_F(FloppySave, AnArchiveMemberIsSavedAsARawImageBesideTheArchive) {
    const Geometry g{3, 2, 9};
    Bytes img = make_sector_image(g, 5);
    set_boot_sector(img, 9, 2, 3 * 2 * 9);
    const Geometry noBoot{40, 2, 9};  // a raw file of this size would read as 80 tracks of one side
    const Bytes plain = make_sector_image(noBoot, 6);
    put("game.msa", make_msa(img, g));
    put("odd.msa", make_msa(plain, noBoot));
    const std::string zip = dir.file("pack.zip");
    if (!make_zip_python(zip, {{"disks/game.msa", dir.file("game.msa"), true}, {"odd.msa", dir.file("odd.msa"), true}}))
        GTEST_SKIP() << "python3 zipfile not available";
    std::remove(dir.file("game.msa").c_str());
    std::remove(dir.file("odd.msa").c_str());
    const Bytes archive = read_file(zip);

    insert(zip + "/disks/game.msa");
    change_disk(0x22);
    const Bytes changed = drive_sectors(g_driveA);
    EXPECT_EQ(g_driveA.SaveTarget(), dir.file("game.st"));
    EXPECT_TRUE(disk_confirm_drop(true));
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "The disk in drive A was changed. Save the changes to " + dir.file("game.st") + "?");
    EXPECT_EQ(read_file(zip), archive) << "the archive is never written";
    EXPECT_EQ(g_driveA.Path(), dir.file("game.st")) << "drive A holds the new file";
    EXPECT_STREQ(g_driveAPath, dir.file("game.st").c_str());
    int32_t type = -1;
    EXPECT_EQ(image_sectors(dir.file("game.st"), &type), changed);
    EXPECT_EQ(type, DISK_IMAGE_RAW);

    // The member again: the new file takes a free name, the first stays.
    const Bytes first = read_file(dir.file("game.st"));
    insert(zip + "/disks/game.msa");
    change_disk(0x33);
    EXPECT_TRUE(disk_confirm_drop(true));
    EXPECT_EQ(read_file(dir.file("game.st")), first);
    EXPECT_EQ(g_driveA.Path(), dir.file("game-1.st"));

    // A geometry a raw file cannot tell is saved as MSA.
    insert(zip + "/odd.msa");
    change_disk(0x44);
    const Bytes oddChanged = drive_sectors(g_driveA);
    EXPECT_TRUE(disk_confirm_drop(true));
    EXPECT_EQ(g_driveA.Path(), dir.file("odd.msa"));
    EXPECT_EQ(image_sectors(dir.file("odd.msa"), &type), oddChanged);
    EXPECT_EQ(type, DISK_IMAGE_MSA);
}

TEST_F(FloppySave, AFailedSaveSaysWhyAndKeepsTheDisk) {
    const Bytes img = one_sided_disk(7);
    std::filesystem::create_directory(dir.file("sub"));
    const std::string path = put("sub/gone.st", img);
    // A read-only image (no write permission bits) is refused, by the superuser too.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    insert(path);
    change_disk(0x55);
    EXPECT_FALSE(disk_confirm_drop(true));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, "Cannot save the disk to " + path + ": the file is read-only.");
    EXPECT_EQ(g_boxes[1].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(read_file(path), img);
    EXPECT_TRUE(g_driveA.IsLoaded());
    EXPECT_TRUE(g_driveA.IsModified()) << "the changes stay in memory";
    EXPECT_FALSE(disk_confirm_drop(false)) << "the drop must wait for it too";

    // The image's folder is gone: nowhere to save it beside its file either.
    std::filesystem::remove_all(dir.file("sub"));
    g_boxes.clear();
    EXPECT_FALSE(disk_confirm_drop(true));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, "Cannot save the disk to " + dir.file("sub/gone-1.st") + ": the folder does not exist.");
    EXPECT_TRUE(g_driveA.IsModified());
}

// A disk whose file is no longer the one it was loaded from, or has other
// content now, is never written over it: it is saved beside it as the first
// free NAME-1.EXT, NAME-2.EXT, ..., in its own format, the message says why,
// and the drive holds the new file from then on.
TEST_F(FloppySave, ADiskChangedOnDiskIsKeptAndSavedBeside) {
    const Bytes img = one_sided_disk(11), theirs = one_sided_disk(12);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        bool whileAsked;
        const char* why;
    };
    const auto replace = [&](const std::string& path) {
        ASSERT_TRUE(write_file(path + ".new", theirs));
        ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    };
    const auto rewrite = [&](const std::string& path) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_TRUE(write_file(path, theirs));  // the same file, other content
        const timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    };
    // In place with its modification time put back (cp -p, rsync -t --inplace, tar).
    const auto rewrite_keeping_time = [&](const std::string& path) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        wait_past_change_time(dir.path(), st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        ASSERT_TRUE(write_file(path, theirs));
        const timespec back[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), back, 0), 0);
    };
    const auto remove = [](const std::string& path) { std::filesystem::remove(path); };
    const auto folder = [](const std::string& path) {
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
    };
    const Case cases[] = {
        {"replaced", replace, false, "it changed on disk since it was loaded"},
        {"rewritten", rewrite, false, "it changed on disk since it was loaded"},
        {"rewritten, its time put back", rewrite_keeping_time, false, "it changed on disk since it was loaded"},
        {"removed", remove, false, "it is no longer there"},
        {"a folder now", folder, false, "it changed on disk since it was loaded"},
        {"replaced while the user answers", replace, true, "it changed on disk since it was loaded"},
    };
    for (const Case& c : cases) {
        const std::string sub = dir.file(std::to_string(&c - cases));
        std::filesystem::create_directory(sub);
        const std::string path = put(std::to_string(&c - cases) + "/d.st", img);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        insert(path);
        change_disk(0x21);
        const Bytes changed = drive_sectors(g_driveA);
        if (c.whileAsked) {
            g_whileAsked = [&] { c.change(path); };
        } else {
            c.change(path);
        }
        struct stat st {};
        const bool there = c.whileAsked || ::lstat(path.c_str(), &st) == 0;
        const Bytes before = c.whileAsked ? theirs : there && S_ISREG(st.st_mode) ? read_file(path) : Bytes{};
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true)) << c.what;
        g_whileAsked = nullptr;
        const std::string beside = sub + "/d-1.st";
        ASSERT_EQ(g_boxes.size(), 2u) << c.what;
        EXPECT_EQ(g_boxes[0].text, "The disk in drive A was changed. Save the changes to " +
                                       (c.whileAsked ? path : beside) + "?")
            << c.what;
        EXPECT_EQ(g_boxes[1].text, "The disk in drive A was saved as " + beside + ", not over " + path + ": " + c.why +
                                       ".")
            << c.what;
        EXPECT_EQ(image_sectors(beside), changed) << c.what;
        struct stat copy {};
        ASSERT_EQ(::stat(beside.c_str(), &copy), 0) << c.what;
        EXPECT_EQ(copy.st_mode & 0777, 0600u) << c.what << ": as private as the disk's own file";
        EXPECT_EQ(::lstat(path.c_str(), &st) == 0, there) << c.what << ": nothing put where the file was";
        if (!before.empty()) {
            EXPECT_EQ(read_file(path), before) << c.what << ": the file there is kept";
        }
        EXPECT_EQ(g_driveA.Path(), beside) << c.what;
        EXPECT_STREQ(g_driveAPath, beside.c_str()) << c.what;
        EXPECT_FALSE(g_driveA.IsModified()) << c.what;

        // The drive's file now: saved in place, nothing to say.
        change_disk(0x22);
        const Bytes again = drive_sectors(g_driveA);
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true)) << c.what;
        EXPECT_EQ(g_boxes.size(), 1u) << c.what;
        EXPECT_EQ(image_sectors(beside), again) << c.what;
    }
    // The names taken: the next one free, also when the name asked about is
    // taken while the user answers.
    const std::string path = put("0/d.st", img);
    insert(path);
    change_disk(0x23);
    replace(path);
    EXPECT_EQ(g_driveA.SaveTarget(), dir.file("0/d-2.st"));
    g_whileAsked = [&] { EXPECT_TRUE(write_file(dir.file("0/d-2.st"), theirs)); };
    g_boxes.clear();
    EXPECT_TRUE(disk_confirm_drop(true));
    EXPECT_EQ(g_driveA.Path(), dir.file("0/d-3.st"));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, "The disk in drive A was saved as " + dir.file("0/d-3.st") + ", not over " + path +
                                   ": it changed on disk since it was loaded.");
    EXPECT_EQ(read_file(dir.file("0/d-2.st")), theirs);
}

// A file holding more than the disk it declares (an MSA file whose header
// says tracks 0-39 while it holds 80, a DIM or raw file longer than its
// geometry) is never saved over: the bytes past the disk would be lost. The
// disk goes beside it in its own format; the file stays whole.
TEST_F(FloppySave, AnImageHoldingMoreThanItDeclaresIsSavedBesideIt) {
    const Geometry full{80, 2, 9}, declared{40, 2, 9};
    Bytes eighty = make_sector_image(full, 13);
    set_boot_sector(eighty, 9, 2, 80 * 2 * 9);
    Bytes longMsa = make_msa(eighty, full);
    longMsa[9] = 39;  // last track 39
    const Bytes forty(eighty.begin(), eighty.begin() + long(40 * 2 * 9 * 512));
    const size_t fortyBytes = make_msa(forty, declared).size();

    const Geometry small{2, 1, 9};
    Bytes dim = make_dim(make_sector_image(small, 14), small);
    dim.insert(dim.end(), 1000, 0x77);
    // 1,001 sectors: 50 tracks of 10 sectors on two sides, and one sector more.
    const Bytes raw = make_sector_image({1001, 1, 1}, 15);
    struct Case {
        const char* name;
        Bytes file;
        int32_t type;
        size_t unread;
    };
    const Case cases[] = {
        {"long.msa", longMsa, DISK_IMAGE_MSA, longMsa.size() - fortyBytes},
        {"long.dim", dim, DISK_IMAGE_DIM, 1000},
        {"long.st", raw, DISK_IMAGE_RAW, 512},
    };
    for (const Case& c : cases) {
        const std::string path = put(c.name, c.file);
        insert(path);
        change_disk(0x31);
        const Bytes changed = drive_sectors(g_driveA);
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true)) << c.name;
        const std::string name = c.name;
        const std::string beside = dir.file(name.substr(0, 4) + "-1" + name.substr(4));
        ASSERT_EQ(g_boxes.size(), 2u) << c.name;
        EXPECT_EQ(g_boxes[1].text, "The disk in drive A was saved as " + beside + ", not over " + path + ": it holds " +
                                       std::to_string(c.unread) + " bytes beyond the disk it declares.");
        EXPECT_EQ(read_file(path), c.file) << c.name << ": the file stays whole";
        int32_t type = -1;
        EXPECT_EQ(image_sectors(beside, &type), changed) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(g_driveA.Path(), beside) << c.name;
    }
}

// A disk from an archive is saved as NAME.st beside the archive, whether its
// member was named or the archive given alone; the archive is never written.
TEST_F(FloppySave, AnArchiveIsNeverWrittenWithOrWithoutItsMemberNamed) {
    const Bytes img = one_sided_disk(9);
    const std::string note = "Read me.\n";
    const Bytes text(note.begin(), note.end());
    struct Case {
        const char* what;
        bool imageFirst;
        bool named;
    };
    const Case cases[] = {
        {"image first, archive alone", true, false},
        {"image second, archive alone", false, false},
        {"image first, member named", true, true},
        {"image second, member named", false, true},
    };
    for (const Case& c : cases) {
        const std::string folder = dir.file(std::to_string(&c - cases));
        std::filesystem::create_directory(folder);
        const ArchiveMember disk{"DISK.ST", img, true, false}, readme{"README.TXT", text, false, false};
        const Bytes archive = make_archive(c.imageFirst ? std::vector{disk, readme} : std::vector{readme, disk});
        const std::string zip = folder + "/g.zip";
        ASSERT_TRUE(write_file(zip, archive));
        insert(c.named ? zip + "/DISK.ST" : zip);
        change_disk(0x77);
        const Bytes changed = drive_sectors(g_driveA);
        const std::string beside = folder + "/DISK.st";
        EXPECT_EQ(g_driveA.SaveTarget(), beside) << c.what;
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true)) << c.what;
        ASSERT_EQ(g_boxes.size(), 1u) << c.what;
        EXPECT_EQ(g_boxes[0].text, "The disk in drive A was changed. Save the changes to " + beside + "?");
        EXPECT_EQ(read_file(zip), archive) << c.what << ": the archive is never written";
        EXPECT_EQ(image_sectors(beside), changed) << c.what;
        EXPECT_EQ(g_driveA.Path(), beside) << c.what;
        EXPECT_STREQ(g_driveAPath, beside.c_str()) << c.what;
        EXPECT_TRUE(g_driveA.Source().archive.empty()) << c.what << ": drive A holds the new file";
        EXPECT_EQ(files_in(folder), 2u) << c.what << ": the archive and the new file, no temporary file";
        EXPECT_EQ(image_sectors(c.named ? zip + "/DISK.ST" : zip), img) << c.what;

        // Saved again: the new file, in place now.
        change_disk(0x78);
        const Bytes again = drive_sectors(g_driveA);
        EXPECT_TRUE(disk_confirm_drop(true)) << c.what;
        EXPECT_EQ(image_sectors(beside), again) << c.what;
        EXPECT_EQ(read_file(zip), archive) << c.what;
    }
}

// A saved image of the user's own keeps its owner, group (the superuser's a
// group not its own) and mode; the other names (hard links) of its file keep
// the disk as it was, and the message says so.
TEST_F(FloppySave, ASavedImageKeepsItsOwnerAndModeAndItsOtherNamesTheOldDisk) {
    const Bytes img = one_sided_disk(10);
    const std::string path = put("linked.st", img);
    const std::string other = dir.file("other-name.st");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 0, 8765), 0);
    }
    insert(path);
    change_disk(0x79);
    const Bytes changed = drive_sectors(g_driveA);
    EXPECT_TRUE(disk_confirm_drop(true));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, "The disk in drive A was saved to " + path +
                                   "; the other names (hard links) of the file keep the earlier content.");
    EXPECT_EQ(g_boxes[1].caption, "Disk saved...");
    EXPECT_EQ(image_sectors(path), changed);
    EXPECT_EQ(read_file(other), img) << "the other name keeps the disk as it was";
    EXPECT_EQ(g_driveA.Path(), path);
    struct stat a {};
    ASSERT_EQ(::stat(path.c_str(), &a), 0);
    EXPECT_EQ(a.st_nlink, 1u);
    EXPECT_EQ(a.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(a.st_uid, 0u);
        EXPECT_EQ(a.st_gid, 8765u);
    }

    // One name now: replaced again, owner and mode kept, nothing more to say.
    std::remove(other.c_str());
    change_disk(0x7A);
    const Bytes again = drive_sectors(g_driveA);
    g_boxes.clear();
    EXPECT_TRUE(disk_confirm_drop(true));
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(image_sectors(path), again);
    ASSERT_EQ(::stat(path.c_str(), &a), 0);
    EXPECT_EQ(a.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(a.st_uid, 0u);
        EXPECT_EQ(a.st_gid, 8765u);
    }
    EXPECT_EQ(files_in(dir.path()), 1u) << "no temporary file is left";
}

TEST_F(FloppySave, ALinkStaysALinkToTheSavedFile) {
    const Bytes img = one_sided_disk(8);
    const std::string real = put("real.st", img);
    const std::string link = dir.file("link.st");
    std::filesystem::create_symlink(real, link);
    insert(link);
    change_disk(0x66);
    const Bytes changed = drive_sectors(g_driveA);
    EXPECT_TRUE(disk_confirm_drop(true));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(image_sectors(real), changed);
}

// A disk saved beside the file it comes from, whatever the umask, is no more
// open than that file, as it was loaded and as it is now: a disk from a
// private archive, or from a private image changed on disk (its mode made
// private since it was loaded too), stays private.
TEST_F(FloppySave, ADiskSavedBesideAPrivateFileStaysPrivate) {
    const mode_t umaskBefore = ::umask(022);
    const Bytes img = one_sided_disk(20);
    struct Case {
        const char* what;
        std::string insert, beside;
        mode_t loaded, now;  // the origin's mode when the disk was loaded, and when it is saved
    };
    const std::string zip = dir.file("pack.zip");
    ASSERT_TRUE(write_file(zip, make_archive({{"d.st", img, true, false}})));
    const std::string own = put("own.st", img), made = put("made.st", img);
    const Case cases[] = {
        {"beside a private archive", zip + "/d.st", dir.file("d.st"), 0600, 0600},
        {"beside an archive made private since", zip + "/d.st", dir.file("d-1.st"), 0644, 0600},
        {"beside a private image changed on disk", own, dir.file("own-1.st"), 0600, 0600},
        {"beside an image made private since", made, dir.file("made-1.st"), 0644, 0640},
    };
    for (const Case& c : cases) {
        const std::string origin = c.insert == own || c.insert == made ? c.insert : zip;
        ASSERT_EQ(::chmod(origin.c_str(), c.loaded), 0) << c.what;
        insert(c.insert);
        change_disk(0x25);
        const Bytes changed = drive_sectors(g_driveA);
        if (origin != zip) {
            ASSERT_TRUE(write_file(origin, one_sided_disk(21)));  // changed on disk: the disk goes beside it
        }
        ASSERT_EQ(::chmod(origin.c_str(), c.now), 0) << c.what;
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true)) << c.what;
        EXPECT_EQ(g_driveA.Path(), c.beside) << c.what;
        EXPECT_EQ(image_sectors(c.beside), changed) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(c.beside.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, c.loaded & c.now & 0644) << c.what;
    }
    ::umask(umaskBefore);
}

// A disk saved beside a file whose name is long gets a name that fits: the
// stem is cut, at a whole character, so that NAME-N.EXT is no longer than a
// file name may be, and the message names the file saved.
TEST_F(FloppySave, ANameBesideALongOneIsCutToFit) {
    const Bytes img = one_sided_disk(16), theirs = one_sided_disk(17);
    std::string accented;
    for (int i = 0; i < 125; ++i) accented += "\xC3\xA9";  // 250 bytes of two-byte characters
    struct Case {
        std::string stem;   // 251 bytes
        std::string fitted; // the stem of NAME-1.st
    } cases[] = {
        {std::string(251, 'n'), std::string(250, 'n')},
        {"a" + accented, "a" + accented.substr(0, 248)},  // 250 bytes would end inside a character
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.stem.size(), 251u);
        const std::string path = put(c.stem + ".st", img);
        insert(path);
        change_disk(0x24);
        const Bytes changed = drive_sectors(g_driveA);
        ASSERT_TRUE(write_file(dir.file("new.st"), theirs));  // replaced: the disk goes beside it
        ASSERT_EQ(::rename(dir.file("new.st").c_str(), path.c_str()), 0);
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true)) << c.fitted;
        const std::string beside = dir.file(c.fitted + "-1.st");
        ASSERT_EQ(g_boxes.size(), 2u);
        EXPECT_EQ(g_boxes[1].text, "The disk in drive A was saved as " + beside + ", not over " + path +
                                       ": it changed on disk since it was loaded.");
        EXPECT_EQ(image_sectors(beside), changed);
        EXPECT_EQ(read_file(path), theirs);
        EXPECT_EQ(g_driveA.Path(), beside);
    }
}

// A name beside that would be too long and has no whole character to cut it
// at (bytes that continue a character, and nothing they continue) is not
// made up: the save says why, and the disk stays changed.
TEST_F(FloppySave, ANameBesideThatCannotBeCutSaysWhy) {
    const Bytes img = one_sided_disk(22);
    const std::string path = put(std::string(251, '\x80') + ".st", img);
    insert(path);
    change_disk(0x26);
    ASSERT_TRUE(write_file(path, one_sided_disk(23)));  // changed on disk: the disk goes beside it
    g_boxes.clear();
    EXPECT_FALSE(disk_confirm_drop(true));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, "Cannot save the disk to " + path +
                                   ": it changed on disk since it was loaded, and its name is too long for a name "
                                   "beside it and has no whole character to cut it at.");
    EXPECT_TRUE(g_driveA.IsModified());
    EXPECT_EQ(files_in(dir.path()), 1u);
}

// The disk's own file, another user's in a folder that lets us replace it, is
// saved as a new file of ours, which the user it belonged to can neither
// read nor write (a private umask); the message says that the file is ours
// now, and with what mode.
TEST_F(FloppySave, ASavedImageOfAnotherUserSaysItIsOursNow) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const Bytes img = one_sided_disk(18);
    const std::string path = put("shared.st", img);
    ASSERT_EQ(::chown(path.c_str(), THIRD_USER, THIRD_USER), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const std::string said = as_user(OTHER_USER, [&] {
        ::umask(077);
        if (!g_driveA.Insert(path.c_str())) return std::string("not inserted");
        change_disk(0x25);
        g_boxes.clear();
        if (!disk_confirm_drop(true) || g_boxes.size() != 2) return std::string("no note");
        return g_boxes[1].text + "|" + std::to_string(image_sectors(path) == drive_sectors(g_driveA));
    });
    EXPECT_EQ(said, "The disk in drive A was saved to " + path +
                        "; it now belongs to user 4321 (mode 0600), no longer to user 5432.|1");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OTHER_USER);
    EXPECT_FALSE(user_may(THIRD_USER, path, R_OK));
    EXPECT_FALSE(user_may(THIRD_USER, path, W_OK));
}

// The disk's own file, another user's in a folder that lets the superuser
// replace it, saved in place becomes the superuser's new file, never more open
// than the file it was loaded from (a new file's mode, 0644 under the umask
// 022, narrowed to it), so nobody reads what they could not read before.
TEST_F(FloppySave, AnotherUsersImageSavedInPlaceIsNoMoreOpenThanItWas) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const UmaskScope umask(022);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const Bytes img = one_sided_disk(19);
    for (const mode_t mode : {mode_t(0640), mode_t(0606), mode_t(0666)}) {
        SCOPED_TRACE(mode);
        const std::string path = put("theirs-" + std::to_string(mode) + ".st", img);
        ASSERT_EQ(::chown(path.c_str(), OTHER_USER, OTHER_USER), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        insert(path);
        change_disk(0x27);
        const Bytes changed = drive_sectors(g_driveA);
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true));
        EXPECT_EQ(g_driveA.Path(), path);
        EXPECT_EQ(image_sectors(path), changed);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, mode & 0644);
        g_driveA.Eject();
    }
}

// Another user's disk in a shared folder (sticky and writable by all, as /tmp)
// loads, and what a program wrote to it is kept: the save, which may not
// write that file, goes beside it as a file of the writer's own under the
// first free name, which the question and the message name; their file keeps
// its content and owner. So for the superuser and for any other user.
TEST_F(FloppySave, AnotherUsersDiskInASharedFolderIsSavedBesideAsTheWritersOwn) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string shared = dir.file("shared");
    ASSERT_TRUE(make_folder(shared, 01777));
    const Bytes img = one_sided_disk(30);
    const struct {
        const char* what;
        uid_t writer, owner;
    } cases[] = {{"the superuser", 0, OTHER_USER}, {"another user", OTHER_USER, THIRD_USER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = shared + "/" + std::to_string(c.writer) + ".st";
        const std::string beside = shared + "/" + std::to_string(c.writer) + "-1.st";
        ASSERT_TRUE(write_file(path, img));
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        const auto save = [&] {
            if (!g_driveA.Insert(path.c_str())) return std::string("not inserted");
            change_disk(0x31);
            g_boxes.clear();
            const bool dropped = disk_confirm_drop(true);
            std::string said = std::to_string(dropped) + "|" + g_driveA.Path();
            for (const Box& b : g_boxes) said += "|" + b.text;
            return said + "|" + std::to_string(image_sectors(beside) == drive_sectors(g_driveA));
        };
        const std::string said = c.writer == ::geteuid() ? save() : as_user(c.writer, save);
        EXPECT_EQ(said, "1|" + beside + "|The disk in drive A was changed. Save the changes to " + beside +
                            "?|The disk in drive A was saved as " + beside + ", not over " + path + ": " +
                            OUTPUT_SHARED_FILE + ".|1");
        EXPECT_EQ(read_file(path), img) << "their file is as it was";
        struct stat theirs {}, ours {};
        ASSERT_EQ(::stat(path.c_str(), &theirs), 0);
        EXPECT_EQ(theirs.st_uid, c.owner);
        ASSERT_EQ(::stat(beside.c_str(), &ours), 0);
        EXPECT_EQ(ours.st_uid, c.writer);
        g_driveA.Eject();
    }
}

// A disk reached through another user's link to a folder, in a folder of
// theirs, is saved where the window saves it (eject, another disk, quit, a
// snapshot load: with or without Cancel offered) as a new file of the
// writer's own in the folder that holds the link, never behind it: the
// question and the message name it, the drive and the setting follow it, and
// it is the writer's alone; the disk behind the link stays as it was.
TEST_F(FloppySave, ADiskReachedThroughAnotherUsersFolderLinkIsSavedBesideTheLink) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string theirs = dir.file("theirs"), mine = dir.file("mine"), link = theirs + "/sub";
    ASSERT_EQ(make_their_link_to_our_folder(theirs, mine), "");
    const Bytes img = one_sided_disk(36);
    const std::string path = link + "/d.st", real = std::filesystem::canonical(theirs).string();
    const std::string why = "the link " + link + " belongs to user " + std::to_string(OTHER_USER) +
                            ", in a folder that other users may change (it belongs to user " +
                            std::to_string(OTHER_USER) + "): no output follows it";
    for (const bool canCancel : {true, false}) {
        SCOPED_TRACE(canCancel ? "Cancel offered" : "no Cancel");
        const std::string beside = real + "/d-" + std::to_string(canCancel ? 1 : 2) + ".st";
        ASSERT_TRUE(write_file(mine + "/d.st", img));
        ASSERT_EQ(::chmod((mine + "/d.st").c_str(), 0644), 0);
        insert(path);
        change_disk(0x37);
        const Bytes changed = drive_sectors(g_driveA);
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(canCancel));
        std::vector<std::string> said;
        for (const Box& b : g_boxes) said.push_back(b.text);
        EXPECT_EQ(said, (std::vector<std::string>{
                            "The disk in drive A was changed. Save the changes to " + beside + "?",
                            "The disk in drive A was saved as " + beside + ", not over " + path + ": " + why + "."}));
        EXPECT_EQ(g_driveA.Path(), beside);
        EXPECT_EQ(std::string(g_driveAPath), beside);
        EXPECT_FALSE(g_driveA.IsModified());
        EXPECT_EQ(image_sectors(beside), changed);
        struct stat st {};
        ASSERT_EQ(::stat(beside.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777 & ~mode_t(0600), 0u) << "the writer's alone";
        EXPECT_FALSE(user_may(OTHER_USER, beside, R_OK));
        EXPECT_EQ(read_file(mine + "/d.st"), img) << "the disk behind the link is as it was";
        EXPECT_EQ(dir.list("mine"), (std::vector<std::string>{"d.st"}));
        g_driveA.Eject();
    }
}

// A disk reached through our own link to another user's link, in a folder of
// theirs, is saved beside their link, in the folder that holds it, as ours
// alone; the disk behind their link stays as it was.
TEST_F(FloppySave, ADiskReachedThroughOurLinkToAnotherUsersLinkIsSavedBesideTheirs) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const UmaskScope umask(022);
    const std::string base = std::filesystem::canonical(dir.path()).string();
    const std::string theirs = base + "/theirs", mine = base + "/mine", path = base + "/ours.st";
    ASSERT_TRUE(make_folder(theirs, 0755));
    ASSERT_EQ(::chown(theirs.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_TRUE(make_folder(mine, 0700));
    const Bytes img = one_sided_disk(38);
    ASSERT_TRUE(write_file(mine + "/d.st", img));
    ASSERT_EQ(::chmod((mine + "/d.st").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((mine + "/d.st").c_str(), (theirs + "/d.st").c_str()), 0);
    ASSERT_EQ(::lchown((theirs + "/d.st").c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::symlink((theirs + "/d.st").c_str(), path.c_str()), 0);
    insert(path);
    change_disk(0x39);
    const Bytes changed = drive_sectors(g_driveA);
    EXPECT_TRUE(disk_confirm_drop(true));
    const std::string beside = theirs + "/ours-1.st";
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, "The disk in drive A was saved as " + beside + ", not over " + path +
                                   ": the link " + theirs + "/d.st belongs to user " + std::to_string(OTHER_USER) +
                                   ", in a folder that other users may change (it belongs to user " +
                                   std::to_string(OTHER_USER) + "): no output follows it.");
    EXPECT_EQ(image_sectors(beside), changed);
    struct stat st {};
    ASSERT_EQ(::stat(beside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(mine + "/d.st"), img);
    EXPECT_EQ(dir.list("mine"), std::vector<std::string>{"d.st"});
}

// Another user who plants every numbered name beside their disk in a shared
// folder (dangling links cost nothing) does not use up the names that the
// save of a changed disk may take beside it: the disk goes to a name with a
// random part, which the question and the message name, a file of the
// writer's own; the planted links stay as they were. So for the superuser
// and for any other user.
TEST_F(FloppySave, NamesPlantedBesideADiskInASharedFolderDoNotStopItsSave) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string shared = dir.file("shared");
    ASSERT_TRUE(make_folder(shared, 01777));
    const Bytes img = one_sided_disk(32);
    for (const uid_t writer : {uid_t(0), OTHER_USER}) {
        const uid_t owner = writer == 0 ? OTHER_USER : THIRD_USER;
        const std::string stem = shared + "/" + std::to_string(writer), path = stem + ".st";
        SCOPED_TRACE(path);
        ASSERT_TRUE(write_file(path, img));
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        const std::string planted = as_user(owner, [&] {
            int made = 0;
            for (int n = 1; n <= 99; ++n)
                made += ::symlink("nowhere", (stem + "-" + std::to_string(n) + ".st").c_str()) == 0;
            return std::to_string(made);
        });
        ASSERT_EQ(planted, "99");
        const auto save = [&] {
            if (!g_driveA.Insert(path.c_str())) return std::string("not inserted");
            change_disk(0x33);
            g_boxes.clear();
            const bool dropped = disk_confirm_drop(true);
            std::string said = std::to_string(dropped) + "|" + g_driveA.Path();
            for (const Box& b : g_boxes) said += "|" + b.text;
            const bool whole = image_sectors(g_driveA.Path()) == drive_sectors(g_driveA);
            g_driveA.Eject();
            return said + "|" + std::to_string(whole);
        };
        const std::string said = writer == ::geteuid() ? save() : as_user(writer, save);
        // The name beside: the stem, a dash, eight letters or digits, the extension.
        const size_t at = said.find('|') + 1, end = said.find('|', at);
        const std::string beside = said.substr(at, end - at);
        ASSERT_EQ(beside.size(), stem.size() + 1 + 8 + 3) << said;
        EXPECT_EQ(beside.compare(0, stem.size() + 1, stem + "-"), 0) << beside;
        EXPECT_TRUE(std::all_of(beside.end() - 11, beside.end() - 3, [](char c) { return std::isalnum(uint8_t(c)); }))
            << beside;
        EXPECT_EQ(said, "1|" + beside + "|The disk in drive A was changed. Save the changes to " + beside +
                            "?|The disk in drive A was saved as " + beside + ", not over " + path + ": " +
                            OUTPUT_SHARED_FILE + ".|1");
        struct stat ours {};
        ASSERT_EQ(::stat(beside.c_str(), &ours), 0);
        EXPECT_EQ(ours.st_uid, writer);
        EXPECT_EQ(read_file(path), img) << "their file is as it was";
        for (int n = 1; n <= 99; ++n) {
            struct stat link {};
            const std::string name = stem + "-" + std::to_string(n) + ".st";
            ASSERT_EQ(::lstat(name.c_str(), &link), 0) << name;
            EXPECT_TRUE(S_ISLNK(link.st_mode) && link.st_uid == owner) << name;
        }
    }
}

// The disk's own file in a shared folder that turns into another user's
// while it is saved, after the look that chose it (before the open looks
// again) or after the open (before the rename), is never written: the disk
// goes beside it as the writer's own first free NAME-N.EXT, and their file
// keeps what it held.
namespace {
std::string g_turnsTheirs;  // the file the hooks give to another user
void give_to_another_user(const char*) {
    g_outputAfterLook = nullptr;
    g_outputBeforeOpen = nullptr;
    if (::chown(g_turnsTheirs.c_str(), OTHER_USER, OTHER_USER) != 0) g_turnsTheirs = "(not given)";
}
}  // namespace

TEST_F(FloppySave, ADiskFileTurningIntoAnotherUsersWhileItIsSavedIsNotWritten) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const std::string shared = dir.file("shared");
    ASSERT_TRUE(make_folder(shared, 01777));
    const Bytes img = one_sided_disk(34);
    const struct {
        const char* when;
        void (**hook)(const char*);
    } cases[] = {
        {"after the look that chose it", &g_outputAfterLook},
        {"between the open and the rename", &g_outputBeforeOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const std::string path = shared + "/" + std::to_string(&c - cases) + ".st";
        const std::string beside = shared + "/" + std::to_string(&c - cases) + "-1.st";
        ASSERT_TRUE(write_file(path, img));
        insert(path);
        change_disk(0x35);
        const Bytes changed = drive_sectors(g_driveA);
        g_turnsTheirs = path;
        *c.hook = give_to_another_user;
        EXPECT_TRUE(g_driveA.Save()) << g_driveA.LastError();
        g_outputAfterLook = nullptr;
        g_outputBeforeOpen = nullptr;
        ASSERT_EQ(g_turnsTheirs, path);
        EXPECT_EQ(g_driveA.Path(), beside);
        EXPECT_EQ(g_driveA.SaveNote(), "The disk in drive A was saved as " + beside + ", not over " + path +
                                           ": it changed on disk since it was loaded.");
        EXPECT_EQ(image_sectors(beside), changed);
        EXPECT_EQ(read_file(path), img) << "their file is as it was";
        struct stat theirs {}, ours {};
        ASSERT_EQ(::stat(path.c_str(), &theirs), 0);
        EXPECT_EQ(theirs.st_uid, OTHER_USER);
        ASSERT_EQ(::stat(beside.c_str(), &ours), 0);
        EXPECT_EQ(ours.st_uid, ::geteuid());
        g_driveA.Eject();
    }
}

namespace {

// The changed disk in drive A dropped, with Yes to its save, while the names
// `a` and `b` are exchanged before each of the looks the bits of `before`
// name: whether it was dropped, the looks the save made and the last box.
struct ExchangedSave {
    bool dropped;
    int looks;
    std::string box;
};
ExchangedSave save_while_exchanging(const std::string& a, const std::string& b, unsigned before) {
    g_nameExchange = {a, b, before, 0};
    g_folderBeforeLook = exchange_at_looks;
    g_diskSaveAlways = true;
    g_boxes.clear();
    const bool dropped = disk_confirm_drop(false);
    g_folderBeforeLook = nullptr;
    return {dropped, g_nameExchange.looks, g_boxes.empty() ? "" : g_boxes.back().text};
}

}  // namespace

// Another user who keeps exchanging the disk's name, or a folder on its way,
// between their link to a private disk of ours and a disk (or folder) of
// their own, in a folder of ours that everybody may write, never gets to read
// what the save writes, whichever looks of the save (the question's and the
// save's own) they exchange it before, each alone or any of them together:
// the disk read through their link or from their disk goes to a file of ours
// no more open than the file it was loaded from, and the user's alone
// wherever their link was met, at the save or at the load; nothing behind
// the link changes, and their disk only where the save replaced it in place.
TEST_F(FloppySave, AnExchangeBeforeAnyLookOfTheSaveLetsNobodyElseReadTheDisk) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const UmaskScope umask(022);
    const std::string base = std::filesystem::canonical(dir.path()).string();
    const Bytes secret = one_sided_disk(40), theirDisk = one_sided_disk(41);
    const struct {
        const char* what;
        bool folder;      // their link to our folder, exchanged with a folder of theirs, or to our disk
        bool loadedLink;  // the disk loaded through their link, or from their own disk
    } cases[] = {{"the disk's name, read through their link", false, true},
                 {"the disk's name, read from their disk", false, false},
                 {"a folder on its way, read through their link", true, true},
                 {"a folder on its way, read from their disk", true, false}};
    int runs = 0;
    for (const auto& c : cases) {
        // Every set of the looks at the exchanged name that a save nobody
        // disturbs makes, and one more (a save that decides again makes more).
        int looks = 0;
        for (unsigned before = 0; before == 0 || before < 2u << looks; ++before) {
            SCOPED_TRACE(std::string(c.what) + ", exchanged before looks " + std::to_string(before) + " (bits)");
            const std::string run = base + "/" + std::to_string(runs++), open = run + "/open", mine = run + "/mine";
            ASSERT_TRUE(make_folder(run, 0755));
            ASSERT_TRUE(make_folder(open, 0777));  // ours, open to all
            ASSERT_TRUE(make_folder(mine, 0700));
            ASSERT_TRUE(write_file(mine + "/d.st", secret));
            ASSERT_EQ(::chmod((mine + "/d.st").c_str(), 0644), 0);  // private by its folder alone
            const std::string name = open + (c.folder ? "/sub" : "/d.st"), other = open + "/.other";
            const std::string theirs = c.folder ? other + "/d.st" : other;
            ASSERT_EQ(::symlink(c.folder ? mine.c_str() : (mine + "/d.st").c_str(), name.c_str()), 0);
            ASSERT_EQ(::lchown(name.c_str(), OTHER_USER, OTHER_USER), 0);
            if (c.folder) {
                ASSERT_TRUE(make_folder(other, 0777));
                ASSERT_EQ(::chown(other.c_str(), OTHER_USER, OTHER_USER), 0);
            }
            ASSERT_TRUE(write_file(theirs, theirDisk));
            ASSERT_EQ(::chown(theirs.c_str(), OTHER_USER, OTHER_USER), 0);
            ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
            if (!c.loadedLink) {
                ASSERT_EQ(::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
            }
            const std::string path = c.folder ? name + "/d.st" : name;
            insert(path);
            change_disk(0x3A);
            const Bytes changed = drive_sectors(g_driveA);

            const ExchangedSave save = save_while_exchanging(name, other, before);
            if (before == 0) looks = save.looks;
            ASSERT_TRUE(save.dropped) << save.box;
            EXPECT_FALSE(g_driveA.IsModified());
            const std::string& said = save.box;
            // Their link met at the save, or at the load: ours alone.
            const bool pastTheirLink =
                c.loadedLink || said.find(": the link " + name + " belongs to") != std::string::npos;
            const mode_t allowed = (c.loadedLink ? 0644 : 0666) & (pastTheirLink ? 0600 : 0777);
            int ours = 0, theirsLeft = 0;
            for (const auto& e : std::filesystem::recursive_directory_iterator(run)) {
                struct stat st {};
                ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
                if (!S_ISREG(st.st_mode) || e.path() == mine + "/d.st") continue;
                const std::string file = e.path().string();
                if (st.st_uid == OTHER_USER) {
                    EXPECT_EQ(read_file(file), theirDisk) << file << ": their disk as it was";
                    EXPECT_EQ(st.st_mode & 07777, 0666u) << file;
                    ++theirsLeft;
                    continue;
                }
                ++ours;
                EXPECT_EQ(st.st_uid, 0u) << file;
                EXPECT_EQ(image_sectors(file), changed) << file << ": " << said;
                EXPECT_EQ(st.st_mode & 07777 & ~allowed, 0u) << file << std::oct << " mode " << (st.st_mode & 07777)
                                                             << ": " << said;
            }
            EXPECT_EQ(ours, 1) << said;
            // Their disk is gone only where it was the disk loaded and saved in place.
            EXPECT_EQ(theirsLeft, !c.loadedLink && said.find("not over") == std::string::npos ? 0 : 1) << said;
            EXPECT_EQ(read_file(mine + "/d.st"), secret) << "nothing behind the link changed";
            EXPECT_EQ(dir.list((std::to_string(runs - 1) + "/mine").c_str()), std::vector<std::string>{"d.st"});
            g_driveA.Eject();
        }
        EXPECT_GE(looks, 2) << c.what;
    }
}

// A user's disk reached through another user's link to it, in a folder of
// theirs that the user may not write, is saved in the first of the working
// folder and the home folder that the user may write, as a file of the
// user's alone that the question and the message name; nothing goes behind
// the link, nor into their folder. Where neither may be written the save
// says why and the disk stays changed. Run as a user who is not root, at the
// window's drops with and without Cancel (an eject, the quit).
TEST_F(FloppySave, ADiskBehindAnotherUsersLinkInAFolderClosedToTheUserGoesToAPlaceOfTheirOwn) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string base = std::filesystem::canonical(dir.path()).string();
    const Bytes img = one_sided_disk(44);
    const struct {
        const char* what;
        mode_t work, home;  // the working folder's and the home folder's modes
        const char* to;     // where the disk goes: "work", "home", or nowhere
        bool canCancel;
    } cases[] = {{"the working folder, at an eject", 0755, 0755, "work", true},
                 {"the home folder, at the quit", 0555, 0755, "home", false},
                 {"neither", 0555, 0555, nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string run = base + "/" + std::to_string(&c - cases), theirs = run + "/theirs", mine = run + "/mine";
        const std::string work = run + "/work", home = run + "/home", link = theirs + "/sub", path = link + "/d.st";
        ASSERT_EQ(make_disk_behind_their_link(run, img, c.work, c.home), "");
        const std::string said = as_user(OTHER_USER, [&] {
            ::umask(022);
            if (::chdir(work.c_str()) != 0 || ::setenv("HOME", home.c_str(), 1) != 0) return std::string("no place");
            if (!g_driveA.Insert(path.c_str())) return std::string("not inserted");
            change_disk(0x45);
            const Bytes changed = drive_sectors(g_driveA);
            g_boxes.clear();
            std::string said = std::to_string(disk_confirm_drop(c.canCancel)) + "|" + g_driveA.Path();
            for (const Box& b : g_boxes) said += "|" + b.text;
            return said + "|" + std::to_string(g_driveA.IsModified()) + "|" +
                   std::to_string(image_sectors(g_driveA.Path()) == changed);
        });
        const std::string why = "the link " + link + " belongs to user " + std::to_string(THIRD_USER) +
                                ", in a folder that other users may change (it belongs to user " +
                                std::to_string(THIRD_USER) + "): no output follows it";
        if (c.to) {
            const std::string saved = run + "/" + c.to + "/d-1.st";
            EXPECT_EQ(said, "1|" + saved + "|The disk in drive A was changed. Save the changes to " + saved +
                                "?|The disk in drive A was saved as " + saved + ", not over " + path + ": " + why +
                                "; the folder " + theirs + " cannot be written.|0|1");
            struct stat st {};
            ASSERT_EQ(::stat(saved.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, OTHER_USER);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "the user's alone";
        } else {
            // Each place tried, and why it was closed.
            const std::string beside = theirs + "/d-1.st";
            EXPECT_EQ(said, "0|" + path + "|The disk in drive A was changed. Save the changes to " + beside +
                                "?|Cannot save the disk to " + beside + ": " + why + "; the folder " + theirs +
                                " cannot be written; the working folder " + work + " cannot be written; the home folder " +
                                home + " cannot be written.|1|0");
        }
        EXPECT_EQ(read_file(mine + "/d.st"), img) << "nothing behind the link changed";
        EXPECT_EQ(dir.list((std::to_string(&c - cases) + "/mine").c_str()), std::vector<std::string>{"d.st"});
        EXPECT_EQ(dir.list((std::to_string(&c - cases) + "/theirs").c_str()), std::vector<std::string>{"sub"});
    }
}

// A file made at the name the save chose beside the disk, after the look that
// found it free and before the new file is put there, is kept as it is: the
// disk goes to the next free name, which the message names; so too when that
// name is taken in turn.
namespace {
std::vector<std::string> g_madeAtTheName;  // the names to make, one at each open of a new file
void make_a_file_at_the_name(const char* path) {
    if (g_madeAtTheName.empty() || g_madeAtTheName.front() != path) return;
    g_madeAtTheName.erase(g_madeAtTheName.begin());
    if (!write_file(path, Bytes{'m', 'a', 'd', 'e'})) g_madeAtTheName.push_back("(not made)");
}
}  // namespace

TEST_F(FloppySave, AFileMadeAtTheChosenNameBeforeTheDiskGoesThereIsKept) {
    const Bytes img = one_sided_disk(48), theirs = one_sided_disk(49);
    const struct {
        const char* what;
        int taken;  // how many of the names chosen are made before the disk goes there
    } cases[] = {{"one name", 1}, {"the name chosen again too", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sub = dir.file(std::to_string(&c - cases));
        std::filesystem::create_directory(sub);
        const std::string path = put(std::to_string(&c - cases) + "/d.st", img);
        insert(path);
        change_disk(0x4A);
        const Bytes changed = drive_sectors(g_driveA);
        ASSERT_TRUE(write_file(path, theirs));  // changed on disk: the disk goes beside it
        g_madeAtTheName.clear();
        for (int n = 1; n <= c.taken; ++n) g_madeAtTheName.push_back(sub + "/d-" + std::to_string(n) + ".st");
        g_outputBeforeOpen = make_a_file_at_the_name;
        g_diskSaveAlways = true;
        g_boxes.clear();
        EXPECT_TRUE(disk_confirm_drop(true));
        g_outputBeforeOpen = nullptr;
        EXPECT_TRUE(g_madeAtTheName.empty()) << "each name made";
        const std::string saved = sub + "/d-" + std::to_string(c.taken + 1) + ".st";
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, "The disk in drive A was saved as " + saved + ", not over " + path +
                                       ": it changed on disk since it was loaded.");
        EXPECT_EQ(g_driveA.Path(), saved);
        EXPECT_FALSE(g_driveA.IsModified());
        EXPECT_EQ(image_sectors(saved), changed);
        for (int n = 1; n <= c.taken; ++n)
            EXPECT_EQ(read_file(sub + "/d-" + std::to_string(n) + ".st"), (Bytes{'m', 'a', 'd', 'e'})) << n;
        EXPECT_EQ(read_file(path), theirs);
        EXPECT_EQ(files_in(sub), size_t(c.taken + 2)) << "no temporary file left";
        g_driveA.Eject();
    }
}

// Another user who exchanges a folder on the way to a disk (the writer's
// F/sub, in the writer's folder F that everybody may write) with their link
// F/.alt to a private folder of the writer's, before any of the looks the
// question and the save make (up to three exchanges over their first looks),
// changes only where the disk goes: a path that changed under the walk is
// walked again, and the changes are kept, over the very file loaded or
// beside their link in F, as the writer's alone and named; nothing behind
// the link changes. So for the superuser against a user, and for a user
// against another. Where each schedule's changes went is the test's
// "places" property.
namespace {

// The schedules of up to three exchanges over the first `looks` looks.
std::vector<unsigned> schedules_of_up_to_three(int looks) {
    std::vector<unsigned> all;
    for (unsigned before = 0; before < 1u << looks; ++before)
        if (__builtin_popcount(before) <= 3) all.push_back(before);
    return all;
}

// Entries of `folder` but those named in `kept`, removed.
void remove_all_but(const std::string& folder, const std::vector<std::string>& kept) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (std::find(kept.begin(), kept.end(), e.path().filename().string()) == kept.end())
            std::filesystem::remove_all(e.path());
}

}  // namespace

TEST_F(FloppySave, AFolderExchangedForTheirLinkOnTheWayIsWalkedAgain) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string base = std::filesystem::canonical(dir.path()).string();
    const Bytes disk = one_sided_disk(46);
    const struct {
        const char* who;
        uid_t writer, linker;
    } writers[] = {{"the superuser against a user", 0, OTHER_USER}, {"a user against another", OTHER_USER, THIRD_USER}};
    std::string places;
    for (const auto& w : writers) {
        SCOPED_TRACE(w.who);
        const std::string run = base + "/" + std::to_string(&w - writers), F = run + "/F", sub = F + "/sub";
        const std::string alt = F + "/.alt", P = run + "/P", path = sub + "/d.st";
        ASSERT_EQ(make_folder_their_link_may_replace(run, w.writer, w.linker, disk), "");
        const std::string said = InChild(
            [&] {
                return ::chdir((run + "/W").c_str()) == 0 && ::setenv("HOME", (run + "/H").c_str(), 1) == 0 &&
                       (w.writer == 0 || become_user(w.writer));
            },
            [&] {
                ::umask(022);
                std::map<std::string, int> went;
                std::string failures;
                int looks = 0;  // of a save nobody disturbs
                for (unsigned before : schedules_of_up_to_three(12)) {
                    const std::string at = "exchanged before looks " + std::to_string(before) + " (bits): ";
                    // Back as it was: the writer's folder under its name, holding the disk alone.
                    struct stat st {};
                    if (::lstat(sub.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                        ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE);
                    remove_all_but(F, {"sub", ".alt"});
                    remove_all_but(sub, {});
                    for (const char* folder : {"/W", "/H"}) remove_all_but(run + folder, {});
                    if (!write_file(path, disk) || ::chmod(path.c_str(), 0600) != 0 || !g_driveA.Insert(path.c_str()))
                        return at + "not set up";
                    change_disk(0x47);
                    const Bytes changed = drive_sectors(g_driveA);
                    const auto [dropped, looked, box] = save_while_exchanging(sub, alt, before);
                    if (before == 0) looks = looked;
                    // The writer's folder, under whichever name it has now.
                    const std::string mine = ::lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? sub : alt;
                    std::vector<std::string> holding;
                    for (const auto& e : std::filesystem::recursive_directory_iterator(run)) {
                        if (e.is_regular_file() && read_file(e.path().string()) == changed)
                            holding.push_back(e.path().string());
                    }
                    std::string place = holding.size() == 1 ? holding[0] : std::to_string(holding.size()) + " files";
                    const std::map<std::string, std::string> known = {{mine + "/d.st", "over the file loaded"},
                                                                      {mine + "/d-1.st", "beside the file loaded"},
                                                                      {F + "/d-1.st", "beside their link"},
                                                                      {run + "/W/d-1.st", "the working folder"},
                                                                      {run + "/H/d-1.st", "the home folder"}};
                    const auto named = known.find(place);
                    std::string wrong;
                    if (!dropped || g_driveA.IsModified()) wrong += "not saved; ";
                    if (named == known.end()) wrong += "went to " + place + "; ";
                    if (holding.size() == 1 && (::stat(place.c_str(), &st) != 0 || st.st_uid != w.writer ||
                                                (st.st_mode & 07777 & ~0600u) != 0))
                        wrong += "not the writer's alone; ";
                    if (holding.size() == 1 && place != mine + "/d.st" && box.find("saved as " + place + ",") == std::string::npos)
                        wrong += "not named; ";
                    if (read_file(P + "/secret") != Bytes{'s', 'e', 'c', 'r', 'e', 't'} ||
                        std::distance(std::filesystem::directory_iterator(P), {}) != 1)
                        wrong += "changed behind their link; ";
                    if (!wrong.empty()) failures += at + wrong + box + "\n";
                    ++went[named == known.end() ? "elsewhere" : named->second];
                    g_driveA.Eject();
                }
                std::string out = "looks " + std::to_string(looks) + "|";
                for (const auto& [where, count] : went)
                    out += (out.back() == '|' ? "" : ", ") + where + " " + std::to_string(count);
                return out + "|" + failures;
            })
                                     .finish();
        const size_t bar = said.find('|'), second = said.find('|', bar + 1);
        ASSERT_NE(second, std::string::npos) << said;
        EXPECT_EQ(said.substr(second + 1), "") << "schedules that went wrong";
        EXPECT_GE(std::stoi(said.substr(6, bar - 6)), 4) << "the question's looks and the save's, at the folder and its open";
        const std::string went = said.substr(bar + 1, second - bar - 1);
        EXPECT_NE(went.find("over the file loaded"), std::string::npos) << went;
        EXPECT_NE(went.find("beside their link"), std::string::npos) << went;
        places += (places.empty() ? "" : "; ") + std::string(w.who) + ": " + went;
    }
    RecordProperty("places", places);
}

// Another user who keeps exchanging a folder on the way to a disk with their
// link, so that the folder is there at each look and their link at the open
// after it, leaves the save no way to that folder: the disk goes to the first
// of the working folder and the home folder that the user may write, as a
// file of the user's that the question and the message name, saying that the
// folder changed and could not be reached; where neither may be written, the
// save names each place it tried and why it was closed, and the disk stays
// changed.
TEST_F(FloppySave, AFolderThatKeepsChangingOnTheWaySendsTheDiskToAPlaceOfTheUsersOwn) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string base = std::filesystem::canonical(dir.path()).string();
    const Bytes disk = one_sided_disk(50);
    const struct {
        const char* what;
        mode_t work, home;  // the working folder's and the home folder's modes
        const char* to;     // where the disk goes: "W", "H", or nowhere
    } cases[] = {{"the working folder", 0755, 0755, "W"}, {"the home folder", 0555, 0755, "H"}, {"neither", 0555, 0555, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string run = base + "/" + std::to_string(&c - cases), F = run + "/F", sub = F + "/sub";
        const std::string path = sub + "/d.st", work = run + "/W", home = run + "/H";
        ASSERT_EQ(make_folder_their_link_may_replace(run, OTHER_USER, THIRD_USER, disk), "");
        ASSERT_EQ(::chmod(work.c_str(), c.work), 0);
        ASSERT_EQ(::chmod(home.c_str(), c.home), 0);
        const std::string said = InChild(
            [&] { return ::chdir(work.c_str()) == 0 && ::setenv("HOME", home.c_str(), 1) == 0 && become_user(OTHER_USER); },
            [&] {
                ::umask(022);
                if (!g_driveA.Insert(path.c_str())) return std::string("not inserted");
                change_disk(0x51);
                const Bytes changed = drive_sectors(g_driveA);
                // At the look the folder, at the open their link, and at the look after it the folder again.
                g_nameExchange = {sub, F + "/.alt", 0, 0, 3};
                g_folderBeforeLook = exchange_at_looks;
                g_boxes.clear();
                std::string said = std::to_string(disk_confirm_drop(true)) + "|" + g_driveA.Path();
                g_folderBeforeLook = nullptr;
                for (const Box& b : g_boxes) said += "|" + b.text;
                return said + "|" + std::to_string(g_driveA.IsModified()) + "|" +
                       std::to_string(read_file(g_driveA.Path()) == changed);
            })
                                     .finish();
        const std::string changedOnTheWay =
            "the folder " + sub + " changed while it was being reached; the folder " + sub + " could not be reached";
        if (c.to) {
            const std::string saved = run + "/" + c.to + "/d-1.st";
            EXPECT_EQ(said, "1|" + saved + "|The disk in drive A was changed. Save the changes to " + saved +
                                "?|The disk in drive A was saved as " + saved + ", not over " + path + ": " +
                                changedOnTheWay + ".|0|1");
            struct stat st {};
            ASSERT_EQ(::stat(saved.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, OTHER_USER);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "no more open than the disk loaded";
        } else {
            const std::string beside = sub + "/d-1.st";
            EXPECT_EQ(said, "0|" + path + "|The disk in drive A was changed. Save the changes to " + beside +
                                "?|Cannot save the disk to " + beside + ": " + changedOnTheWay +
                                "; the working folder " + work + " cannot be written; the home folder " + home +
                                " cannot be written.|1|0");
        }
        EXPECT_EQ(read_file(path), disk) << "the disk's own file as it was";
        EXPECT_EQ(dir.list((std::to_string(&c - cases) + "/P").c_str()), std::vector<std::string>{"secret"});
        EXPECT_EQ(dir.list((std::to_string(&c - cases) + "/F").c_str()), (std::vector<std::string>{".alt", "sub"}));
    }
}

// Another user who exchanges the disk's name, in the user's folder that
// everybody may write, with a file of theirs that the user may not write,
// before any of the looks at it (up to three exchanges over the first eight),
// between the look and the check whether the user may write it included,
// never has the save refused as a read-only file or written into their file:
// the changes go over the very file loaded or beside it, named, a file of the
// user's. Run as a user who is not root (root may write any file).
TEST_F(FloppySave, ADiskNameExchangedBeforeItsCheckIsLookedAtAgain) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string F = std::filesystem::canonical(dir.path()).string() + "/F";
    const std::string path = F + "/d.st", theirs = F + "/.theirs";
    const Bytes disk = one_sided_disk(52), theirDisk = one_sided_disk(53);
    ASSERT_TRUE(make_folder(F, 0777));
    ASSERT_EQ(::chown(F.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_TRUE(write_file(theirs, theirDisk));
    ASSERT_EQ(::chown(theirs.c_str(), THIRD_USER, THIRD_USER), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
    const std::string said = as_user(OTHER_USER, [&] {
        ::umask(022);
        std::string failures;
        int overIt = 0, beside = 0;
        for (unsigned before : schedules_of_up_to_three(8)) {
            const std::string at = "exchanged before looks " + std::to_string(before) + " (bits): ";
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && st.st_uid != OTHER_USER)
                ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE);
            remove_all_but(F, {"d.st", ".theirs"});
            if (!write_file(path, disk) || ::chmod(path.c_str(), 0644) != 0 || !g_driveA.Insert(path.c_str()))
                return at + "not set up";
            change_disk(0x54);
            const Bytes changed = drive_sectors(g_driveA);
            const auto [dropped, looks, box] = save_while_exchanging(path, theirs, before);
            std::string wrong;
            if (!dropped || g_driveA.IsModified()) wrong += "not saved; ";
            int theirsLeft = 0;
            std::string saved;
            for (const auto& e : std::filesystem::directory_iterator(F)) {
                if (::lstat(e.path().c_str(), &st) != 0) continue;
                const Bytes held = read_file(e.path().string());
                if (st.st_uid == THIRD_USER) theirsLeft += held == theirDisk;
                if (held == changed) saved += (saved.empty() ? "" : ", ") + e.path().string();
                if (held == changed && (st.st_uid != OTHER_USER || (st.st_mode & 07777 & ~0644u) != 0))
                    wrong += "not the user's own; ";
            }
            if (theirsLeft != 1) wrong += "their file written; ";
            if (saved == path) {
                ++overIt;
            } else if (saved == F + "/d-1.st" && box.find("saved as " + saved + ",") != std::string::npos) {
                ++beside;
            } else {
                wrong += "went to " + saved + "; ";
            }
            if (!wrong.empty()) failures += at + wrong + box + "\n";
            g_driveA.Eject();
        }
        return std::to_string(overIt > 0) + std::to_string(beside > 0) + "|" + failures;
    });
    EXPECT_EQ(said, "11|") << "saved over the file loaded and beside it, and no schedule went wrong";
}
