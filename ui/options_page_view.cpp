// The options page drawn with Dear ImGui at its control positions: the framed
// groups with their headings and icons, every switch, the drop-down lists, the
// frame-skip number with its arrows and the ROM list with its buttons. Every
// click goes back to the model; nothing here decides.
#include <imgui.h>

#include <cstdint>
#include <string>

#include "host/host.h"
#include "ui/file_picker.h"
#include "ui/file_picker_view.h"
#include "ui/fonts.h"
#include "ui/options_page.h"
#include "ui/text_fit.h"

namespace {

// Turns dialog units into whole pixels at 1.5 pixels a unit; the + 2 adds half a pixel before the
// integer division cuts the rest. 5 gives 32 / 4 = 8 and 10 gives 62 / 4 = 15. The rounding holds
// for values of zero and up, since the division cuts towards zero.
constexpr float dlu_x(int v) { return float((v * 6 + 2) / 4); }
// The same at 13/8 pixels a unit: 30 gives 394 / 8 = 49, from 48.75.
constexpr float dlu_y(int v) { return float((v * 13 + 4) / 8); }

constexpr ImU32 TEXT_COLOUR = IM_COL32(200, 200, 255, 255);
constexpr ImU32 FRAME_DARK = IM_COL32(80, 80, 110, 255);
constexpr ImU32 FRAME_LIGHT = IM_COL32(150, 150, 190, 255);

struct Box {
    int x, y, w, h;
};
// Used twice: draw_decoration frames these boxes, and control_room_right ends a label at the box
// its control starts in. Moving a box therefore also changes the room of the labels inside it.
constexpr Box GROUPS[] = {{5, 30, 160, 105},   {175, 30, 165, 105}, {350, 30, 170, 105}, {5, 160, 165, 50},
                          {175, 160, 165, 50}, {350, 160, 170, 50}, {5, 245, 160, 70}};

// Headings and labels; a width is the room up to the next control.
struct Heading {
    const char* text;
    int x, y, w;
};
constexpr Heading HEADINGS[] = {
    {"Graphic Options :", 35, 15, 120},
    {"Hardware Adapter:", 10, 40, 150},
    {"Emulation Options :", 210, 15, 120},
    {"Machine", 180, 40, 48},
    {"RAM Size", 180, 60, 48},
    {"Drive Speed", 180, 90, 48},
    {"Sound Options :", 380, 15, 120},
    {"Enable Sound", 356, 45, 52},
    {"Sound Quality", 356, 80, 52},
    {"Startup", 5, 145, 120},
    {"Keyboard / Joystick", 205, 145, 120},
    {"Debug features", 380, 145, 120},
    {"Fullscreen mode specific", 5, 235, 160},
    {"Refresh Rate", 10, 265, 48},
    {"Frame Skip", 120, 255, 45},
    {"ROM Images :", 205, 231, 120},
};

// Screen position of the current window, so at() belongs in code that runs directly in the page's
// window. Inside the scrolling ROM table the current window is the table's own child, which is why
// note_cell starts from the cursor instead.
ImVec2 origin() { return ImGui::GetWindowPos(); }
// Draw-list calls take screen coordinates while SetCursorPos takes window ones; the two agree as
// long as the page itself is not scrolled.
ImVec2 at(int x, int y) { return ImVec2(origin().x + dlu_x(x), origin().y + dlu_y(y)); }
// Subtracts rounded edges instead of rounding the width, so neighbouring boxes meet without a gap.
// From x = 5, a width of 5 gives 15 - 8 = 7 pixels, though dlu_x(5) alone is 8.
ImVec2 span(int x, int y, int w, int h) { return ImVec2(dlu_x(x + w) - dlu_x(x), dlu_y(y + h) - dlu_y(y)); }
float line_height() { return gui_font_size(GUI_FONT_PAGE); }

// A line of text from (x, y) with room up to x + w (dialog units).
void text_in(ImDrawList* dl, const char* text, int x, int y, int w) {
    const ImVec2 a = at(x, y);
    gui_text(dl, GUI_FONT_PAGE, text, a, ImVec2(at(x + w, y).x, a.y + line_height()), GUI_ALIGN_LEFT, TEXT_COLOUR);
}

// How far right a control's label may run: up to the next control on its row,
// or the frame around it, or the page's edge.
float control_room_right(const OptionsControl& c) {
    float right = dlu_x(532);
    // Rows count as shared when the vertical ranges overlap; boxes that merely touch, one ending
    // where the other starts, do not.
    const auto same_row = [&](int y, int h) { return y < c.y + c.h && c.y < y + h; };
    for (int i = 0; i < OPTIONS_CONTROL_COUNT; ++i) {
        const OptionsControl& o = OPTIONS_CONTROLS[i];
        if (o.x > c.x && same_row(o.y, o.h) && dlu_x(o.x) < right) right = dlu_x(o.x);
    }
    // Only a box holding the control's top left corner counts. The 2 pixels keep the label off the
    // two-line frame: the first box ends at unit 165, pixel 248, so its labels end at 246.
    for (const Box& b : GROUPS)
        if (c.x >= b.x && c.x < b.x + b.w && c.y >= b.y && c.y < b.y + b.h && dlu_x(b.x + b.w) - 2 < right)
            right = dlu_x(b.x + b.w) - 2;
    return right;
}

// Drops the & that marks a keyboard shortcut and keeps a doubled one as a single character: "&Add"
// becomes "Add", "A && B" becomes "A & B". A lone & at the very end is dropped too.
std::string without_mnemonic(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '&' && p[1] != '&') continue;
        if (*p == '&') ++p;
        out.push_back(*p);
    }
    return out;
}

