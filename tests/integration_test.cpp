// The whole machine on real 68000 programs, run headless: what a user would see
// and hear. The programs are assembled from tests/programs at build time.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "floppy/disk_drive.h"
#include "headless_boot.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "mfp/mfp.h"
#include "scratch_folder.h"
#include "sound/sound.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

std::string temp(const std::string& suffix) { return scratch::test_file("orvex_it" + suffix); }

int shell(const std::string& cmd) {
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class Integration : public ::testing::Test {
protected:
    void boot(const std::string& rom, const std::string& disk = "", uint32_t machineType = MACHINE_STFM,
              const HostBackend* backend = &g_headlessBackend) {
        headless_start({rom, disk, machineType, 2, backend});
    }
    void TearDown() override { headless_shutdown(); }

    // The host pixel of a frame line (21-320) at host column x.
    static uint16_t pixel(int frameLine, int x) {
        const int pitch = headless_frame_pitch() / 2;
        return headless_frame()[(frameLine - 21) * 2 * pitch + x];
    }
    // The host pixel of low-resolution screen pixel (x, y).
    static uint16_t screen_pixel(int x, int y) { return pixel(63 + y, 88 + 2 * x); }
};

// RGB565 host pixels by the colour that dominates them.
bool is_red(uint16_t p) { return (p >> 11) != 0 && ((p >> 5) & 0x3F) == 0 && (p & 0x1F) == 0; }
bool is_green(uint16_t p) { return (p >> 11) == 0 && ((p >> 5) & 0x3F) != 0 && (p & 0x1F) == 0; }
bool is_blue(uint16_t p) { return (p >> 11) == 0 && ((p >> 5) & 0x3F) == 0 && (p & 0x1F) != 0; }
bool is_white(uint16_t p) { return (p >> 11) != 0 && ((p >> 5) & 0x3F) != 0 && (p & 0x1F) != 0; }

// What tests/programs/tos256_probe.s reads, in its order, and which machines
// answer: everything else ends in a bus error, which the program catches.
struct Probe {
    uint32_t address;
    bool onStfm, onSte;
};
constexpr Probe TOS_PROBES[] = {
    {0xFF8240, true, true},   {0xFFFA01, true, true},   {0xFF8C00, false, false}, {0xFF8E00, false, false},
    {0xFF9200, false, true},  {0xFFFE00, false, false}, {0xFF8A00, false, true},  {0xFF8901, false, true},
    {0xFC0000, false, false}, {0xD00000, false, false}, {0xFA0000, true, true},   {0x300000, true, true},
    {0xFF8400, false, false}, {0xFF8805, true, true},   {0xFFFA40, true, true},   {0xFF8000, true, true},
};

class IntegrationTos : public Integration, public ::testing::WithParamInterface<uint32_t> {};

// A 256 KB TOS-like image at 0xE00000 finds the devices by catching the bus
// errors of its reads, programs only those that answered and reaches its
// desktop, on both machines.
TEST_P(IntegrationTos, ImageAtE00000ProbesItsDevicesAndReachesItsDesktop) {
    const bool ste = GetParam() == MACHINE_STE;
    boot(test_program("tos256_probe.rom"), "", GetParam());
    EXPECT_EQ(g_readWordList[1].low, 0xE00000u);
    EXPECT_EQ(g_readWordList[1].high, 0xE3FFFFu);
    headless_run_frames(50);
    EXPECT_EQ(g_emulationState, STATE_RUNNING);
    EXPECT_EQ(machine_stop_reason(), nullptr);
    EXPECT_EQ(ram_read_word(0x60C), 0x4F4B) << "the desktop is up";
    EXPECT_GE(ram_long(0x604), 40u) << "its vertical blanks are counted";

    int faults = 0;
    for (int n = 0; n < 16; ++n) {
        const Probe& p = TOS_PROBES[n];
        const bool answers = ste ? p.onSte : p.onStfm;
        EXPECT_EQ((ram_read_word(0x600) >> n) & 1, answers ? 1 : 0) << std::hex << p.address;
        if (answers) continue;
        ++faults;
        EXPECT_EQ(ram_long(0x640 + 4 * uint32_t(n)) & 0xFFFFFF, p.address) << "the frame names the read's address";
    }
    EXPECT_EQ(ram_read_word(0x602), faults);

    EXPECT_TRUE(is_green(screen_pixel(160, 150))) << "the desktop, not the crash screen";
    EXPECT_EQ(screen_pixel(160, 5), 0x0000) << "menu bar";
    // A box per probe: blue where the read was answered, red where it faulted.
    for (int n = 0; n < 16; ++n) {
        const Probe& p = TOS_PROBES[n];
        const uint16_t box = screen_pixel(16 * n + 8, 50);
        EXPECT_TRUE((ste ? p.onSte : p.onStfm) ? is_blue(box) : is_red(box)) << "box " << n << ": " << std::hex << box;
    }
    EXPECT_EQ(is_white(screen_pixel(160, 105)), ste) << "the blitter's band only where there is a blitter";
}

INSTANTIATE_TEST_SUITE_P(Machines, IntegrationTos, ::testing::Values(MACHINE_STFM, MACHINE_STE),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return std::string(i.param == MACHINE_STE ? "Ste" : "Stfm");
                         });

