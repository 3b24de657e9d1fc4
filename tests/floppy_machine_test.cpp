// Floppy writes made by 68000 programs on the whole machine, run headless: a
// program that writes sectors with one multiple-sector command and formats a
// track, a boot sector that writes a file of a FAT12 disk made by mtools, and
// what becomes of the changed disk (saved in its format, let go, saved beside
// its archive), also through orvex-run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "floppy/disk_drive.h"
#include "floppy/disk_save.h"
#include "floppy/fdc.h"
#include "floppy_test_support.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "ui/disk_page.h"
#include "ui/settings.h"

using namespace floppy_test;

namespace {

constexpr uint32_t RESULT = 0x600;
constexpr uint32_t DONE = 0x444F4E45;  // "DONE"

int g_answer = IDYES;
int g_questions = 0;
int answer_box(const char*, const char*, int flags) {
    if (!(flags & 0x0F)) return IDOK;
    ++g_questions;
    return g_answer;
}
HostBackend g_answerBackend;

int shell(const std::string& cmd) {
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class FloppyMachine : public ::testing::Test {
protected:
    TempDir dir;
    DiskTraceScope quietDrive;
    std::string tracePath = dir.file("fdclog.txt");

    void SetUp() override {
        g_fdcLogPath = tracePath.c_str();
        fdc_log_restart();
        g_floppyAProtected = 0;
    }
    void TearDown() override {
        machine_set_state(STATE_UI);
        g_driveA.Eject();
        g_driveAPath[0] = 0;
        g_floppyAProtected = 0;
        host_select_backend(&g_headlessBackend);
        fdc_log_restart();
        g_fdcLogPath = "fdclog.txt";
    }

    // Boots the ROM with the disk in drive A; the box answers g_answer.
    void boot(const std::string& rom, const std::string& disk) {
        g_answerBackend = g_headlessBackend;
        g_answerBackend.message_box = answer_box;
        g_fastDisk = 0;
        headless_start({.rom = rom, .disk = disk, .backend = &g_answerBackend});
    }
    // Runs until the program has left "DONE" at `at`, for 20 emulated seconds at most.
    bool run_until_done(uint32_t at) {
        for (int frame = 0; frame < 1000 && g_emulationState == STATE_RUNNING; ++frame) {
            headless_run_frames(1);
            if (ram_long(at) == DONE) return true;
        }
        return false;
    }

    // What floppy_write.rom leaves on the disk it was given.
    static Bytes expected_after_program(Bytes img, const Geometry& g) {
        for (uint32_t i = 0; i < 1536; ++i) img[sector_offset(g, 0, 0, 2) + i] = uint8_t(i * 7 + 3);
        for (int s = 1; s <= 9; ++s)
            for (int k = 0; k < 512; ++k) img[sector_offset(g, 1, 0, s) + size_t(k)] = uint8_t((s * 16 + k) & 0x7F);
        return img;
    }

    const Geometry g{3, 2, 9};
    Bytes disk_image(uint32_t seed) const {
        Bytes img = make_sector_image(g, seed);
        set_boot_sector(img, 9, 2, 3 * 2 * 9);
        return img;
    }
};

}  // namespace

TEST_F(FloppyMachine, AProgramWritesSectorsAndATrackAndEachFormatIsSavedOnEject) {
    const Bytes img = disk_image(1);
    const Bytes want = expected_after_program(img, g);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {{"disk.st", img}, {"disk.msa", make_msa(img, g)}, {"disk.dim", make_dim(img, g)}};
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(write_file(path, c.file));
        ASSERT_NO_FATAL_FAILURE(boot(test_program("floppy_write.rom"), path));
        ASSERT_TRUE(run_until_done(RESULT + 4)) << c.name;
        EXPECT_EQ(ram_read_word(RESULT), 0x80) << c.name << ": the multiple-sector write";
        EXPECT_EQ(ram_read_word(RESULT + 2), 0xA0) << c.name << ": the track";
        EXPECT_TRUE(g_driveA.IsModified());
        EXPECT_EQ(read_file(path), c.file) << "nothing is written before the user says so";

        g_answer = IDYES;
        ui_disk_on_command(IDC_DISK_EJECT);
        EXPECT_FALSE(g_driveA.IsLoaded()) << c.name;
        EXPECT_EQ(image_sectors(path, g), want) << c.name;
    }

