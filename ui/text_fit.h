// Fixed texts of the pages in their places. Each is drawn with its role's font
// at that font's own size, never scaled, inside its cell: the room the page's
// layout gives it. While an audit runs (the layout tests), every text and
// widget label is recorded with the box it takes and the cell it must keep to,
// so a test can tell that nothing is cut or overlaps.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "ui/fonts.h"

enum GuiAlign { GUI_ALIGN_LEFT, GUI_ALIGN_RIGHT, GUI_ALIGN_CENTRE };

struct GuiTextBox {
    std::string text;
    ImVec2 min, max;          // what the text (or the widget) covers
    ImVec2 cellMin, cellMax;  // where it must stay
    std::string shown;        // as drawn, with the line breaks of a wrapped text
};

// One line in the cell, aligned across it, its top at the cell's top.
void gui_text(ImDrawList* dl, GuiFont role, const char* text, ImVec2 cellMin, ImVec2 cellMax, GuiAlign align,
              ImU32 colour);
// A text of the user's (a file name, a display's name): one line, and when it is
// wider than the cell, cut with an ellipsis at the cell's end.
void gui_text_clipped(ImDrawList* dl, GuiFont role, const char* text, ImVec2 cellMin, ImVec2 cellMax, ImU32 colour);
// As many lines as the cell's width needs.
void gui_text_wrapped(ImDrawList* dl, GuiFont role, const char* text, ImVec2 cellMin, ImVec2 cellMax, ImU32 colour);
// The widget just submitted (its item rectangle) must stay in the cell.
void gui_note_item(const char* label, ImVec2 cellMin, ImVec2 cellMax);
// A button's label, centred with the frame padding, must fit the button just submitted.
void gui_note_button(const char* label);
// A text drawn elsewhere (a list's cell, a value) with its box and cell.
void gui_note_text(const char* text, ImVec2 min, ImVec2 max, ImVec2 cellMin, ImVec2 cellMax);

// The width of a text in a role's font at its size.
float gui_text_width(GuiFont role, const char* text, const char* end = nullptr);

void gui_audit_start();
std::vector<GuiTextBox> gui_audit_stop();