std::vector<std::string> g_messageBoxes;
int record_message_box(const char*, const char* text, int) {
    g_messageBoxes.emplace_back(text);
    return IDOK;
}

// A double bus fault halts the 68000: the machine stops, shows the pages and
// says so, instead of being reset over and over; a reset lets it run again.
TEST_F(Integration, DoubleBusFaultHaltsTheMachineAndSaysSo) {
    HostBackend recording = g_headlessBackend;
    recording.message_box = record_message_box;
    for (const int32_t state : {STATE_RUNNING, STATE_DEBUG_RUNNING}) {
        g_messageBoxes.clear();
        boot(test_program("double_fault.rom"), "", MACHINE_STFM, &recording);
        machine_set_state(state);
        for (int i = 0; i < 100000 && g_emulationState == state; ++i) machine_step();
        EXPECT_EQ(g_emulationState, STATE_UI) << state;
        EXPECT_TRUE(cpu_is_halted()) << state;
        ASSERT_NE(machine_stop_reason(), nullptr) << state;
        ASSERT_EQ(g_messageBoxes.size(), 1u) << state;
        EXPECT_NE(g_messageBoxes[0].find("halted"), std::string::npos) << g_messageBoxes[0];
        EXPECT_EQ(ram_long(0x600), 0x4D41524Bu) << "not reset, and the read was not answered";

        // Run again without a reset: still halted, and said again.
        machine_set_state(STATE_RUNNING);
        machine_step();
        EXPECT_EQ(g_emulationState, STATE_UI);
        EXPECT_EQ(g_messageBoxes.size(), 2u);
        machine_reset(true);
        EXPECT_EQ(machine_stop_reason(), nullptr);
        EXPECT_FALSE(cpu_is_halted());
    }
}

TEST_F(Integration, BootRomShowsItsPageAndBootsTheDefaultDisk) {
    boot(build_file("OrvexDefault.ROM"), build_file("OrvexDefault.ST"));
    headless_run_frames(100);
    // The title band of colour 3 (0x227) lies on screen lines 16-55: frame line 64 + 30.
    const uint16_t band = pixel(64 + 30, 100);
    EXPECT_NE(band, pixel(64 + 8, 100));
    // The default disk's boot sector turned the background green.
    const uint16_t background = pixel(64 + 180, 20);
    EXPECT_EQ(background & 0x001F, 0) << "no blue";
    EXPECT_NE(background & 0x07E0, 0) << "green";
    EXPECT_EQ(ram_read_byte(0x40C), 0xF0) << "the keyboard processor answered its reset";
}

TEST_F(Integration, TimerBRasterBars) {
    boot(test_program("raster.rom"));
    headless_run_frames(5);
    // Each display line flips the background between black and white.
    int flips = 0;
    for (int line = 100; line < 140; ++line) flips += pixel(line, 400) != pixel(line + 1, 400);
    EXPECT_GE(flips, 36);
    const uint16_t white = pixel(120, 400) ? pixel(120, 400) : pixel(121, 400);
    EXPECT_EQ(white & 0xF800, 0xE000) << "white at ST level 7";
}

TEST_F(Integration, BottomBorderOpens) {
    boot(test_program("border.rom"));
    headless_run_frames(5);
    EXPECT_NE(pixel(280, 400), 0x0000) << "screen memory below line 200 shows";
    EXPECT_EQ(pixel(270, 400), pixel(280, 400));
    EXPECT_EQ(pixel(250, 400), 0x0000) << "above the filled rows";
    EXPECT_EQ(pixel(315, 400), 0x0000) << "the last border lines stay";
}

