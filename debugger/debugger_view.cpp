// The debugger page drawn with Dear ImGui: the model's canvases at the pane
// corners, the labels, check boxes, breakpoint list and floppy fields at their
// places, the caret, the two small dialogs, and the mouse and keys handed back
// to the model. Nothing here decides anything.
#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "debugger/debugger.h"
#include "host/host.h"
#include "host/imgui_internals.h"
#include "ui/fonts.h"
#include "ui/text_fit.h"

namespace {

// Takes 0xRRGGBB and makes it opaque, so 0xFF8000 becomes red 255, green 128, blue 0, alpha 255.
ImU32 colour(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

// This is the position of the current ImGui window, so it means the page only while no popup or
// child window has been begun.
ImVec2 page_origin() { return ImGui::GetWindowPos(); }

ImVec2 control_corner(int id) {
    const DbgRect r = dbg_control_rect(id);
    const ImVec2 o = page_origin();
    return ImVec2(o.x + float(r.x), o.y + float(r.y));
}

// One ANSI character in its cell; bytes from 0x80 up are Latin-1.
void draw_char(ImDrawList* dl, ImVec2 at, ImU32 fg, unsigned char c) {
    // Zeroed, so the one or two bytes written below are already terminated.
    char utf8[3] = {};
    if (c < 0x80) {
        utf8[0] = char(c);
    } else {
        // Two-byte UTF-8: 0xE9 becomes 0xC3 0xA9, the top two bits going in the first byte and the
        // low six in the second.
        utf8[0] = char(0xC0 | (c >> 6));
        utf8[1] = char(0x80 | (c & 0x3F));
    }
    ImFont* font = gui_font(GUI_FONT_MONO);
    dl->AddText(font, font->FontSize, ImVec2(at.x, at.y + 1), fg, utf8);
}

// Draws runs in the order they were added, so a later run covers an earlier one where they
// overlap.
void draw_canvas(const DbgCanvas& canvas) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < canvas.count && i < DBG_CANVAS_RUNS; ++i) {
        const DbgRun& r = canvas.runs[i];
        const ImVec2 corner = control_corner(r.area);
        const ImVec2 at(corner.x + r.x, corner.y + r.y);
        if (r.dot) {
            const float radius = DBG_DOT_SIZE * 0.5f;
            // A dot's position is the top left of its square, so the centre lies one radius in on
            // both axes.
            const ImVec2 centre(at.x + radius, at.y + radius);
            dl->AddCircleFilled(centre, radius, colour(r.fg));
            dl->AddCircle(centre, radius, IM_COL32(0, 0, 0, 255));
            continue;
        }
        // Bounded by the buffer, so a text that fills it without a terminator is still read
        // correctly.
        const size_t n = strnlen(r.text, sizeof r.text);
        if (r.proportional) {
            const std::string text(r.text, n);
            const ImVec2 end(at.x + gui_text_width(GUI_FONT_PAGE, text.c_str()), at.y + gui_font_size(GUI_FONT_PAGE));
            dl->AddRectFilled(at, end, colour(r.bg));
            gui_text(dl, GUI_FONT_PAGE, text.c_str(), at, end, GUI_ALIGN_LEFT, colour(r.fg));
            continue;
        }
        // The background spans blanks as well, which is why the padded disassembly text gives an
        // unbroken PC bar.
        dl->AddRectFilled(at, ImVec2(at.x + float(DBG_CHAR_WIDTH * n), at.y + DBG_ROW_HEIGHT), colour(r.bg));
        // Characters are placed one by one on the cell grid, so columns line up whatever advance
        // the font has.
        for (size_t k = 0; k < n; ++k)
            if (r.text[k] != ' ')
                draw_char(dl, ImVec2(at.x + float(DBG_CHAR_WIDTH * k), at.y), colour(r.fg),
                          static_cast<unsigned char>(r.text[k]));
    }
}

ImVec2 page_point(int32_t x, int32_t y) { return ImVec2(page_origin().x + float(x), page_origin().y + float(y)); }

// The controls beside the labels (with the check boxes): the register pane and the list.
constexpr int BESIDE_LABELS[] = {IDC_DBG_REGISTERS, IDC_DBG_BREAKPOINTS};

// Edges that only touch do not meet: a row at y 0 of height 10 and one at y 10 are separate.
bool rows_meet(const DbgRect& a, const DbgRect& b) { return a.y < b.y + b.h && b.y < a.y + a.h; }

// A label's room: a left-aligned one runs on to whatever comes next on its row
// (or the page's edge), a right-aligned one back to whatever stands before it.
void label_cell(const DbgLabel& l, ImVec2* min, ImVec2* max) {
    const DbgRect& r = l.rect;
    int32_t left = 0, right = PAGE_WIDTH;
    const auto consider = [&](const DbgRect& o) {
        // The label itself is among the rectangles offered, and is recognised by its corner.
        if ((o.x == r.x && o.y == r.y) || !rows_meet(o, r)) return;
        // For right-aligned labels the nearest right edge wins, and only items ending no further
        // right than the label count.
        if (l.align == 1 && o.x + o.w <= r.x + r.w && o.x + o.w > left) left = o.x + o.w;
        // The nearest start to the right wins: with neighbours at x 100 and 60, a label at 10 may
        // run to 60.
        if (l.align != 1 && o.x > r.x && o.x < right) right = o.x;
    };
    for (int id : BESIDE_LABELS) consider(dbg_control_rect(id));
    for (int id : IRQ_BREAK_CHECKBOXES) consider(dbg_control_rect(id));
    for (int i = 0; i < dbg_label_count(); ++i) consider(dbg_label(i).rect);
    *min = page_point(l.align == 1 ? left : r.x, r.y);
    *max = page_point(l.align == 1 ? r.x + r.w : right, r.y + r.h + 4);
}

