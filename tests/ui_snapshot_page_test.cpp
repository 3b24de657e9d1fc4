// The snapshot and recording page on a small machine: its controls after
// creation, the slot commands with their files and messages, the screenshot
// and the recorder buttons with their texts, and where the controls sit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "floppy/disk_drive.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/output_file.h"
#include "machine/rom.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "media_test_support.h"
#include "output_target_support.h"
#include "snapshot_scratch.h"
#include "tests/floppy_test_support.h"
#include "tests/scope_restore.h"
#include "tests/sdl_window_scope.h"
#include "ui/osd.h"
#include "ui/settings.h"
#include "ui/snapshot_page.h"

namespace {

std::vector<std::string> g_boxes;
int g_answer = IDYES;  // to every question

int fake_box(const char* caption, const char* text, int flags) {
    g_boxes.push_back(std::string(caption) + "|" + text);
    const int buttons = flags & 0x0F;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? g_answer : IDOK;
}

HostBackend make_backend() {
    HostBackend b = g_headlessBackend;
    b.name = "snapshot-page";
    b.message_box = fake_box;
    return b;
}
const HostBackend g_pageBackend = make_backend();

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string slot_file(int slot) { return "MemoryShot/OrvexMemoryShot_" + std::to_string(slot + 1) + ".Orvex"; }

class UiSnapshotPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        for (const char* f : {"MemoryShot", "shot", "sound"}) folder_.make(f);
        g_boxes.clear();
        g_answer = IDYES;
        host_select_backend(&g_pageBackend);
        ASSERT_TRUE(machine_init());
        std::memset(g_cartHost, 0xFF, CART_AREA_SIZE);
        machine_power_on();
        machine_set_state(STATE_UI);  // the pages show while the emulation is paused
        osd_init();
        osd_add("", -1, 0);
        osd_add("", -1, 0);
        g_nCurrentSlot = -1;
        g_shotFormatGif = g_recordFormatWav = g_recordWaitYm = 1;
        g_recording = 0;
        // A capture of a few colours, bottom-up RGB555.
        for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = uint16_t((i / SHOT_WIDTH) % 3 == 0 ? 0x7C00 : 0x001F);
        shot_reduce();
        std::memset(g_shotPreview, 0x55, sizeof g_shotPreview);
        ui_register_pages_snapshot();
        win_show_page(-1);
        open_page();
    }
    void TearDown() override {
        win_show_page(-1);
        machine_set_state(STATE_UI);
        win_register_page(3, nullptr);
        delete g_recorder;
        g_recorder = nullptr;
        g_recording = 0;
        host_select_backend(&g_headlessBackend);
    }
    void open_page() {
        win_show_page(3);
        ASSERT_TRUE(g_snapPage.open);
    }
    void reopen_page() {
        win_show_page(-1);
        EXPECT_FALSE(g_snapPage.open);
        open_page();
    }
    static void click(int id) { snap_page_on_command(id); }
    static void choose(int slot) { click(IDC_SNAP_SLOT_FIRST + slot); }
    static bool shows(const uint16_t* picture) {
        return std::memcmp(snap_shown_picture(), picture, SHOT_PIXELS * 2) == 0;
    }
    static bool black(const uint16_t* picture) {
        for (int i = 0; i < SHOT_PIXELS; ++i)
            if (picture[i]) return false;
        return true;
    }
    struct Buttons {
        bool load, overwrite, erase;
        bool operator==(const Buttons&) const = default;
    };
    static Buttons buttons() {
        return {snap_control_enabled(IDC_SNAP_LOAD_RUN), snap_control_enabled(IDC_SNAP_OVERWRITE),
                snap_control_enabled(IDC_SNAP_ERASE)};
    }
    // The TGA file's pixels are the 12-bit colours of a bottom-up RGB555 picture.
    static bool saved_is(const char* name, const uint16_t* picture) {
        const media_test::TgaImage t = media_test::tga_decode(media_test::read_file(name));
        if (!t.error.empty() || t.type != 9 || t.width != SHOT_WIDTH || t.height != SHOT_HEIGHT) return false;
        for (int r = 0; r < SHOT_HEIGHT; ++r)
            for (int x = 0; x < SHOT_WIDTH; ++x) {
                const unsigned c = picture[(SHOT_HEIGHT - 1 - r) * SHOT_WIDTH + x];
                const uint8_t* bgr = &t.colourMap[3 * t.indices[size_t(r) * SHOT_WIDTH + size_t(x)]];
                if (bgr[2] >> 4 != ((c >> 11) & 0xF) || bgr[1] >> 4 != ((c >> 6) & 0xF) || bgr[0] >> 4 != ((c >> 1) & 0xF))
                    return false;
            }
        return true;
    }
    media_test::WorkingFolder folder_;
};

