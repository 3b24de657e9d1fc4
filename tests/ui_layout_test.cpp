// Every page's Dear ImGui frame laid out at 800x600 with the real fonts, without
// a window: each fixed text and widget label stays inside its cell, inside the
// picture, and clear of every other; and the fonts' fallback when the files
// are missing.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "floppy/disk_drive.h"
#include "headless_gui.h"
#include "host/host_internal.h"
#include "machine/machine.h"
#include "machine/rom.h"
#include "machine/startup.h"
#include "tests/break_data.h"
#include "tests/floppy_test_support.h"
#include "ui/disk_page.h"
#include "ui/fonts.h"
#include "ui/options_page.h"
#include "ui/settings.h"
#include "ui/snapshot_page.h"
#include "ui/text_fit.h"

namespace {

using floppy_test::TempDir;
using floppy_test::write_file;

// Tolerance in pixels for rounding in text positions. The cell checks allow a box to stick out by
// this much, and overlap() ignores an intrusion no deeper than this.
constexpr float SLACK = 0.5f;

std::string describe(const GuiTextBox& b) {
    // snprintf cuts a very long text at 255 characters, which shortens only the failure message
    // and never the comparison.
    char buf[256];
    std::snprintf(buf, sizeof buf, "\"%s\" at %.0f,%.0f-%.0f,%.0f in cell %.0f,%.0f-%.0f,%.0f", b.text.c_str(), b.min.x,
                  b.min.y, b.max.x, b.max.y, b.cellMin.x, b.cellMin.y, b.cellMax.x, b.cellMax.y);
    return buf;
}

// Two boxes collide only if they intrude on each other by more than SLACK on both axes, so
// neighbours sharing an edge are clear. With a.max.x at 100, a box starting at x = 100 fails the
// test 100 < 99.5 and passes as separate; one starting at 99 counts as overlapping if the rows
// meet too.
bool overlap(const GuiTextBox& a, const GuiTextBox& b) {
    return a.min.x < b.max.x - SLACK && b.min.x < a.max.x - SLACK && a.min.y < b.max.y - SLACK &&
           b.min.y < a.max.y - SLACK;
}

// A TOS image header: version, base, BCD date and country.
floppy_test::Bytes tos_image(uint16_t country) {
    // Everything past the header stays zero; only the fields written below carry information.
    floppy_test::Bytes d(1024, 0);
    const uint8_t header[] = {0x60, 0x2E, 0x01, 0x04, 0x00, 0xFC, 0x00, 0x30, 0x00, 0xFC, 0x00, 0x00};
    std::memcpy(d.data(), header, sizeof header);
    const uint8_t date[] = {0x04, 0x22, 0x19, 0x87};
    std::memcpy(&d[0x18], date, 4);
    // The country word is stored high byte first. The fixture passes 7 << 1 | 1 = 15, which gives
    // the bytes 0x00 0x0F: the country number sits above the lowest bit, and that bit selects PAL.
    d[0x1C] = uint8_t(country >> 8);
    d[0x1D] = uint8_t(country);
    return d;
}

// The pages read their contents from program-wide globals, so the fixture fills these with known
// data before each test and puts the saved settings back afterwards. No test depends on what an
// earlier one left behind.
class UiLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine_init());
        host_select_backend(&g_headlessBackend);
        // The saved copies must be taken before the assignments below and before g_directory is
        // rewritten further down, or TearDown would restore the test's own values.
        saved_ = {g_debugEnabled, g_autoInsertDiskA, g_bFullscreen};
        std::memcpy(savedDirectory_, g_directory, sizeof savedDirectory_);
        std::memcpy(savedDriveA_, g_driveAPath, sizeof savedDriveA_);
        g_debugEnabled = 1;
        g_autoInsertDiskA = 0;
        g_bFullscreen = 0;
        // These registrations supply the pages that frame_of() shows by number; TearDown clears
        // slots 0 to 3 again.
        ui_register_pages_disk_options();
        ui_register_pages_snapshot();
        dbg_register_page();

        // The longest texts each column can show.
        g_romList.Clear();
        g_romList.Add((std::string(ORVEX_BUILD_DIR) + "/OrvexDefault.ROM").c_str());
        write_file(dir_.file("Tos206uk.img"), tos_image(7 << 1 | 1));  // "Switzerland - French) (PAL)"
        g_romList.Add(dir_.file("Tos206uk.img").c_str());
        floppy_test::Bytes cart(512, 0);
        const uint8_t magic[] = {0xAB, 0xCD, 0xEF, 0x42};
        std::memcpy(cart.data(), magic, 4);
        write_file(dir_.file("Cartridge.img"), cart);
        // Add() hands back the index of the new entry, so the cartridge image becomes the active
        // one whatever its position in the list.
        g_romList.SetActive(g_romList.Add(dir_.file("Cartridge.img").c_str()));
        write_file(disks_.file("Game.st"), floppy_test::make_sector_image({80, 2, 9}, 1));
        ui_disk_set_roots({disks_.path()});
        // The path is stored with a trailing slash.
        std::snprintf(g_directory, sizeof g_directory, "%s/", disks_.path().c_str());
        clear_break_data();
        // Two breakpoints give the debugger page entries to lay out; each is appended at the
        // current count, which has to grow along with the array.
        for (uint32_t a : {0xFC0030u, 0xFC0100u}) {
            g_breakpoints[g_breakpointCount++] = a;
        }

        headless_gui_begin();
    }
    // The page is left while the ImGui context still exists, and only then is the context
    // destroyed. The temporary folders are members, so they outlive this function: the ROM list,
    // disk roots and drive are emptied before the files behind them go away.
    void TearDown() override {
        win_show_page(-1);
        ImGui::DestroyContext();
        for (int p = 0; p < 4; ++p) win_register_page(p, nullptr);
        g_romList.Clear();
        ui_disk_set_roots({});
        clear_break_data();
        g_driveA.Eject();
        g_debugEnabled = saved_.debug;
        g_autoInsertDiskA = saved_.autoInsert;
        g_bFullscreen = saved_.fullscreen;
        std::memcpy(g_directory, savedDirectory_, sizeof savedDirectory_);
        std::memcpy(g_driveAPath, savedDriveA_, sizeof savedDriveA_);
    }

    // A few frames (tables size their columns in the first), the last one audited.
    std::vector<GuiTextBox> frame_of(int page, void (*after_create)() = nullptr) {
        win_show_page(page);
        // On the disk page the first list row is selected, so that the texts depending on a
        // selection are drawn too.
        if (page == 1) ui_disk_on_list_select(0);
        if (after_create) after_create();
        std::vector<GuiTextBox> boxes;
        for (int f = 0; f < 3; ++f) {
            ImGui::NewFrame();
            // Recording starts after NewFrame and stops before Render, so it covers exactly what
            // gui_menu_draw() emits in the third frame.
            if (f == 2) gui_audit_start();
            gui_menu_draw();
            if (f == 2) boxes = gui_audit_stop();
            ImGui::Render();
        }
        return boxes;
    }

    // Two separate folders: dir_ holds the ROM and cartridge images, while disks_ holds the disk
    // image and is the only root given to the disk page.
    TempDir dir_, disks_;
    struct {
        uint8_t debug;
        int32_t autoInsert;
        uint8_t fullscreen;
    } saved_{};
    char savedDirectory_[sizeof g_directory];
    char savedDriveA_[sizeof g_driveAPath];
};

