/*
 * Measures, aligns, shortens or wraps a text, draws it into an ImGui draw list and, while an audit
 * runs, records the box it takes beside the cell it was given. Drawing functions pick a font by
 * role, work out a position and end in the same recorder, which the gui_note functions also feed
 * for widgets and texts drawn elsewhere. The audit flag and the list of boxes are shared by the
 * whole program, so gui_audit_start must come before the drawing and gui_audit_stop after it.
 */
#include "ui/text_fit.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "host/imgui_internals.h"
#include "host/text_wrap.h"

namespace {

bool g_auditing = false;
std::vector<GuiTextBox> g_audit;

// Falls back to ImGui's current font when the role has none, so callers can use the result
// unchecked.
ImFont* font_of(GuiFont role) {
    ImFont* f = gui_font(role);
    return f ? f : ImGui::GetFont();
}

// Without a separate shown text, the entry repeats the text itself; a null text is recorded as
// empty.
void note(const char* text, ImVec2 min, ImVec2 max, ImVec2 cellMin, ImVec2 cellMax, const char* shown = nullptr) {
    if (g_auditing) g_audit.push_back({text ? text : "", min, max, cellMin, cellMax, shown ? shown : text ? text : ""});
}

// Draws a text measured as `size` at a whole-pixel `at` (the glyphs were
// rasterised for whole pixels) and records it against its cell.
void place(ImDrawList* dl, ImFont* f, const char* text, ImVec2 at, ImVec2 size, ImVec2 cellMin, ImVec2 cellMax,
           ImU32 colour) {
    dl->AddText(f, f->FontSize, at, colour, text);
    note(text, at, ImVec2(at.x + size.x, at.y + size.y), cellMin, cellMax);
}

}  // namespace

float gui_text_width(GuiFont role, const char* text, const char* end) {
    ImFont* f = font_of(role);
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text, end).x;
}

void gui_text(ImDrawList* dl, GuiFont role, const char* text, ImVec2 cellMin, ImVec2 cellMax, GuiAlign align,
              ImU32 colour) {
    if (!text || !*text) return;
    ImFont* f = font_of(role);
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text);
    // In a cell from 10 to 110, a text 30 wide starts at 10, 80 or 45 for left, right or centre.
    // Nothing is cut here: a wider text runs out of the cell.
    float x = cellMin.x;
    if (align == GUI_ALIGN_RIGHT) x = cellMax.x - size.x;
    if (align == GUI_ALIGN_CENTRE) x = (cellMin.x + cellMax.x - size.x) * 0.5f;
    place(dl, f, text, ImVec2(std::floor(x), std::floor(cellMin.y)), size, cellMin, cellMax, colour);
}

void gui_text_clipped(ImDrawList* dl, GuiFont role, const char* text, ImVec2 cellMin, ImVec2 cellMax, ImU32 colour) {
    if (!text || !*text) return;
    ImFont* f = font_of(role);
    const ImVec2 at(std::floor(cellMin.x), std::floor(cellMin.y));
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text);
    if (at.x + size.x <= cellMax.x) {
        place(dl, f, text, at, size, cellMin, cellMax, colour);
        return;
    }
    // The longest start that leaves room for the ellipsis.
    const char* const ELLIPSIS = "...";
    // With a cell 100 wide and an ellipsis of 9, the text gets 91. A cell narrower than the
    // ellipsis gives a negative room, taken as 0, which leaves the ellipsis alone.
    const float room = cellMax.x - at.x - f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, ELLIPSIS).x;
    const char* end = text;
    f->CalcTextSizeA(f->FontSize, room > 0 ? room : 0, 0, text, nullptr, &end);
    std::string shown(text, end);
    shown += ELLIPSIS;
    place(dl, f, shown.c_str(), at, f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, shown.c_str()), cellMin, cellMax, colour);
}

// Broken as message boxes break their lines, by the font's widths: a long
// path after one of its folders, never inside a file name that fits a line.
void gui_text_wrapped(ImDrawList* dl, GuiFont role, const char* text, ImVec2 cellMin, ImVec2 cellMax, ImU32 colour) {
    if (!text || !*text) return;
    ImFont* f = font_of(role);
    const std::string shown = text_wrap(text, cellMax.x - cellMin.x, [f](std::string_view piece) {
        return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, piece.data(), piece.data() + piece.size()).x;
    });
    const ImVec2 at(std::floor(cellMin.x), std::floor(cellMin.y));
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, shown.c_str());
    // Not drawn through place(), because the entry needs both the unbroken text and the broken
    // one.
    dl->AddText(f, f->FontSize, at, colour, shown.c_str());
    note(text, at, ImVec2(at.x + size.x, at.y + size.y), cellMin, cellMax, shown.c_str());
}

// Call it straight after the widget: ImGui's item rectangle is that of the last item submitted.
void gui_note_item(const char* label, ImVec2 cellMin, ImVec2 cellMax) {
    if (!g_auditing) return;
    const std::string shown(label, imgui_label_end(label));
    note(shown.c_str(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), cellMin, cellMax);
}

void gui_note_button(const char* label) {
    if (!g_auditing) return;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const char* end = imgui_label_end(label);
    const float pad = ImGui::GetStyle().FramePadding.x;
    const float width = ImGui::CalcTextSize(label, end).x + 2 * pad;
    // A button from 100 to 180 with a label 50 wide and padding 2 gives a box from 113 to 167. A
    // label too wide gives a box that sticks out on both sides.
    const float x = (min.x + max.x - width) * 0.5f;
    const std::string shown(label, end);
    note(shown.c_str(), ImVec2(x, min.y), ImVec2(x + width, max.y), min, max);
}

void gui_note_text(const char* text, ImVec2 min, ImVec2 max, ImVec2 cellMin, ImVec2 cellMax) {
    note(text, min, max, cellMin, cellMax);
}

void gui_audit_start() {
    g_audit.clear();
    g_auditing = true;
}

std::vector<GuiTextBox> gui_audit_stop() {
    g_auditing = false;
    std::vector<GuiTextBox> out;
    // The swap hands the boxes over without copying and leaves the shared list empty.
    out.swap(g_audit);
    return out;
}