TEST_F(UiSnapshotPage, FirstVisitShowsTheCaptureWithTheSlotButtonsDisabled) {
    for (int s = 0; s < SNAP_SLOTS; ++s) EXPECT_FALSE(snap_control_checked(IDC_SNAP_SLOT_FIRST + s)) << s;
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));
    EXPECT_TRUE(shows(g_shotCapture));
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "Screen Shot Preview (3 colours) :") << "black always counted";
    EXPECT_STREQ(snap_control_text(IDC_SNAP_RECORD), "Start Recording");
    EXPECT_STREQ(snap_control_text(IDC_SNAP_STATUS), "");
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_GIF));
    EXPECT_FALSE(snap_control_checked(IDC_SNAP_TGA));
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_WAV));
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_WAIT_YM));
    EXPECT_STREQ(snap_control_text(IDC_SNAP_LOAD_RUN), "Load && Run Slot !");

    // Disabled buttons take no clicks: no file, no message, no run.
    for (int id : {IDC_SNAP_LOAD_RUN, IDC_SNAP_OVERWRITE, IDC_SNAP_ERASE}) click(id);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_TRUE(folder_.list("MemoryShot").empty());
    EXPECT_EQ(g_emulationState, STATE_UI);
}

TEST_F(UiSnapshotPage, PreviewTitleCountsColoursInTheSingularForOne) {
    struct Case {
        uint16_t second;  // colour of every other row; 0 leaves the picture black
        const char* title;
    } cases[] = {{0, "Screen Shot Preview (1 colour) :"}, {0x03E0, "Screen Shot Preview (2 colours) :"}};
    for (const Case& c : cases) {
        for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = (i / SHOT_WIDTH) % 2 ? c.second : 0;
        shot_reduce();
        reopen_page();
        EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), c.title);
    }
}

TEST_F(UiSnapshotPage, AnEmptySlotShowsBlackAndCanOnlyBeOverwritten) {
    choose(2);
    EXPECT_EQ(g_nCurrentSlot, 2);
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_SLOT_FIRST + 2));
    EXPECT_FALSE(snap_control_checked(IDC_SNAP_SLOT_FIRST));
    EXPECT_TRUE(black(g_shotPreview));
    EXPECT_TRUE(shows(g_shotPreview));
    EXPECT_EQ(buttons(), (Buttons{false, true, false}));
}

// After a save the slot shows at once what it holds: the buttons of a slot
// with a snapshot and the picture stored in it. Saving into an empty slot
// says it was saved, into a full one that it was overwritten.
TEST_F(UiSnapshotPage, SaveAndOverwriteShowTheSlotAtOnce) {
    choose(4);
    const uint32_t version = g_snapPage.pictureVersion;
    click(IDC_SNAP_OVERWRITE);
    ASSERT_EQ(g_boxes, std::vector<std::string>{"Orvex v1.20|Slot 5 has been saved."});
    EXPECT_TRUE(exists(slot_file(4))) << "slot 4 is the file numbered 5";
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_TRUE(shows(g_shotPreview));
    EXPECT_EQ(std::memcmp(g_shotPreview, g_shotCapture, sizeof g_shotPreview), 0) << "the picture it stores";
    EXPECT_NE(g_snapPage.pictureVersion, version) << "the view redraws the picture";

    g_boxes.clear();
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = 0x03E0;
    click(IDC_SNAP_OVERWRITE);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Orvex v1.20|Slot 5 has been overwritten."});
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_TRUE(shows(g_shotPreview));
    EXPECT_EQ(std::memcmp(g_shotPreview, g_shotCapture, sizeof g_shotPreview), 0) << "the new picture";
    choose(4);
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
}

TEST_F(UiSnapshotPage, LoadAndRunRestoresTheSlotClosesThePagesAndRuns) {
    ram_write_word(0x2000, 0xBEEF);
    ASSERT_TRUE(g_snapshot.SaveSlot(6));
    ram_write_word(0x2000, 0x1111);
    choose(6);
    ASSERT_EQ(buttons(), (Buttons{true, true, true}));
    g_topBarHover = 3;
    click(IDC_SNAP_LOAD_RUN);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(ram_read_word(0x2000), 0xBEEF);
    EXPECT_EQ(g_emulationState, STATE_RUNNING);
    EXPECT_EQ(g_shownPage, -1);
    EXPECT_EQ(g_topBarHover, -1);
    EXPECT_FALSE(g_snapPage.open);
}

TEST_F(UiSnapshotPage, SlotCommandFailuresNameTheSlotFromOne) {
    for (int s : {2, 9}) ASSERT_TRUE(g_snapshot.SaveSlot(s));
    // Load: the file went away after the slot was chosen.
    choose(9);
    std::remove(slot_file(9).c_str());
    click(IDC_SNAP_LOAD_RUN);
    EXPECT_EQ(buttons(), (Buttons{false, true, false})) << "the slot shows it holds nothing now";
    // Erase: the same.
    choose(2);
    std::remove(slot_file(2).c_str());
    click(IDC_SNAP_ERASE);
    EXPECT_EQ(buttons(), (Buttons{false, true, false}));
    // Overwrite: the folder cannot take the file.
    std::filesystem::remove_all("MemoryShot");
    click(IDC_SNAP_OVERWRITE);
    const std::vector<std::string> expected = {"Orvex v1.20|ERROR: Unable to load slot 10\nCannot open the snapshot "
                                               "MemoryShot/OrvexMemoryShot_10.Orvex: no such file.",
                                               "Orvex v1.20|Do you really want to erase slot 3?",
                                               "Orvex v1.20|ERROR: Unable to erase slot 3\nCannot remove the snapshot "
                                               "MemoryShot/OrvexMemoryShot_3.Orvex: no such file.",
                                               "Orvex v1.20|ERROR: Unable to overwrite slot 3\nCannot write the snapshot "
                                               "MemoryShot/OrvexMemoryShot_3.Orvex: the folder does not exist."};
    EXPECT_EQ(g_boxes, expected);
    EXPECT_EQ(g_emulationState, STATE_UI);
    EXPECT_TRUE(g_snapPage.open);
}