// Uses EXPECT throughout, so one run reports every misplaced text instead of stopping at the
// first.
void expect_laid_out(const std::vector<GuiTextBox>& boxes) {
    // Without a minimum count, an empty recording would pass all the loops below.
    EXPECT_GT(boxes.size(), 20u) << "the page drew its texts";
    for (const GuiTextBox& b : boxes) {
        EXPECT_GE(b.min.x, b.cellMin.x - SLACK) << describe(b);
        EXPECT_LE(b.max.x, b.cellMax.x + SLACK) << describe(b);
        EXPECT_GE(b.min.y, b.cellMin.y - SLACK) << describe(b);
        EXPECT_LE(b.max.y, b.cellMax.y + SLACK) << describe(b);
        // The picture's edge is checked without SLACK: a box must lie entirely within the frame.
        EXPECT_TRUE(b.min.x >= 0 && b.min.y >= 0 && b.max.x <= HOST_FRAME_WIDTH && b.max.y <= HOST_FRAME_HEIGHT)
            << "inside the picture: " << describe(b);
    }
    // Starting j at i + 1 compares each pair once and never a box with itself.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(overlap(boxes[i], boxes[j])) << describe(boxes[i]) << " and " << describe(boxes[j]);
}

// Matches the complete text of a box, not a part of it.
bool has_text(const std::vector<GuiTextBox>& boxes, const char* text) {
    for (const GuiTextBox& b : boxes)
        if (b.text == text) return true;
    return false;
}