    // No: the file stays as it was.
    const std::string path = dir.file("no.st");
    ASSERT_TRUE(write_file(path, img));
    ASSERT_NO_FATAL_FAILURE(boot(test_program("floppy_write.rom"), path));
    ASSERT_TRUE(run_until_done(RESULT + 4));
    g_answer = IDNO;
    ui_disk_on_command(IDC_DISK_EJECT);
    EXPECT_FALSE(g_driveA.IsLoaded());
    EXPECT_EQ(read_file(path), img);
}

TEST_F(FloppyMachine, AnArchiveMemberIsSavedBesideTheArchive) {
    const Bytes img = disk_image(2);
    ASSERT_TRUE(write_file(dir.file("game.st"), img));
    const std::string zip = dir.file("pack.zip");
    if (!make_zip_python(zip, {{"disks/game.st", dir.file("game.st"), true}})) GTEST_SKIP() << "python3 not available";
    std::remove(dir.file("game.st").c_str());
    ASSERT_NO_FATAL_FAILURE(boot(test_program("floppy_write.rom"), zip + "/disks/game.st"));
    ASSERT_TRUE(run_until_done(RESULT + 4));
    g_answer = IDYES;
    ui_disk_on_command(IDC_DISK_EJECT);
    EXPECT_EQ(image_sectors(dir.file("game.st"), g), expected_after_program(img, g));
}

TEST_F(FloppyMachine, WritesAProtectedOrFdiDiskCannotStoreReportTheErrorBits) {
    const Bytes img = disk_image(3);
    for (bool fdi : {false, true}) {
        const std::string path = dir.file(fdi ? "disk.fdi" : "disk.st");
        ASSERT_TRUE(write_file(path, fdi ? make_fdi(img, g, true) : img));
        ASSERT_NO_FATAL_FAILURE(boot(test_program("floppy_write.rom"), path));
        g_floppyAProtected = !fdi;
        ASSERT_TRUE(run_until_done(RESULT + 4));
        EXPECT_EQ(ram_read_word(RESULT), 0xC0) << (fdi ? "FDI" : "protected");
        EXPECT_EQ(ram_read_word(RESULT + 2), 0xC0) << (fdi ? "FDI" : "protected");
        EXPECT_FALSE(g_driveA.IsModified());
        EXPECT_EQ(image_sectors(path, g), img);
    }
}