// The light rectangle is drawn second, one pixel right and down, so the pair reads as a groove.
void etched_rect(ImDrawList* dl, const Box& b) {
    const ImVec2 a = at(b.x, b.y), c = at(b.x + b.w, b.y + b.h);
    dl->AddRect(a, c, FRAME_DARK);
    dl->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(c.x + 1, c.y + 1), FRAME_LIGHT);
}

// The group icons, drawn in 20x20 dialog units.
void icon(ImDrawList* dl, int kind, int x, int y) {
    const ImVec2 p = at(x, y);
    // Both axes use this one length, 18 units across or 27 pixels, so the icons keep their
    // proportions although horizontal and vertical units differ in pixels.
    const float s = dlu_x(x + 18) - dlu_x(x);
    const ImU32 ink = IM_COL32(160, 170, 255, 255), fill = IM_COL32(60, 70, 140, 255);
    switch (kind) {
        case 0:  // a monitor
            dl->AddRectFilled(p, ImVec2(p.x + s, p.y + s * 0.7f), fill, 2);
            dl->AddRect(p, ImVec2(p.x + s, p.y + s * 0.7f), ink, 2);
            dl->AddRectFilled(ImVec2(p.x + s * 0.4f, p.y + s * 0.7f), ImVec2(p.x + s * 0.6f, p.y + s * 0.85f), ink);
            dl->AddRectFilled(ImVec2(p.x + s * 0.25f, p.y + s * 0.85f), ImVec2(p.x + s * 0.75f, p.y + s * 0.92f), ink);
            break;
        case 1:  // a chip
            dl->AddRectFilled(ImVec2(p.x + s * 0.2f, p.y + s * 0.15f), ImVec2(p.x + s * 0.8f, p.y + s * 0.85f), fill);
            for (int k = 0; k < 4; ++k) {
                const float yy = p.y + s * (0.22f + 0.17f * float(k));
                dl->AddLine(ImVec2(p.x, yy), ImVec2(p.x + s * 0.2f, yy), ink, 2);
                dl->AddLine(ImVec2(p.x + s * 0.8f, yy), ImVec2(p.x + s, yy), ink, 2);
            }
            break;
        case 2: {  // a loudspeaker
            const ImVec2 q[] = {{p.x + s * 0.1f, p.y + s * 0.35f}, {p.x + s * 0.3f, p.y + s * 0.35f},
                                {p.x + s * 0.55f, p.y + s * 0.1f}, {p.x + s * 0.55f, p.y + s * 0.9f},
                                {p.x + s * 0.3f, p.y + s * 0.65f}, {p.x + s * 0.1f, p.y + s * 0.65f}};
            dl->AddConvexPolyFilled(q, 6, fill);
            dl->AddPolyline(q, 6, ink, ImDrawFlags_Closed, 1);
            // The angles are in radians around 0, which points right, so each sound wave opens
            // away from the speaker. PathStroke empties the path, so the second arc is not joined
            // to the first.
            dl->PathArcTo(ImVec2(p.x + s * 0.55f, p.y + s * 0.5f), s * 0.25f, -0.8f, 0.8f);
            dl->PathStroke(ink, 0, 1.5f);
            dl->PathArcTo(ImVec2(p.x + s * 0.55f, p.y + s * 0.5f), s * 0.4f, -0.8f, 0.8f);
            dl->PathStroke(ink, 0, 1.5f);
            break;
        }
        case 3:  // a joystick
            dl->AddRectFilled(ImVec2(p.x + s * 0.1f, p.y + s * 0.7f), ImVec2(p.x + s * 0.9f, p.y + s * 0.95f), fill, 2);
            dl->AddLine(ImVec2(p.x + s * 0.5f, p.y + s * 0.7f), ImVec2(p.x + s * 0.45f, p.y + s * 0.3f), ink, 3);
            dl->AddCircleFilled(ImVec2(p.x + s * 0.45f, p.y + s * 0.25f), s * 0.13f, IM_COL32(220, 60, 60, 255));
            break;
        case 4:  // a magnifier
            dl->AddCircle(ImVec2(p.x + s * 0.4f, p.y + s * 0.4f), s * 0.28f, ink, 0, 2);
            dl->AddLine(ImVec2(p.x + s * 0.6f, p.y + s * 0.6f), ImVec2(p.x + s * 0.92f, p.y + s * 0.92f), ink, 3);
            break;
        default:  // a cartridge
            dl->AddRectFilled(ImVec2(p.x + s * 0.1f, p.y + s * 0.1f), ImVec2(p.x + s * 0.9f, p.y + s * 0.75f), fill, 2);
            dl->AddRect(ImVec2(p.x + s * 0.1f, p.y + s * 0.1f), ImVec2(p.x + s * 0.9f, p.y + s * 0.75f), ink, 2);
            for (int k = 0; k < 6; ++k) {
                const float xx = p.x + s * (0.2f + 0.12f * float(k));
                dl->AddLine(ImVec2(xx, p.y + s * 0.75f), ImVec2(xx, p.y + s * 0.9f), ink, 2);
            }
            break;
    }
}