// Every page, and the options page again with the text it shows only after a
// machine change; where a page has a text that is easily lost (the
// write-protect box's label, there also while it is disabled without a disk),
// the audit also finds it.
TEST_F(UiLayout, EveryTextOfEveryPageFitsItsCellAndNoneOverlaps) {
    // Stops here on the fallback font, because its different glyph widths would make the
    // measurements below meaningless.
    ASSERT_FALSE(gui_fonts_fallback()) << "the layout is made for DejaVu Sans (fonts-dejavu-core)";
    struct Audit {
        const char* name;
        int page;
        void (*after_create)();
        const char* text;  // a text the page must show, or none
    };
    const Audit audits[] = {
        {"debugger", 0, nullptr, nullptr},
        {"disk", 1, nullptr, "Write protect"},
        {"options", 2, nullptr, nullptr},
        {"options after a machine change", 2,
         [] {
             std::snprintf(g_optionsPage.resetNotice, sizeof g_optionsPage.resetNotice,
                           "Machine reset cold: STFM, 512K");
         },
         "Machine reset cold: STFM, 512K"},
        {"snapshot", 3, nullptr, nullptr},
        {"snapshot after a screenshot", 3,
         [] {
             std::snprintf(g_snapPage.shotResult, sizeof g_snapPage.shotResult,
                           "Saved as /home/someone/atari/games/shot/Orvex_000.gif");
         },
         "Saved as /home/someone/atari/games/shot/Orvex_000.gif"},
    };
    // The trace puts the audit's name on each failure, which matters because pages 2 and 3 are
    // audited twice.
    for (const Audit& a : audits) {
        SCOPED_TRACE(a.name);
        const std::vector<GuiTextBox> boxes = frame_of(a.page, a.after_create);
        if (a.text) {
            EXPECT_TRUE(has_text(boxes, a.text)) << a.text;
        }
        expect_laid_out(boxes);
    }
}

