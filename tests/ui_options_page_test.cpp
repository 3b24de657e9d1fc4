// The options page's model: every switch acting on its setting, the radio
// groups (RAM size, machine, drive speed, rendering, line mode), the frame
// skip, the adapter and refresh lists, the ROM list's texts and its Add (through
// the file picker), Set Active and Delete with small TOS and cartridge images
// written here, and the file picker itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cpu68k/cpu.h"
#include "floppy/disk_drive.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "tests/floppy_test_support.h"
#include "tests/scope_restore.h"
#include "tests/sdl_window_scope.h"
#include "ui/disk_page.h"
#include "ui/file_picker.h"
#include "ui/options_page.h"
#include "ui/settings.h"

namespace {

using floppy_test::Bytes;
using floppy_test::TempDir;
using floppy_test::write_file;

// ---- message boxes, answered and recorded ---------------------------------------

std::vector<std::pair<std::string, std::string>> g_boxes;  // caption, text
// The fixture sets this back to IDYES before a test runs, so a test that answers No or Cancel does
// not pass its answer on to the next one.
int g_questionAnswer = IDYES;                               // the answer to a question with Yes
// Takes the place of the backend's message box, so nothing waits for a user: it stores the caption
// and text, then returns at once. The low four bits of the flags hold the button set; masking them
// keeps icon or default-button bits from spoiling the comparison. A box without a Yes button is
// answered with IDOK.
int record_box(const char* caption, const char* text, int flags) {
    g_boxes.emplace_back(caption, text);
    const int buttons = flags & 0x0F;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? g_questionAnswer : IDOK;
}
// Has static storage because the host is given its address and goes on using it until TearDown
// selects the previous backend.
HostBackend g_recordingBackend;

// A TOS image: BRA.S over the header, version, reset PC, base, BCD date and country.
Bytes tos_image(uint8_t major, uint8_t minor, uint32_t base, const uint8_t date[4], uint16_t country,
                size_t size = 1024) {
    // Bytes not written below stay zero, such as 0x0C-0x17 of the header. The size must reach past
    // offset 0x1D, the last header byte written here; the smallest image the tests ask for has 64
    // bytes.
    Bytes d(size, 0);
    d[0] = 0x60;
    // The displacement counts from the byte after the two-byte opcode: 2 + 0x2E = 0x30, the same
    // offset that the reset address below uses.
    d[1] = 0x2E;
    d[2] = major;
    d[3] = minor;
    // The tests recognise a reset by this address: base 0xFC0000 gives 0xFC0030, base 0xE00000
    // gives 0xE00030, and they look for it in g_cpu.pc.
    const uint32_t pc = base + 0x30;
    for (int k = 0; k < 4; ++k) {
        // The 68000 is big-endian, so the highest byte goes first: shifts of 24, 16, 8 and 0 turn
        // 0xFC0030 into 00 FC 00 30 at offsets 4 to 7. The base follows in the same form at
        // offsets 8 to 11.
        d[size_t(4 + k)] = uint8_t(pc >> (24 - 8 * k));
        d[size_t(8 + k)] = uint8_t(base >> (24 - 8 * k));
    }
    // The four bytes are month, day, and the year in two halves, so 04 06 19 89 is shown in the
    // list as 6/4/1989.
    std::memcpy(&d[0x18], date, 4);
    d[0x1C] = uint8_t(country >> 8);
    d[0x1D] = uint8_t(country);
    // Fills the rest with a changing pattern instead of zeros; the product is cut to one byte, so
    // offset 0x30 holds 336 - 256 = 0x50.
    for (size_t i = 0x30; i < size; ++i) d[i] = uint8_t(i * 7);
    return d;
}
// BCD digits read as they are written in hex: 0x19, 0x90 is the year 1990.
const uint8_t DATE_1990[4] = {0x01, 0x01, 0x19, 0x90};
const uint8_t DATE_1989[4] = {0x04, 0x06, 0x19, 0x89};
// Day 31 and month 12 cannot be mistaken for each other, so this date shows that the list puts the
// day first: 31/12/2005.
const uint8_t DATE_2005[4] = {0x12, 0x31, 0x20, 0x05};

// Builds a 512-byte cartridge image whose first four bytes are the magic number, highest byte
// first; the rest is a constant filler. The ROM list tells the kinds apart by this number: the
// tests expect 0xABCDEF42 to be an application and 0xFA52235F a diagnostic cartridge.
Bytes cartridge(uint32_t magic) {
    Bytes d(512, 0x11);
    for (int k = 0; k < 4; ++k) d[size_t(k)] = uint8_t(magic >> (24 - 8 * k));
    return d;
}

// Every setting the page can change, kept and put back around each test.
class SavedGlobals {
public:
    // Copies the value as it is now and queues a closure that writes it back. Call it before the
    // test changes the global; keeping the same global twice would leave the value of the later
    // call, since the closures run in the order they were queued.
    template <typename T>
    void keep(T& global) {
        // The capture by reference binds to the global itself, not to the parameter, so it stays
        // valid after this call returns; the second capture is the copy.
        m_restore.push_back([&global, value = global] { global = value; });
    }
    // The path is a char array, which a by-value init-capture would reduce to a pointer to the
    // very text about to change. The copy is therefore made as a string and printed back within
    // the array's size.
    void keep_tos_path() {
        m_restore.push_back(
            [path = std::string(g_tosPath)] { std::snprintf(g_tosPath, sizeof g_tosPath, "%s", path.c_str()); });
    }
    // Clearing the list afterwards makes a second call do nothing, so old values cannot be written
    // over newer ones.
    void restore() {
        for (auto& r : m_restore) r();
        m_restore.clear();
    }

private:
    // One closure per saved global; std::function hides the type, so flags, pointers and the path
    // can share a list.
    std::vector<std::function<void()>> m_restore;
};

// Gives the tests a known machine, adapter list and empty ROM list, with message boxes recorded
// instead of shown. The page works on global state shared by the tests in this process, so SetUp
// saves what it is about to change and TearDown puts it back, then recomputes what depends on it.
class UiOptions : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a machine
        // that did not start.
        ASSERT_TRUE(machine_init());
        // These settings share one type, so a list of pointers is enough. Dereferencing in the
        // call hands keep the global itself, so the loop variable may go out of scope.
        for (int32_t* g :
             {&g_forceVBLSync, &g_frameSkip, &g_videoAdapter, &g_videoRefresh, &g_bConfirmQuit, &g_fastDisk, &g_ymSound,
              &g_bDacSound, &g_bLowPass, &g_bProfile, &g_bSoundDebug, &g_diskSound, &g_bDefautMemRun, &g_bUseJoystick,
              &g_bArrowForJoystick, &g_bUseTexture, &g_softwareMode, &g_adapterCount})
            m_saved.keep(*g);
        m_saved.keep(g_bFullscreen);
        m_saved.keep(g_bAskFullscreen);
        m_saved.keep(g_bUseTextureFiltering);
        m_saved.keep(g_tosLoaded);
        m_saved.keep(g_machineType);
        m_saved.keep(g_ramSizeIndex);
        m_saved.keep(g_textureMode);
        m_saved.keep(g_joystickPresent);
        m_saved.keep(g_currentAdapter);
        m_saved.keep_tos_path();
        // Copies the whole table as raw records. g_currentAdapter points into this table and was
        // saved as a pointer above, so it is right again once the contents are copied back to the
        // same place.
        std::memcpy(m_adapters, g_adapters, sizeof m_adapters);
        m_previousBackend = host_backend();
        // Starts from the headless backend and replaces one entry, so the other host calls behave
        // as they do there.
        g_recordingBackend = g_headlessBackend;
        g_recordingBackend.message_box = record_box;
        host_select_backend(&g_recordingBackend);
        g_boxes.clear();
        g_questionAnswer = IDYES;
        // Several tests compare the number of entries, so the list has to start empty whatever ran
        // before.
        g_romList.Clear();