void draw_labels() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < dbg_label_count(); ++i) {
        const DbgLabel l = dbg_label(i);
        ImVec2 min, max;
        label_cell(l, &min, &max);
        gui_text(dl, GUI_FONT_PAGE, l.text, min, max, l.align == 1 ? GUI_ALIGN_RIGHT : GUI_ALIGN_LEFT,
                 colour(DBG_COLOUR_TEXT));
    }
    // The floppy controller's values run on to the page's edge.
    static constexpr int FIELDS[] = {IDC_DBG_FDC_TRACK,     IDC_DBG_FDC_SECTOR,  IDC_DBG_FDC_DATA,
                                     IDC_DBG_FDC_COMMAND,   IDC_DBG_DMA_DIRECTION, IDC_DBG_DMA_ADDRESS,
                                     IDC_DBG_DMA_ENABLED,   IDC_DBG_DMA_BLOCK_SIZE};
    for (int id : FIELDS) {
        const DbgRect r = dbg_control_rect(id);
        gui_text(dl, GUI_FONT_PAGE, dbg_control_text(id), page_point(r.x, r.y), page_point(PAGE_WIDTH, r.y + r.h + 4),
                 GUI_ALIGN_LEFT, colour(DBG_COLOUR_TEXT));
    }
}

void draw_checkboxes() {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1, 1));
    // The same index picks the control id, the caption and the stored check, so the three must
    // stay in one order.
    for (int kind = 0; kind < 8; ++kind) {
        const int id = IRQ_BREAK_CHECKBOXES[kind];
        const DbgRect r = dbg_control_rect(id);
        ImGui::SetCursorScreenPos(ImVec2(page_origin().x + float(r.x), page_origin().y + float(r.y)));
        ImGui::PushID(id);
        // ImGui needs a bool to toggle, so the stored number is copied here and written back only
        // on a click.
        bool checked = g_dbgIrqChecks[kind] != 0;
        const bool clicked = ImGui::Checkbox(dbg_checkbox_text(kind), &checked);
        gui_note_item(dbg_checkbox_text(kind), page_point(r.x, r.y), page_point(r.x + r.w + 4, r.y + r.h + 2));
        if (clicked) {
            // Stored before the command is sent, so the handler finds the new state.
            g_dbgIrqChecks[kind] = checked ? 1 : 0;
            dbg_on_command(id);
        }
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

void draw_breakpoint_list() {
    const DbgRect r = dbg_control_rect(IDC_DBG_BREAKPOINTS);
    ImGui::SetCursorScreenPos(ImVec2(page_origin().x + float(r.x), page_origin().y + float(r.y)));
    // EndListBox may be called only when BeginListBox returned true.
    if (ImGui::BeginListBox("##breakpoints", ImVec2(float(r.w), float(r.h)))) {
        for (int i = 0; i < g_dbgBreakListCount && i < MAX_BREAKPOINTS; ++i) {
            // The row number keeps the ImGui ids apart when two rows have the same text.
            ImGui::PushID(i);
            // The command carries no row number. The handler may change the list, and the loop
            // tests the count again on each pass.
            if (ImGui::Selectable(g_dbgBreakList[i])) dbg_on_command(IDC_DBG_BREAKPOINTS);
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
}

void draw_caret() {
    if (!g_dbgCaret.shown) return;
    // Time is cut into periods of DBG_CARET_BLINK_MS; the caret is drawn in the even ones and left
    // out in the odd ones.
    if ((SDL_GetTicks() / DBG_CARET_BLINK_MS) & 1) return;
    const ImVec2 corner = control_corner(IDC_DBG_MEMORY);
    const ImVec2 at(corner.x + float(g_dbgCaret.x), corner.y + float(g_dbgCaret.y));
    ImGui::GetWindowDrawList()->AddRectFilled(
        at, ImVec2(at.x + DBG_CARET_WIDTH, at.y + DBG_CARET_HEIGHT), colour(DBG_COLOUR_TEXT));
}

// Presses, double clicks and drags with the left button on the two panes.
void forward_mouse() {
    // An open dialog keeps the mouse to itself, so clicks in it do not reach the panes behind.
    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
    if (!ImGui::IsWindowHovered()) return;
    int message = -1;
    // ImGui reports the second press of a double click as a click too, so it is sent as a double
    // click in place of a second press.
    if (ImGui::IsMouseClicked(0))
        message = ImGui::IsMouseDoubleClicked(0) ? DBG_MOUSE_DOUBLE_CLICK : DBG_MOUSE_DOWN;
    else if (ImGui::IsMouseDown(0) && (ImGui::GetIO().MouseDelta.x != 0 || ImGui::GetIO().MouseDelta.y != 0))
        message = DBG_MOUSE_MOVE;
    if (message < 0) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The pane under the pointer gets the message in its own coordinates. A drag that leaves both
    // panes sends nothing until it is back over one.
    for (int id : {IDC_DBG_MEMORY, IDC_DBG_DISASSEMBLY}) {
        const DbgRect r = dbg_control_rect(id);
        const int x = int(mouse.x - page_origin().x) - r.x;
        const int y = int(mouse.y - page_origin().y) - r.y;
        if (x >= 0 && y >= 0 && x < r.w && y < r.h) {
            dbg_on_mouse(id, message, x, y, true);
            return;
        }
    }
}

char g_dialogText[256];
// The dialog the popup was last opened for. A difference from g_dbgDialog means one has just been
// asked for and needs setting up.
int32_t g_dialogShown = DBG_DIALOG_NONE;

// Follows g_dbgDialog from frame to frame: opens the popup when the model asks for a dialog, runs
// it, and hands the answer back through dbg_dialog_end.
void draw_dialog() {
    if (g_dbgDialog == DBG_DIALOG_NONE) {
        g_dialogShown = DBG_DIALOG_NONE;
        return;
    }
    const bool nop = g_dbgDialog == DBG_DIALOG_NOP_COUNT;
    const char* title = dbg_dialog_title(g_dbgDialog);
    bool focus = false;
    if (g_dialogShown != g_dbgDialog) {
        g_dialogShown = g_dbgDialog;
        g_dialogText[0] = 0;
        // The key that opened the dialog must not arrive as its first character.
        imgui_forget_characters();
        // Called once for each opening, under the same title that BeginPopupModal uses below,
        // since the title is what links the two.
        ImGui::OpenPopup(title);
        focus = true;
    }
    // Taken before the popup begins, because page_origin would give the popup's own position after
    // that.
    const ImVec2 o = page_origin();
    ImGui::SetNextWindowPos(ImVec2(o.x + PAGE_WIDTH * 0.5f, o.y + 160), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // When this returns false the popup was not begun, so EndPopup must not be called.
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::TextUnformatted(nop ? "Nb NOPS:" : "Address ");
    ImGui::SameLine();
    // Applies to the next widget, the edit field, and only on the opening frame so that the
    // buttons can take the focus later.
    if (focus) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(136);
    const ImGuiInputTextFlags flags =
        ImGuiInputTextFlags_EnterReturnsTrue | (nop ? 0 : ImGuiInputTextFlags_CharsUppercase);
    // With EnterReturnsTrue the result is true only on Enter, so typing alone does not close the
    // dialog.
    bool ok = ImGui::InputText("##edit", g_dialogText, sizeof g_dialogText, flags);
    bool cancel = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    if (ImGui::Button("Cancel", ImVec2(75, 0))) cancel = true;
    ImGui::SameLine(0, 60);
    if (ImGui::Button("OK", ImVec2(75, 0))) ok = true;
    // If both are set in one frame, ok is passed on as true and the entry is accepted.
    if (ok || cancel) {
        ImGui::CloseCurrentPopup();
        // Reset before the model is told, so a dialog it asks for in reply is set up afresh on the
        // next frame, even one of the same kind.
        g_dialogShown = DBG_DIALOG_NONE;
        // The popup is ended first, so the model's handler runs outside it and the Begin and End
        // calls stay paired.
        ImGui::EndPopup();
        dbg_dialog_end(ok, g_dialogText);
        return;
    }
    ImGui::EndPopup();
}

// The panes are painted only on request, so the canvases need this first painting, after the model
// has set up its state.
void view_create() {
    dbg_on_create();
    dbg_paint();
}

// The caret follows the memory canvas so that it lies on top. Mouse input comes after the drawing,
// so changes it makes to the canvases appear in the next frame.
void view_draw() {
    draw_labels();
    draw_checkboxes();
    draw_breakpoint_list();
    draw_canvas(g_dbgTitleCanvas);
    draw_canvas(g_dbgRegisterCanvas);
    draw_canvas(g_dbgDisassemblyCanvas);
    draw_canvas(g_dbgMemoryCanvas);
    draw_caret();
    forward_mouse();
    draw_dialog();
}

void view_key(int vk, bool down, unsigned mods) {
    // Key releases are dropped, and Ctrl is the only modifier the model hears of.
    if (down) dbg_on_key(vk, (mods & KEY_MOD_CTRL) != 0);
}

void view_destroy() {
    // Forgotten here so that a dialog asked for after the page is created again starts with an
    // empty field.
    g_dialogShown = DBG_DIALOG_NONE;
    dbg_on_destroy();
}

const PageHooks DEBUGGER_HOOKS = {view_create, view_draw, view_key, view_destroy};

}  // namespace

// The hooks are handed over by address, which stays valid because they have static storage.
void dbg_register_page() { win_register_page(0, &DEBUGGER_HOOKS); }