TEST_F(Integration, ToneHasItsPeriod) {
    boot(test_program("tone.rom"));
    headless_capture_sound(true);
    headless_run_frames(20);
    int count = 0;
    const int16_t* s = headless_sound(&count);
    ASSERT_GE(count, 20 * FRAME_SAMPLES);
    // One second's worth from the end: count the rising zero crossings.
    const int16_t* tail = s + count - 10 * FRAME_SAMPLES;
    int peak = 0, rises = 0;
    for (int i = 1; i < 10 * FRAME_SAMPLES; ++i) {
        peak = std::max(peak, std::abs(int(tail[i])));
        rises += tail[i - 1] < 0 && tail[i] >= 0;
    }
    headless_capture_sound(false);
    EXPECT_GT(peak, 1000) << "not silent";
    const double seconds = 10.0 * FRAME_SAMPLES / 44100.0;
    EXPECT_NEAR(rises / seconds, 440.0, 15.0);
}

TEST_F(Integration, KeyboardInputReachesTheProgram) {
    boot(test_program("keys.rom"));
    headless_script_key(int(headless_presented_frames()) + 5, 0x1E, 4);  // A
    headless_run_frames(20);
    const int n = ram_read_word(0x5FE);
    std::vector<uint8_t> got;
    for (int i = 0; i < n; ++i) got.push_back(ram_read_byte(0x600 + uint32_t(i)));
    headless_clear_script();
    ASSERT_GE(n, 2);
    EXPECT_NE(std::find(got.begin(), got.end(), 0x1E), got.end()) << "make code";
    EXPECT_NE(std::find(got.begin(), got.end(), 0x9E), got.end()) << "break code";
}

TEST_F(Integration, BootsFromAnMsaImageInsideAZip) {
    const std::string msa = temp(".msa"), zip = temp(".zip");
    ASSERT_EQ(shell(std::string(ORVEX_BUILD_DIR) + "/tools/orvex-mkdisk --msa --boot " +
                    test_program("boot_marker.bin") + " " + msa),
              0);
    ASSERT_EQ(shell("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
                    "z.write(sys.argv[2],'disk.msa'); z.close()\" " + zip + " " + msa),
              0);
    boot(build_file("OrvexDefault.ROM"), zip);
    headless_run_frames(100);
    EXPECT_EQ(ram_read_word(0x600), 0x424F);
    EXPECT_EQ(ram_read_word(0x602), 0x4F54);
    EXPECT_NE(pixel(64 + 180, 20) & 0xF800, 0) << "red background";
}

// A TOS probes the hard-disk port after a floppy read: it reads the status,
// then sends a command byte with the DMA aimed at the buffer the read filled,
// and waits for the port's device on the interrupt line. Nothing is attached:
// the status read released the line, nothing answers, the buffer stays.
TEST_F(Integration, AProbeOfTheHardDiskPortFindsNothingAndKeepsTheBuffer) {
    const std::string disk = build_file("OrvexDefault.ST");
    for (const uint32_t machine : {MACHINE_STFM, MACHINE_STE}) {
        boot(test_program("hdc_probe.rom"), disk, machine);
        ASSERT_EQ(headless_run_until_long(0x608, 0x444F4E45, 300), 0x444F4E45u) << machine;
        EXPECT_EQ(ram_read_word(0x606) & 0x1C, 0) << "the read found its sectors";
        EXPECT_EQ(ram_read_word(0x600), 1) << "the status read released the line";
        EXPECT_EQ(ram_read_word(0x602), 1) << "no device answered the byte";
        EXPECT_EQ(ram_read_word(0x604), 0) << "bytes of the buffer changed";
        std::ifstream f(disk, std::ios::binary);
        std::vector<char> sectors(1024);
        f.read(sectors.data(), 1024);
        for (uint32_t i = 0; i < 1024; ++i)
            ASSERT_EQ(ram_read_byte(0x10000 + i), uint8_t(sectors[i])) << "byte " << i << " of the buffer";
        headless_shutdown();
    }
}

// The first frame after a snapshot load shows the loaded picture: its screen
// copy comes from the loaded RAM at the loaded video base, not from the
// machine the load replaced.
TEST_F(Integration, TheFirstFrameAfterALoadShowsTheLoadedPicture) {
    const std::string snapshot = temp(".Orvex");
    boot(test_program("border.rom"));  // colour 1 is white; the program never draws above line 200
    headless_run_frames(2);
    const uint32_t base = g_frameVideoBase & 0xFFFFFF;
    ASSERT_EQ(base, 0x78000u);
    auto fill = [base](uint16_t plane0) {
        for (uint32_t a = base; a < base + 32000; a += 8) ram_write_word(a, plane0);
    };
    fill(0xFFFF);
    headless_run_frames(3);
    const uint16_t white = screen_pixel(100, 100);
    ASSERT_TRUE(is_white(white)) << std::hex << white;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), false)) << g_snapshot.LastError();

    fill(0x0000);
    headless_run_frames(3);
    ASSERT_EQ(screen_pixel(100, 100), 0x0000);

    ASSERT_TRUE(g_snapshot.SaveOrLoad(snapshot.c_str(), true)) << g_snapshot.LastError();
    headless_run_frames(1);
    EXPECT_EQ(screen_pixel(100, 100), white) << "the first frame after the load";
    EXPECT_EQ(screen_pixel(300, 190), white);
    std::remove(snapshot.c_str());
}