// Runs before the widgets because later calls in the same draw list paint over earlier ones.
void draw_decoration() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const Box& b : GROUPS) etched_rect(dl, b);
    // The same groove as etched_rect, as a single line. It spans units 175 to 520, the width of
    // the ROM list below it.
    dl->AddLine(at(175, 220), at(520, 220), FRAME_DARK);
    dl->AddLine(ImVec2(at(175, 220).x, at(175, 220).y + 1), ImVec2(at(520, 220).x, at(520, 220).y + 1), FRAME_LIGHT);
    for (const Heading& h : HEADINGS) text_in(dl, h.text, h.x, h.y, h.w);
    icon(dl, 0, 10, 8);
    icon(dl, 1, 185, 8);
    icon(dl, 2, 355, 8);
    icon(dl, 3, 180, 138);
    icon(dl, 4, 355, 138);
    icon(dl, 5, 180, 224);
}

void draw_controls() {
    for (int i = 0; i < OPTIONS_CONTROL_COUNT; ++i) {
        const OptionsControl& c = OPTIONS_CONTROLS[i];
        // Read once per control, so that BeginDisabled and EndDisabled stay paired. A command sent
        // by one control already shows in the controls drawn after it in this pass.
        const bool enabled = ui_options_enabled(c.id);
        ImGui::SetCursorPos(ImVec2(dlu_x(c.x), dlu_y(c.y)));
        // The control id keeps widgets with equal labels apart; Dear ImGui would otherwise take
        // them for one.
        ImGui::PushID(c.id);
        if (!enabled) ImGui::BeginDisabled();
        const std::string text = without_mnemonic(c.text);
        bool clicked = false;
        if (c.kind == OPT_PUSH_BUTTON) {
            clicked = ImGui::Button(text.c_str(), span(c.x, c.y, c.w, c.h));
            gui_note_button(text.c_str());
        } else {
            if (c.kind == OPT_CHECK_BOX) {
                // A throwaway copy: Dear ImGui flips it on a click, but the model flips its own
                // state in ui_options_on_command, and the next frame reads that. Writing the copy
                // back as well would toggle the setting twice.
                bool state = ui_options_checked(c.id);
                clicked = ImGui::Checkbox(text.c_str(), &state);
            } else {
                clicked = ImGui::RadioButton(text.c_str(), ui_options_checked(c.id));
            }
            const ImVec2 a = at(c.x, c.y);
            gui_note_item(text.c_str(), a, ImVec2(origin().x + control_room_right(c), a.y + dlu_y(c.h) + 2));
        }
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
        // Sent only after the disabled block and the id are closed, so the model runs with Dear
        // ImGui's stacks balanced.
        if (clicked) ui_options_on_command(c.id);
    }
}