// Our boot ROM runs a boot sector written into a FAT12 disk of mtools; the
// sector it writes into HELLO.TXT is what mtype then shows.
TEST_F(FloppyMachine, ABootSectorWritesAFileOfAnMtoolsDisk) {
    if (shell("mformat --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "mtools not available";
    const std::string disk = dir.file("fat.st");
    const std::string text = std::string(511, 'x') + "\n";
    ASSERT_TRUE(write_file(dir.file("hello.txt"), Bytes(text.begin(), text.end())));
    ASSERT_EQ(shell("mformat -C -i '" + disk + "' -f 720 :: && mcopy -i '" + disk + "' '" + dir.file("hello.txt") +
                    "' ::HELLO.TXT"),
              0);
    Bytes d = read_file(disk);
    ASSERT_EQ(d.size(), 737280u);

    // Where the file's first cluster lies, from the parameter block and the root folder.
    auto le16 = [&](size_t at) { return size_t(d[at] | d[at + 1] << 8); };
    const size_t perCluster = d[13], reserved = le16(14), fats = d[16], rootEntries = le16(17), perFat = le16(22),
                 spt = le16(24), heads = le16(26);
    const size_t root = reserved + fats * perFat;
    size_t cluster = 0;
    for (size_t i = 0; i < rootEntries; ++i)
        if (std::memcmp(d.data() + root * 512 + i * 32, "HELLO   TXT", 11) == 0) cluster = le16(root * 512 + i * 32 + 26);
    ASSERT_GE(cluster, 2u);
    const size_t lba = root + rootEntries * 32 / 512 + (cluster - 2) * perCluster;

    // The boot sector's code goes behind the parameter block; its words add up to 0x1234.
    const Bytes code = read_file(test_program("boot_fat_write.bin"));
    ASSERT_GT(code.size(), 0x44u);
    ASSERT_LE(code.size(), 510u);
    d[0] = code[0];
    d[1] = code[1];
    std::copy(code.begin() + 0x3E, code.end(), d.begin() + 0x3E);
    d[0x40] = uint8_t(lba / (spt * heads));
    d[0x41] = uint8_t(lba / spt % heads);
    d[0x42] = uint8_t(lba % spt + 1);
    uint32_t sum = 0;
    for (size_t i = 0; i < 510; i += 2) sum += uint32_t(d[i] << 8 | d[i + 1]);
    d[510] = uint8_t((0x1234 - sum) >> 8);
    d[511] = uint8_t(0x1234 - sum);
    ASSERT_TRUE(write_file(disk, d));

    ASSERT_NO_FATAL_FAILURE(boot(build_file("OrvexDefault.ROM"), disk));
    ASSERT_TRUE(run_until_done(0x604)) << "the boot sector ran";
    EXPECT_EQ(ram_read_word(0x600), 0x80);
    g_diskSaveAlways = true;
    EXPECT_TRUE(disk_confirm_drop(false));
    g_diskSaveAlways = false;

    const std::string out = dir.file("out.txt");
    ASSERT_EQ(shell("mtype -i '" + disk + "' ::HELLO.TXT > '" + out + "'"), 0);
    std::string want = "Written by a boot sector through the WD1772.\n";
    want.resize(512, '#');
    const Bytes got = read_file(out);
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

// The default disk goes in whenever drive A is empty, under whatever TOS the
// user chose. Under a 256 KB image at 0xE00000, with nothing answering at
// 0xFC0000, its boot sector finds no ROM of ours without taking a fault the
// TOS would see, returns, and the TOS runs on with its own vectors.
TEST_F(FloppyMachine, TheDefaultDiskBootsUnderATosAtE00000AndTheTosRunsOn) {
    g_fastDisk = 0;
    for (const uint32_t machine : {MACHINE_STFM, MACHINE_STE}) {
        ASSERT_NO_FATAL_FAILURE(headless_start({.rom = test_program("tos256_boot.rom"),
                                                .disk = build_file("OrvexDefault.ST"),
                                                .machineType = machine}));
        ASSERT_EQ(g_readWordList[1].low, 0xE00000u);
        for (int frame = 0; frame < 300 && ram_read_word(0x600) == 0; ++frame) headless_run_frames(1);
        EXPECT_EQ(ram_read_word(0x608), 0) << machine << ": no bus or address error reached the TOS";
        EXPECT_EQ(ram_long(0x600), 0x424F4F54u)
            << machine << ": the boot sector ran and returned";
        EXPECT_EQ(ram_read_word(0x8), 0xE0) << machine << ": the TOS's bus-error vector is its own again";
        const uint32_t frames = ram_long(0x604);
        headless_run_frames(20);
        EXPECT_EQ(g_emulationState, STATE_RUNNING) << machine;
        EXPECT_EQ(machine_stop_reason(), nullptr) << machine;
        EXPECT_EQ(ram_long(0x604) - frames, 20u)
            << machine << ": the TOS runs on";
        headless_shutdown();
    }
}

// orvex-run takes archive members (streamed ones and ones in folders) and
// leaves its disk file as it was unless told to save it.
TEST_F(FloppyMachine, OrvexRunLoadsArchiveMembersAndSavesOnlyWhenAsked) {
    if (!have_zip_tool()) GTEST_SKIP() << "zip command not available";
    const std::string run = std::string(ORVEX_TOOLS_DIR) + "/orvex-run --rom '" + test_program("floppy_write.rom") + "'";
    const Bytes img = disk_image(4);
    std::filesystem::create_directories(dir.file("disks"));
    ASSERT_TRUE(write_file(dir.file("disks/game.st"), img));
    const std::string cd = "cd '" + dir.path() + "' && ";
    ASSERT_EQ(shell(cd + "zip -q - disks/game.st | cat > streamed.zip && zip -q -r folder.zip disks"), 0);
    for (const char* member : {"streamed.zip/disks/game.st", "folder.zip/disks/game.st"})
        EXPECT_EQ(shell(run + " --frames 10 --disk '" + dir.file(member) + "' >/dev/null 2>&1"), 0) << member;

    const std::string path = dir.file("disks/game.st");
    const std::string said = dir.file("said.txt");
    EXPECT_EQ(shell(run + " --frames 300 --disk '" + path + "' >/dev/null 2>'" + said + "'"), 0);
    EXPECT_EQ(read_file(path), img) << "no --save-disk: the input stays as it was";
    const Bytes text = read_file(said);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Save the changes to " + path + "? No\n"), std::string::npos)
        << "the question and the answer taken";
    EXPECT_EQ(shell(run + " --frames 300 --save-disk --disk '" + path + "' >/dev/null 2>&1"), 0);
    EXPECT_EQ(image_sectors(path, g), expected_after_program(img, g));
}

// A snapshot load puts its own disk in drive A: a changed disk is asked about
// first, so what the program wrote is saved (here) or let go by the user.
TEST_F(FloppyMachine, ASnapshotLoadAsksBeforeItReinsertsTheDisk) {
    const Bytes img = disk_image(5);
    const std::string path = dir.file("disk.st");
    ASSERT_TRUE(write_file(path, img));
    ASSERT_NO_FATAL_FAILURE(boot(test_program("floppy_write.rom"), path));
    const std::string snapshot = dir.file("early.Orvex");
    g_fdcDiskChangeFrames = 0;  // the insert settled
    ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), false)) << "before the program wrote";
    ASSERT_TRUE(run_until_done(RESULT + 4));
    ASSERT_TRUE(g_driveA.IsModified());
    g_questions = 0;
    g_answer = IDYES;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), true));
    EXPECT_EQ(g_questions, 1);
    EXPECT_FALSE(g_driveA.IsModified()) << "the saved file is in the drive again";
    EXPECT_EQ(image_sectors(path, g), expected_after_program(img, g));
    EXPECT_EQ(g_fdcDiskChangeFrames, FDC_DISK_CHANGE_FRAMES) << "the file holds another disk than the snapshot's";

    // A disk that cannot be saved (its file was read-only when it was read)
    // stays in the drive, changes and all.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), true));
    ASSERT_TRUE(run_until_done(RESULT + 4));
    ASSERT_TRUE(g_driveA.IsModified());
    ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), true));
    EXPECT_TRUE(g_driveA.IsModified());
    EXPECT_EQ(std::string(g_snapshot.LastNotice()),
              "The snapshot's disk image " + path + " is not inserted: drive A keeps its changed disk.");
    EXPECT_EQ(g_fdcDiskChangeFrames, FDC_DISK_CHANGE_FRAMES) << "the machine goes on with a disk it did not have";
}