        // One adapter with three rates, able to render both ways.
        g_adapters[0] = AdapterRecord{};
        std::snprintf(g_adapters[0].description, sizeof g_adapters[0].description, "First display");
        g_adapters[0].refreshCount = 3;
        g_adapters[0].refreshRates[0] = 60;
        g_adapters[0].refreshRates[1] = 75;
        g_adapters[0].refreshRates[2] = 100;
        g_adapters[0].is565 = g_adapters[0].bigTextures = true;
        // Copied before the name is changed, so the second display offers the same three rates and
        // the same rendering abilities.
        g_adapters[1] = g_adapters[0];
        std::snprintf(g_adapters[1].description, sizeof g_adapters[1].description, "Second display");
        g_adapterCount = 2;
        g_currentAdapter = &g_adapters[0];
        g_videoAdapter = 0;
        g_videoRefresh = 75;
        g_textureMode = true;
        g_joystickPresent = true;
        // Fullscreen and VBL sync are both on because the frame skip control is enabled only with
        // the two together.
        g_bFullscreen = 1;
        g_forceVBLSync = 1;
        g_frameSkip = 0;
        g_machineType = MACHINE_STFM;
        // Index 2 is the 2 MB size, the largest one whose button can be clicked.
        g_ramSizeIndex = 2;
        g_bUseTexture = 0;
        g_softwareMode = 1;
    }
    // The order matters: the page goes first, while the backend and the settings it works with are
    // still in place. The saved values come next, and the calls that derive state from them come
    // last.
    void TearDown() override {
        ui_options_on_destroy();
        g_romList.Clear();
        host_select_backend(m_previousBackend);
        std::memcpy(g_adapters, m_adapters, sizeof m_adapters);
        m_saved.restore();
        // Reads the index just restored, so the RAM size agrees with it again; run before the
        // restore, it would apply the size the test left behind.
        machine_set_ram_size(g_ramSizeIndex);
        // Rebuilds the key table from the restored arrow-key setting; a test may have left the
        // arrows mapped to the joystick.
        dinput_apply_arrow_keys();
    }

    // Writes the image into this test's own folder and returns the full path. It does not touch
    // the ROM list; that is a separate step in the tests.
    std::string add_file(const std::string& name, const Bytes& data) {
        const std::string path = m_dir.file(name);
        write_file(path, data);
        return path;
    }
    // Finds the line by file name, or gives -1. A line number is only a position and can shift
    // when entries are added or removed, so the tests look it up just before using it.
    int32_t line_of(const std::string& name) const {
        for (size_t i = 0; i < g_optionsPage.romLines.size(); ++i)
            if (g_optionsPage.romLines[i].name == name) return int32_t(i);
        return -1;
    }
    // The id names the entry in g_romList, while the line is its place on the page: selecting
    // takes a line, reading a column or the active mark takes an id.
    int32_t id_of(const std::string& name) const {
        const int32_t line = line_of(name);
        return line < 0 ? -1 : g_optionsPage.romLines[size_t(line)].id;
    }
    std::string column(int32_t id, int col) const {
        char buf[128];
        return ui_options_rom_text(id, col, buf, sizeof buf) ? std::string(buf) : std::string("<none>");
    }
    // Just the captions, in the order the boxes appeared, so one comparison checks both which
    // boxes came and their order.
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& b : g_boxes) out.push_back(b.first);
        return out;
    }
    // "&Add" through the picker: opened by the button, the file picked by its name.
    void add_through_picker(const std::string& name) {
        ui_options_on_command(IDC_OPT_ROM_ADD);
        ASSERT_TRUE(g_filePicker.open);
        // Moves the picker to the test's folder, whatever folder it opened on.
        ASSERT_TRUE(file_picker_go(m_dir.path().c_str()));
        int32_t index = -1;
        for (size_t i = 0; i < g_filePicker.entries.size(); ++i)
            if (g_filePicker.entries[i].name == name) index = int32_t(i);
        // ASSERT in this helper leaves only the helper, not the calling test, which then goes on
        // to its own checks.
        ASSERT_GE(index, 0) << name;
        file_picker_select(index);
        ASSERT_TRUE(file_picker_accept());
        // Accepting only closes the picker and keeps the path. The page fetches it when it polls,
        // and that is when the file is added and the boxes appear.
        ui_options_poll_picker();
    }

    // A new folder for each test, so the picker lists what this test wrote and nothing left by
    // another.
    TempDir m_dir;
    SavedGlobals m_saved;
    AdapterRecord m_adapters[MAX_ADAPTERS];
    const HostBackend* m_previousBackend = nullptr;
};

// ---- switches -------------------------------------------------------------------

TEST_F(UiOptions, EveryCheckBoxActsOnItsSetting) {
    g_machineType = MACHINE_STE;  // the DAC box is enabled only for the STE
    g_bUseTexture = 1;            // the filtering box only for GPU rendering
    // One row per check box. Exactly one of wide and narrow is set, because the settings are
    // stored in two widths; the other pointer is null and is tested before use.
    struct Case {
        int id;
        int32_t* wide;
        uint8_t* narrow;
        bool notice;  // the restart notice follows the change
    };
    // The fullscreen row has to stay last. Its second pass clicks from 1 to 0, and with fullscreen
    // off the VBL sync box is disabled, so a sync row after it would fail the enabled check.
    const Case cases[] = {
        {IDC_OPT_YM, &g_ymSound, nullptr, false},
        {IDC_OPT_DAC, &g_bDacSound, nullptr, false},
        {IDC_OPT_DISK_SOUND, &g_diskSound, nullptr, false},
        {IDC_OPT_LOW_PASS, &g_bLowPass, nullptr, false},
        {IDC_OPT_PROFILE, &g_bProfile, nullptr, false},
        {IDC_OPT_SOUND_DEBUG, &g_bSoundDebug, nullptr, false},
        {IDC_OPT_JOYSTICK, &g_bUseJoystick, nullptr, false},
        {IDC_OPT_ARROWS, &g_bArrowForJoystick, nullptr, false},
        {IDC_OPT_MEMORY_RUN, &g_bDefautMemRun, nullptr, false},
        {IDC_OPT_CONFIRM_QUIT, &g_bConfirmQuit, nullptr, false},
        {IDC_OPT_VBL_SYNC, &g_forceVBLSync, nullptr, false},
        {IDC_OPT_FILTERING, nullptr, &g_bUseTextureFiltering, false},
        {IDC_OPT_ASK_FULLSCREEN, nullptr, &g_bAskFullscreen, false},
        {IDC_OPT_FULLSCREEN, nullptr, &g_bFullscreen, true},
    };
    for (const Case& c : cases) {
        // Both starting values are tried, so a box that could only be switched on, or only off,
        // would fail.
        for (int start : {0, 1}) {
            if (c.wide)
                *c.wide = start;
            else
                *c.narrow = uint8_t(start);
            // The setting was written behind the page's back, so the page is created again to
            // start from it.
            ui_options_on_create();
            ASSERT_TRUE(ui_options_enabled(c.id)) << c.id;
            EXPECT_EQ(ui_options_checked(c.id), start == 1) << c.id;
            // Cleared just before the click, so the count below belongs to this click alone.
            g_boxes.clear();
            ui_options_on_command(c.id);
            const int now = c.wide ? *c.wide : *c.narrow;
            EXPECT_EQ(now, 1 - start) << c.id;
            EXPECT_EQ(ui_options_checked(c.id), start == 0) << c.id;
            EXPECT_EQ(g_boxes.size(), c.notice ? 1u : 0u) << c.id;
            // The size check above does not stop the test, so the emptiness is tested again before
            // the first box is read.
            if (c.notice && !g_boxes.empty()) {
                EXPECT_EQ(g_boxes[0].first, "Orvex Message");
                EXPECT_EQ(g_boxes[0].second, "You must restart Orvex to validate that change.");
            }
        }
    }
}

TEST_F(UiOptions, ArrowKeysBoxRemapsTheArrowKeysAtOnce) {
    g_bArrowForJoystick = 0;
    // The setting was written directly and not by a click, so the key table has to be rebuilt by
    // hand to match it.
    dinput_apply_arrow_keys();
    ui_options_on_create();
    EXPECT_EQ(g_dikToSt[0xC8], 0x48u) << "up arrow as a key";
    ui_options_on_command(IDC_OPT_ARROWS);
    EXPECT_EQ(g_bArrowForJoystick, 1);
    EXPECT_EQ(g_dikToSt[0xC8], 0u) << "up arrow now moves the joystick";
    ui_options_on_command(IDC_OPT_ARROWS);
    // Looks at another arrow key than before: switching back must restore the mapping beyond the
    // one entry already checked.
    EXPECT_EQ(g_dikToSt[0xCB], 0x4Bu);
}

