// The disk browser page drawn with Dear ImGui at its control positions: the
// folder tree, the image list, drive A with its pictures, the buttons and the
// image information. Every click goes back to the model; nothing here decides.
#include <imgui.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "floppy/disk_drive.h"
#include "host/host.h"
#include "ui/disk_page.h"
#include "ui/fonts.h"
#include "ui/options_page.h"
#include "ui/settings.h"
#include "ui/text_fit.h"

namespace {

// Dialog units of the pages' "MS Sans Serif" 8 font to pixels.
constexpr float dlu_x(int v) { return float((v * 6 + 2) / 4); }
constexpr float dlu_y(int v) { return float((v * 13 + 4) / 8); }

constexpr ImU32 TEXT_COLOUR = IM_COL32(200, 200, 255, 255);

// Texts in dialog units: a place and the room to its right (or, right-aligned,
// to its left; or wrapped over the lines its height holds).
struct Label {
    const char* text;
    int x, y, w, h;
    int align;  // 0 left, 1 right, 2 centred, 3 left on as many lines as it needs
};
constexpr int PAGE_END = 530;
constexpr Label LABELS[] = {
    {"Select the directory containing disk images ( *.st *.msa etc.)", 35, 10, 210, 15, 3},
    {"ATARI Floppy image", 280, 10, 100, 8, 0},  // nothing lies to its right
    {"Image :", 390, 154, 28, 8, 0},
    {"Return to menu when running: F12", 390, 185, 130, 10, 2},
    {"Disk Information :", 395, 200, 100, 8, 0},
    {"Orvex v1.20 - Atari ST and STE emulator", 5, 300, 200, 10, 0},
    {"Linux edition with SDL2 and Dear ImGui", 5, 310, 200, 10, 0},
};

// The model's value fields; file names are the user's and may be cut with an ellipsis.
struct Field {
    int id;
    int x, y, w, h;
};
constexpr Field IMAGE_NAME = {IDC_DISK_IMAGE_NAME, 419, 154, PAGE_END - 419, 8};

// The disk information, a label and its value on each line. The labels end
// where the values begin: far enough left that the longest format name
// ("Standard ST Disk Image.") fits before the page's edge.
constexpr int INFO_LABEL_AT = 390;
constexpr int INFO_LABEL_END = 440;
constexpr int INFO_VALUE_AT = 442;
struct InfoLine {
    const char* label;
    int id;
    int y;
};
constexpr InfoLine INFO_LINES[] = {
    {"Filename :", IDC_DISK_INFO_NAME, 215},       {"File Size :", IDC_DISK_INFO_SIZE, 225},
    {"File Format :", IDC_DISK_INFO_FORMAT, 234},  {"Tracks :", IDC_DISK_INFO_TRACKS, 245},
    {"Sectors :", IDC_DISK_INFO_SECTORS, 255},     {"Sides :", IDC_DISK_INFO_SIDES, 265},
    {"Capacity :", IDC_DISK_INFO_CAPACITY, 274},   {"Compression :", IDC_DISK_INFO_COMPRESSION, 285},
    {"Boot Sector :", IDC_DISK_INFO_BOOT, 295},
};

// The folder opened at creation is scrolled into view when it is not the one
// shown last time; otherwise the tree keeps the place it was scrolled to. The
// first opening, with no folder stored yet, shows the tree from its top: the
// home folder, the first root, in sight whatever was opened below it.
bool g_scrollToSelection = false;
bool g_scrollToTop = false;
std::string g_lastShownFolder;

ImVec2 origin() { return ImGui::GetWindowPos(); }
ImVec2 at(int x, int y) { return ImVec2(origin().x + dlu_x(x), origin().y + dlu_y(y)); }

ImVec2 cell_end(int x, int y, int w, int h) { return ImVec2(at(x + w, y).x, at(x, y).y + dlu_y(y + h) - dlu_y(y) + 2); }

void label(const Label& l) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = at(l.x, l.y), b = cell_end(l.x, l.y, l.w, l.h);
    if (l.align == 3)
        gui_text_wrapped(dl, GUI_FONT_PAGE, l.text, a, b, TEXT_COLOUR);
    else
        gui_text(dl, GUI_FONT_PAGE, l.text, a, b,
                 l.align == 1 ? GUI_ALIGN_RIGHT : l.align == 2 ? GUI_ALIGN_CENTRE : GUI_ALIGN_LEFT, TEXT_COLOUR);
}