namespace {

// What tests/programs/disk_change.s leaves in RAM.
constexpr uint32_t DC_STATE = 0x600, DC_SETS = 0x608, DC_LAST = 0x60A, DC_LATCH = 0x60E, DC_GO = 0x610,
                   DC_WRITTEN = 0x612, DC_REREAD = 0x614, DC_LASTSTAT = 0x618;
constexpr uint32_t READY = 0x52454459;  // "REDY"

// A FAT12 disk of mtools (720 KB, clusters of two sectors) and the contents
// of the one file on it.
struct FatDisk {
    std::string path;
    Bytes data;  // FILE's contents
};

// Where a FAT12 image keeps its first FAT and its clusters, from the
// parameter block: a cluster's entry, the first free one, its first sector.
struct FatLayout {
    size_t reserved, fats, perFat, rootSectors, perCluster;
    explicit FatLayout(const Bytes& d)
        : reserved(size_t(d[14] | d[15] << 8)), fats(d[16]), perFat(size_t(d[22] | d[23] << 8)),
          rootSectors(size_t(d[17] | d[18] << 8) * 32 / 512), perCluster(d[13]) {}
    size_t entry(const Bytes& d, size_t n) const {
        const size_t at = reserved * 512 + n * 3 / 2;
        const size_t v = size_t(d[at] | d[at + 1] << 8);
        return n & 1 ? v >> 4 : v & 0xFFF;
    }
    size_t first_free(const Bytes& d) const {
        size_t n = 2;
        while (entry(d, n) != 0) ++n;
        return n;
    }
    size_t sector_of(size_t cluster) const {
        return reserved + fats * perFat + rootSectors + (cluster - 2) * perCluster;
    }
};

}  // namespace