void combo(int id, const std::vector<std::string>& lines, int32_t selection, bool enabled, int x, int y, int w) {
    ImGui::SetCursorPos(ImVec2(dlu_x(x), dlu_y(y)));
    ImGui::SetNextItemWidth(dlu_x(x + w) - dlu_x(x));
    ImGui::PushID(id);
    if (!enabled) ImGui::BeginDisabled();
    // A selection of -1, or one past the end of the lines, shows an empty box instead of reading
    // outside the vector.
    const char* preview = selection >= 0 && size_t(selection) < lines.size() ? lines[size_t(selection)].c_str() : "";
    int32_t picked = -1;
    const bool open = ImGui::BeginCombo("##combo", preview);
    // The chosen line shows between the frame's padding and the arrow.
    const ImVec2 box0 = ImGui::GetItemRectMin(), box1 = ImGui::GetItemRectMax();
    const ImVec2 text0(box0.x + ImGui::GetStyle().FramePadding.x, box0.y);
    // The arrow button is a square as high as the frame, hence the frame height taken off the
    // right edge.
    gui_note_text(preview, text0, ImVec2(text0.x + ImGui::CalcTextSize(preview).x, box1.y), text0,
                  ImVec2(box1.x - ImGui::GetFrameHeight(), box1.y));
    if (open) {
        for (size_t i = 0; i < lines.size(); ++i) {
            // The index keeps lines with the same text apart.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(lines[i].c_str(), int32_t(i) == selection)) picked = int32_t(i);
            ImGui::PopID();
        }
        // EndCombo may only follow a BeginCombo that returned true.
        ImGui::EndCombo();
    }
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    // The choice waits until the loop is over, because lines refers to the model's own vector,
    // which must not change while it is being walked. Picking the line already selected is
    // reported as well.
    if (picked >= 0) ui_options_select_combo(id, picked);
}