void field(const Field& f) {
    gui_text_clipped(ImGui::GetWindowDrawList(), GUI_FONT_PAGE, ui_disk_text(f.id), at(f.x, f.y),
                     cell_end(f.x, f.y, f.w, f.h), TEXT_COLOUR);
}

void folder_icon(ImDrawList* dl, ImVec2 p, float s) {
    dl->AddRectFilled(ImVec2(p.x, p.y + s * 0.1f), ImVec2(p.x + s * 0.45f, p.y + s * 0.3f),
                      IM_COL32(200, 160, 40, 255));
    dl->AddRectFilled(ImVec2(p.x, p.y + s * 0.25f), ImVec2(p.x + s, p.y + s * 0.85f), IM_COL32(235, 190, 60, 255));
    dl->AddRect(ImVec2(p.x, p.y + s * 0.25f), ImVec2(p.x + s, p.y + s * 0.85f), IM_COL32(120, 90, 20, 255));
}

// A 3.5" disk seen from the front: body, shutter, label.
void disk_shape(ImDrawList* dl, ImVec2 p, float s, ImU32 body) {
    dl->AddRectFilled(p, ImVec2(p.x + s, p.y + s), body, s * 0.04f);
    dl->AddRectFilled(ImVec2(p.x + s * 0.25f, p.y), ImVec2(p.x + s * 0.75f, p.y + s * 0.36f),
                      IM_COL32(190, 195, 205, 255));
    dl->AddRectFilled(ImVec2(p.x + s * 0.55f, p.y + s * 0.05f), ImVec2(p.x + s * 0.66f, p.y + s * 0.30f),
                      IM_COL32(40, 40, 50, 255));
    dl->AddRectFilled(ImVec2(p.x + s * 0.12f, p.y + s * 0.48f), ImVec2(p.x + s * 0.88f, p.y + s * 0.96f),
                      IM_COL32(235, 235, 225, 255));
    for (int k = 0; k < 3; ++k) {
        const float y = p.y + s * (0.62f + 0.1f * float(k));
        dl->AddLine(ImVec2(p.x + s * 0.2f, y), ImVec2(p.x + s * 0.8f, y), IM_COL32(150, 150, 200, 255));
    }
    dl->AddRectFilled(ImVec2(p.x + s * 0.04f, p.y + s * 0.04f), ImVec2(p.x + s * 0.1f, p.y + s * 0.1f),
                      IM_COL32(20, 20, 20, 255));
}

void floppy_icon(ImDrawList* dl, ImVec2 p, float s) { disk_shape(dl, p, s, IM_COL32(60, 80, 160, 255)); }

// Pictures 1043 and 1044: the drive with a disk going in, or the empty drive.
void drive_picture(bool loaded) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = at(390, 26);
    const ImVec2 b(a.x + dlu_x(133), a.y + dlu_y(129));
    const float w = b.x - a.x, h = b.y - a.y;
    const ImVec2 body0(a.x + w * 0.03f, a.y + h * 0.52f), body1(b.x - w * 0.03f, b.y - h * 0.08f);
    if (loaded) disk_shape(dl, ImVec2(a.x + w * 0.2f, a.y + h * 0.06f), w * 0.6f, IM_COL32(50, 70, 150, 255));
    dl->AddRectFilledMultiColor(body0, body1, IM_COL32(205, 205, 200, 255), IM_COL32(205, 205, 200, 255),
                                IM_COL32(150, 150, 145, 255), IM_COL32(150, 150, 145, 255));
    dl->AddRect(body0, body1, IM_COL32(90, 90, 90, 255), 3.0f);
    const float slotY = body0.y + (body1.y - body0.y) * 0.3f;
    dl->AddRectFilled(ImVec2(a.x + w * 0.18f, slotY - 3), ImVec2(b.x - w * 0.18f, slotY + 3),
                      IM_COL32(30, 30, 30, 255));
    if (loaded)
        dl->AddRectFilled(ImVec2(a.x + w * 0.2f, slotY - 3), ImVec2(a.x + w * 0.8f, slotY), IM_COL32(50, 70, 150, 255));
    const ImVec2 led(b.x - w * 0.12f, body1.y - h * 0.08f);
    dl->AddCircleFilled(led, 4.0f, loaded ? IM_COL32(60, 220, 60, 255) : IM_COL32(40, 70, 40, 255));
    dl->AddRectFilled(ImVec2(a.x + w * 0.42f, body1.y - h * 0.12f), ImVec2(a.x + w * 0.58f, body1.y - h * 0.06f),
                      IM_COL32(120, 120, 120, 255));
}