TEST_F(UiOptions, ControlsAreEnabledByWhatTheySwitch) {
    struct Case {
        uint32_t machine;
        bool joystick;
        uint8_t fullscreen;
        int32_t vbl;
    };
    // The rows split the two conditions for frame skip: sync without fullscreen, fullscreen
    // without sync, then both. Only the last may enable it.
    const Case cases[] = {{MACHINE_STFM, false, 0, 1}, {MACHINE_STE, true, 1, 0}, {MACHINE_STE, true, 1, 1}};
    for (const Case& c : cases) {
        g_machineType = c.machine;
        g_joystickPresent = c.joystick;
        g_bFullscreen = c.fullscreen;
        g_forceVBLSync = c.vbl;
        // A number other than the default 0, so the text "4" must come from the setting.
        g_frameSkip = 4;
        ui_options_on_create();
        EXPECT_EQ(ui_options_enabled(IDC_OPT_DAC), c.machine == MACHINE_STE);
        EXPECT_EQ(ui_options_enabled(IDC_OPT_JOYSTICK), c.joystick);
        EXPECT_EQ(ui_options_enabled(IDC_OPT_VBL_SYNC), c.fullscreen != 0);
        EXPECT_EQ(ui_options_enabled(IDC_OPT_REFRESH), c.fullscreen != 0);
        EXPECT_EQ(ui_options_enabled(IDC_OPT_FRAME_SKIP), c.fullscreen && c.vbl);
        // The text depends on the sync setting alone. In the first row the control is disabled
        // because the machine is not fullscreen, yet it still shows "4".
        EXPECT_STREQ(g_optionsPage.frameSkipText, c.vbl ? "4" : "");
        EXPECT_FALSE(ui_options_enabled(IDC_OPT_RAM_4MB));
        // A click on a disabled control does nothing.
        const int32_t joystick = g_bUseJoystick;
        // The command is sent straight to the page, so the page itself must refuse it; there is no
        // greyed button in between to stop the click.
        ui_options_on_command(IDC_OPT_JOYSTICK);
        // Checked only where the box is disabled, because with a joystick present the same click
        // does change the setting.
        if (!c.joystick) {
            EXPECT_EQ(g_bUseJoystick, joystick);
        }
    }
}

TEST_F(UiOptions, RamButtonsApplyTheSizeAtOnceAndResetTheMachineCold) {
    ui_options_on_create();
    EXPECT_TRUE(ui_options_checked(IDC_OPT_RAM_2MB));
    EXPECT_STREQ(g_optionsPage.resetNotice, "");
    struct Case {
        int id;
        uint32_t index;
        const char* notice;
    };
    // Starting from 2 MB, the rows go through index 0, 1 and 2, so each click is a real change and
    // must bring a reset.
    const Case cases[] = {{IDC_OPT_RAM_512K, 0, "Machine reset cold: STFM, 512K"},
                          {IDC_OPT_RAM_1MB, 1, "Machine reset cold: STFM, 1MB"},
                          {IDC_OPT_RAM_2MB, 2, "Machine reset cold: STFM, 2MB"}};
    for (const Case& c : cases) {
        // A marker in RAM: a cold reset clears memory, so reading 0 later proves that one took
        // place. Address 0x30000 is 192 KB, below the smallest size of 512 KB, so it exists in
        // each configuration.
        ram_write_word(0x30000, 0xCAFE);
        ui_options_on_command(c.id);
        EXPECT_EQ(g_ramSizeIndex, c.index);
        EXPECT_EQ(g_ramSize, RAM_SIZES[c.index]);
        EXPECT_EQ(ram_read_word(0x30000), 0) << "a cold reset";
        EXPECT_STREQ(g_optionsPage.resetNotice, c.notice);
        // Relies on the four RAM button ids being consecutive. Checking the others too shows that
        // the group has a single selected button.
        for (int other = IDC_OPT_RAM_512K; other <= IDC_OPT_RAM_4MB; ++other)
            EXPECT_EQ(ui_options_checked(other), other == c.id) << other;
    }
    ram_write_word(0x30000, 0xCAFE);
    // The last row left the machine at 2 MB, so this click asks for the size already in use and
    // the marker must survive.
    ui_options_on_command(IDC_OPT_RAM_2MB);
    EXPECT_EQ(ram_read_word(0x30000), 0xCAFE) << "the size it has already: no reset";
    EXPECT_TRUE(g_boxes.empty());
    ui_options_on_command(IDC_OPT_RAM_4MB);
    EXPECT_EQ(g_ramSizeIndex, 2u) << "the 4MB button is always disabled";
    // Stored as 3, the disabled 4MB button shows selected; the machine runs with 2 MB.
    g_ramSizeIndex = 3;
    // The stored index stays 3 while the memory is set to 0x200000 bytes, so the button shown and
    // the size in use differ on purpose.
    machine_set_ram_size(g_ramSizeIndex);
    ui_options_on_create();
    EXPECT_TRUE(ui_options_checked(IDC_OPT_RAM_4MB));
    EXPECT_EQ(g_ramSize, 0x200000u);
}

TEST_F(UiOptions, MachineTypeWarnsForTheSteAndGatesTheDac) {
    ui_options_on_create();
    EXPECT_TRUE(ui_options_checked(IDC_OPT_STFM));
    EXPECT_FALSE(ui_options_enabled(IDC_OPT_DAC));
    // Choosing the current machine must stay silent: a box or a reset notice here would mean the
    // page acts on clicks that change nothing.
    ui_options_on_command(IDC_OPT_STFM);
    EXPECT_TRUE(g_boxes.empty()) << "the machine it is already";
    EXPECT_STREQ(g_optionsPage.resetNotice, "");
    ui_options_on_command(IDC_OPT_STE);
    EXPECT_EQ(g_machineType, MACHINE_STE);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].first, "Warning !");
    EXPECT_EQ(
        g_boxes[0].second,
        "Orvex STE mode is far to be perfect. Use STFM mode with TOS 1.0 if you encounter compatibility problem.");
    EXPECT_TRUE(ui_options_enabled(IDC_OPT_DAC));
    EXPECT_TRUE(ui_options_checked(IDC_OPT_STE));
    ui_options_on_command(IDC_OPT_STFM);
    EXPECT_EQ(g_machineType, MACHINE_STFM);
    EXPECT_FALSE(ui_options_enabled(IDC_OPT_DAC));
    // Still the one box from before: going back to the STFM gives no warning.
    EXPECT_EQ(g_boxes.size(), 1u);
}

// A TOS started on one machine cannot go on running on another: a change of
// machine type resets the machine cold, after the question about a changed
// disk (Cancel keeps everything); the disk stays in the drive.
TEST_F(UiOptions, AMachineChangeResetsColdAfterTheDiskQuestion) {
    // A TOS that reads its machine at start: the reset takes its vectors.
    const std::string tos = add_file("tos.img", tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0001, 4096));
    // Loaded directly, without the ROM list, so the reset under test has a TOS whose start address
    // is known to be 0xFC0030.
    rom_load_tos(tos.c_str());
    ASSERT_EQ(g_tosLoaded, 1);
    const std::string disk = m_dir.file("work.st");
    write_file(disk, floppy_test::make_sector_image({10, 1, 9}, 3));
    ASSERT_TRUE(g_driveA.Insert(disk.c_str()));
    // The sector write takes its data from emulated RAM at 0x3000. The marker 0x77 ends up as the
    // first byte of the image, which the end of the test looks for in the file.
    ram_write_byte(0x3000, 0x77);
    ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    const std::string question = "The disk in drive A was changed. Save the changes to " + disk + "?";
    ui_options_on_create();

    struct Case {
        int id;
        int answer;
        uint32_t machine;   // after the click
        uint32_t ramIndex;  // after the click
        bool reset;
        bool modified;  // the disk still holds unsaved changes
    };
    // The rows build on each other. Two cancelled clicks leave STFM and index 2. No lets the STE
    // through with the disk still unsaved, Yes then saves it and sets index 1, and the last click
    // finds nothing left to ask about.
    const Case cases[] = {
        {IDC_OPT_STE, IDCANCEL, MACHINE_STFM, 2, false, true},     // Cancel: nothing changes
        {IDC_OPT_RAM_1MB, IDCANCEL, MACHINE_STFM, 2, false, true},  // also for the memory size
        {IDC_OPT_STE, IDNO, MACHINE_STE, 2, true, true},            // No: the changes stay unsaved
        {IDC_OPT_RAM_1MB, IDYES, MACHINE_STE, 1, true, false},      // Yes: saved first
        {IDC_OPT_STFM, IDYES, MACHINE_STFM, 1, true, false},        // nothing to ask any more
    };
    for (const Case& c : cases) {
        g_boxes.clear();
        g_questionAnswer = c.answer;
        // Read before the click, because answering Yes saves the disk and clears the modified
        // state.
        const bool asked = g_driveA.IsModified();
        ram_write_word(0x30000, 0xCAFE);
        // An address no reset would produce here, so the check below can tell an untouched CPU
        // from one restarted at 0xFC0030.
        g_cpu.pc = 0x123456;
        ui_options_on_command(c.id);
        SCOPED_TRACE(testing::Message() << c.id << " answered " << c.answer);
        // Stops here if a question was due but no box came, since the next step reads the first
        // box. The question must be that first box, ahead of the STE warning that follows an
        // actual change.
        ASSERT_FALSE(g_boxes.empty() && asked);
        if (asked) {
            EXPECT_EQ(g_boxes[0].second, question);
        }
        EXPECT_EQ(g_machineType, c.machine);
        EXPECT_EQ(g_ramSizeIndex, c.ramIndex);
        EXPECT_TRUE(ui_options_checked(c.machine == MACHINE_STE ? IDC_OPT_STE : IDC_OPT_STFM));
        // The RAM button ids run in step with the size index: index 2 is the 512K id plus 2, the 2
        // MB button.
        EXPECT_TRUE(ui_options_checked(IDC_OPT_RAM_512K + int(c.ramIndex)));
        EXPECT_EQ(ram_read_word(0x30000), c.reset ? 0 : 0xCAFE);
        EXPECT_EQ(g_cpu.pc, c.reset ? 0xFC0030u : 0x123456u) << "the TOS starts again from its reset";
        EXPECT_TRUE(g_driveA.IsLoaded()) << "the disk stays in the drive";
        EXPECT_EQ(g_driveA.Path(), disk);
        EXPECT_EQ(g_driveA.IsModified(), c.modified);
    }
    EXPECT_STREQ(g_optionsPage.resetNotice, "Machine reset cold: STFM, 1MB") << "the page says what it did";
    // Proves that the Yes in the fourth row wrote the changed sector to the file on disk, not just
    // that the flag was cleared.
    EXPECT_EQ(floppy_test::read_file(disk)[0], 0x77);
    // The drive is a global that the fixture does not save, so the disk is taken out here, before
    // its folder goes away.
    g_driveA.Eject();
}