// 1161 shows the number, 1164 is a pair of arrows beside it.
void draw_frame_skip() {
    const bool enabled = ui_options_enabled(IDC_OPT_FRAME_SKIP);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = at(120, 266), b = at(140, 280);
    dl->AddRectFilled(a, b, enabled ? IM_COL32(20, 20, 40, 255) : IM_COL32(30, 30, 30, 255));
    dl->AddRect(a, b, FRAME_LIGHT);
    // Centres one line of text in the box's height.
    const float top = (a.y + b.y - line_height()) * 0.5f;
    gui_text(dl, GUI_FONT_PAGE, g_optionsPage.frameSkipText, ImVec2(a.x, top), ImVec2(b.x, top + line_height()),
             GUI_ALIGN_CENTRE, enabled ? TEXT_COLOUR : IM_COL32(120, 120, 140, 255));

    const ImVec2 arrows = at(140, 266);
    // Two buttons share the height: 227 - 210 = 17 pixels wide and (457 - 432) / 2 = 12.5 high
    // each.
    const float w = dlu_x(151) - dlu_x(140), h = (dlu_y(281) - dlu_y(266)) * 0.5f;
    for (int k = 0; k < 2; ++k) {
        ImGui::SetCursorScreenPos(ImVec2(arrows.x, arrows.y + h * float(k)));
        // Both buttons carry the hidden label "##arrow", so the index is what tells them apart.
        ImGui::PushID(k);
        if (!enabled) ImGui::BeginDisabled();
        const bool clicked = ImGui::Button("##arrow", ImVec2(w, h));
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
        // Still the button's rectangle, since EndDisabled and PopID add no item. The triangle is
        // painted afterwards to lie on top of the button's face.
        const ImVec2 r0 = ImGui::GetItemRectMin(), r1 = ImGui::GetItemRectMax();
        const float cx = (r0.x + r1.x) * 0.5f, cy = (r0.y + r1.y) * 0.5f, d = 3.0f;
        const ImU32 ink = enabled ? TEXT_COLOUR : IM_COL32(120, 120, 140, 255);
        if (k == 0)
            dl->AddTriangleFilled(ImVec2(cx - d, cy + d * 0.6f), ImVec2(cx + d, cy + d * 0.6f),
                                  ImVec2(cx, cy - d * 0.6f), ink);
        else
            dl->AddTriangleFilled(ImVec2(cx - d, cy - d * 0.6f), ImVec2(cx + d, cy - d * 0.6f),
                                  ImVec2(cx, cy + d * 0.6f), ink);
        // The number was drawn above, so a change shows in the next frame.
        if (clicked) ui_options_frame_skip_delta(k == 0 ? -1 : 1);
    }
}

// The table's cell just entered shows a text: it must fit the column as far as
// the list shows it.
void note_cell(const char* text) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 clipMax = ImGui::GetWindowDrawList()->GetClipRectMax();
    const float right = p.x + ImGui::GetContentRegionAvail().x;
    gui_note_text(text, p, ImVec2(p.x + ImGui::CalcTextSize(text).x, p.y + line_height()), p,
                  ImVec2(right < clipMax.x ? right : clipMax.x, p.y + line_height()));
}