void push_button(int id, const char* text, int x, int y, int w, int h) {
    ImGui::SetCursorPos(ImVec2(dlu_x(x), dlu_y(y)));
    ImGui::PushID(id);
    const ImVec2 size(dlu_x(x + w) - dlu_x(x), dlu_y(y + h) - dlu_y(y));
    const bool clicked = ImGui::Button(text, size);
    gui_note_button(text);
    ImGui::PopID();
    if (clicked) ui_disk_on_command(id);
}

void check_box(int id, const char* text, bool checked, bool enabled, int x, int y, int w) {
    ImGui::SetCursorPos(ImVec2(dlu_x(x), dlu_y(y)));
    ImGui::PushID(id);
    if (!enabled) ImGui::BeginDisabled();
    bool state = checked;
    const bool clicked = ImGui::Checkbox(text, &state);
    if (!enabled) ImGui::EndDisabled();
    gui_note_item(text, at(x, y), cell_end(x, y, w, 10));
    ImGui::PopID();
    if (clicked) ui_disk_on_command(id);
}

// One tree item and, when open, its children (the tree is at most a few hundred levels deep).
void tree_item(int32_t index) {
    if (index < 0 || size_t(index) >= g_diskPage.tree.size()) return;
    const DiskTreeNode& n = g_diskPage.tree[size_t(index)];
    ImGuiTreeNodeFlags flags =
        ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick | ImGuiTreeNodeFlags_SpanAvailWidth;
    if (!n.hasButton) flags |= ImGuiTreeNodeFlags_Leaf;
    if (g_diskPage.selectedNode == index) flags |= ImGuiTreeNodeFlags_Selected;
    ImGui::SetNextItemOpen(n.open, ImGuiCond_Always);
    const bool open = ImGui::TreeNodeEx(reinterpret_cast<void*>(intptr_t(index)), flags, "     %s", n.text.c_str());
    const ImVec2 r = ImGui::GetItemRectMin();
    folder_icon(ImGui::GetWindowDrawList(), ImVec2(r.x + ImGui::GetTreeNodeToLabelSpacing(), r.y + 2), 12.0f);
    if (g_scrollToSelection && g_diskPage.selectedNode == index) {
        ImGui::SetScrollHereY(0.3f);
        g_scrollToSelection = false;
    }
    const bool toggled = ImGui::IsItemToggledOpen();
    // A click on the folder shown reads it again.
    if (ImGui::IsItemClicked() && !toggled) {
        if (g_diskPage.selectedNode == index)
            ui_disk_refresh_list();
        else
            ui_disk_on_select(index);
    }
    if (toggled) ui_disk_set_open(index, open);
    if (!open) return;
    // The model may have found no children at this first opening.
    if (size_t(index) < g_diskPage.tree.size() && g_diskPage.tree[size_t(index)].open) {
        const std::vector<int32_t> children = g_diskPage.tree[size_t(index)].children;
        for (int32_t c : children) tree_item(c);
    }
    ImGui::TreePop();
}