TEST_F(UiOptions, DriveSpeedAndLineModeRadios) {
    ui_options_on_create();
    // Real time comes second, so the test sees the setting go to 1 and then back to 0, whatever it
    // held before.
    const std::pair<int, int32_t> speeds[] = {{IDC_OPT_ULTRA_FAST, 1}, {IDC_OPT_REAL_TIME, 0}};
    for (const auto& [id, value] : speeds) {
        ui_options_on_command(id);
        EXPECT_EQ(g_fastDisk, value);
        EXPECT_TRUE(ui_options_checked(id));
    }
    // The line mode is the button's distance from the first id, so the ids must stay consecutive
    // and in the order of the modes. The buttons respond because the fixture starts with CPU
    // rendering.
    for (int id = IDC_OPT_LINE_NORMAL; id <= IDC_OPT_LINE_BLEND; ++id) {
        ui_options_on_command(id);
        EXPECT_EQ(g_softwareMode, id - IDC_OPT_LINE_NORMAL);
        for (int other = IDC_OPT_LINE_NORMAL; other <= IDC_OPT_LINE_BLEND; ++other)
            EXPECT_EQ(ui_options_checked(other), other == id);
    }
}

TEST_F(UiOptions, RenderingChoiceEnablesItsOwnControls) {
    ui_options_on_create();
    EXPECT_TRUE(ui_options_checked(IDC_OPT_CPU_RENDERING));
    EXPECT_FALSE(ui_options_enabled(IDC_OPT_FILTERING));
    ui_options_on_command(IDC_OPT_GPU_RENDERING);
    EXPECT_EQ(g_bUseTexture, 1);
    EXPECT_TRUE(ui_options_checked(IDC_OPT_GPU_RENDERING));
    EXPECT_TRUE(ui_options_enabled(IDC_OPT_FILTERING));
    // The line modes belong to CPU rendering and the filtering box to GPU rendering, so switching
    // the renderer swaps which of them is enabled.
    for (int id = IDC_OPT_LINE_NORMAL; id <= IDC_OPT_LINE_BLEND; ++id) EXPECT_FALSE(ui_options_enabled(id));
    ui_options_on_command(IDC_OPT_CPU_RENDERING);
    EXPECT_EQ(g_bUseTexture, 0);
    EXPECT_FALSE(ui_options_enabled(IDC_OPT_FILTERING));
    for (int id = IDC_OPT_LINE_NORMAL; id <= IDC_OPT_LINE_BLEND; ++id) EXPECT_TRUE(ui_options_enabled(id));

    // Without texture rendering set up at start, "GPU (Texture)" does nothing.
    g_textureMode = false;
    // The page is not created again after the flag was cleared, so it has to look at the flag when
    // the click arrives.
    ui_options_on_command(IDC_OPT_GPU_RENDERING);
    EXPECT_EQ(g_bUseTexture, 0);
    EXPECT_TRUE(ui_options_checked(IDC_OPT_CPU_RENDERING));
    EXPECT_FALSE(ui_options_checked(IDC_OPT_GPU_RENDERING));

    // The adapter decides which way is offered.
    g_adapters[0].is565 = false;
    // With neither ability left, both renderers are disabled; the page is created again to take
    // the adapter's new abilities.
    g_adapters[0].bigTextures = false;
    ui_options_on_create();
    EXPECT_FALSE(ui_options_enabled(IDC_OPT_CPU_RENDERING));
    EXPECT_FALSE(ui_options_enabled(IDC_OPT_GPU_RENDERING));
    // A null adapter must be survived: the page still opens, with GPU rendering disabled and an
    // empty refresh list.
    g_currentAdapter = nullptr;
    ui_options_on_create();
    EXPECT_FALSE(ui_options_enabled(IDC_OPT_GPU_RENDERING)) << "no adapter in use";
    EXPECT_TRUE(g_optionsPage.refreshLines.empty());
}

TEST_F(UiOptions, FrameSkipStaysWithinZeroToNine) {
    ui_options_on_create();
    ASSERT_TRUE(ui_options_enabled(IDC_OPT_FRAME_SKIP_ARROWS));
    // The sign is that of an up-down control: +1 is the down arrow and lowers the number, -1
    // raises it.
    ui_options_frame_skip_delta(+1);
    EXPECT_EQ(g_frameSkip, 0) << "down at 0 stays 0";
    // Twelve steps from 0 reach 9 at the ninth; the other three must change nothing.
    for (int k = 0; k < 12; ++k) ui_options_frame_skip_delta(-1);
    EXPECT_EQ(g_frameSkip, 9) << "up at 9 stays 9";
    EXPECT_STREQ(g_optionsPage.frameSkipText, "9");
    ui_options_frame_skip_delta(+1);
    EXPECT_EQ(g_frameSkip, 8);
    // The sync box switches the number and its arrows.
    ui_options_on_command(IDC_OPT_VBL_SYNC);
    EXPECT_EQ(g_forceVBLSync, 0);
    EXPECT_STREQ(g_optionsPage.frameSkipText, "");
    EXPECT_FALSE(ui_options_enabled(IDC_OPT_FRAME_SKIP_ARROWS));
    // Called directly although the arrows are disabled, so the page has to check this itself. The
    // number is kept while its text is blank, and comes back as 8 below.
    ui_options_frame_skip_delta(-1);
    EXPECT_EQ(g_frameSkip, 8) << "disabled arrows change nothing";
    ui_options_on_command(IDC_OPT_VBL_SYNC);
    EXPECT_STREQ(g_optionsPage.frameSkipText, "8");
}

TEST_F(UiOptions, AdapterAndRefreshListsNoticeOnlyRealChanges) {
    ui_options_on_create();
    EXPECT_EQ(g_optionsPage.adapterLines, (std::vector<std::string>{"First display", "Second display"}));
    EXPECT_EQ(g_optionsPage.adapterSelection, 0);
    EXPECT_EQ(g_optionsPage.refreshLines, (std::vector<std::string>{"60 Hz", "75 Hz", "100 Hz"}));
    EXPECT_EQ(g_optionsPage.refreshSelection, 1) << "the stored rate's line";
    ui_options_select_combo(IDC_OPT_REFRESH, 1);
    EXPECT_TRUE(g_boxes.empty()) << "the same rate";
    ui_options_select_combo(IDC_OPT_REFRESH, 2);
    EXPECT_EQ(g_videoRefresh, 100);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Orvex Message"}));
    ui_options_select_combo(IDC_OPT_ADAPTER, 0);
    EXPECT_EQ(g_boxes.size(), 1u);
    ui_options_select_combo(IDC_OPT_ADAPTER, 1);
    EXPECT_EQ(g_videoAdapter, 1);
    EXPECT_EQ(g_boxes.size(), 2u);
    // The list has two lines, so index 7 must be dropped before it is stored or used to look into
    // the table.
    ui_options_select_combo(IDC_OPT_ADAPTER, 7);
    EXPECT_EQ(g_videoAdapter, 1) << "no such line";

    // A stored rate the adapter does not offer becomes its first.
    g_videoRefresh = 85;
    ui_options_on_create();
    EXPECT_EQ(g_optionsPage.refreshSelection, 0);
    EXPECT_EQ(g_videoRefresh, 60);
}