class FloppyDiskChange : public FloppyMachine {
protected:
    void SetUp() override {
        FloppyMachine::SetUp();
        if (shell("mformat --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "mtools not available";
    }
    FatDisk make_disk(const char* name, const char* file, size_t bytes, uint8_t seed) {
        FatDisk disk{dir.file(name), Bytes(bytes)};
        for (size_t i = 0; i < bytes; ++i) disk.data[i] = uint8_t('a' + (i * seed + i / 7) % 26);
        const std::string source = dir.file(std::string(name) + ".file");
        EXPECT_TRUE(write_file(source, disk.data));
        EXPECT_EQ(shell("mformat -C -i '" + disk.path + "' -f 720 :: && mcopy -i '" + disk.path + "' '" + source +
                        "' ::" + file),
                  0);
        return disk;
    }
    std::string mtype(const std::string& disk, const char* file) {
        const std::string out = dir.file("mtype.out");
        if (shell("mtype -i '" + disk + "' ::" + file + " > '" + out + "'") != 0) return "(unreadable)";
        const Bytes got = read_file(out);
        return std::string(got.begin(), got.end());
    }
    bool run_until(uint32_t word, int frames) {
        for (int frame = 0; frame < frames && g_emulationState == STATE_RUNNING; ++frame) {
            headless_run_frames(1);
            if (ram_long(DC_STATE) == word) return true;
        }
        return false;
    }
    static bool sensor_bit() { return ram_read_word(DC_LAST) & 0x40; }
};
class FloppyDiskChangeKinds : public FloppyDiskChange, public ::testing::WithParamInterface<int> {};

// A program that samples the status's bit 6 every 8 frames, as a TOS does,
// sees every change of disk the user makes between two frames (a swap, or an
// eject then an insert), reads the new disk's FAT and so writes where the new
// disk has room: the new disk's file stays whole.
TEST_P(FloppyDiskChangeKinds, ATosLikeProgramSeesTheSwapAndWritesWhereTheNewDisksFatSays) {
    const FatDisk first = make_disk("first.st", "SMALL.TXT", 700, 3);  // one cluster: cluster 3 is free
    const FatDisk second = make_disk("second.st", "KEEP.TXT", 4000, 5);  // clusters 2-5
    const Bytes before = read_file(second.path);
    const FatLayout fat(before);
    const size_t freeCluster = fat.first_free(before);
    ASSERT_NE(freeCluster, FatLayout(read_file(first.path)).first_free(read_file(first.path)));

    ASSERT_NO_FATAL_FAILURE(boot(test_program("disk_change.rom"), first.path));
    ASSERT_TRUE(run_until(READY, 600)) << "the first disk's FAT was read";
    EXPECT_FALSE(sensor_bit()) << "a writable disk in for a while";
    EXPECT_EQ(ram_read_byte(DC_LATCH), 0);
    const uint16_t sets = ram_read_word(DC_SETS);

    switch (GetParam()) {
    case 0:  // another disk in place of the first, between two frames
        ASSERT_TRUE(g_driveA.Insert(second.path.c_str()));
        headless_run_frames(9);
        EXPECT_TRUE(sensor_bit()) << "the disk is going in";
        break;
    case 1:  // out, a while with the drive empty, then the other disk in
        g_driveA.Eject();
        headless_run_frames(20);
        EXPECT_TRUE(sensor_bit()) << "no disk";
        ASSERT_TRUE(g_driveA.Insert(second.path.c_str()));
        break;
    }
    EXPECT_GT(ram_read_word(DC_SETS), sets);
    EXPECT_NE(ram_read_byte(DC_LATCH), 0) << "the change was seen";
    headless_run_frames(40);
    EXPECT_FALSE(sensor_bit()) << "the new disk's own state";

    ram_write_word(DC_GO, 1);
    ASSERT_TRUE(run_until(DONE, 600));
    EXPECT_EQ(ram_read_word(DC_REREAD), 1);
    EXPECT_EQ(ram_read_word(DC_LASTSTAT), 0x80) << "the last sector write";
    EXPECT_EQ(ram_read_word(DC_WRITTEN), freeCluster);
    g_diskSaveAlways = true;
    EXPECT_TRUE(disk_confirm_drop(false));
    g_diskSaveAlways = false;

    const Bytes after = read_file(second.path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(mtype(second.path, "KEEP.TXT") == std::string(second.data.begin(), second.data.end()))
        << "the new disk's file is whole";
    std::string text = "Written after a disk change.\n";
    text.resize(512, '#');
    const size_t at = fat.sector_of(freeCluster) * 512;
    EXPECT_EQ(std::string(after.begin() + long(at), after.begin() + long(at) + 512), text);
    EXPECT_EQ(fat.entry(after, freeCluster), 0xFFFu);
    for (size_t n = 2; n < freeCluster; ++n) EXPECT_EQ(fat.entry(after, n), fat.entry(before, n)) << n;
    // Everything else of the new disk is as it was.
    for (size_t sector = 0; sector < after.size() / 512; ++sector) {
        if (sector == fat.sector_of(freeCluster) ||
            (sector >= fat.reserved && sector < fat.reserved + fat.fats * fat.perFat))
            continue;
        EXPECT_TRUE(std::equal(after.begin() + long(sector * 512), after.begin() + long(sector * 512 + 512),
                               before.begin() + long(sector * 512)))
            << "sector " << sector;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, FloppyDiskChangeKinds, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == 0 ? "Swap" : "EjectThenInsert");
                         });

// A snapshot load puts its disk in drive A, and the file may hold another
// disk by then: the sensor reads "protected" after the load as after any
// insert, so the program reads the FAT of what is now in the drive.
TEST_F(FloppyDiskChange, ADiskInsertedByASnapshotLoadIsSeenAsAChange) {
    const FatDisk first = make_disk("first.st", "SMALL.TXT", 700, 3);
    const FatDisk second = make_disk("second.st", "KEEP.TXT", 4000, 5);
    const Bytes secondImage = read_file(second.path);
    const FatLayout fat(secondImage);

    ASSERT_NO_FATAL_FAILURE(boot(test_program("disk_change.rom"), first.path));
    ASSERT_TRUE(run_until(READY, 600));
    const std::string snapshot = dir.file("ready.Orvex");
    ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), false)) << g_snapshot.LastError();
    ASSERT_EQ(ram_read_byte(DC_LATCH), 0);

    ASSERT_TRUE(write_file(first.path, secondImage));  // the file now holds the other disk
    ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), true)) << g_snapshot.LastError();
    headless_run_frames(9);
    EXPECT_NE(ram_read_byte(DC_LATCH), 0) << "the load's insert was seen";
    headless_run_frames(40);
    ram_write_word(DC_GO, 1);
    ASSERT_TRUE(run_until(DONE, 600));
    EXPECT_EQ(ram_read_word(DC_REREAD), 1);
    EXPECT_EQ(ram_read_word(DC_WRITTEN), fat.first_free(secondImage));
    g_diskSaveAlways = true;
    EXPECT_TRUE(disk_confirm_drop(false));
    g_diskSaveAlways = false;
    EXPECT_TRUE(mtype(first.path, "KEEP.TXT") == std::string(second.data.begin(), second.data.end()));
}