void draw_tree() {
    ImGui::SetCursorPos(ImVec2(dlu_x(5), dlu_y(25)));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 255));
    if (ImGui::BeginChild("##tree", ImVec2(dlu_x(245) - dlu_x(5), dlu_y(295) - dlu_y(25)), true,
                          ImGuiWindowFlags_HorizontalScrollbar)) {
        if (g_scrollToTop) {
            ImGui::SetScrollY(0);
            g_scrollToTop = false;
        }
        for (size_t i = 0; i < g_diskPage.tree.size(); ++i)
            if (g_diskPage.tree[i].parent < 0) tree_item(int32_t(i));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void draw_list() {
    ImGui::SetCursorPos(ImVec2(dlu_x(255), dlu_y(25)));
    const ImVec2 size(dlu_x(380) - dlu_x(255), dlu_y(295) - dlu_y(25));
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersOuter | ImGuiTableFlags_RowBg;
    if (!ImGui::BeginTable("##images", 1, flags, size)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Filename", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    // A press anywhere in the list reads the folder again, before the line under
    // the pointer is picked at the release.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0)) ui_disk_refresh_list();
    ImGuiListClipper clipper;
    clipper.Begin(int(g_diskPage.lines.size()));
    int32_t picked = -1;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::PushID(i);
            if (ImGui::Selectable(g_diskPage.lines[size_t(i)].c_str(), g_diskPage.selectedLine == i)) picked = i;
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    // The selected line too: after an Eject a click on it puts its disk back.
    if (picked >= 0) ui_disk_on_list_select(picked);
}

void view_create() {
    g_scrollToTop = g_directory[0] == 0;
    ui_disk_on_create();
    const std::string shown = ui_disk_folder_path(g_diskPage.selectedNode);
    g_scrollToSelection = !g_scrollToTop && g_diskPage.selectedNode >= 0 && shown != g_lastShownFolder;
    g_lastShownFolder = shown;
}

void view_draw() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
    folder_icon(dl, at(5, 5), dlu_x(20));
    floppy_icon(dl, ImVec2(at(255, 5).x + 2, at(255, 5).y + 2), dlu_x(20) - 4);
    for (const Label& l : LABELS) label(l);
    field(IMAGE_NAME);
    for (const InfoLine& i : INFO_LINES) {
        label({i.label, INFO_LABEL_AT, i.y, INFO_LABEL_END - INFO_LABEL_AT, 8, 1});
        field({i.id, INFO_VALUE_AT, i.y, PAGE_END - INFO_VALUE_AT, 8});
    }
    for (int y : {210, 310}) dl->AddLine(at(395, y), ImVec2(at(520, y).x, at(395, y).y), IM_COL32(110, 110, 150, 255));

    draw_tree();
    draw_list();
    drive_picture(g_diskPage.diskShown);

    check_box(IDC_DISK_AUTO_INSERT, "Auto-insert image in drive A:", g_diskPage.autoInsertChecked, true, 255, 300, 125);
    check_box(IDC_DISK_PROTECT, "Write protect", g_diskPage.protectChecked, g_diskPage.protectEnabled, 390, 15, 68);
    push_button(IDC_DISK_INSERT, "Insert", 460, 15, 30, 10);
    push_button(IDC_DISK_EJECT, "Eject", 490, 15, 30, 10);
    push_button(IDC_DISK_COLD_RESET, "Cold Reset ( Shift F11 )", 390, 165, 130, 10);
    push_button(IDC_DISK_WARM_RESET, "Warm Reset ( F11 )", 390, 175, 130, 10);
    ImGui::PopStyleVar();
}

void view_destroy() {
    g_lastShownFolder = ui_disk_folder_path(g_diskPage.selectedNode);
    ui_disk_on_destroy();
}

const PageHooks DISK_HOOKS = {view_create, view_draw, nullptr, view_destroy};

}  // namespace

void ui_disk_register_page() { win_register_page(1, &DISK_HOOKS); }

void ui_register_pages_disk_options() {
    ui_disk_register_page();
    ui_options_register_page();
}