// ---- the ROM list ---------------------------------------------------------------

TEST_F(UiOptions, RomLinesShowTheHeaderFields) {
    const int32_t tos =
        g_romList.Add(add_file("tos162.img", tos_image(0x01, 0x62, 0xFC0000, DATE_1990, 0x0003)).c_str());
    const int32_t tos2 =
        g_romList.Add(add_file("tos104.img", tos_image(0x01, 0x04, 0xFC0000, DATE_1989, 0x0000)).c_str());
    const int32_t odd =
        g_romList.Add(add_file("tosodd.img", tos_image(0x02, 0x06, 0xE00000, DATE_2005, 0x00FF)).c_str());
    const int32_t app = g_romList.Add(add_file("app.img", cartridge(0xABCDEF42)).c_str());
    const int32_t diag = g_romList.Add(add_file("diag.img", cartridge(0xFA52235F)).c_str());
    ASSERT_TRUE(tos >= 0 && tos2 >= 0 && odd >= 0 && app >= 0 && diag >= 0);
    // Gives exactly one entry the "Yes" in the last column; the other rows expect it blank.
    g_romList.SetActive(tos);
    struct Case {
        int32_t id;
        std::vector<std::string> columns;
    };
    // The version digits are shown without padding: minor byte 0x62 gives "1.62", but 0x04 gives
    // "1.4". In the country word the lowest bit means PAL and the bits above it the country, so
    // 0x0003 is country 1 with PAL and 0x0000 is country 0 with NTSC.
    const Case cases[] = {
        {tos, {"tos162.img", "TOS ROM", "$FC0000", "1.62", "1/1/1990", "Germany (PAL)", "Yes"}},
        {tos2, {"tos104.img", "TOS ROM", "$FC0000", "1.4", "6/4/1989", "USA (NTSC)", ""}},
        // A country beyond the table has no name; the low year byte keeps two digits.
        {odd, {"tosodd.img", "TOS ROM", "$E00000", "2.6", "31/12/2005", "Unknown (PAL)", ""}},
        {app, {"app.img", "Application", "$FA0000", "", "", "", ""}},
        {diag, {"diag.img", "Diagnostic", "$FA0000", "", "", "", ""}},
    };
    for (const Case& c : cases)
        for (int col = 0; col < ROM_LIST_COLUMN_COUNT; ++col)
            EXPECT_EQ(column(c.id, col), c.columns[size_t(col)]) << c.columns[0] << " column " << col;
    // Room for three characters and the terminator, so a longer text must be cut and still be
    // terminated.
    char buf[4] = "xyz";
    EXPECT_FALSE(ui_options_rom_text(tos, 1, buf, 0)) << "no room";
    // The columns are numbered 0 to 6, so 7 is the first one that does not exist.
    EXPECT_FALSE(ui_options_rom_text(tos, 7, buf, sizeof buf));
    EXPECT_TRUE(ui_options_rom_text(tos, 5, buf, sizeof buf));
    EXPECT_STREQ(buf, "Ger") << "cut to the room given";
    // The page could still hold an id whose entry has been removed, so asking for its text must
    // fail cleanly with false.
    g_romList.Remove(app);
    EXPECT_FALSE(ui_options_rom_text(app, 0, buf, sizeof buf)) << "an entry that no longer exists";

    // The page lists every entry by file name.
    ui_options_on_create();
    std::vector<std::string> names;
    for (const OptionsRomLine& l : g_optionsPage.romLines) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"diag.img", "tos104.img", "tos162.img", "tosodd.img"}));
    // A new page starts with no line selected, although one entry is active: the two marks are
    // independent.
    EXPECT_EQ(g_optionsPage.romSelection, -1);
}

TEST_F(UiOptions, AddGoesThroughThePickerAndWarnsAsTheVersionAsks) {
    add_file("tos100.img", tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0001));
    add_file("tos104.img", tos_image(0x01, 0x04, 0xFC0000, DATE_1989, 0x0001));
    add_file("cart.img", cartridge(0xABCDEF42));
    add_file("junk.img", Bytes(64, 0x33));
    ui_options_on_create();
    struct Case {
        const char* name;
        std::vector<std::string> boxes;
        bool listed;
    };
    // The order counts: the last row offers tos104.img again and is refused only because the third
    // row listed it. Version 1.4 brings the extra warning that 1.0 does not.
    const Case cases[] = {
        {"cart.img", {"Note"}, true},
        {"tos100.img", {"Note"}, true},
        {"tos104.img", {"TOS Warning !", "Note"}, true},
        {"junk.img", {"ROM Image..."}, false},   // no ROM image: refused, and said why
        {"tos104.img", {"ROM Image..."}, true},  // already listed: refused, and said so
    };
    for (const Case& c : cases) {
        g_boxes.clear();
        add_through_picker(c.name);
        EXPECT_EQ(captions(), c.boxes) << c.name;
        EXPECT_EQ(line_of(c.name) >= 0, c.listed) << c.name;
        EXPECT_FALSE(g_optionsPage.addPending);
    }
    // Five attempts, but one was junk and one a repeat, which leaves three entries.
    EXPECT_EQ(g_romList.GetCount(), 3);
    EXPECT_EQ(g_optionsPage.romLines.size(), 3u);
    g_boxes.clear();
    add_through_picker("tos100.img");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].second,
              "Cannot add " + m_dir.file("tos100.img") + " to the ROM list: it is in the ROM list already.");
    g_boxes.clear();
    // A cancelled picker adds nothing.
    ui_options_on_command(IDC_OPT_ROM_ADD);
    file_picker_cancel();
    // The poll also has to notice a cancel; otherwise the page would go on waiting for a file.
    ui_options_poll_picker();
    EXPECT_EQ(g_romList.GetCount(), 3);
    EXPECT_FALSE(g_optionsPage.addPending);
    EXPECT_TRUE(g_boxes.empty());
}

// A TOS image larger than the ROM area is listed and loads its first 256 KB,
// as before; Add and Set Active say so in a box of their own, naming the
// file and its size, before the Part's own boxes. One that fits says nothing
// more.
TEST_F(UiOptions, AnImageLargerThanTheRomAreaIsSaidAtAddAndAtSetActive) {
    ui_options_on_create();
    struct Case {
        const char* name;
        uint8_t minor;
        size_t size;
        std::vector<std::string> added;      // the boxes at Add
        std::vector<std::string> activated;  // the boxes at Set Active
    };
    // The first row is exactly 256 KB, the largest size that fits, so it checks that the limit
    // itself brings no notice.
    const Case cases[] = {
        {"tos256.img", 0x00, 256 * 1024, {"Note"}, {}},
        {"tos512.img", 0x00, 512 * 1024, {"ROM Image...", "Note"}, {"ROM Image..."}},
        {"tos1m.img", 0x04, 1024 * 1024, {"ROM Image...", "TOS Warning !", "Note"}, {"ROM Image..."}},
    };
    for (const Case& c : cases) {
        // With base 0xE00000 even the 1 MB image ends at 0xF00000, inside the 24-bit address
        // space; from 0xFC0000 it would run past the end.
        const std::string path = add_file(c.name, tos_image(0x01, c.minor, 0xE00000, DATE_1990, 0x0001, c.size));
        g_boxes.clear();
        // Adds by path, without the picker, which has its own tests.
        ui_options_add_rom(path.c_str());
        EXPECT_EQ(captions(), c.added) << c.name;
        ASSERT_GE(line_of(c.name), 0) << c.name << " is listed";
        // Kept before the boxes are cleared, so the text can be compared with the one at Set
        // Active. For the image that fits, this is the ordinary note and is not used.
        const std::string note = g_boxes.empty() ? "" : g_boxes[0].second;
        g_boxes.clear();
        ui_options_select_rom_line(line_of(c.name));
        ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
        EXPECT_EQ(captions(), c.activated) << c.name;
        EXPECT_EQ(g_tosLoaded, 1) << c.name;
        EXPECT_EQ(column(id_of(c.name), 6), "Yes") << c.name;
        if (c.activated.empty()) continue;
        EXPECT_EQ(g_boxes[0].second, note) << "the same words at Set Active";
        const std::string size = c.size == 512 * 1024 ? "524288 bytes (512 KB)" : "1048576 bytes (1024 KB)";
        EXPECT_EQ(note, path + " is " + size +
                            ", more than the 256 KB of the ROM area: only its first 256 KB are loaded, so a TOS "
                            "whose code runs past the first 256 KB fails.");
    }
}