// A slot whose TOS file is deleted, or replaced by a file that is no TOS
// image, while another TOS is in place: Load & Run is refused whole, the box
// names the slot and the file, and the machine, its ROM and the ROM list stay
// as they were, the page open (the machine's own snapshot is the witness).
TEST_F(UiSnapshotPage, LoadAndRunOfASlotWhoseTosCannotBeUsedIsRefusedAndTheMachineStays) {
    write_all("in_place.img", tos_bytes(2));
    for (const TosFileSpoiled& c : TOS_FILE_SPOILED) {
        SCOPED_TRACE(c.name);
        write_all("saved.img", tos_bytes(1));
        rom_load_tos("saved.img");
        ASSERT_TRUE(g_tosLoaded);
        ASSERT_TRUE(g_snapshot.SaveSlot(4));
        spoil_tos_file("saved.img", c);
        g_romList.Clear();
        g_romList.SetActive(g_romList.Add("in_place.img"));
        rom_load_tos("in_place.img");
        ram_write_word(0x2000, 0x5151);
        const std::vector<uint8_t> before = machine_as_snapshot("witness.Orvex");
        ASSERT_FALSE(before.empty());
        choose(4);
        g_boxes.clear();
        click(IDC_SNAP_LOAD_RUN);
        EXPECT_EQ(g_boxes, std::vector<std::string>{std::string("Orvex v1.20|ERROR: Unable to load slot 5\nThe "
                                                                "snapshot MemoryShot/OrvexMemoryShot_5.Orvex cannot "
                                                                "be loaded: its TOS image saved.img cannot be used: ") +
                                                    c.reason + "."});
        EXPECT_EQ(g_emulationState, STATE_UI);
        EXPECT_TRUE(g_snapPage.open);
        EXPECT_EQ(ram_read_word(0x2000), 0x5151);
        EXPECT_STREQ(g_tosPath, "in_place.img");
        EXPECT_TRUE(g_tosLoaded) << "Run still runs the machine";
        EXPECT_EQ(g_romList.GetCount(), 1);
        EXPECT_STREQ(g_romList.GetPath(g_romList.GetActiveId(0)), "in_place.img");
        EXPECT_TRUE(machine_as_snapshot("witness.Orvex") == before) << "the machine as it was";
        std::remove("saved.img");
    }
    g_romList.Clear();
}

// What a load could not restore is shown before the machine runs: the disk
// whose file is gone (drive A empty), the TOS file gone while the ROM in
// place is that image.
TEST_F(UiSnapshotPage, LoadAndRunSaysWhatTheLoadCouldNotRestore) {
    floppy_test::Bytes disk = floppy_test::make_sector_image({2, 1, 9}, 3);
    floppy_test::set_boot_sector(disk, 9, 1, 18);
    ASSERT_TRUE(floppy_test::write_file("disk.st", disk));
    write_all("tos.img", tos_bytes(1));
    rom_load_tos("tos.img");
    std::snprintf(g_driveAPath, sizeof g_driveAPath, "disk.st");
    ASSERT_TRUE(g_driveA.Insert(g_driveAPath));
    ram_write_word(0x2000, 0xBEEF);
    ASSERT_TRUE(g_snapshot.SaveSlot(1));
    std::remove("disk.st");
    std::remove("tos.img");
    ram_write_word(0x2000, 0x1111);
    choose(1);
    click(IDC_SNAP_LOAD_RUN);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Orvex v1.20|The snapshot's disk image disk.st cannot be inserted: no "
                                                "such file. Drive A is empty.\nThe snapshot's TOS image tos.img cannot "
                                                "be loaded: no such file. The ROM in place is that image and stays."});
    EXPECT_EQ(ram_read_word(0x2000), 0xBEEF);
    EXPECT_FALSE(g_driveA.IsLoaded());
    EXPECT_TRUE(g_tosLoaded);
    EXPECT_EQ(g_emulationState, STATE_RUNNING);
    EXPECT_FALSE(g_snapPage.open);
}