TEST(IntegrationSnapshot, ASnapshotContinuesIntoTheSameFrames) {
    const std::string tools = std::string(ORVEX_BUILD_DIR) + "/tools/orvex-run";
    const std::string rom = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM";
    const std::string disk = std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ST";
    const std::string base = scratch::test_file("orvex_it_snap");
    const std::string common = " --rom " + rom + " --disk " + disk;
    ASSERT_EQ(shell(tools + common + " --frames 40 --snapshot-save " + base + ".Orvex > /dev/null"), 0);
    ASSERT_EQ(shell(tools + common + " --snapshot-load " + base + ".Orvex --frames 30 --screenshot " + base +
                    "_a.ppm > /dev/null"),
              0);
    ASSERT_EQ(shell(tools + common + " --frames 70 --screenshot " + base + "_b.ppm > /dev/null"), 0);
    std::ifstream a(base + "_a.ppm", std::ios::binary), b(base + "_b.ppm", std::ios::binary);
    const std::string pa((std::istreambuf_iterator<char>(a)), {}), pb((std::istreambuf_iterator<char>(b)), {});
    ASSERT_GT(pa.size(), 1000u);
    EXPECT_TRUE(pa == pb) << "the restored machine draws the frame the uninterrupted one draws";
}

// The boot ROM's key line names the make code of the last key that went down
// and nothing else: no key as it starts (the keyboard processor's reset
// answer is none), none for the packets of the mouse, the joystick, the clock
// and the status (their headers 0xF6-0xFF and the bytes that follow), nor
// for a key's break code.
TEST_F(Integration, TheBootRomsKeyLineShowsOnlyTheKeysThatWentDown) {
    boot(build_file("OrvexDefault.ROM"), build_file("OrvexDefault.ST"));  // keys show once the disk has booted
    const auto line = [] {
        std::string text;
        for (uint32_t a = 0x410; a < 0x410 + 12; ++a) text += char(ram_read_byte(a));
        return text;
    };
    // Text row 23 of the screen at 0x78000: what the line shows.
    const auto row = [] {
        std::vector<uint16_t> words;
        for (uint32_t a = 0x78000 + 23 * 8 * 160; a < 0x78000 + 24 * 8 * 160; a += 2)
            words.push_back(ram_read_word(a));
        return words;
    };
    headless_run_frames(100);
    ASSERT_EQ(ram_read_byte(0x40C), 0xF0) << "the reset answer came";
    EXPECT_EQ(line(), "LAST KEY: 00");
    const std::vector<uint16_t> none = row();
    EXPECT_NE(std::count(none.begin(), none.end(), 0), long(none.size())) << "the line is on the screen";

    const uint8_t packets[] = {
        0xF8, 0x1E, 0x05,                          // a mouse move whose bytes look like keys
        0xFB, 0x30, 0x10,                          // another, both buttons
        0xFC, 0x25, 0x12, 0x31, 0x23, 0x59, 0x10,  // the clock
        0xFE, 0x01, 0xFF, 0x04,                    // joystick events
        0xFD, 0x11, 0x12,                          // a joystick report
        0xF7, 0x02, 0x01, 0x10, 0x00, 0x20,        // an absolute mouse position
        0xF6, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,  // a status report
        0x9E, 0xF0, 0xF1,                          // a break code, reset answers
    };
    for (uint8_t b : packets) ikbd_queue_push(b);
    headless_run_frames(20);
    EXPECT_EQ(line(), "LAST KEY: 00");
    EXPECT_EQ(row(), none);

    headless_script_key(int(headless_presented_frames()) + 2, 0x1E, 3);  // A, down and up
    headless_run_frames(20);
    headless_clear_script();
    EXPECT_EQ(line(), "LAST KEY: 1E") << "its make code, kept after its break";
    EXPECT_NE(row(), none);
    for (uint8_t b : {uint8_t(0xF8), uint8_t(0x10), uint8_t(0x11), uint8_t(0x2C), uint8_t(0xAC)}) ikbd_queue_push(b);
    headless_run_frames(20);
    EXPECT_EQ(line(), "LAST KEY: 2C") << "a key after a packet";
}

}  // namespace
