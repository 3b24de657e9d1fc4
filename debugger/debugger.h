// The debugger: break data read by the debug run, and the debugger page as a
// model independent of any GUI (its state, its keys, mouse and commands, and
// the text of its panes). A thin view draws the model and feeds it events.
#pragma once

#include <cstdint>

// ---- break data (read by the main loop's debug run) -----------------------------

constexpr int MAX_BREAKPOINTS = 256;

extern uint32_t g_breakpoints[MAX_BREAKPOINTS];  // in the order they were set
extern int32_t g_breakpointCount;
extern int32_t g_breakOnEvent[8];  // by EVENT_VBL ... EVENT_FDC
extern uint32_t g_runToAddress;    // 0xFFFFFFFF: none
extern int32_t g_cycleBreak;       // 0 or less: none

// ---- page state (survives the page window, which each run destroys) -------------

extern uint32_t g_disViewStart;  // first line of the disassembly pane
extern uint32_t g_disViewEnd;    // after its 16th line
extern uint32_t g_memViewStart;  // first byte of the memory pane (128 shown)
extern uint32_t g_memCursor;     // edit address
extern uint8_t g_memLowNibble;   // 1: the next digit goes into the low half
extern uint8_t g_memTypedHigh;   // the high half the first digit typed, for the second
extern int32_t g_dbgFocus;       // 0 disassembly, 1 memory
extern int32_t g_dlgAddress;
extern int32_t g_dlgNopCount;

constexpr int DBG_VIEW_LINES = 16;
constexpr int DBG_MEMORY_BYTES = 128;

// Control ids of the page.
constexpr int IDD_DEBUGGER = 135;
constexpr int IDC_DBG_MEMORY = 1125;
constexpr int IDC_DBG_DISASSEMBLY = 1127;
constexpr int IDC_DBG_REGISTERS = 1128;
constexpr int IDC_DBG_TITLE_DISASSEMBLY = 1129;
constexpr int IDC_DBG_TITLE_MEMORY = 1130;
constexpr int IDC_DBG_TITLE_REGISTERS = 1131;
constexpr int IDC_DBG_BREAKPOINTS = 1132;
constexpr int IDC_DBG_FDC_TRACK = 1179;
constexpr int IDC_DBG_FDC_SECTOR = 1180;
constexpr int IDC_DBG_FDC_COMMAND = 1181;
constexpr int IDC_DBG_DMA_DIRECTION = 1182;
constexpr int IDC_DBG_DMA_ADDRESS = 1183;
constexpr int IDC_DBG_DMA_ENABLED = 1184;
constexpr int IDC_DBG_DMA_BLOCK_SIZE = 1185;
constexpr int IDC_DBG_FDC_DATA = 1186;
// The break-on-interrupt check box of each event kind, in kind order.
constexpr int IRQ_BREAK_CHECKBOXES[8] = {1175, 1176, 1171, 1172, 1173, 1174, 1177, 1178};

// Virtual-key codes the page reacts to.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_F5 = 0x74;
constexpr int VK_F6 = 0x75;
constexpr int VK_F7 = 0x76;
constexpr int VK_F8 = 0x77;

// Mouse messages forwarded from the page's controls.
constexpr int DBG_MOUSE_DOWN = 0;
constexpr int DBG_MOUSE_DOUBLE_CLICK = 1;
constexpr int DBG_MOUSE_MOVE = 2;

// The small modal dialogs, shown by the view while one is pending.
constexpr int DBG_DIALOG_NONE = 0;
constexpr int DBG_DIALOG_CODE_ADDRESS = 1;    // G: the disassembly's first address
constexpr int DBG_DIALOG_MEMORY_ADDRESS = 2;  // M: the memory pane's first address
constexpr int DBG_DIALOG_NOP_COUNT = 3;       // T: NOPs from the frame's start
extern int32_t g_dbgDialog;
// A dialog's title: each says what its number is for ("" for none).
const char* dbg_dialog_title(int32_t dialog);

// The page window's controls as far as the model keeps them.
extern bool g_dbgPageOpen;
extern int32_t g_dbgIrqChecks[8];  // check boxes, in kind order (as IRQ_BREAK_CHECKBOXES)
constexpr int DBG_LIST_TEXT = 12;
extern char g_dbgBreakList[MAX_BREAKPOINTS][DBG_LIST_TEXT];  // list box 1132
extern int32_t g_dbgBreakListCount;