// A file that is no TOS or cartridge image is not listed, and the message
// says why.
TEST_F(UiOptions, AddingAFileThatIsNoRomImageSaysWhy) {
    Bytes resetOutside = tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0001, 64);
    // Byte 6 is the third byte of the big-endian reset address, so 00 FC 00 30 becomes 00 FC 10
    // 30.
    resetOutside[6] = 0x10;  // the reset address 0xFC1030 lies past the 64 bytes
    struct Case {
        const char* name;
        Bytes data;
        const char* reason;
    };
    // The rows separate the stages of the check. Three bytes of a cartridge magic are too short to
    // be told as either kind, while 60 2E is taken for a TOS and then found too short. In the last
    // row the reset address lies inside the image, so the base address is the one thing wrong.
    const std::vector<Case> cases = {
        {"empty.img", {}, "the file is empty"},
        {"three.img", {0xAB, 0xCD, 0xEF}, "the file is too short for a TOS or cartridge header (3 bytes)"},
        {"text.img", Bytes(200, 'x'), "it has no TOS or cartridge header"},
        {"tiny.img", {0x60, 0x2E, 0x01, 0x00}, "the file is too short for a TOS header (4 bytes)"},
        {"outside.img", resetOutside, "the reset address 0xFC1030 lies outside the image (0xFC0000-0xFC003F)"},
        {"inram.img", tos_image(0x01, 0x00, 0x001000, DATE_1990, 0x0001),
         "the base address 0x001000 in the header is not in the ROM space 0x400000-0xFF7FFF"},
    };
    ui_options_on_create();
    for (const Case& c : cases) {
        g_boxes.clear();
        ui_options_add_rom(add_file(c.name, c.data).c_str());
        ASSERT_EQ(g_boxes.size(), 1u) << c.name;
        EXPECT_EQ(g_boxes[0].first, "ROM Image...");
        EXPECT_EQ(g_boxes[0].second, "Cannot add " + m_dir.file(c.name) + " to the ROM list: " + c.reason + ".");
        EXPECT_EQ(line_of(c.name), -1);
    }
    // What is no regular file: refused at once, without waiting on it.
    std::filesystem::create_directories(m_dir.file("folder.img"));
    // Opening a FIFO for reading normally blocks until a writer appears. If the page opened it
    // before checking what it is, this test would hang.
    ASSERT_EQ(mkfifo(m_dir.file("fifo.img").c_str(), 0600), 0);
    const std::pair<const char*, const char*> others[] = {{"folder.img", "is a folder, not a file"},
                                                         {"fifo.img", "is a FIFO, not a regular file"},
                                                         {"missing.img", "no such file"}};
    for (const auto& [name, reason] : others) {
        g_boxes.clear();
        ui_options_add_rom(m_dir.file(name).c_str());
        ASSERT_EQ(g_boxes.size(), 1u) << name;
        EXPECT_EQ(g_boxes[0].second, "Cannot add " + m_dir.file(name) + " to the ROM list: " + reason + ".");
    }
    // Nothing may be listed after any of the refusals, not even for a moment on the page without
    // an entry behind it.
    EXPECT_EQ(g_romList.GetCount(), 0);
    EXPECT_TRUE(g_optionsPage.romLines.empty());
}

// The click on the picker's Cancel lies over the ROM list: until the pointer
// moves, the list takes no click and no line lights up under it.
TEST_F(UiOptions, CancellingThePickerDoesNotPickTheLineUnderThePointer) {
    ui_options_on_create();
    ui_options_add_rom(add_file("tos.img", tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0001)).c_str());
    ASSERT_EQ(g_optionsPage.romLines.size(), 1u);
    ui_options_on_command(IDC_OPT_ROM_ADD);
    // The pointer position is reported before the cancel, so the page has a point to compare later
    // positions with.
    ui_options_pointer_at(300, 480);
    file_picker_cancel();
    ui_options_poll_picker();
    EXPECT_TRUE(g_optionsPage.listHeldOff);
    // Reporting the same position again in later frames must not count as movement, so the list
    // stays held off.
    for (int frame = 0; frame < 3; ++frame) {
        ui_options_pointer_at(300, 480);
        ui_options_select_rom_line(0);  // the release of Cancel's click, and clicks that stay put
        EXPECT_EQ(g_optionsPage.romSelection, -1) << frame;
    }
    // A small move, two points across and one down, is enough to release the list.
    ui_options_pointer_at(302, 481);
    EXPECT_FALSE(g_optionsPage.listHeldOff);
    ui_options_select_rom_line(0);
    EXPECT_EQ(g_optionsPage.romSelection, 0) << "a click after the pointer moved picks the line";
}

// Orvex's own boot ROM carries a TOS header only to load as one: the list
// names it for what it is, with no version, date or country, and adding it
// warns of nothing.
TEST_F(UiOptions, TheDefaultRomListsAsOrvexsBootRom) {
    ui_options_on_create();
    ui_options_add_rom((std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM").c_str());
    EXPECT_EQ(captions(), std::vector<std::string>{"Note"}) << "no TOS warning";
    const int32_t id = id_of("OrvexDefault.ROM");
    ASSERT_GE(id, 0);
    const std::vector<std::string> expected = {"OrvexDefault.ROM", "Orvex boot ROM", "$FC0000", "", "", "", ""};
    for (int col = 0; col < ROM_LIST_COLUMN_COUNT; ++col) EXPECT_EQ(column(id, col), expected[size_t(col)]) << col;
}

TEST_F(UiOptions, SetActiveLoadsTheTosAndResetsCold) {
    ui_options_on_create();
    // Nothing is selected yet, so this must end with the hint and go no further.
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    EXPECT_EQ(captions(), (std::vector<std::string>{"Note"}));
    EXPECT_EQ(g_boxes[0].second, "Please select a line in the ROM-List before clicking on the SET-Active button.");

    const std::string path = add_file("tos162.img", tos_image(0x01, 0x62, 0xFC0000, DATE_1990, 0x0003, 192 * 1024));
    ui_options_add_rom(path.c_str());
    ui_options_select_rom_line(line_of("tos162.img"));
    ram_write_word(0x30000, 0xCAFE);
    // Set to 0 first, so the 1 read after the click shows that the click loaded the TOS.
    g_tosLoaded = 0;
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    EXPECT_EQ(g_tosLoaded, 1);
    EXPECT_STREQ(g_tosPath, path.c_str());
    EXPECT_EQ(cpu_debug_read_word(0xFC0000), 0x602Eu) << "mapped at its base";
    EXPECT_EQ(g_cpu.pc, 0xFC0030u) << "the reset took the image's PC";
    EXPECT_EQ(ram_read_word(0x30000), 0) << "a cold reset";
    EXPECT_EQ(column(id_of("tos162.img"), 6), "Yes");
    // A repeated Set Active does not switch a TOS off, whereas for a cartridge the same click
    // does.
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    EXPECT_EQ(column(id_of("tos162.img"), 6), "Yes") << "a TOS stays active";

    // A second TOS takes over the active mark.
    ui_options_add_rom(add_file("tos2.img", tos_image(0x01, 0x00, 0xE00000, DATE_1989, 0x0001, 1024)).c_str());
    ui_options_select_rom_line(line_of("tos2.img"));
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    EXPECT_EQ(column(id_of("tos2.img"), 6), "Yes");
    EXPECT_EQ(column(id_of("tos162.img"), 6), "");
    // The second image has another base, so 0xE00030 shows that the CPU started from the new TOS
    // and not from the one before.
    EXPECT_EQ(g_cpu.pc, 0xE00030u);
}

TEST_F(UiOptions, SetActiveTwiceOnACartridgeLeavesNoneActive) {
    ui_options_on_create();
    ui_options_add_rom(add_file("cart.img", cartridge(0xFA52235F)).c_str());
    const int32_t id = id_of("cart.img");
    ui_options_select_rom_line(line_of("cart.img"));
    ram_write_word(0x30000, 0xCAFE);
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    EXPECT_TRUE(g_romList.IsActive(id));
    EXPECT_EQ(ram_read_word(0x30000), 0) << "reset cold";
    // Active entries are tracked per kind: 1 asks for the active cartridge, 0 for the active TOS.
    EXPECT_EQ(g_romList.GetActiveId(1), id);
    // The second click works as a switch for a cartridge, and -1 then means that none is active.
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    EXPECT_EQ(g_romList.GetActiveId(1), -1);
}

TEST_F(UiOptions, AnUnreadableTosIsNotMadeActiveAndTheMachineKeepsItsRom) {
    ui_options_on_create();
    const std::string good = add_file("good.img", tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0001, 4096));
    // A working TOS is loaded first, so the failures below have something to leave untouched.
    ui_options_add_rom(good.c_str());
    ui_options_select_rom_line(line_of("good.img"));
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    ASSERT_EQ(g_tosLoaded, 1);
    // Listed when it could be read, gone (or broken) by the time it is made active.
    const std::string gone = add_file("gone.img", tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0001));
    const std::string broken = add_file("broken.img", tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0001));
    ui_options_add_rom(gone.c_str());
    ui_options_add_rom(broken.c_str());
    // Removed after it was listed, so Set Active must cope with a file that has changed since Add
    // checked it.
    std::filesystem::remove(gone);
    write_file(broken, tos_image(0x01, 0x00, 0x001000, DATE_1990, 0x0001, 64));  // based in RAM
    for (const char* name : {"gone.img", "broken.img"}) {
        g_boxes.clear();
        ram_write_word(0x30000, 0xCAFE);
        ui_options_select_rom_line(line_of(name));
        ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
        EXPECT_EQ(captions(), (std::vector<std::string>{"TOS Warning !"})) << name;
        EXPECT_EQ(g_tosLoaded, 1) << "the ROM in use is still there";
        // The path tells the images apart: all three are based at 0xFC0000 and start with the same
        // word, so the memory check below could not.
        EXPECT_STREQ(g_tosPath, good.c_str());
        EXPECT_EQ(column(id_of(name), 6), "") << name;
        EXPECT_EQ(column(id_of("good.img"), 6), "Yes");
        // The marker surviving shows that the load is tried before the reset, and a failed load
        // stops there.
        EXPECT_EQ(ram_read_word(0x30000), 0xCAFE) << "no reset";
        EXPECT_EQ(cpu_debug_read_word(0xFC0000), 0x602Eu);
    }
}