// Erase asks first; once erased the slot shows black and can only be saved into.
TEST_F(UiSnapshotPage, EraseAsksThenDeletesTheFileAndShowsAnEmptySlot) {
    ASSERT_TRUE(g_snapshot.SaveSlot(0));
    choose(0);
    ASSERT_FALSE(black(g_shotPreview));
    g_answer = IDNO;
    click(IDC_SNAP_ERASE);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Orvex v1.20|Do you really want to erase slot 1?"});
    EXPECT_TRUE(exists(slot_file(0))) << "No keeps it";
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));

    g_boxes.clear();
    g_answer = IDYES;
    const uint32_t version = g_snapPage.pictureVersion;
    click(IDC_SNAP_ERASE);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Orvex v1.20|Do you really want to erase slot 1?"});
    EXPECT_FALSE(exists(slot_file(0)));
    EXPECT_TRUE(black(g_shotPreview));
    EXPECT_TRUE(shows(g_shotPreview));
    EXPECT_NE(g_snapPage.pictureVersion, version) << "the view redraws the picture";
    EXPECT_EQ(buttons(), (Buttons{false, true, false})) << "nothing left to load or erase";
    g_boxes.clear();
    click(IDC_SNAP_LOAD_RUN);
    EXPECT_TRUE(g_boxes.empty()) << "a disabled button takes no click";
    EXPECT_EQ(g_emulationState, STATE_UI);
    // Coming back to the page: the buttons still follow the slot.
    reopen_page();
    EXPECT_EQ(buttons(), (Buttons{false, true, false}));
}

// Drive A holding what a program wrote and has not been saved.
class UiSnapshotPageChangedDisk : public UiSnapshotPage {
protected:
    void SetUp() override {
        UiSnapshotPage::SetUp();
        path_ = std::filesystem::current_path().string() + "/work.st";
        image_ = floppy_test::make_sector_image({10, 1, 9}, 4);
        floppy_test::write_file(path_, image_);
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", path_.c_str());
        ASSERT_TRUE(g_driveA.Insert(g_driveAPath));
    }
    void TearDown() override {
        g_driveA.Eject();
        g_driveAPath[0] = 0;
        UiSnapshotPage::TearDown();
    }
    void change_disk() {
        ram_write_byte(0x3000, 0x77);
        ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    }
    std::string question() const {
        return "Disk changed...|The disk in drive A was changed. Save the changes to " + path_ + "?";
    }
    std::string path_;
    floppy_test::Bytes image_;
};

// Loading a snapshot replaces the disk: the user is asked once, before the
// load, and Cancel abandons it.
TEST_F(UiSnapshotPageChangedDisk, LoadAsksOnceAboutTheDiskAndCancelAbandonsTheLoad) {
    ram_write_word(0x2000, 0xBEEF);
    ASSERT_TRUE(g_snapshot.SaveSlot(6));
    ram_write_word(0x2000, 0x1111);
    change_disk();
    choose(6);

    g_answer = IDCANCEL;
    click(IDC_SNAP_LOAD_RUN);
    EXPECT_EQ(g_boxes, std::vector<std::string>{question()});
    EXPECT_EQ(ram_read_word(0x2000), 0x1111) << "nothing was loaded";
    EXPECT_EQ(g_emulationState, STATE_UI);
    EXPECT_TRUE(g_snapPage.open);
    EXPECT_TRUE(g_driveA.IsModified());

    g_boxes.clear();
    g_answer = IDNO;
    click(IDC_SNAP_LOAD_RUN);
    EXPECT_EQ(g_boxes, std::vector<std::string>{question()}) << "asked once, not again by the load";
    EXPECT_EQ(ram_read_word(0x2000), 0xBEEF);
    EXPECT_EQ(g_emulationState, STATE_RUNNING);
    EXPECT_FALSE(g_driveA.IsModified()) << "the snapshot's disk, as its file holds it";
    EXPECT_EQ(floppy_test::read_file(path_), image_) << "No saved nothing";

    machine_set_state(STATE_UI);
    open_page();
    change_disk();
    g_boxes.clear();
    g_answer = IDYES;
    click(IDC_SNAP_LOAD_RUN);
    EXPECT_EQ(g_boxes, std::vector<std::string>{question()});
    EXPECT_EQ(floppy_test::read_file(path_)[0], 0x77) << "Yes saved the disk before the load";
    EXPECT_EQ(g_emulationState, STATE_RUNNING);
}

// A snapshot does not hold the disk's changes: saving one offers to save the
// disk first, with the eject's question; Cancel saves nothing.
TEST_F(UiSnapshotPageChangedDisk, SavingASnapshotOffersToSaveTheChangedDiskFirst) {
    change_disk();
    choose(3);
    g_answer = IDCANCEL;
    click(IDC_SNAP_OVERWRITE);
    EXPECT_EQ(g_boxes, std::vector<std::string>{question()});
    EXPECT_FALSE(exists(slot_file(3)));
    EXPECT_EQ(buttons(), (Buttons{false, true, false}));

    g_boxes.clear();
    g_answer = IDYES;
    click(IDC_SNAP_OVERWRITE);
    EXPECT_EQ(g_boxes, (std::vector<std::string>{question(), "Orvex v1.20|Slot 4 has been saved."}));
    EXPECT_EQ(floppy_test::read_file(path_)[0], 0x77);
    EXPECT_FALSE(g_driveA.IsModified());

    ram_write_byte(0x3000, 0x66);
    ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    g_boxes.clear();
    g_answer = IDNO;
    click(IDC_SNAP_OVERWRITE);
    EXPECT_EQ(g_boxes, (std::vector<std::string>{question(), "Orvex v1.20|Slot 4 has been overwritten."}));
    EXPECT_EQ(floppy_test::read_file(path_)[0], 0x77) << "No leaves the file";
    EXPECT_TRUE(g_driveA.IsModified());
    g_boxes.clear();
    click(IDC_SNAP_SLOT_FIRST + 5);
    click(IDC_SNAP_OVERWRITE);
    EXPECT_EQ(g_boxes.front(), question()) << "asked again while the changes stay unsaved";
}

