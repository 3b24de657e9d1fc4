// The debugger page: its keys, mouse and commands over the page state. The page
// window exists only while the menu is open (every run destroys it), so all
// that must outlive a run is module state here.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "debugger/disasm.h"
#include "host/host.h"
#include "machine/machine.h"

uint32_t g_disViewStart = 0;
uint32_t g_disViewEnd = 0;
uint32_t g_memViewStart = 0;
uint32_t g_memCursor = 0;
uint8_t g_memLowNibble = 0;
uint8_t g_memTypedHigh = 0;
int32_t g_dbgFocus = 0;
int32_t g_dlgAddress = 0;
int32_t g_dlgNopCount = 0;

int32_t g_dbgDialog = DBG_DIALOG_NONE;
bool g_dbgPageOpen = false;
int32_t g_dbgIrqChecks[8] = {};
char g_dbgBreakList[MAX_BREAKPOINTS][DBG_LIST_TEXT];
int32_t g_dbgBreakListCount = 0;
DbgCaret g_dbgCaret = {64, 0, false};

namespace {

// ---- layout: dialog units of the page's "MS Sans Serif" 8 font to pixels -------

constexpr int32_t dlu_x(int v) { return (v * 6 + 2) / 4; }
constexpr int32_t dlu_y(int v) { return (v * 13 + 4) / 8; }

struct DluControl {
    int id;
    int x, y, w, h;
};
constexpr DluControl CONTROLS[] = {
    {IDC_DBG_MEMORY, 300, 155, 225, 160},
    {IDC_DBG_DISASSEMBLY, 5, 155, 285, 160},
    {IDC_DBG_REGISTERS, 5, 20, 270, 110},
    {IDC_DBG_TITLE_DISASSEMBLY, 0, 145, 85, 10},
    {IDC_DBG_TITLE_MEMORY, 295, 145, 85, 10},
    {IDC_DBG_TITLE_REGISTERS, 0, 10, 85, 10},
    {IDC_DBG_BREAKPOINTS, 300, 20, 50, 110},
    {1171, 360, 20, 40, 10},
    {1172, 360, 30, 40, 10},
    {1173, 360, 40, 40, 10},
    {1174, 360, 50, 41, 10},
    {1175, 360, 60, 29, 10},
    {1176, 360, 70, 30, 10},
    {1177, 360, 80, 32, 10},
    {1178, 360, 90, 30, 10},
    {IDC_DBG_FDC_TRACK, 455, 20, 10, 8},
    {IDC_DBG_FDC_SECTOR, 455, 30, 20, 8},
    {IDC_DBG_FDC_DATA, 455, 40, 15, 8},
    {IDC_DBG_FDC_COMMAND, 455, 50, 70, 8},
    {IDC_DBG_DMA_DIRECTION, 455, 76, 40, 8},
    {IDC_DBG_DMA_ADDRESS, 455, 86, 35, 8},
    {IDC_DBG_DMA_ENABLED, 455, 95, 35, 8},
    {IDC_DBG_DMA_BLOCK_SIZE, 455, 105, 35, 8},
};

struct DluLabel {
    const char* text;
    int x, y, w, h;
    int8_t align;
};
constexpr DluLabel LABELS[] = {
    {"  Breakpoints :  ", 295, 10, 50, 8, 0}, {"Break on Irq :", 360, 10, 44, 8, 0},
    {"WD1772 :", 410, 10, 34, 8, 0},          {"Track :", 415, 20, 35, 8, 1},
    {"Sector :", 415, 30, 35, 8, 1},          {"Data :", 415, 40, 35, 8, 1},
    {"Command :", 415, 50, 35, 8, 1},         {"DMA :", 410, 65, 21, 8, 0},
    {"Direction :", 415, 76, 35, 8, 1},       {"Address :", 415, 86, 35, 8, 1},
    {"Enabled :", 415, 95, 35, 8, 1},         {"Block Size :", 410, 105, 40, 8, 1},
};

// Check box texts in kind order (VBL, HBL, Timer A ... FDC).
constexpr const char* CHECK_TEXTS[8] = {"VBL", "HBL", "Timer A", "Timer B", "Timer C", "Timer D", "ACIA", "FDC"};

DbgRect to_pixels(int x, int y, int w, int h) {
    const int32_t left = dlu_x(x), top = dlu_y(y);
    return {left, top, dlu_x(x + w) - left, dlu_y(y + h) - top};
}

// ---- helpers ----------------------------------------------------------------------

void recompute_view_end() {
    dis_set_address(g_disViewStart);
    for (int i = 0; i < DBG_VIEW_LINES; ++i) dis_next_line();
    g_disViewEnd = dis_get_address();
}

void list_add(const char* format, uint32_t value) {
    if (g_dbgBreakListCount >= MAX_BREAKPOINTS) return;
    std::snprintf(g_dbgBreakList[g_dbgBreakListCount++], DBG_LIST_TEXT, format, value);
}

void list_delete(int index) {
    if (index < 0 || index >= g_dbgBreakListCount) return;
    for (int i = index; i + 1 < g_dbgBreakListCount; ++i)
        std::memcpy(g_dbgBreakList[i], g_dbgBreakList[i + 1], DBG_LIST_TEXT);
    --g_dbgBreakListCount;
}

void toggle_breakpoint(uint32_t address) {
    const int32_t count = g_breakpointCount < MAX_BREAKPOINTS ? g_breakpointCount : MAX_BREAKPOINTS;
    for (int32_t i = 0; i < count; ++i) {
        if (g_breakpoints[i] != address) continue;
        for (int32_t j = i; j + 1 < count; ++j) g_breakpoints[j] = g_breakpoints[j + 1];
        g_breakpointCount = count - 1;
        list_delete(i);
        return;
    }
    if (count >= MAX_BREAKPOINTS) return;
    g_breakpoints[count] = address;
    g_breakpointCount = count + 1;
    list_add("%06X", address & 0xFFFFFF);
}

// The keys that start the run (F5, F7, the Return that ends the T dialog)
// were typed to the page: the program being debugged never sees them.
void start_run(uint32_t runTo) {
    d3d_clear_screen(true);
    g_runToAddress = runTo;
    win_show_page(-1);
    dinput_withhold_held_keys();
    machine_set_state(STATE_DEBUG_RUNNING);
}

// One step of the debugger's run, with no stop condition looked at: the slice
// a stop left open goes on, else the plain run's next slice is taken (after
// the frame end, when that comes first) and stepped. So F6 presses, from any
// stop, leave the machine as the plain run does. A frame end inside a blitter
// hold ends the press with nothing run: a long hold passes a frame a press.
void step() {
    if (machine_debug_step().end == DebugStep::FRAME_END && !cpu_bus_held()) machine_debug_step();
    dbg_follow_pc();
    dbg_paint();
}

void skip() {
    g_cpu.pc = dis_next_address(g_cpu.pc);
    // A word the processor latched ahead belongs to the skipped instruction.
    cpu_clear_prefetch_pending();
    dbg_follow_pc();
    dbg_paint();
}

void place_caret() {
    const uint32_t d = g_memCursor - g_memViewStart;
    g_dbgCaret.shown = false;
    if (d < uint32_t(DBG_MEMORY_BYTES)) {
        g_dbgCaret.x = int32_t(64 + 24 * (d % 8) + 8 * g_memLowNibble);
        g_dbgCaret.y = int32_t(DBG_ROW_HEIGHT * (d / 8));
    }
    g_dbgCaret.shown = true;
}

bool disassembly_key(int vk) {
    switch (vk) {
        case VK_DOWN: g_disViewStart = dis_next_address(g_disViewStart); break;
        case VK_NEXT:
            for (int i = 0; i < DBG_VIEW_LINES; ++i) g_disViewStart = dis_next_address(g_disViewStart);
            break;
        case VK_UP: g_disViewStart = dbg_step_back(g_disViewStart); break;
        case VK_PRIOR:
            for (int i = 0; i < DBG_VIEW_LINES; ++i) g_disViewStart = dbg_step_back(g_disViewStart);
            break;
        case VK_HOME: dbg_follow_pc(); break;
        default: return false;
    }
    recompute_view_end();
    dbg_paint_disassembly();
    return true;
}

int hex_digit_of_key(int vk) {
    if (vk >= '0' && vk <= '9') return vk - '0';
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return vk - VK_NUMPAD0;
    if (vk >= 'A' && vk <= 'F') return vk - 'A' + 10;
    return -1;
}

// Moves the cursor one byte on; true when the view had to follow.
bool cursor_right() {
    ++g_memCursor;
    if (int32_t(g_memCursor - g_memViewStart) >= DBG_MEMORY_BYTES) {
        ++g_memViewStart;
        return true;
    }
    return false;
}

// Each digit is written as it is typed. The second completes the byte the
// first began: a register may read back other than what was written to it
// (the YM's select reads the selected register), and the byte typed is the
// byte meant.
void edit_digit(int v) {
    const uint32_t address = g_memCursor;
    bool viewMoved = false;
    if (g_memLowNibble == 0) {
        g_memTypedHigh = uint8_t(v << 4);
        cpu_debug_write_byte(address, uint8_t((dbg_read_byte(address) & 0x0F) | g_memTypedHigh));
        g_memLowNibble = 1;
    } else {
        cpu_debug_write_byte(address, uint8_t(g_memTypedHigh | v));
        g_memLowNibble = 0;
        viewMoved = cursor_right();
        if (viewMoved) dbg_paint_memory();
    }
    const uint8_t back = dbg_read_byte(address);
    dbg_paint_disassembly();
    dbg_paint_memory_cell(address, back);
    place_caret();
}

bool memory_key(int vk) {
    const int digit = hex_digit_of_key(vk);
    if (digit >= 0) {
        edit_digit(digit);
        return true;
    }
    bool viewMoved = false;
    switch (vk) {
        case VK_RIGHT: viewMoved = cursor_right(); break;
        case VK_LEFT:
            if (g_memLowNibble == 1) break;
            --g_memCursor;
            if (int32_t(g_memCursor - g_memViewStart) < 0) {
                --g_memViewStart;
                viewMoved = true;
            }
            break;
        case VK_DOWN:
            g_memCursor += 8;
            if (int32_t(g_memCursor - g_memViewStart) >= DBG_MEMORY_BYTES) {
                g_memViewStart += 8;
                viewMoved = true;
            }
            break;
        case VK_UP:
            g_memCursor -= 8;
            if (int32_t(g_memCursor - g_memViewStart) < 0) {
                g_memViewStart -= 8;
                viewMoved = true;
            }
            break;
        case VK_NEXT:
            g_memCursor += DBG_MEMORY_BYTES;
            g_memViewStart += DBG_MEMORY_BYTES;
            viewMoved = true;
            break;
        case VK_PRIOR:
            g_memCursor -= DBG_MEMORY_BYTES;
            g_memViewStart -= DBG_MEMORY_BYTES;
            viewMoved = true;
            break;
        case VK_BACK:
        case VK_DELETE: break;
        default: return false;
    }
    g_memLowNibble = 0;
    if (viewMoved)
        dbg_paint_memory();
    else
        place_caret();
    return true;
}

// The formatted scan's reading of a number: blanks, a sign, then digits; the
// value saturates instead of overflowing.
int64_t scan_number(const char* text, int base, bool* found) {
    *found = false;
    if (!text) return 0;
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    uint64_t v = 0;
    for (;; ++p) {
        const int c = static_cast<unsigned char>(*p);
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        *found = true;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // saturated
    }
    return negative ? -int64_t(v) : int64_t(v);
}

}  // namespace