// Looks for the entries planted by SetUp, by exact text, so a label that was altered or shortened
// would not be found.
TEST_F(UiLayout, TheListsShowTheirLongestEntriesWhole) {
    std::vector<std::string> texts;
    for (const GuiTextBox& b : frame_of(2)) texts.push_back(b.text);
    for (const char* t : {"OrvexDefault.ROM", "Switzerland - French) (PAL)", "Application", "Yes"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    texts.clear();
    for (const GuiTextBox& b : frame_of(1)) texts.push_back(b.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Standard ST Disk Image."), texts.end());
}

// The Record page's "Saved as" line names the file with its folders: a path
// too long for the cell is broken after one of its folders, so the file's own
// name stays whole on a line; only a folder name longer than a line is cut.
// Every line fits the cell and nothing of the text is lost.
TEST_F(UiLayout, TheSavedAsLineBreaksALongPathAfterAFolder) {
    // Static because the lambda below must convert to a function pointer and so cannot capture; it
    // can still reach a variable of static storage.
    static std::string g_line;
    // A single folder name of 40 letters, meant to be wider than a line, forces the case where a
    // break falls inside a name.
    const std::string cut = std::string(40, 'x');
    const std::string paths[] = {"/home/someone/atari/games/shot/Orvex_000.gif",
                                 "/tmp/h/a-rather-long-folder/shot/Orvex_123.tga", "/home/" + cut + "/shot/Orvex_007.gif"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        g_line = "Saved as " + path;
        const std::vector<GuiTextBox> boxes = frame_of(3, [] {
            std::snprintf(g_snapPage.shotResult, sizeof g_snapPage.shotResult, "%s", g_line.c_str());
        });
        // The box is found by its unbroken text; the line breaks are in its other member, shown,
        // which is split next.
        const auto at = std::find_if(boxes.begin(), boxes.end(), [](const GuiTextBox& b) { return b.text == g_line; });
        ASSERT_NE(at, boxes.end());
        std::vector<std::string> lines;
        for (size_t start = 0;;) {
            // When no newline is left, end is npos and substr simply takes the rest, so the last
            // line is stored before the loop ends. For "Saved as\n/home/", the first pass stores
            // "Saved as" with end = 8 and the second starts at 9.
            const size_t end = at->shown.find('\n', start);
            lines.push_back(at->shown.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        ASSERT_GT(lines.size(), 1u) << at->shown;
        const std::string file = path.substr(path.rfind('/') + 1);
        EXPECT_TRUE(lines.back().ends_with("/" + file) || lines.back() == file)
            << "the file's name whole on the last line: " << at->shown;
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(gui_text_width(GUI_FONT_PAGE, lines[i].c_str()), at->cellMax.x - at->cellMin.x) << lines[i];
            const std::string& l = lines[i];
            // Three places may end a line: after "Saved as", after a slash, or within the long run
            // of x. The last line is exempt below, since it ends with the file's name.
            const bool atABreak = l == "Saved as" || (!l.empty() && l.back() == '/') || l.ends_with("xxxx");
            if (i + 1 < lines.size()) {
                EXPECT_TRUE(atABreak) << "a break after a folder, or inside one too long: " << at->shown;
            }
            // The break after "Saved as" takes the place of the space, so it is put back; other
            // breaks replace no character. Thus "Saved as" and "/home/" join to "Saved as /home/".
            joined += (l == "Saved as" ? l + " " : l);
        }
        EXPECT_EQ(joined, g_line) << "nothing lost";
    }
}

// ---- the fonts ----------------------------------------------------------------------

TEST(UiFonts, EachRoleHasItsOwnSizeAndTheBuiltInFontStandsInWithoutTheFiles) {
    // Needs no page or machine, only a context; the atlas belongs to that context and is reused
    // for all the loads in this test.
    ImGui::CreateContext();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_TRUE(gui_load_fonts(atlas));
    EXPECT_FALSE(gui_fonts_fallback());
    EXPECT_FLOAT_EQ(gui_font_size(GUI_FONT_PAGE), 12.0f);
    EXPECT_GT(gui_font_size(GUI_FONT_TOPBAR), gui_font_size(GUI_FONT_PAGE));
    EXPECT_GT(gui_font_size(GUI_FONT_LOGO), gui_font_size(GUI_FONT_TOPBAR));
    // The debugger's cells are 8 pixels wide.
    ImFont* mono = gui_font(GUI_FONT_MONO);
    // Ten digits within 80 pixels means 8 pixels each; the huge width limit and the zero wrap
    // width keep the text on one line.
    EXPECT_LE(mono->CalcTextSizeA(mono->FontSize, 1e9f, 0, "0123456789").x, 80.0f);
    EXPECT_LE(mono->FontSize, 16.0f);

    TempDir bad;
    write_file(bad.file("DejaVuSans.ttf"), floppy_test::Bytes(4096, 'x'));  // no font inside
    // Folder lists end with a null pointer. The first names a folder that does not exist, the
    // second a real one whose font file is unusable, and both must end in the same fallback.
    const char* missing[] = {"/nonexistent/fonts", nullptr};
    const char* notFonts[] = {bad.path().c_str(), nullptr};
    for (const char* const* folders : {missing, notFonts}) {
        ::testing::internal::CaptureStderr();
        // The load reports failure yet still leaves a built atlas and a usable font, so callers
        // can go on drawing.
        EXPECT_FALSE(gui_load_fonts(atlas, folders));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("fonts-dejavu-core"), std::string::npos) << said;
        EXPECT_NE(said.find(folders[0]), std::string::npos) << "names where it looked: " << said;
        EXPECT_TRUE(gui_fonts_fallback());
        ASSERT_NE(gui_font(GUI_FONT_PAGE), nullptr);
        EXPECT_EQ(gui_font(GUI_FONT_PAGE), gui_font(GUI_FONT_MONO)) << "one font for every role";
        EXPECT_TRUE(atlas->IsBuilt());
    }
    // A fallback must not stick: loading the real files into the same atlas succeeds again.
    EXPECT_TRUE(gui_load_fonts(atlas)) << "and the files again";
    ImGui::DestroyContext();
}

}  // namespace