// Back on the page after the machine ran (its screen, the capture, is another
// picture now), the chosen slot shows its own picture, or black when empty.
TEST_F(UiSnapshotPage, TheChosenSlotOutlivesThePageWithItsPicture) {
    ASSERT_TRUE(g_snapshot.SaveSlot(5));
    std::vector<uint16_t> stored(g_shotCapture, g_shotCapture + SHOT_PIXELS);
    choose(5);
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = 0x03E0;
    std::memset(g_shotPreview, 0x55, sizeof g_shotPreview);
    const uint32_t version = g_snapPage.pictureVersion;
    reopen_page();
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_SLOT_FIRST + 5));
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_TRUE(shows(stored.data())) << "the slot's picture, not the capture";
    EXPECT_NE(g_snapPage.pictureVersion, version) << "the view uploads it anew";

    choose(7);
    reopen_page();
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_SLOT_FIRST + 7));
    EXPECT_EQ(buttons(), (Buttons{false, true, false}));
    EXPECT_TRUE(black(snap_shown_picture())) << "an empty slot shows nothing";
}

// What the page shows is what Save Screenshot writes, and the title counts
// its colours: the capture before a slot is chosen, the chosen slot's picture
// after (also once the page comes back, while the capture is another picture
// now), black for an empty slot.
TEST_F(UiSnapshotPage, SaveScreenshotWritesThePictureThePageShows) {
    click(IDC_SNAP_TGA);
    // The capture: red and blue rows, black counted.
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "Screen Shot Preview (3 colours) :");
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_TRUE(saved_is("shot/Orvex_000.tga", g_shotCapture));

    // A slot holding green and white rows; the machine's screen is a flat grey since.
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = (i / SHOT_WIDTH) % 2 ? 0x03E0 : 0x7FFF;
    ASSERT_TRUE(g_snapshot.SaveSlot(1));
    const std::vector<uint16_t> stored(g_shotCapture, g_shotCapture + SHOT_PIXELS);
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = 0x4210;
    shot_reduce();
    choose(1);
    ASSERT_TRUE(shows(stored.data()));
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "Screen Shot Preview (3 colours) :");
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_TRUE(saved_is("shot/Orvex_001.tga", stored.data())) << "the slot's picture shown, not the grey screen";
    reopen_page();
    ASSERT_TRUE(shows(stored.data()));
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "Screen Shot Preview (3 colours) :");
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_TRUE(saved_is("shot/Orvex_002.tga", stored.data()));

    choose(7);
    ASSERT_TRUE(black(snap_shown_picture()));
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "Screen Shot Preview (1 colour) :");
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_TRUE(saved_is("shot/Orvex_003.tga", g_shotPreview));
    EXPECT_FALSE(saved_is("shot/Orvex_003.tga", g_shotCapture));
}

// "Last capture" takes the page back from a slot to the picture F12 took of
// the running machine: no slot is chosen (its buttons off, as on the first
// visit), the preview shows the capture and Save Screenshot writes it, also
// once the page comes back; choosing the slot again shows the slot.
TEST_F(UiSnapshotPage, LastCaptureGoesBackFromAChosenSlotToTheCapture) {
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_CAPTURE)) << "nothing chosen yet: the capture shows";
    const std::vector<uint16_t> capture(g_shotCapture, g_shotCapture + SHOT_PIXELS);
    for (int i = 0; i < SHOT_PIXELS; ++i) g_shotCapture[i] = 0x03E0;
    ASSERT_TRUE(g_snapshot.SaveSlot(4));  // a green picture in the slot
    std::copy(capture.begin(), capture.end(), g_shotCapture);
    shot_reduce();
    click(IDC_SNAP_TGA);
    choose(4);
    ASSERT_FALSE(snap_control_checked(IDC_SNAP_CAPTURE));
    ASSERT_TRUE(shows(g_shotPreview));
    ASSERT_STREQ(snap_control_text(IDC_SNAP_TITLE), "Screen Shot Preview (2 colours) :");

    const uint32_t version = g_snapPage.pictureVersion;
    click(IDC_SNAP_CAPTURE);
    EXPECT_EQ(g_nCurrentSlot, -1);
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_CAPTURE));
    for (int slot = 0; slot < SNAP_SLOTS; ++slot) EXPECT_FALSE(snap_control_checked(IDC_SNAP_SLOT_FIRST + slot));
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));
    EXPECT_TRUE(shows(g_shotCapture));
    EXPECT_NE(g_snapPage.pictureVersion, version) << "the view uploads the capture again";
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "Screen Shot Preview (3 colours) :");
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_TRUE(saved_is("shot/Orvex_000.tga", capture.data()));

    reopen_page();
    EXPECT_TRUE(snap_control_checked(IDC_SNAP_CAPTURE));
    EXPECT_TRUE(shows(g_shotCapture));
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));
    choose(4);
    EXPECT_TRUE(shows(g_shotPreview));
    EXPECT_EQ(buttons(), (Buttons{true, true, true}));
    EXPECT_TRUE(g_boxes.empty());
}