// A snapshot records what drive A's disk held. Loaded while the disk's file
// still holds just that, the disk comes back as part of the machine: its
// change counter as saved, nothing for a TOS to notice, and a save made at
// once writes the file loaded, byte for byte. Saved at frame ends while the
// program reads the disk, while the power-on insert settles, and once its
// writes were saved to the file.
TEST_F(FloppyDiskChange, ASnapshotLoadedAndSavedAtOnceIsTheFileLoaded) {
    const FatDisk disk = make_disk("disk.st", "SMALL.TXT", 700, 3);
    ASSERT_NO_FATAL_FAILURE(boot(test_program("disk_change.rom"), disk.path));
    const std::string first = dir.file("first.Orvex"), again = dir.file("again.Orvex");
    auto round_trip = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const int32_t counter = g_fdcDiskChangeFrames;
        ASSERT_TRUE(g_snapshot.SaveOrLoad(first.c_str(), false)) << g_snapshot.LastError();
        ASSERT_TRUE(g_snapshot.SaveOrLoad(first.c_str(), true)) << g_snapshot.LastError();
        EXPECT_EQ(g_fdcDiskChangeFrames, counter) << "no disk change";
        ASSERT_TRUE(g_snapshot.SaveOrLoad(again.c_str(), false)) << g_snapshot.LastError();
        EXPECT_TRUE(read_file(again) == read_file(first)) << "the save after the load differs from the file loaded";
    };
    int frame = 0;
    for (const int until : {1, 2, 5, 13, 27, 40, 70}) {
        headless_run_frames(until - frame);
        frame = until;
        round_trip("frame " + std::to_string(frame));
    }
    ASSERT_TRUE(run_until(READY, 600));
    round_trip("the FAT read");
    ram_write_word(DC_GO, 1);
    ASSERT_TRUE(run_until(DONE, 600));
    ASSERT_TRUE(g_driveA.IsModified());
    g_diskSaveAlways = true;
    ASSERT_TRUE(disk_confirm_drop(false));
    g_diskSaveAlways = false;
    round_trip("the written disk saved");
    EXPECT_EQ(ram_read_byte(DC_LATCH), 0) << "the program saw no disk change";
}