TEST_F(UiOptions, DeleteRemovesTheSelectedEntryOnly) {
    ui_options_on_create();
    const std::string tos = add_file("tos.img", tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0001, 2048));
    ui_options_add_rom(tos.c_str());
    ui_options_add_rom(add_file("cart.img", cartridge(0xABCDEF42)).c_str());
    // Both entries must remain, because Delete without a selection has nothing to act on.
    ui_options_on_command(IDC_OPT_ROM_DELETE);
    EXPECT_EQ(g_romList.GetCount(), 2) << "no line selected";
    ui_options_select_rom_line(line_of("tos.img"));
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    ASSERT_EQ(g_tosLoaded, 1);
    // The id is taken while the entry exists, to ask for it again after the removal.
    const int32_t id = id_of("tos.img");
    ui_options_select_rom_line(line_of("tos.img"));
    ui_options_on_command(IDC_OPT_ROM_DELETE);
    EXPECT_EQ(g_romList.GetCount(), 1);
    EXPECT_EQ(g_romList.GetKind(id), -1);
    EXPECT_EQ(line_of("tos.img"), -1);
    EXPECT_GE(line_of("cart.img"), 0);
    // The selection is dropped with its entry; were it kept, it would now point at the cartridge,
    // and a second Delete would remove that.
    EXPECT_EQ(g_optionsPage.romSelection, -1);
    EXPECT_EQ(g_romList.GetActiveId(0), -1) << "no TOS active from the next start on";
    EXPECT_EQ(g_tosLoaded, 1) << "the loaded ROM stays in memory";
    EXPECT_EQ(cpu_debug_read_word(0xFC0000), 0x602Eu);
}

// ---- the file picker ------------------------------------------------------------

TEST_F(UiOptions, FilePickerListsFoldersThenFilesAndAcceptsOnlyExistingFiles) {
    std::filesystem::create_directories(m_dir.file("zeta"));
    std::filesystem::create_directories(m_dir.file("Alpha"));
    add_file("b.img", Bytes(4, 1));
    add_file("A.img", Bytes(4, 1));
    add_file("zeta/inner.img", Bytes(4, 2));
    // Two links, one to a file and one to a folder, to show that the listing leaves out both
    // kinds.
    std::filesystem::create_symlink(m_dir.file("b.img"), m_dir.file("link.img"));
    std::filesystem::create_directory_symlink(m_dir.file("zeta"), m_dir.file("dirlink"));

    file_picker_open(m_dir.path().c_str());
    ASSERT_TRUE(g_filePicker.open);
    EXPECT_EQ(g_filePicker.folder, m_dir.path() + "/");
    std::vector<std::string> names;
    // The slash added here marks folders in the comparison. It shows that they come first: by name
    // alone "zeta" would stand after both files.
    for (const FolderEntry& e : g_filePicker.entries) names.push_back(e.name + (e.folder ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha/", "zeta/", "A.img", "b.img"})) << "links are not listed";

    // Writing into the name field is what typing into it amounts to; the picker reads it when
    // accepting.
    std::snprintf(g_filePicker.name, sizeof g_filePicker.name, "missing.img");
    g_boxes.clear();
    EXPECT_FALSE(file_picker_accept());
    EXPECT_TRUE(g_filePicker.open);
    ASSERT_EQ(g_boxes.size(), 1u) << "said why";
    EXPECT_EQ(g_boxes[0].second, m_dir.file("missing.img") + ": no such file.");
    // A FIFO typed in is refused at once, never opened (which would wait for a writer).
    ASSERT_EQ(mkfifo(m_dir.file("pipe").c_str(), 0600), 0);
    std::snprintf(g_filePicker.name, sizeof g_filePicker.name, "pipe");
    g_boxes.clear();
    EXPECT_FALSE(file_picker_accept());
    EXPECT_TRUE(g_filePicker.open);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].second, m_dir.file("pipe") + ": is a FIFO, not a regular file.");
    // Removed again so that the pipe plays no part in the later listings, where entries are picked
    // by index.
    std::filesystem::remove(m_dir.file("pipe"));
    std::snprintf(g_filePicker.name, sizeof g_filePicker.name, "%s", std::string(1100, 'q').c_str());
    EXPECT_FALSE(file_picker_accept()) << "a name longer than the room";
    // Accept returns false since no file was chosen, yet it does act: the picker moves into the
    // folder and stays open.
    std::snprintf(g_filePicker.name, sizeof g_filePicker.name, "zeta");
    EXPECT_FALSE(file_picker_accept()) << "a folder's name opens it";
    EXPECT_EQ(g_filePicker.folder, m_dir.path() + "/zeta/");
    ASSERT_EQ(g_filePicker.entries.size(), 1u);
    file_picker_up();
    EXPECT_EQ(g_filePicker.folder, m_dir.path() + "/");
    // Index 1, because Alpha is listed ahead of it.
    file_picker_activate(1);  // zeta/
    EXPECT_EQ(g_filePicker.folder, m_dir.path() + "/zeta/");
    file_picker_activate(0);  // inner.img: accepted
    EXPECT_FALSE(g_filePicker.open);
    // Hands over the accepted path and forgets it, so one choice cannot be added twice.
    const char* taken = file_picker_take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(taken), m_dir.path() + "/zeta/inner.img");
    EXPECT_EQ(file_picker_take(), nullptr) << "taken once";

    // A whole path typed in, and a link named on purpose, are taken as they stand.
    file_picker_open("/nonexistent/folder");
    EXPECT_TRUE(g_filePicker.open) << "opens on the working folder instead";
    // An absolute path replaces the open folder instead of being joined to it.
    std::snprintf(g_filePicker.name, sizeof g_filePicker.name, "%s", m_dir.file("link.img").c_str());
    EXPECT_TRUE(file_picker_accept());
    // The link's own path is returned, not that of b.img behind it, even though the listing hides
    // links.
    EXPECT_EQ(std::string(file_picker_take()), m_dir.file("link.img"));
    file_picker_open(m_dir.path().c_str());
    file_picker_cancel();
    EXPECT_FALSE(g_filePicker.open);
    EXPECT_EQ(file_picker_take(), nullptr);
}

// ---- the views, drawn under SDL's dummy video driver --------------------------------