// A slot save that is refused says in its box which file it could not write
// and why, and leaves what stands there as it was.
TEST_F(UiSnapshotPage, ARefusedSlotSaveNamesTheFileAndWhy) {
    struct Case {
        const char* what;
        bool (*make)(const std::string& file);  // what stands at the slot's name; false: cannot here
        std::string why;  // how the reason ends
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& f) { return ::mkfifo(f.c_str(), 0600) == 0; },
         "is a FIFO, which cannot take this file: it is written with seeks"},
        {"a folder", [](const std::string& f) { return ::mkdir(f.c_str(), 0700) == 0; }, "is a folder, not a file"},
        {"another user's file in a shared folder",
         [](const std::string& f) {
             return can_be_other_users() && ::chmod("MemoryShot", 01777) == 0 &&
                    floppy_test::write_file(f, {1, 2, 3}) && ::chown(f.c_str(), OTHER_USER, OTHER_USER) == 0;
         },
         "/MemoryShot/OrvexMemoryShot_4.Orvex belongs to user 4321"},
    };
    const int slot = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(slot_file(slot));
        ::chmod("MemoryShot", 0755);
        if (!c.make(slot_file(slot))) continue;  // another user's file needs the superuser
        struct stat before {}, after {};
        ASSERT_EQ(::lstat(slot_file(slot).c_str(), &before), 0);
        choose(slot);
        g_boxes.clear();
        click(IDC_SNAP_OVERWRITE);
        ASSERT_EQ(g_boxes.size(), 1u);
        const std::string start = "Orvex v1.20|ERROR: Unable to overwrite slot 4\nCannot write the snapshot "
                                  "MemoryShot/OrvexMemoryShot_4.Orvex: ";
        EXPECT_EQ(g_boxes[0].substr(0, start.size()), start) << g_boxes[0];
        EXPECT_TRUE(g_boxes[0].ends_with(c.why + ".")) << g_boxes[0];
        ASSERT_EQ(::lstat(slot_file(slot).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
    ::chmod("MemoryShot", 0755);
}

// A slot file that is an input of the run under another name (a hard link to
// the disk in drive A, a link to the cartridge image) is not overwritten: the
// page says so as for any slot it cannot write, and the inputs stay.
TEST_F(UiSnapshotPage, ASlotFileThatIsAnInputOfTheRunIsNotOverwritten) {
    using namespace floppy_test;
    Bytes disk = make_sector_image({2, 1, 9}, 3);
    set_boot_sector(disk, 9, 1, 18);
    const Bytes cart = {0xAB, 0xCD, 0xEF, 0x42, 1, 2, 3, 4};
    ASSERT_TRUE(write_file("disk.st", disk));
    ASSERT_TRUE(write_file("cart.img", cart));
    ASSERT_TRUE(g_driveA.Insert("disk.st"));
    ASSERT_GE(rom_load_cartridge("cart.img"), 0);
    ASSERT_EQ(::link("disk.st", slot_file(2).c_str()), 0);
    std::filesystem::create_symlink("../cart.img", slot_file(5));
    for (const auto& [slot, why] : {std::pair{2, "it is the disk in drive A"}, {5, "it is the cartridge image"}}) {
        choose(slot);
        g_boxes.clear();
        click(IDC_SNAP_OVERWRITE);
        EXPECT_EQ(g_boxes, std::vector<std::string>{"Orvex v1.20|ERROR: Unable to overwrite slot " +
                                                    std::to_string(slot + 1) + "\nCannot write the snapshot " +
                                                    slot_file(slot) + ": " + why + "."});
    }
    EXPECT_EQ(read_file("disk.st"), disk);
    EXPECT_EQ(read_file("cart.img"), cart);
    // Let go, they stay inputs the run has read; a new run may write there.
    g_driveA.Eject();
    rom_remove_cartridge();
    choose(2);
    g_boxes.clear();
    click(IDC_SNAP_OVERWRITE);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Orvex v1.20|ERROR: Unable to overwrite slot 3\nCannot write the "
                                                "snapshot MemoryShot/OrvexMemoryShot_3.Orvex: it is a disk image this "
                                                "run read."});
    EXPECT_EQ(read_file("disk.st"), disk);
    output_forget_inputs();
    click(IDC_SNAP_OVERWRITE);
    EXPECT_EQ(g_boxes.back(), "Orvex v1.20|Slot 3 has been overwritten.\nMemoryShot/OrvexMemoryShot_3.Orvex was "
                              "replaced by a new file: its other names (hard links) keep the earlier content.");
    EXPECT_EQ(read_file("disk.st"), disk) << "its other name was replaced, not the file";
}