// What a snapshot's disk file holds by the time it is loaded decides: the
// disk it recorded (also in a file written again with the same bytes) comes
// back unnoticed; another disk in the file, writes the disk held unsaved at
// the save, or a snapshot that recorded nothing make the load a disk change,
// and the program reads the disk's FAT again before it writes.
TEST_F(FloppyDiskChange, ASnapshotLoadIsADiskChangeOnlyWhenTheDiskDiffers) {
    enum What { UNTOUCHED, SAME_BYTES_AGAIN, OTHER_DISK, UNSAVED_WRITE, RECORDED_NOTHING };
    const struct {
        What what;
        const char* name;
        bool change;
    } cases[] = {
        {UNTOUCHED, "the file untouched", false},
        {SAME_BYTES_AGAIN, "the file written again with its bytes", false},
        {OTHER_DISK, "another disk in the file", true},
        {UNSAVED_WRITE, "a write the disk held unsaved", true},
        {RECORDED_NOTHING, "a MAIN chunk of version 2", true},
    };
    const FatDisk other = make_disk("other.st", "KEEP.TXT", 4000, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FatDisk disk = make_disk("disk.st", "SMALL.TXT", 700, 3);
        const Bytes original = read_file(disk.path);
        ASSERT_NO_FATAL_FAILURE(boot(test_program("disk_change.rom"), disk.path));
        ASSERT_TRUE(run_until(READY, 600));
        if (c.what == UNSAVED_WRITE) {
            ram_write_byte(0x30000, 0x5A);
            ASSERT_TRUE(g_driveA.WriteSector(40, 1, 9, 0x30000));  // a sector no program reads
        }
        const std::string snapshot = dir.file("ready.Orvex");
        ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), false)) << g_snapshot.LastError();
        ASSERT_EQ(g_fdcDiskChangeFrames, 0);
        if (c.what == SAME_BYTES_AGAIN) {
            ASSERT_TRUE(write_file(disk.path, original));
        }
        if (c.what == OTHER_DISK) {
            ASSERT_TRUE(write_file(disk.path, read_file(other.path)));
        }
        if (c.what == RECORDED_NOTHING) {
            // Version 2 ends after the TOS's path: the CRC-32 and size of the disk and the TOS go.
            Bytes d = read_file(snapshot);
            const uint32_t length = uint32_t(d[4] | d[5] << 8 | d[6] << 16 | d[7] << 24) - 16;
            for (int i = 0; i < 4; ++i) d[4 + size_t(i)] = uint8_t(length >> (8 * i));
            d[8] = 2;
            d.erase(d.begin() + 8 + long(length), d.begin() + 8 + long(length) + 16);
            ASSERT_TRUE(write_file(snapshot, d));
        }
        g_answer = IDNO;  // a write held unsaved is let go
        ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), true)) << g_snapshot.LastError();
        EXPECT_FALSE(g_driveA.IsModified());
        EXPECT_EQ(g_fdcDiskChangeFrames, c.change ? FDC_DISK_CHANGE_FRAMES : 0);
        headless_run_frames(9);
        EXPECT_EQ(ram_read_byte(DC_LATCH) != 0, c.change) << "the sensor read \"protected\"";
        headless_run_frames(40);
        ram_write_word(DC_GO, 1);
        ASSERT_TRUE(run_until(DONE, 600));
        EXPECT_EQ(ram_read_word(DC_REREAD), c.change ? 1 : 0);
        machine_set_state(STATE_UI);
        g_driveA.Eject();
    }
    g_answer = IDYES;
}