void draw_rom_list() {
    ImGui::SetCursorPos(ImVec2(dlu_x(175), dlu_y(245)));
    // Each column as wide as its widest text (the layout's widths were made for
    // a narrower font); a list wider than its place scrolls rather than cutting one.
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX | ImGuiTableFlags_BordersOuter |
                                  ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_SizingFixedFit;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(3, 1));
    const bool shown = ImGui::BeginTable("##roms", ROM_LIST_COLUMN_COUNT, flags, span(175, 245, 345, 70));
    // Popped before the early return, so the style stack is balanced whether or not the table
    // shows. EndTable, by contrast, belongs only to a table that was shown.
    ImGui::PopStyleVar();
    if (!shown) return;
    // Keeps the header row in sight while the lines scroll; it has to be set before the first row.
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const RomListColumn& c : ROM_LIST_COLUMNS) ImGui::TableSetupColumn(c.title, ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableHeadersRow();
    int32_t picked = -1;
    char cell[128];
    // Held off after the picker: the line under the pointer looks as it is.
    const bool heldOff = g_optionsPage.listHeldOff;
    for (size_t i = 0; i < g_optionsPage.romLines.size(); ++i) {
        const OptionsRomLine& line = g_optionsPage.romLines[i];
        ImGui::TableNextRow();
        // The line number keeps two files of the same name in different folders apart.
        ImGui::PushID(int(i));
        for (int col = 0; col < ROM_LIST_COLUMN_COUNT; ++col) {
            ImGui::TableSetColumnIndex(col);
            // Only the name lives in the line; the other columns are asked for when drawn.
            if (col == 0) {
                note_cell(line.name.c_str());
                const bool selected = g_optionsPage.romSelection == int32_t(i);
                if (heldOff) {
                    // With hover and pressed colours equal to the resting look, the line under a
                    // resting pointer does not seem picked. A click is still passed on; ignoring
                    // it is left to the model.
                    const ImVec4 look = selected ? ImGui::GetStyleColorVec4(ImGuiCol_Header) : ImVec4(0, 0, 0, 0);
                    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, look);
                    ImGui::PushStyleColor(ImGuiCol_HeaderActive, look);
                }
                // Spans all columns, so a click anywhere on the row picks the line.
                if (ImGui::Selectable(line.name.c_str(), selected, ImGuiSelectableFlags_SpanAllColumns))
                    picked = int32_t(i);
                if (heldOff) ImGui::PopStyleColor(2);
            } else if (ui_options_rom_text(line.id, col, cell, sizeof cell)) {
                // Reached only when the model supplied a text; for an entry that is gone, or a
                // text too long for cell, the column stays blank.
                note_cell(cell);
                // Takes the text as it is, so a percent sign in it is not read as a format.
                ImGui::TextUnformatted(cell);
            }
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    // Reported after EndTable, so the mark moves in the next frame and the lines stay unchanged
    // during the loop.
    if (picked >= 0) ui_options_select_rom_line(picked);
}

// What a change of machine type or memory size did, inside the emulation group.
void draw_reset_notice() {
    // An empty notice draws nothing. The text runs from unit 180 to 338, just inside the frame
    // that ends at 340.
    if (g_optionsPage.resetNotice[0]) text_in(ImGui::GetWindowDrawList(), g_optionsPage.resetNotice, 180, 117, 158);
}

void view_create() { ui_options_on_create(); }

void view_draw() {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The pointer and the line sync come before any drawing, so draw_rom_list sees a settled
    // held-off state and a selection index that matches its lines.
    ui_options_pointer_at(mouse.x, mouse.y);
    ui_options_sync_rom_lines();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(3, 2));
    draw_decoration();
    draw_reset_notice();
    combo(IDC_OPT_ADAPTER, g_optionsPage.adapterLines, g_optionsPage.adapterSelection,
          ui_options_enabled(IDC_OPT_ADAPTER), 10, 50, 150);
    combo(IDC_OPT_REFRESH, g_optionsPage.refreshLines, g_optionsPage.refreshSelection,
          ui_options_enabled(IDC_OPT_REFRESH), 60, 265, 50);
    draw_frame_skip();
    draw_rom_list();
    // Drawn after the ROM list, so a click on Add, Set Active or Delete reaches the model only
    // once the loop over its lines is done.
    draw_controls();
    // The count must match the two pushes above. Popping here also keeps the page's tight padding
    // out of the file picker.
    ImGui::PopStyleVar(2);
    file_picker_draw();
    // Polled right after the picker is drawn, so a finished choice need not wait for another
    // frame.
    ui_options_poll_picker();
}

void view_destroy() { ui_options_on_destroy(); }

// Lives as long as the program, so the pointer given to win_register_page stays valid.
const PageHooks OPTIONS_HOOKS = {view_create, view_draw, nullptr, view_destroy};

}  // namespace

void ui_options_register_page() { win_register_page(2, &OPTIONS_HOOKS); }