// Save Screenshot says what it did: the title names the file as ever, the
// line below the button where it went, the working folder included, or why
// nothing was written; the page comes back without the line.
TEST_F(UiSnapshotPage, ScreenshotButtonNamesTheFileItWrote) {
    const std::string here = std::filesystem::canonical(folder_.path()).string();
    EXPECT_STREQ(snap_control_text(IDC_SNAP_SHOT_RESULT), "") << "nothing saved yet";
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "shot/Orvex_000.gif saved.");
    EXPECT_EQ(snap_control_text(IDC_SNAP_SHOT_RESULT), "Saved as " + here + "/shot/Orvex_000.gif");
    EXPECT_TRUE(exists(here + "/shot/Orvex_000.gif"));
    click(IDC_SNAP_TGA);
    EXPECT_EQ(g_shotFormatGif, 0);
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "shot/Orvex_000.tga saved.");
    EXPECT_EQ(snap_control_text(IDC_SNAP_SHOT_RESULT), "Saved as " + here + "/shot/Orvex_000.tga");
    EXPECT_TRUE(exists("shot/Orvex_000.tga"));
    reopen_page();
    EXPECT_STREQ(snap_control_text(IDC_SNAP_SHOT_RESULT), "");

    // No folder to write into, then a file in its place: nothing written, and why.
    std::filesystem::remove_all("shot");
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_TITLE), "ERROR: Unable to create shot/Orvex_000.tga !");
    EXPECT_STREQ(snap_control_text(IDC_SNAP_SHOT_RESULT), "shot/Orvex_000.tga not saved: the folder does not exist.");
    ASSERT_TRUE(media_test::touch("shot"));
    click(IDC_SNAP_SAVE_SHOT);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_SHOT_RESULT), "shot/Orvex_000.tga not saved: a part of the path is not a folder.");
}

TEST_F(UiSnapshotPage, FormatChoicesSetTheRunSettingsAndComeBackWithThePage) {
    struct Case {
        int id;
        int32_t gif, wav, wait;
    } cases[] = {
        {IDC_SNAP_TGA, 0, 1, 1}, {IDC_SNAP_YM, 0, 0, 1},  {IDC_SNAP_WAIT_YM, 0, 0, 0},
        {IDC_SNAP_GIF, 1, 0, 0}, {IDC_SNAP_WAV, 1, 1, 0}, {IDC_SNAP_WAIT_YM, 1, 1, 1},
    };
    for (const Case& c : cases) {
        click(c.id);
        EXPECT_EQ(g_shotFormatGif, c.gif) << c.id;
        EXPECT_EQ(g_recordFormatWav, c.wav) << c.id;
        EXPECT_EQ(g_recordWaitYm, c.wait) << c.id;
        reopen_page();
        EXPECT_EQ(snap_control_checked(IDC_SNAP_GIF), c.gif == 1) << c.id;
        EXPECT_EQ(snap_control_checked(IDC_SNAP_TGA), c.gif == 0) << c.id;
        EXPECT_EQ(snap_control_checked(IDC_SNAP_WAV), c.wav == 1) << c.id;
        EXPECT_EQ(snap_control_checked(IDC_SNAP_YM), c.wav == 0) << c.id;
        EXPECT_EQ(snap_control_checked(IDC_SNAP_WAIT_YM), c.wait == 1) << c.id;
    }
}

TEST_F(UiSnapshotPage, RecordingShowsTheSameFileNameWhenStartedAndWhenSaved) {
    click(IDC_SNAP_RECORD);
    ASSERT_NE(g_recorder, nullptr);
    EXPECT_EQ(g_recording, 1);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_RECORD), "Stop Recording");
    EXPECT_STREQ(snap_control_text(IDC_SNAP_STATUS), "Recording music file sound/song_000.wav ...");
    // The recording goes on while the page is away.
    reopen_page();
    EXPECT_STREQ(snap_control_text(IDC_SNAP_STATUS), "SOUND is actually recording !");
    EXPECT_STREQ(snap_control_text(IDC_SNAP_RECORD), "Stop Recording");
    int16_t samples[881] = {};
    for (int f = 0; f < 10; ++f) g_recorder->AddFrame(samples, 881);
    click(IDC_SNAP_RECORD);
    EXPECT_EQ(g_recorder, nullptr);
    EXPECT_EQ(g_recording, 0);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_RECORD), "Start Recording");
    EXPECT_STREQ(snap_control_text(IDC_SNAP_STATUS), "Music file sound/song_000.wav saved.");
    EXPECT_TRUE(exists("sound/song_000.wav"));
}

TEST_F(UiSnapshotPage, ARecordingThatWroteNoFileIsNotReportedSaved) {
    // The sound folder is gone: the WAV file cannot be written.
    std::filesystem::remove_all("sound");
    click(IDC_SNAP_RECORD);
    ASSERT_NE(g_recorder, nullptr);
    int16_t samples[881] = {};
    g_recorder->AddFrame(samples, 881);
    click(IDC_SNAP_RECORD);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_STATUS), "ERROR: Unable to save music file sound/song_000.wav !");
    EXPECT_EQ(g_recorder, nullptr);

    // A YM recording stopped while it still waits for the chip is cancelled.
    folder_.make("sound");
    click(IDC_SNAP_YM);
    click(IDC_SNAP_RECORD);
    ASSERT_NE(g_recorder, nullptr);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_STATUS), "Recording music file sound/song_000.ym ...");
    click(IDC_SNAP_RECORD);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_STATUS), "Recording canceled.");
    EXPECT_TRUE(folder_.list("sound").empty());
}

