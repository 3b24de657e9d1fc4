// The settings file: defaults on a first start, the round trip of every
// setting, names without regard to case, value types, the byte settings and
// RAMSize masking, the ROM list, and where the file lives: only in a place of
// the user's own, and its folders are made through no link of another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "tests/kept_settings.h"
#include "tests/output_target_support.h"
#include "tests/recorded_boxes.h"
#include "tests/scratch_folder.h"
#include "ui/settings.h"

namespace {

// Drives cfg_load() and cfg_save() against files in a scratch folder, then compares the globals
// they fill and the text they leave. The SettingsFile fixture names a settings file whose folders
// do not exist yet, empties the ROM list and scrambles the settings, so a value seen after a load
// shows what that load did. SettingsRoms adds three small image files for the ROM list. The last
// tests leave plain parsing for the place of the file: they use links and folders of a second
// user, or change the environment after cfg_set_path(nullptr) has handed the choice of path back
// to it.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that is missing or empty gives an empty string, not an error, so a check that some
    // text is absent also passes when there is no file.
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    // Replaces what the file held. The folder must exist already, and a failed write is not
    // reported here.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The bytes of `head` come first and zeros fill the file up to 64 bytes; `head` may hold no more
// than that.
void write_rom(const std::string& path, std::initializer_list<uint8_t> head) {
    std::string bytes(64, '\0');
    size_t i = 0;
    for (const uint8_t b : head) bytes[i++] = char(b);
    write_file(path, bytes);
}

// The names in a folder, sorted.
std::vector<std::string> scratch_listing(const std::string& folder) {
    std::vector<std::string> names;
    // Without an error_code the iterator throws when the folder cannot be read, so a test fails
    // instead of comparing two empty lists.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The search respects case, which lets the tests tell "RAMSize=" from "ramsize=" in a saved file.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Every setting set to a value that is no default, so a load shows what it set.
void scramble() {
    // 77 also fits the settings that are a single byte, so one number serves them all.
    g_forceVBLSync = g_frameSkip = g_videoDevice = g_videoAdapter = g_videoRefresh = 77;
    g_bFullscreen = g_bAskFullscreen = 77;
    g_bConfirmQuit = g_nCurrentSlot = 77;
    g_ramSizeIndex = 77;
    g_fastDisk = g_ymSound = g_bDacSound = g_bLowPass = g_bProfile = g_bSoundDebug = g_diskSound = 77;
    g_machineType = 77;
    g_bDontShow = g_bDefautMemRun = g_bUseJoystick = g_bArrowForJoystick = g_bUseTexture = 77;
    g_bUseTextureFiltering = 77;
    g_softwareMode = 77;
    g_autoInsertDiskA = g_floppyAProtected = 77;
    // The strings have no default to fall back on: a "keep" text still there after a load means
    // that the load left the buffer alone.
    std::strcpy(g_driveAPath, "keep A");
    std::strcpy(g_driveBPath, "keep B");
    std::strcpy(g_directory, "keep dir");
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        dir_ = folder_.path();
        // The folders config/orvex are not made here, so a save has to make them unless
        // write_settings() did so first.
        path_ = dir_ + "/config/orvex/orvex.ini";
        cfg_set_path(path_.c_str());
        g_romList.Clear();
        scramble();
    }
    // Runs after a failed or skipped test too. The explicit path is state of the whole process and
    // would otherwise outlive the folder it points into.
    void TearDown() override {
        cfg_set_path(nullptr);
        g_romList.Clear();
    }
    void write_settings(const std::string& text) {
        std::filesystem::create_directories(dir_ + "/config/orvex");
        write_file(path_, text);
    }
    // Declared first, so it is constructed before SetUp() scrambles the settings and destroyed
    // last, after TearDown() and the removal of folder_.
    const KeptSettings kept_;
    scratch::Folder folder_;
    std::string dir_, path_;
};

TEST_F(SettingsFile, AFirstStartTakesEveryDefaultAndTheExitWritesThem) {
    // No file exists yet, so the numbers take their defaults in place of 77.
    cfg_load();
    EXPECT_EQ(g_forceVBLSync, 0);
    EXPECT_EQ(g_frameSkip, 0);
    EXPECT_EQ(g_videoDevice, 0);
    EXPECT_EQ(g_videoAdapter, 0);
    EXPECT_EQ(g_videoRefresh, 0);
    EXPECT_EQ(g_bFullscreen, 0);
    EXPECT_EQ(g_bAskFullscreen, 1);
    EXPECT_EQ(g_bConfirmQuit, 1);
    EXPECT_EQ(g_nCurrentSlot, -1);
    EXPECT_EQ(g_ramSizeIndex, 2u);
    EXPECT_EQ(g_fastDisk, 0);
    EXPECT_EQ(g_ymSound, 1);
    EXPECT_EQ(g_bDacSound, 1);
    EXPECT_EQ(g_bLowPass, 1);
    EXPECT_EQ(g_bProfile, 0);
    EXPECT_EQ(g_bSoundDebug, 0);
    EXPECT_EQ(g_diskSound, 1);
    EXPECT_EQ(g_machineType, 0u);
    EXPECT_EQ(g_bDontShow, 0);
    EXPECT_EQ(g_bDefautMemRun, 1);
    EXPECT_EQ(g_bUseJoystick, 0);
    EXPECT_EQ(g_bArrowForJoystick, 1);
    EXPECT_EQ(g_bUseTexture, 0);
    EXPECT_EQ(g_bUseTextureFiltering, 0);
    EXPECT_EQ(g_softwareMode, 1);
    EXPECT_EQ(g_autoInsertDiskA, 1);
    EXPECT_EQ(g_floppyAProtected, 0);
    EXPECT_STREQ(g_driveAPath, "keep A") << "a missing string leaves its buffer";
    EXPECT_EQ(g_romList.GetCount(), 0);
    struct stat st;
    EXPECT_NE(stat(path_.c_str(), &st), 0) << "loading writes nothing";

    // This save has to create both folders as well as the file. The strings still hold their
    // "keep" texts, so those are what it writes.
    cfg_save();
    const std::string text = read_file(path_);
    for (const char* section : {"[ROMS]", "[Graphics]", "[Machine]", "[Disks]"})
        EXPECT_EQ(count_of(text, section), 1u) << section;
    EXPECT_NE(text.find("Count=dword:00000000"), std::string::npos);
    EXPECT_NE(text.find("bDefautMemRun=dword:00000001"), std::string::npos);
    EXPECT_NE(text.find("g_softwareMode=dword:00000001"), std::string::npos);
    EXPECT_NE(text.find("DriveA=\"keep A\""), std::string::npos);
}

TEST_F(SettingsFile, EverySettingSurvivesASaveAndALoad) {
    // Each number differs from its default and from 77, so a setting lost while saving or while
    // loading shows up below. The slot is the exception: the load gives -1 whatever was saved.
    g_forceVBLSync = 1;
    g_frameSkip = 4;
    g_videoDevice = 3;
    g_videoAdapter = 2;
    g_videoRefresh = 85;
    g_bFullscreen = 1;
    g_bAskFullscreen = 0;
    g_bConfirmQuit = 0;
    g_nCurrentSlot = 6;
    g_ramSizeIndex = 1;
    g_fastDisk = 1;
    g_ymSound = 0;
    g_bDacSound = 0;
    g_bLowPass = 0;
    g_bProfile = 1;
    g_bSoundDebug = 1;
    g_diskSound = 0;
    g_machineType = 1;
    g_bDontShow = 1;
    g_bDefautMemRun = 0;
    g_bUseJoystick = 1;
    g_bArrowForJoystick = 0;
    g_bUseTexture = 1;
    g_bUseTextureFiltering = 1;
    g_softwareMode = 3;
    g_autoInsertDiskA = 0;
    g_floppyAProtected = 1;
    // These strings hold what a line of quoted text cannot carry plainly: quotes, a backslash, a
    // line break, a tab, bytes outside ASCII, and spaces at both ends. They must come back byte
    // for byte.
    std::strcpy(g_driveAPath, "/disks/My \"best\" game\\1.st");
    std::strcpy(g_driveBPath, "/disks/line\nbreak\tand caf\xc3\xa9.msa");
    std::strcpy(g_directory, "  /spaced/  ");
    cfg_save();
    const std::string text = read_file(path_);
    EXPECT_NE(text.find("bDACSound=dword:00000000"), std::string::npos);
    EXPECT_NE(text.find("nCurrentSlot=dword:00000006"), std::string::npos);

    // Without this the checks would pass on values still in memory, even if the load did nothing.
    scramble();
    cfg_load();
    EXPECT_EQ(g_forceVBLSync, 1);
    EXPECT_EQ(g_frameSkip, 4);
    EXPECT_EQ(g_videoDevice, 3);
    EXPECT_EQ(g_videoAdapter, 2);
    EXPECT_EQ(g_videoRefresh, 85);
    EXPECT_EQ(g_bFullscreen, 1);
    EXPECT_EQ(g_bAskFullscreen, 0);
    EXPECT_EQ(g_bConfirmQuit, 0);
    EXPECT_EQ(g_nCurrentSlot, -1) << "the slot is never taken from the file";
    EXPECT_EQ(g_ramSizeIndex, 1u);
    EXPECT_EQ(g_fastDisk, 1);
    EXPECT_EQ(g_ymSound, 0);
    EXPECT_EQ(g_bDacSound, 0) << "written as bDACSound, read as bDacSound";
    EXPECT_EQ(g_bLowPass, 0);
    EXPECT_EQ(g_bProfile, 1);
    EXPECT_EQ(g_bSoundDebug, 1);
    EXPECT_EQ(g_diskSound, 0);
    EXPECT_EQ(g_machineType, 1u);
    EXPECT_EQ(g_bDontShow, 1);
    EXPECT_EQ(g_bDefautMemRun, 0);
    EXPECT_EQ(g_bUseJoystick, 1);
    EXPECT_EQ(g_bArrowForJoystick, 0);
    EXPECT_EQ(g_bUseTexture, 1);
    EXPECT_EQ(g_bUseTextureFiltering, 1);
    EXPECT_EQ(g_softwareMode, 3);
    EXPECT_EQ(g_autoInsertDiskA, 0);
    EXPECT_EQ(g_floppyAProtected, 1);
    EXPECT_STREQ(g_driveAPath, "/disks/My \"best\" game\\1.st");
    EXPECT_STREQ(g_driveBPath, "/disks/line\nbreak\tand caf\xc3\xa9.msa");
    EXPECT_STREQ(g_directory, "  /spaced/  ");
}

TEST_F(SettingsFile, NamesAreComparedWithoutRegardToCase) {
    // Besides case, the text varies the layout: line ends with and without a carriage return,
    // spaces around the name and the value, and numbers of one digit instead of eight.
    write_settings(
        "[MACHINE]\n"
        "ramsize=dword:1\n"
        "BDACSOUND=dword:0\n"
        "bdefautmemrun=dword:0\n"
        "[graphics]\r\n"
        "  FORCEVBLSYNC = dword:00000001  \r\n"
        "[Disks]\n"
        "drivea=\"/a.st\"\n");
    cfg_load();
    EXPECT_EQ(g_ramSizeIndex, 1u);
    EXPECT_EQ(g_bDacSound, 0);
    EXPECT_EQ(g_bDefautMemRun, 0);
    EXPECT_EQ(g_forceVBLSync, 1);
    EXPECT_STREQ(g_driveAPath, "/a.st");
    cfg_save();
    const std::string text = read_file(path_);
    // One value per name, under the spelling written last.
    EXPECT_EQ(count_of(text, "bDACSound="), 1u);
    EXPECT_EQ(count_of(text, "BDACSOUND="), 0u);
    EXPECT_EQ(count_of(text, "RAMSize=dword:00000001"), 1u);
    EXPECT_EQ(count_of(text, "ramsize="), 0u);
    // Either spelling of the section will do, but the two must not stand side by side, or one
    // setting could have two values.
    EXPECT_EQ(count_of(text, "[MACHINE]") + count_of(text, "[Machine]"), 1u);
}

TEST_F(SettingsFile, RamSizeIsMaskedWithThree) {
    // The stored digits are hexadecimal and the two lowest bits are kept: 6 is binary 110 and
    // gives 2, 5 is 101 and gives 1, and FFFFFFFF gives 3.
    struct Case {
        const char* stored;
        uint32_t loaded;
    } cases[] = {{"6", 2}, {"3", 3}, {"0", 0}, {"FFFFFFFF", 3}, {"5", 1}};
    for (const Case& c : cases) {
        write_settings(std::string("[Machine]\nRAMSize=dword:") + c.stored + "\n");
        // Set afresh in each round, so a load that skipped the setting cannot pass on the result
        // of the round before.
        g_ramSizeIndex = 77;
        cfg_load();
        EXPECT_EQ(g_ramSizeIndex, c.loaded) << c.stored;
    }
}

TEST_F(SettingsFile, ByteSettingsLoadAsOneAndSaveAsZeroOrOne) {
    // The 100 is hexadecimal, so 256, whose low byte is zero: cutting it to a byte would load 0,
    // while the test wants 1. A byte setting must therefore be compared with zero before it is
    // narrowed.
    write_settings(
        "[Graphics]\nbFullscreen=dword:5\nbAskFullscreen=dword:100\nbConfirmQuit=dword:5\n"
        "[Machine]\nbUseTexture=dword:7\nbUseTextureFiltering=dword:2\nbProfile=dword:9\n");
    cfg_load();
    EXPECT_EQ(g_bFullscreen, 1);
    EXPECT_EQ(g_bAskFullscreen, 1);
    EXPECT_EQ(g_bUseTexture, 1);
    EXPECT_EQ(g_bUseTextureFiltering, 1);
    EXPECT_EQ(g_bConfirmQuit, 5) << "a 32-bit switch holds the stored number";
    EXPECT_EQ(g_bProfile, 9);
    g_bUseTextureFiltering = 200;  // any non-zero byte
    cfg_save();
    const std::string text = read_file(path_);
    EXPECT_NE(text.find("bFullscreen=dword:00000001"), std::string::npos);
    EXPECT_NE(text.find("bAskFullscreen=dword:00000001"), std::string::npos);
    EXPECT_NE(text.find("bUseTextureFiltering=dword:00000001"), std::string::npos);
    EXPECT_NE(text.find("bConfirmQuit=dword:00000005"), std::string::npos);
}

// The file offers slot 4, yet the load ends at -1, and the save writes that as the 32-bit pattern
// FFFFFFFF.
TEST_F(SettingsFile, TheSlotIsIgnoredOnLoadingAndWrittenOnSaving) {
    write_settings("[Graphics]\nnCurrentSlot=dword:4\n");
    cfg_load();
    EXPECT_EQ(g_nCurrentSlot, -1);
    cfg_save();
    EXPECT_NE(read_file(path_).find("nCurrentSlot=dword:FFFFFFFF"), std::string::npos);
}

TEST_F(SettingsFile, ValuesOfTheWrongTypeOrTooLongCountAsMissing) {
    const std::string longPath(600, 'x');
    // One fault to a line: a value before any section, a string where a number belongs, no digits,
    // nine digits, a digit that is not hexadecimal, no equals sign, no name, a header without its
    // bracket, a number where a string belongs, 600 characters, and a missing closing quote.
    // Numbers then take their defaults, and strings keep their scrambled text.
    write_settings(
        "stray=dword:1\n"
        "[Machine]\n"
        "RAMSize=\"1\"\n"
        "YMSound=dword:\n"
        "bLowPass=dword:123456789\n"
        "FastDisk=dword:12G\n"
        "DiskSound\n"
        "=dword:0\n"
        "[Disks\n"
        "Machine=dword:1\n"
        "[Disks]\n"
        "DriveA=dword:5\n"
        "DriveB=\"" +
        longPath +
        "\"\n"
        "Directory=\"unterminated\n"
        "AutoInsertDiskA=\"0\"\n");
    cfg_load();
    EXPECT_EQ(g_ramSizeIndex, 2u);
    EXPECT_EQ(g_ymSound, 1);
    EXPECT_EQ(g_bLowPass, 1) << "more than eight digits";
    EXPECT_EQ(g_fastDisk, 0);
    EXPECT_EQ(g_diskSound, 1);
    EXPECT_EQ(g_machineType, 0u) << "a broken section header opens nothing";
    EXPECT_STREQ(g_driveAPath, "keep A");
    EXPECT_STREQ(g_driveBPath, "keep B") << "does not fit its 512-byte buffer";
    EXPECT_STREQ(g_directory, "keep dir");
    EXPECT_EQ(g_autoInsertDiskA, 1);
}

// A save must carry over entries it has no setting for, or it would delete them. Their numbers are
// still written in the usual form: 42 comes back as eight hexadecimal digits, 00000042.
TEST_F(SettingsFile, UnknownSectionsAndValuesAreKept) {
    write_settings("[Extra]\nNote=\"mine\"\n[Machine]\nFuture=dword:42\n");
    cfg_load();
    cfg_save();
    const std::string text = read_file(path_);
    EXPECT_NE(text.find("[Extra]"), std::string::npos);
    EXPECT_NE(text.find("Note=\"mine\""), std::string::npos);
    EXPECT_NE(text.find("Future=dword:00000042"), std::string::npos);
}

// The three files have to exist before a load, because the list drops a path it cannot read. The
// base SetUp() comes first, as it fills dir_.
class SettingsRoms : public SettingsFile {
protected:
    void SetUp() override {
        SettingsFile::SetUp();
        tosA_ = dir_ + "/tos_a.img";
        cart_ = dir_ + "/cart.img";
        tosB_ = dir_ + "/tos_b.img";
        // Both TOS files begin with 0x60 and the cartridge file has a head of its own. The list
        // test relies on the difference: the two TOS entries compete for one active place, while
        // the cartridge stays active beside them.
        write_rom(tosA_, {0x60, 0x2E});
        write_rom(cart_, {0xAB, 0xCD, 0xEF, 0x42});
        write_rom(tosB_, {0x60, 0x1E});
    }
    std::string tosA_, cart_, tosB_;
};

TEST_F(SettingsRoms, TheListKeepsItsOrderAndDropsWhatCannotBeRead) {
    // ROM1 names no file and ROM9 lies beyond the count of 4, so ROM0, ROM2 and ROM3 end up at
    // positions 0, 1 and 2. Each flag has to move along with its path.
    write_settings("[ROMS]\nCount=dword:4\n"
                   "ROM0=\"" + tosA_ + "\"\nActive0=dword:1\n"
                   "ROM1=\"" + dir_ + "/gone.img\"\nActive1=dword:1\n"
                   "ROM2=\"" + tosB_ + "\"\nActive2=dword:1\n"
                   "ROM3=\"" + cart_ + "\"\nActive3=dword:1\n"
                   "ROM9=\"" + cart_ + "\"\n");
    cfg_load();
    ASSERT_EQ(g_romList.GetCount(), 3);
    EXPECT_STREQ(g_romList.GetPath(g_romList.GetIdAt(0)), tosA_.c_str());
    EXPECT_STREQ(g_romList.GetPath(g_romList.GetIdAt(1)), tosB_.c_str());
    EXPECT_STREQ(g_romList.GetPath(g_romList.GetIdAt(2)), cart_.c_str());
    EXPECT_EQ(g_romList.IsActive(g_romList.GetIdAt(0)), 1) << "of two active TOS entries the lowest wins";
    EXPECT_EQ(g_romList.IsActive(g_romList.GetIdAt(1)), 0);
    EXPECT_EQ(g_romList.IsActive(g_romList.GetIdAt(2)), 1) << "a refused entry takes its flag with it";

    // The save numbers the entries anew from 0: the second TOS file moves from ROM2 to ROM1, with
    // its flag now 0. The old ROM3 and ROM9 must go, or a later load with a larger count would
    // find them.
    cfg_save();
    const std::string text = read_file(path_);
    EXPECT_NE(text.find("Count=dword:00000003"), std::string::npos);
    EXPECT_NE(text.find("ROM0=\"" + tosA_ + "\""), std::string::npos);
    EXPECT_NE(text.find("ROM1=\"" + tosB_ + "\""), std::string::npos);
    EXPECT_NE(text.find("ROM2=\"" + cart_ + "\""), std::string::npos);
    EXPECT_EQ(text.find("ROM3="), std::string::npos);
    EXPECT_EQ(text.find("ROM9="), std::string::npos);
    EXPECT_NE(text.find("Active1=dword:00000000"), std::string::npos);

    // Emptied first, so the three entries can only come from the file just saved.
    g_romList.Clear();
    cfg_load();
    EXPECT_EQ(g_romList.GetCount(), 3);
    EXPECT_STREQ(g_romList.GetPath(g_romList.GetIdAt(1)), tosB_.c_str());
}

TEST_F(SettingsRoms, AHugeCountIsBoundedByTheEntriesPresent) {
    // Following the count alone would take over four billion steps. Only ROM1 is a valid name:
    // ROM01 has a leading zero, and 4294967296 is 2 to the power 32, which would wrap to 0 in 32
    // bits and pass for ROM0. The missing ROM0 does not end the search.
    write_settings("[ROMS]\nCount=dword:FFFFFFFF\nROM1=\"" + tosA_ + "\"\nROM01=\"" + tosB_ +
                   "\"\nROM4294967296=\"" + cart_ + "\"\n");
    cfg_load();
    ASSERT_EQ(g_romList.GetCount(), 1);
    EXPECT_STREQ(g_romList.GetPath(g_romList.GetIdAt(0)), tosA_.c_str());
}

TEST_F(SettingsFile, AFailedSaveLeavesTheOldFile) {
    write_settings("[Machine]\nRAMSize=dword:1\n");
    cfg_load();
    // A read-only settings file is refused (by the superuser too): the write fails.
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    // Changed from the stored 1, so a write that did go through would alter the text compared
    // below.
    g_ramSizeIndex = 0;
    cfg_save();
    EXPECT_EQ(read_file(path_), "[Machine]\nRAMSize=dword:1\n");
    chmod(path_.c_str(), 0644);
}

// The settings' folders are made on the first save, reached as an output's
// folder is: through another user's link in a shared folder (sticky and
// writable by all, as /tmp) no folder is made, in the private folder it
// leads to or anywhere, and nothing is written; through our own link there
// they are made where it points, and the settings are written.
TEST_F(SettingsFile, ItsFoldersAreMadeThroughNoLinkOfAnotherUserInASharedFolder) {
    // mkdtemp made this folder with mode 0700. The second user has to pass through it to reach
    // what lies below.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir_);
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string shared = dir_ + "/shared", mine = dir_ + "/mine";
    ASSERT_EQ(make_shared_folder(shared, mine), "");
    // The refused link comes first: both lead to the same folder, so config made through our own
    // link would already be there when its absence is checked.
    for (const auto& [via, written] : {std::pair{"theirs", false}, std::pair{"ours", true}}) {
        const std::string path = shared + "/" + via + "/config/orvex/orvex.ini";
        cfg_set_path(path.c_str());
        g_ramSizeIndex = 1;
        cfg_save();
        EXPECT_EQ(std::filesystem::exists(mine + "/config"), written) << path;
        if (written) {
            EXPECT_NE(read_file(mine + "/config/orvex/orvex.ini").find("RAMSize=dword:00000001"), std::string::npos);
        }
    }
}

// The settings are read and written only where the file and every folder on
// its way are the user's (or root's) and no other user may replace them, as
// the working folder's own files are: another user's orvex folder in a
// sticky XDG_CONFIG_HOME, or their orvex.ini in a sticky working folder when
// neither HOME nor XDG_CONFIG_HOME is set, gives the defaults, Orvex says
// why, and nothing is written there (their settings name a TOS and a disk
// the superuser would run). The user's own file in the same places is read
// and written.
TEST_F(SettingsFile, OnlyTheUsersOwnPlaceHoldsTheSettings) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir_);
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    // The fixture's explicit path would win over the environment, which is what chooses the file
    // in this test.
    cfg_set_path(nullptr);
    const scratch::EnvVar config("ORVEX_CONFIG", nullptr);
    // RAMSize 1 is neither the default 2 nor the 3 saved later, so the number alone tells whether
    // the file was read, refused or rewritten.
    const std::string planted = "[Machine]\nRAMSize=dword:1\n[Disks]\nDriveA=\"/their/disk.st\"\n";
    const std::string xdg = dir_ + "/xdg", work = dir_ + "/work", xdgOwn = dir_ + "/xdg-own",
                      workOwn = dir_ + "/work-own";
    // 01777 lets every user create entries but remove only their own, so an entry's owner has to
    // be looked at, not just the folder's.
    for (const std::string& f : {xdg, work, xdgOwn, workOwn}) ASSERT_TRUE(make_folder(f, 01777)) << f;
    // The modes are set with chmod because the umask would trim them at creation. They are wide
    // open, so it is ownership and not a missing permission that is tested. The lambda answers
    // with a string, since ASSERT macros work only in functions returning void.
    const std::string made = as_user(OTHER_USER, [&] {
        const bool ok = ::mkdir((xdg + "/orvex").c_str(), 0777) == 0 && ::chmod((xdg + "/orvex").c_str(), 0777) == 0;
        for (const std::string& file : {xdg + "/orvex/orvex.ini", work + "/orvex.ini"}) {
            write_file(file, planted);
            if (!ok || ::chmod(file.c_str(), 0666) != 0) return std::string("not made");
        }
        return std::string("made");
    });
    ASSERT_EQ(made, "made");
    ASSERT_TRUE(make_folder(xdgOwn + "/orvex", 0755));
    write_file(xdgOwn + "/orvex/orvex.ini", planted);
    write_file(workOwn + "/orvex.ini", planted);
    const HostBackend* backend = host_backend();
    host_select_backend(box_recording_backend());
    const std::string theirs = "user " + std::to_string(OTHER_USER);
    const struct {
        // An empty xdgHome means that HOME and XDG_CONFIG_HOME are both unset, which makes the
        // settings path the bare name orvex.ini in `cwd`.
        std::string xdgHome, cwd, file, refusal;  // refusal "" for the user's own
    } cases[] = {
        {xdg, dir_, xdg + "/orvex/orvex.ini", "the folder " + xdg + "/orvex belongs to " + theirs},
        {"", work, "orvex.ini", "the file " + work + "/orvex.ini belongs to " + theirs},
        {xdgOwn, dir_, xdgOwn + "/orvex/orvex.ini", ""},
        {"", workOwn, "orvex.ini", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd + "/" + c.file);
        // Undone at the end of each round, as the variables below are, so no case starts from the
        // folder or environment of the one before.
        const scratch::WorkingDirectory here(c.cwd);
        const scratch::EnvVar home("HOME", c.xdgHome.empty() ? nullptr : dir_.c_str()),
            xdgHome("XDG_CONFIG_HOME", c.xdgHome.empty() ? nullptr : c.xdgHome.c_str());
        ASSERT_EQ(std::string(cfg_path()), c.file);
        // The checks need the full path: "orvex.ini" with the working folder dir_/work becomes
        // dir_/work/orvex.ini. Cutting at the last slash then gives the folder to list.
        const std::string path = c.file[0] == '/' ? c.file : c.cwd + "/" + c.file;
        const std::string folder = path.substr(0, path.rfind('/'));
        const std::vector<std::string> before = scratch_listing(folder);
        scramble();
        recorded_boxes().clear();
        cfg_load();
        const bool own = c.refusal.empty();
        // A refused file gives the default 2 and leaves the scrambled drive path; the user's own
        // gives the planted 1 and disk.
        EXPECT_EQ(g_ramSizeIndex, own ? 1u : 2u);
        EXPECT_EQ(std::string(g_driveAPath), own ? "/their/disk.st" : "keep A");
        if (own) {
            EXPECT_TRUE(recorded_boxes().empty());
        } else {
            ASSERT_EQ(recorded_boxes().size(), 1u);
            EXPECT_EQ(recorded_boxes()[0],
                      std::string(g_versionText) + "|Orvex neither reads nor writes its settings in " + c.file + ":\n" +
                          c.refusal +
                          ".\nAnother user could have put settings there, or read those saved."
                          "\nOrvex starts with the default settings, and quitting saves them nowhere.");
        }
        // Neither planted nor a default, so 3 can only be in the file if this save wrote it.
        g_ramSizeIndex = 3;
        cfg_save();
        EXPECT_EQ(read_file(path).find("RAMSize=dword:00000003") != std::string::npos, own) << read_file(path);
        if (!own) {
            EXPECT_EQ(read_file(path), planted);
            // Compared with the listing taken before the load, which also catches a temporary or
            // second file left beside the settings.
            EXPECT_EQ(scratch_listing(folder), before) << "nothing made there";
        }
    }
    host_select_backend(backend);
}

TEST(SettingsPath, TheFileFollowsTheEnvironment) {
    cfg_set_path(nullptr);
    // All three are held here even where the value is changed again by setenv below: each object
    // remembers the value from before the test and puts that back.
    const scratch::EnvVar home("HOME", "/home/someone"), config("ORVEX_CONFIG", nullptr),
        xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_STREQ(cfg_path(), "/home/someone/.config/orvex/orvex.ini");
    // A relative path counts as unset, so the choice falls back to HOME. The steps after this add
    // one stronger source at a time: an absolute XDG_CONFIG_HOME, then ORVEX_CONFIG, then the
    // explicit path.
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_STREQ(cfg_path(), "/home/someone/.config/orvex/orvex.ini");
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_STREQ(cfg_path(), "/xdg/orvex/orvex.ini");
    setenv("ORVEX_CONFIG", "/tmp/test.ini", 1);
    EXPECT_STREQ(cfg_path(), "/tmp/test.ini");
    cfg_set_path("/elsewhere.ini");
    EXPECT_STREQ(cfg_path(), "/elsewhere.ini");
    // No scope object undoes the explicit path, and left in place it would override the
    // environment for the tests that follow.
    cfg_set_path(nullptr);
}

}  // namespace