TEST_F(UiOptions, ViewsDrawBothPagesAndThePicker) {
    // The last argument 0 keeps a video driver that the environment has already chosen.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!host_sdl_available()) GTEST_SKIP() << "no SDL video";
    // Declared before the cleanup object below. C++ destroys locals in reverse order, so the pages
    // are closed and the disk ejected while the window still exists.
    const SdlWindowScope window;
    ASSERT_TRUE(window.ready());
    TempDir disks;
    // Runs on each way out of the test, including a failed ASSERT. It undoes what the fixture does
    // not save: the page registrations, the disk page's roots and folder, and the drive.
    const AtScopeEnd forget([] {
        win_show_page(-1);
        win_register_page(1, nullptr);
        win_register_page(2, nullptr);
        ui_disk_set_roots({});
        g_directory[0] = 0;
        g_driveA.Eject();
        g_driveAPath[0] = 0;
    });
    ui_register_pages_disk_options();
    g_romList.Add(add_file("tos.img", tos_image(0x01, 0x62, 0xFC0000, DATE_1990, 0x0003)).c_str());
    g_romList.Add(add_file("cart.img", cartridge(0xABCDEF42)).c_str());
    write_file(disks.file("a.st"), floppy_test::make_sector_image({80, 2, 9}, 3));
    std::filesystem::create_directories(disks.file("inner"));
    ui_disk_set_roots({disks.path()});
    std::snprintf(g_directory, sizeof g_directory, "%s/", disks.path().c_str());

    win_show_page(1);
    EXPECT_FALSE(win_pump_messages());
    // One line for a.st; the folder beside it is not counted among the disk images.
    ASSERT_EQ(g_diskPage.lines.size(), 1u);
    ui_disk_on_list_select(0);
    ui_disk_set_open(ui_disk_child(-1, disks.path().c_str()), true);
    EXPECT_FALSE(win_pump_messages());
    EXPECT_FALSE(win_pump_messages());
    win_show_page(2);
    EXPECT_FALSE(g_diskPage.created) << "the disk page is gone";
    EXPECT_FALSE(win_pump_messages());
    ui_options_select_rom_line(0);
    // Opens the picker on top of the options page, so the two pumps that follow draw both.
    ui_options_on_command(IDC_OPT_ROM_ADD);
    EXPECT_FALSE(win_pump_messages());
    EXPECT_FALSE(win_pump_messages());
    EXPECT_TRUE(g_filePicker.open);
    // Leaves with the picker still open on purpose, so that closing the page has to close it too.
    win_show_page(-1);
    EXPECT_FALSE(g_filePicker.open) << "closing the page closes its picker";
    EXPECT_FALSE(g_optionsPage.created);
}

}  // namespace

// A snapshot brings its own TOS: afterwards the ROM list marks the TOS the
// machine runs, listing it when it was not (the page shown follows, and so do
// the settings saved), and a Cold Reset boots what the list marks. A snapshot
// whose TOS file is gone is refused, the list as it was; one of a machine that
// ran no TOS leaves the list's mark alone, and a Cold Reset boots it.
TEST_F(UiOptions, AfterASnapshotTheRomListMarksTheTosTheMachineRuns) {
    // Kept here and not in SetUp, because this test is the one that changes it; TearDown restores
    // it with the others.
    m_saved.keep(g_romListBoots);
    g_romListBoots = true;
    const std::string listed = add_file("listed.img", tos_image(0x01, 0x00, 0xFC0000, DATE_1990, 0x0003, 4096));
    const std::string other = add_file("other.img", tos_image(0x01, 0x04, 0xE00000, DATE_1989, 0x0001, 4096));
    const std::string gone = add_file("gone.img", tos_image(0x01, 0x62, 0xFC0000, DATE_2005, 0x0001, 4096));
    machine_power_on();
    // Snapshots of machines that ran images the list does not hold, and of one that ran none.
    const std::string otherShot = m_dir.file("other.Orvex"), goneShot = m_dir.file("gone.Orvex");
    const std::string noneShot = m_dir.file("none.Orvex");
    // Each TOS is loaded directly, so the snapshots refer to images that the ROM list has not
    // seen. The second argument of SaveOrLoad chooses the direction: false saves, true loads.
    for (const auto& [tos, shot] : {std::pair{other, otherShot}, std::pair{gone, goneShot}}) {
        rom_load_tos(tos.c_str());
        ASSERT_EQ(g_tosLoaded, 1) << tos;
        ASSERT_TRUE(g_snapshot.SaveOrLoad(shot.c_str(), false)) << g_snapshot.LastError();
    }
    // Puts the machine into the state of having no TOS by hand, so the third snapshot records
    // none.
    g_tosPath[0] = 0;
    g_tosLoaded = 0;
    ASSERT_TRUE(g_snapshot.SaveOrLoad(noneShot.c_str(), false)) << g_snapshot.LastError();
    // Deleted after its snapshot was saved, so loading that snapshot later must fail on the image.
    std::filesystem::remove(gone);

    ui_options_on_create();
    ui_options_add_rom(listed.c_str());
    ui_options_select_rom_line(line_of("listed.img"));
    ui_options_on_command(IDC_OPT_ROM_SET_ACTIVE);
    ASSERT_STREQ(g_tosPath, listed.c_str());
    ASSERT_EQ(column(id_of("listed.img"), 6), "Yes");

    ASSERT_TRUE(g_snapshot.SaveOrLoad(otherShot.c_str(), true)) << g_snapshot.LastError();
    EXPECT_STREQ(g_tosPath, other.c_str());
    // Loading changes the list but not the page's lines; this call brings them up to date.
    ui_options_sync_rom_lines();
    ASSERT_EQ(g_optionsPage.romLines.size(), 2u) << "the snapshot's TOS is listed";
    EXPECT_EQ(column(id_of("other.img"), 6), "Yes");
    EXPECT_EQ(column(id_of("listed.img"), 6), "");
    // The selection belongs to listed.img and not to a line number, so adding an entry must not
    // move it to another file.
    EXPECT_EQ(line_of("listed.img"), g_optionsPage.romSelection) << "the selection mark stays on its entry";
    ui_disk_on_command(IDC_DISK_COLD_RESET);
    EXPECT_STREQ(g_tosPath, other.c_str()) << "the TOS the list marks";
    EXPECT_EQ(g_cpu.pc, 0xE00030u);
    // A round trip through the saved settings: the list is emptied in between, so what is found
    // afterwards can only come from them.
    cfg_save();
    g_romList.Clear();
    cfg_load();
    ASSERT_EQ(g_romList.GetCount(), 2);
    // Asked for again after loading, since the list was rebuilt and an id from before cannot be
    // relied on.
    const int32_t active = g_romList.GetActiveId(0);
    ASSERT_GE(active, 0);
    EXPECT_STREQ(g_romList.GetPath(active), other.c_str()) << "the settings saved hold it";
    ui_options_sync_rom_lines();

    g_boxes.clear();
    EXPECT_FALSE(g_snapshot.SaveOrLoad(goneShot.c_str(), true));
    EXPECT_NE(std::string(g_snapshot.LastError()).find("its TOS image " + gone), std::string::npos)
        << g_snapshot.LastError();
    EXPECT_STREQ(g_tosPath, other.c_str()) << "the machine as it was";
    // A refused snapshot must be rejected before the list is touched, so the mark is still on
    // other.img.
    EXPECT_EQ(g_romList.GetPath(g_romList.GetActiveId(0)), other) << "the list as it was";
    ASSERT_TRUE(g_snapshot.SaveOrLoad(noneShot.c_str(), true)) << g_snapshot.LastError();
    // The machine now runs no TOS while the list still marks one. The cold reset below settles the
    // difference in favour of the list.
    EXPECT_EQ(g_tosLoaded, 0);
    EXPECT_EQ(g_romList.GetPath(g_romList.GetActiveId(0)), other) << "the user's mark stays";
    ui_options_sync_rom_lines();
    EXPECT_EQ(column(id_of("other.img"), 6), "Yes");
    EXPECT_EQ(column(id_of("listed.img"), 6), "");
    // A cold reset boots what the list marks.
    ui_disk_on_command(IDC_DISK_COLD_RESET);
    EXPECT_EQ(g_tosLoaded, 1);
    EXPECT_EQ(std::string(g_tosPath), other);
    EXPECT_EQ(g_cpu.pc, 0xE00030u);
    // The boxes were cleared before the refused snapshot, so neither the refusal nor the reset may
    // have shown one; the reason is in LastError.
    EXPECT_TRUE(g_boxes.empty());
}