// ---- parsing ------------------------------------------------------------------------

int32_t dbg_parse_hex(const char* text) {
    bool found = false;
    const int64_t v = scan_number(text, 16, &found);
    if (!found) return 0;
    // "%x" stores the low 32 bits of an unsigned number; beyond that, all ones.
    if (v >= 0x100000000ll || v <= -0x100000000ll) return -1;
    return int32_t(uint32_t(uint64_t(v)));
}

int32_t dbg_parse_decimal(const char* text) {
    bool found = false;
    const int64_t v = scan_number(text, 10, &found);
    if (!found) return 0;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// ---- layout ------------------------------------------------------------------------

DbgRect dbg_control_rect(int id) {
    for (const DluControl& c : CONTROLS)
        if (c.id == id) return to_pixels(c.x, c.y, c.w, c.h);
    return {0, 0, 0, 0};
}

int dbg_label_count() { return int(sizeof LABELS / sizeof LABELS[0]); }

DbgLabel dbg_label(int index) {
    if (index < 0 || index >= dbg_label_count()) return {"", {0, 0, 0, 0}, 0};
    const DluLabel& l = LABELS[index];
    return {l.text, to_pixels(l.x, l.y, l.w, l.h), l.align};
}

const char* dbg_dialog_title(int32_t dialog) {
    switch (dialog) {
        case DBG_DIALOG_CODE_ADDRESS: return "Set Disassembly Address";
        case DBG_DIALOG_MEMORY_ADDRESS: return "Set Memory Address";
        case DBG_DIALOG_NOP_COUNT: return "NOP to reach (decimal)";
        default: return "";
    }
}

const char* dbg_checkbox_text(int kind) { return kind >= 0 && kind < 8 ? CHECK_TEXTS[kind] : ""; }

// ---- stepping back --------------------------------------------------------------------

uint32_t dbg_step_back(uint32_t start) {
    for (uint32_t d = 2; d <= 40; d += 2) {
        // Offsets from the trial start, so that the search works across address 0.
        const uint32_t from = start - d;
        uint32_t at = from;
        uint32_t end = dis_next_address(at);
        while (end - from < d) {
            at = end;
            end = dis_next_address(at);
        }
        if (end - from == d) return at;
    }
    return start - 2;
}

// ---- page events ---------------------------------------------------------------------

void dbg_on_create() {
    g_dbgPageOpen = true;
    g_dbgDialog = DBG_DIALOG_NONE;
    dbg_follow_pc();
    g_dbgBreakListCount = 0;
    const int32_t count = g_breakpointCount < MAX_BREAKPOINTS ? g_breakpointCount : MAX_BREAKPOINTS;
    for (int32_t i = 0; i < count; ++i) list_add("%06X", g_breakpoints[i]);
    for (int k = 0; k < 8; ++k) g_dbgIrqChecks[k] = g_breakOnEvent[k] ? 1 : 0;
    g_dbgCaret.shown = true;
}

void dbg_on_destroy() {
    g_dbgPageOpen = false;
    g_dbgDialog = DBG_DIALOG_NONE;
    g_dbgCaret.shown = false;
}

void dbg_on_command(int id) {
    if (id >= 1171 && id <= 1178)
        for (int k = 0; k < 8; ++k) g_breakOnEvent[k] = g_dbgIrqChecks[k] ? 1 : 0;
    dbg_paint();
}

void dbg_on_key(int vk, bool ctrlDown) {
    if (g_dbgDialog != DBG_DIALOG_NONE) return;  // a modal dialog has the keys
    switch (vk) {
        case VK_F5: start_run(0xFFFFFFFF); return;
        case VK_F6: step(); return;
        case VK_F7: start_run(dis_next_address(g_cpu.pc)); return;
        case VK_F8: skip(); return;
        case 'T': g_dbgDialog = DBG_DIALOG_NOP_COUNT; g_dlgNopCount = 0; return;
        case 'G': g_dbgDialog = DBG_DIALOG_CODE_ADDRESS; g_dlgAddress = 0; return;
        case 'M': g_dbgDialog = DBG_DIALOG_MEMORY_ADDRESS; g_dlgAddress = 0; return;
        case VK_TAB:
            if (ctrlDown) {
                g_dbgFocus = (g_dbgFocus + 1) % 2;
                dbg_paint();
            }
            return;
        default: break;
    }
    if (g_dbgFocus == 0)
        disassembly_key(vk);
    else
        memory_key(vk);
}

void dbg_dialog_end(bool ok, const char* text) {
    const int32_t dialog = g_dbgDialog;
    g_dbgDialog = DBG_DIALOG_NONE;
    if (!ok) return;
    switch (dialog) {
        case DBG_DIALOG_CODE_ADDRESS:
            g_dlgAddress = dbg_parse_hex(text);
            g_disViewStart = uint32_t(g_dlgAddress);
            recompute_view_end();
            dbg_paint();
            break;
        case DBG_DIALOG_MEMORY_ADDRESS:
            g_dlgAddress = dbg_parse_hex(text);
            g_memViewStart = uint32_t(g_dlgAddress);
            g_memCursor = g_memViewStart;
            g_memLowNibble = 0;
            dbg_paint();
            break;
        case DBG_DIALOG_NOP_COUNT: {
            g_dlgNopCount = dbg_parse_decimal(text);
            // Counted in 64 bits: a target past the frame simply never stops the run.
            int64_t cycles = int64_t(g_dlgNopCount) * 4;
            if (cycles > INT32_MAX) cycles = INT32_MAX;
            if (cycles < INT32_MIN) cycles = INT32_MIN;
            g_cycleBreak = int32_t(cycles);
            start_run(0xFFFFFFFF);
            break;
        }
        default: break;
    }
}

void dbg_on_mouse(int control, int message, int x, int y, bool leftDown) {
    if (g_dbgDialog != DBG_DIALOG_NONE || !leftDown) return;
    if (message != DBG_MOUSE_DOWN && message != DBG_MOUSE_DOUBLE_CLICK && message != DBG_MOUSE_MOVE) return;
    if (control == IDC_DBG_MEMORY) {
        if (x >= 64 && x < 256 && y >= 0 && y < 256) {
            g_memCursor = g_memViewStart + uint32_t((x - 64) / 24) + uint32_t(y / 16) * 8;
            g_memLowNibble = 0;
            dbg_paint_memory();
        }
        if (g_dbgFocus != 1) {
            g_dbgFocus = 1;
            dbg_paint();
        }
        return;
    }
    if (control == IDC_DBG_DISASSEMBLY) {
        if (message == DBG_MOUSE_MOVE) return;
        // Only the 16 lines shown carry breakpoints.
        if (x >= 0 && x < 64 && y >= 0 && y / 16 < DBG_VIEW_LINES) {
            dis_set_address(g_disViewStart);
            for (int i = 0; i < y / 16; ++i) dis_next_line();
            toggle_breakpoint(dis_get_address());
            dbg_paint_disassembly();
        }
        if (g_dbgFocus != 0) {
            g_dbgFocus = 0;
            dbg_paint();
        }
    }
}