// The memory pane's caret, relative to the pane's corner.
struct DbgCaret {
    int32_t x, y;
    bool shown;
};
extern DbgCaret g_dbgCaret;
constexpr int DBG_CARET_WIDTH = 2;
constexpr int DBG_CARET_HEIGHT = 14;
constexpr int DBG_CARET_BLINK_MS = 600;

// Page events.
void dbg_on_create();
void dbg_on_destroy();
void dbg_on_command(int id);
void dbg_on_key(int vk, bool ctrlDown);
// x, y relative to the control; leftDown: the left button is held.
void dbg_on_mouse(int control, int message, int x, int y, bool leftDown);
// Ends the pending dialog: ok with the typed text, or cancelled.
void dbg_dialog_end(bool ok, const char* text);
// The dialogs' conversions: "%x" and "%d" as the formatted scan reads them,
// with values out of range clamped; text without a number gives 0.
int32_t dbg_parse_hex(const char* text);
int32_t dbg_parse_decimal(const char* text);

// Step back one instruction from a view start (code cannot be decoded backwards).
uint32_t dbg_step_back(uint32_t start);

// ---- panes --------------------------------------------------------------------

// Colours as 0xRRGGBB.
constexpr uint32_t DBG_COLOUR_TEXT = 0xC8C8FF;
constexpr uint32_t DBG_COLOUR_BACK = 0x000000;
constexpr uint32_t DBG_COLOUR_FOCUS = 0xFF323F;
constexpr uint32_t DBG_COLOUR_PC_BACK = 0x32327F;
constexpr uint32_t DBG_COLOUR_PC_TEXT = 0xFFFFFF;
constexpr uint32_t DBG_COLOUR_FLAG_CLEAR = 0x424255;
constexpr uint32_t DBG_COLOUR_DOT = 0xFF0000;

// One drawn item: a text with an opaque background, or a breakpoint dot (a
// filled circle in the box x..x+DBG_DOT_SIZE, y..y+DBG_DOT_SIZE). Positions are
// pixels from the corner of the area control; 8 pixels per character, rows 16.
constexpr int DBG_RUN_TEXT = 48;
constexpr int DBG_DOT_SIZE = 10;
constexpr int DBG_CHAR_WIDTH = 8;
constexpr int DBG_ROW_HEIGHT = 16;
struct DbgRun {
    int16_t area;  // control id of the origin
    int16_t x, y;
    uint8_t dot;
    uint8_t proportional;  // the titles' variable-pitch font
    uint32_t fg, bg;
    char text[DBG_RUN_TEXT];
};
constexpr int DBG_CANVAS_RUNS = 64;
struct DbgCanvas {
    int32_t count;
    DbgRun runs[DBG_CANVAS_RUNS];
};
extern DbgCanvas g_dbgTitleCanvas;
extern DbgCanvas g_dbgRegisterCanvas;
extern DbgCanvas g_dbgDisassemblyCanvas;
extern DbgCanvas g_dbgMemoryCanvas;
// Texts of the floppy controller's fields, by control id (empty for others).
const char* dbg_control_text(int id);

void dbg_paint();
void dbg_paint_titles();
void dbg_paint_registers();
void dbg_paint_disassembly();
void dbg_paint_memory();
void dbg_paint_memory_cell(uint32_t address, uint8_t value);
void dbg_show_fdc();
// Moves the disassembly view to the PC when the PC is outside it.
void dbg_follow_pc();
// A byte of emulated memory through the debug word read (0xFF unmapped).
uint8_t dbg_read_byte(uint32_t address);

// ---- layout -------------------------------------------------------------------

// A control's rectangle in pixels of the page's client area.
struct DbgRect {
    int32_t x, y, w, h;
};
DbgRect dbg_control_rect(int id);

// One fixed label of the page, in pixels.
struct DbgLabel {
    const char* text;
    DbgRect rect;
    int8_t align;  // 0 left, 1 right
};
int dbg_label_count();
DbgLabel dbg_label(int index);
// Check box i (kind order) with its text and rectangle.
const char* dbg_checkbox_text(int kind);

// Registers the page's view with the host layer (page 0).
void dbg_register_page();