TEST_F(UiSnapshotPage, WaitYmWriteDecidesWhetherAYmRecordingWaits) {
    click(IDC_SNAP_YM);
    click(IDC_SNAP_WAIT_YM);  // off: the recording starts at once
    click(IDC_SNAP_RECORD);
    ASSERT_NE(g_recorder, nullptr);
    EXPECT_EQ(g_recorder->state, RECORDER_RECORDING);
    g_recorder->AddFrame(nullptr, 881);
    click(IDC_SNAP_RECORD);
    EXPECT_STREQ(snap_control_text(IDC_SNAP_STATUS), "Music file sound/song_000.ym saved.");
    EXPECT_TRUE(exists("sound/song_000.ym"));
}

TEST(UiSnapshotPageLayout, ControlsSitWhereTheDialogUnitsPutThem) {
    struct Case {
        int id;
        SnapRect r;
    } cases[] = {
        {IDC_SNAP_SLOT_FIRST, {15, 41, 83, 16}},   {IDC_SNAP_LOAD_RUN, {15, 228, 98, 24}},
        {IDC_SNAP_PREVIEW, {173, 24, 378, 275}},   {IDC_SNAP_SAVE_SHOT, {600, 73, 158, 25}},
        {IDC_SNAP_STATUS, {158, 405, 412, 16}},    {IDC_SNAP_TITLE, {158, 8, 420, 16}},
    };
    for (const Case& c : cases) {
        const SnapRect r = snap_control_rect(c.id);
        EXPECT_EQ(r.x, c.r.x) << c.id;
        EXPECT_EQ(r.y, c.r.y) << c.id;
        EXPECT_EQ(r.w, c.r.w) << c.id;
        EXPECT_EQ(r.h, c.r.h) << c.id;
    }
    EXPECT_EQ(snap_control_rect(IDC_SNAP_SLOT_FIRST + 9).y, 187) << "ten dialog units a slot";
    // What Save Screenshot did is said below it, above the recorder.
    const SnapRect result = snap_control_rect(IDC_SNAP_SHOT_RESULT), save = snap_control_rect(IDC_SNAP_SAVE_SHOT);
    EXPECT_EQ(result.x, save.x);
    EXPECT_EQ(result.w, save.w);
    EXPECT_GE(result.y, save.y + save.h);
    EXPECT_LE(result.y + result.h, snap_control_rect(IDC_SNAP_WAV).y);
    // "Last capture" sits between the last slot and the buttons.
    const SnapRect capture = snap_control_rect(IDC_SNAP_CAPTURE);
    EXPECT_EQ(capture.x, 15);
    EXPECT_GE(capture.y, snap_control_rect(IDC_SNAP_SLOT_FIRST + 9).y + snap_control_rect(IDC_SNAP_SLOT_FIRST + 9).h);
    EXPECT_LE(capture.y + capture.h, snap_control_rect(IDC_SNAP_LOAD_RUN).y);
    EXPECT_LE(capture.x + capture.w, snap_control_rect(IDC_SNAP_PREVIEW).x);
    // Everything, the 400x300 picture at its control's corner included, lies on the page.
    for (int i = 0; i < snap_control_count(); ++i) {
        const SnapControl c = snap_control(i);
        const int w = c.kind == SNAP_CONTROL_PICTURE ? SHOT_WIDTH : c.rect.w;
        const int h = c.kind == SNAP_CONTROL_PICTURE ? SHOT_HEIGHT : c.rect.h;
        EXPECT_GE(c.rect.x, 0) << i;
        EXPECT_GE(c.rect.y, 0) << i;
        EXPECT_LE(c.rect.x + w, PAGE_WIDTH) << i;
        EXPECT_LE(c.rect.y + h, PAGE_HEIGHT) << i;
    }
}

}  // namespace

namespace {

// The view under SDL's dummy video driver: the page draws, with both pictures,
// and closing it while its picture is on screen leaves nothing dangling.
TEST(UiSnapshotPageView, DrawsThePageAndItsPicture) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!host_sdl_available()) GTEST_SKIP() << "no SDL video";
    media_test::WorkingFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(machine_init());
    const SdlWindowScope window;
    ASSERT_TRUE(window.ready());
    const AtScopeEnd forget([] {
        win_show_page(-1);
        win_register_page(3, nullptr);
        g_nCurrentSlot = -1;
    });
    ui_register_pages_snapshot();
    g_nCurrentSlot = -1;
    win_show_page(3);
    EXPECT_FALSE(win_pump_messages());
    snap_page_on_command(IDC_SNAP_SLOT_FIRST + 1);  // an empty slot: the black preview
    EXPECT_TRUE(snap_shown_picture() == g_shotPreview);
    EXPECT_FALSE(win_pump_messages());
    win_show_page(-1);
    win_show_page(3);
    EXPECT_FALSE(win_pump_messages());
}

}  // namespace
