// The settings file: defaults on a first start, the round trip of every
// setting, names without regard to case, value types, the byte settings and
// RAMSize masking, the ROM list, and where the file lives; its folders are
// made through no link of another user in a shared folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/memory.h"
#include "machine/rom.h"
#include "tests/output_target_support.h"
#include "tests/scratch_folder.h"
#include "ui/settings.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void write_rom(const std::string& path, std::initializer_list<uint8_t> head) {
    std::string bytes(64, '\0');
    size_t i = 0;
    for (const uint8_t b : head) bytes[i++] = char(b);
    write_file(path, bytes);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Every setting set to a value that is no default, so a load shows what it set.
void scramble() {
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
    std::strcpy(g_driveAPath, "keep A");
    std::strcpy(g_driveBPath, "keep B");
    std::strcpy(g_directory, "keep dir");
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        dir_ = folder_.path();
        path_ = dir_ + "/config/orvex/orvex.ini";
        cfg_set_path(path_.c_str());
        g_romList.Clear();
        scramble();
    }
    void TearDown() override {
        cfg_set_path(nullptr);
        g_romList.Clear();
    }
    void write_settings(const std::string& text) {
        std::filesystem::create_directories(dir_ + "/config/orvex");
        write_file(path_, text);
    }
    scratch::Folder folder_;
    std::string dir_, path_;
};

TEST_F(SettingsFile, AFirstStartTakesEveryDefaultAndTheExitWritesThem) {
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
    std::strcpy(g_driveAPath, "/disks/My \"best\" game\\1.st");
    std::strcpy(g_driveBPath, "/disks/line\nbreak\tand caf\xc3\xa9.msa");
    std::strcpy(g_directory, "  /spaced/  ");
    cfg_save();
    const std::string text = read_file(path_);
    EXPECT_NE(text.find("bDACSound=dword:00000000"), std::string::npos);
    EXPECT_NE(text.find("nCurrentSlot=dword:00000006"), std::string::npos);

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
    EXPECT_EQ(count_of(text, "[MACHINE]") + count_of(text, "[Machine]"), 1u);
}

TEST_F(SettingsFile, RamSizeIsMaskedWithThree) {
    struct Case {
        const char* stored;
        uint32_t loaded;
    } cases[] = {{"6", 2}, {"3", 3}, {"0", 0}, {"FFFFFFFF", 3}, {"5", 1}};
    for (const Case& c : cases) {
        write_settings(std::string("[Machine]\nRAMSize=dword:") + c.stored + "\n");
        g_ramSizeIndex = 77;
        cfg_load();
        EXPECT_EQ(g_ramSizeIndex, c.loaded) << c.stored;
    }
}

TEST_F(SettingsFile, ByteSettingsLoadAsOneAndSaveAsZeroOrOne) {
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

TEST_F(SettingsFile, TheSlotIsIgnoredOnLoadingAndWrittenOnSaving) {
    write_settings("[Graphics]\nnCurrentSlot=dword:4\n");
    cfg_load();
    EXPECT_EQ(g_nCurrentSlot, -1);
    cfg_save();
    EXPECT_NE(read_file(path_).find("nCurrentSlot=dword:FFFFFFFF"), std::string::npos);
}

TEST_F(SettingsFile, ValuesOfTheWrongTypeOrTooLongCountAsMissing) {
    const std::string longPath(600, 'x');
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

TEST_F(SettingsFile, UnknownSectionsAndValuesAreKept) {
    write_settings("[Extra]\nNote=\"mine\"\n[Machine]\nFuture=dword:42\n");
    cfg_load();
    cfg_save();
    const std::string text = read_file(path_);
    EXPECT_NE(text.find("[Extra]"), std::string::npos);
    EXPECT_NE(text.find("Note=\"mine\""), std::string::npos);
    EXPECT_NE(text.find("Future=dword:00000042"), std::string::npos);
}

class SettingsRoms : public SettingsFile {
protected:
    void SetUp() override {
        SettingsFile::SetUp();
        tosA_ = dir_ + "/tos_a.img";
        cart_ = dir_ + "/cart.img";
        tosB_ = dir_ + "/tos_b.img";
        write_rom(tosA_, {0x60, 0x2E});
        write_rom(cart_, {0xAB, 0xCD, 0xEF, 0x42});
        write_rom(tosB_, {0x60, 0x1E});
    }
    std::string tosA_, cart_, tosB_;
};

TEST_F(SettingsRoms, TheListKeepsItsOrderAndDropsWhatCannotBeRead) {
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

    cfg_save();
    const std::string text = read_file(path_);
    EXPECT_NE(text.find("Count=dword:00000003"), std::string::npos);
    EXPECT_NE(text.find("ROM0=\"" + tosA_ + "\""), std::string::npos);
    EXPECT_NE(text.find("ROM1=\"" + tosB_ + "\""), std::string::npos);
    EXPECT_NE(text.find("ROM2=\"" + cart_ + "\""), std::string::npos);
    EXPECT_EQ(text.find("ROM3="), std::string::npos);
    EXPECT_EQ(text.find("ROM9="), std::string::npos);
    EXPECT_NE(text.find("Active1=dword:00000000"), std::string::npos);

    g_romList.Clear();
    cfg_load();
    EXPECT_EQ(g_romList.GetCount(), 3);
    EXPECT_STREQ(g_romList.GetPath(g_romList.GetIdAt(1)), tosB_.c_str());
}

TEST_F(SettingsRoms, AHugeCountIsBoundedByTheEntriesPresent) {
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
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir_);
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string shared = dir_ + "/shared", mine = dir_ + "/mine";
    ASSERT_EQ(make_shared_folder(shared, mine), "");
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

TEST(SettingsPath, TheFileFollowsTheEnvironment) {
    cfg_set_path(nullptr);
    const scratch::EnvVar home("HOME", "/home/someone"), config("ORVEX_CONFIG", nullptr),
        xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_STREQ(cfg_path(), "/home/someone/.config/orvex/orvex.ini");
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_STREQ(cfg_path(), "/home/someone/.config/orvex/orvex.ini");
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_STREQ(cfg_path(), "/xdg/orvex/orvex.ini");
    setenv("ORVEX_CONFIG", "/tmp/test.ini", 1);
    EXPECT_STREQ(cfg_path(), "/tmp/test.ini");
    cfg_set_path("/elsewhere.ini");
    EXPECT_STREQ(cfg_path(), "/elsewhere.ini");
    cfg_set_path(nullptr);
}

}  // namespace
