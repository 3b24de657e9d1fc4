// The debugger page's panes as drawn items: titles, registers, disassembly with
// the PC bar and breakpoint dots, memory with its caret, and the floppy fields.
// Each painting reads memory anew (I/O addresses run their read handlers), so
// the panes are painted only when the page asks, and drawn from these canvases.
#include <cstdio>
#include <cstring>

#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "debugger/disasm.h"
#include "floppy/fdc.h"

// Canvases keep their runs between paintings. A paint function sets count to 0 and appends afresh,
// and dbg_paint_memory_cell edits the memory canvas in place.
DbgCanvas g_dbgTitleCanvas;
DbgCanvas g_dbgRegisterCanvas;
DbgCanvas g_dbgDisassemblyCanvas;
DbgCanvas g_dbgMemoryCanvas;

namespace {

constexpr int DIS_TEXT_COLUMNS = 44;

// One floppy value as text. The buffer holds 23 characters and the terminator, and set_field cuts
// anything longer.
struct FdcField {
    int id;
    char text[24];
};
FdcField g_fdcFields[] = {
    {IDC_DBG_FDC_TRACK, ""},      {IDC_DBG_FDC_SECTOR, ""},    {IDC_DBG_FDC_DATA, ""},
    {IDC_DBG_FDC_COMMAND, ""},    {IDC_DBG_DMA_DIRECTION, ""}, {IDC_DBG_DMA_ADDRESS, ""},
    {IDC_DBG_DMA_ENABLED, ""},    {IDC_DBG_DMA_BLOCK_SIZE, ""},
};

// An id that is not in the table is ignored.
void set_field(int id, const char* value) {
    for (FdcField& f : g_fdcFields)
        if (f.id == id) std::snprintf(f.text, sizeof f.text, "%s", value);
}

// Appends a run and returns it for filling in, or null once the canvas is full, so callers must
// test the result. Coordinates are relative to the corner of the control named by area.
DbgRun* add_run(DbgCanvas& canvas, int area, int x, int y, uint32_t fg, uint32_t bg) {
    if (canvas.count >= DBG_CANVAS_RUNS) return nullptr;
    DbgRun& r = canvas.runs[canvas.count++];
    // Canvases are reused, so the slot may still hold an older run's text, dot or proportional
    // mark; clearing it stops those from showing through.
    r = DbgRun{};
    r.area = int16_t(area);
    r.x = int16_t(x);
    r.y = int16_t(y);
    r.fg = fg;
    r.bg = bg;
    return &r;
}

template <class... Args>
void add_text(DbgCanvas& canvas, int area, int x, int y, uint32_t fg, uint32_t bg, const char* format, Args... args) {
    // On a full canvas the text is dropped, yet the arguments were already evaluated, so memory
    // reads and disassembler steps made in them still happen.
    if (DbgRun* r = add_run(canvas, area, x, y, fg, bg)) std::snprintf(r->text, sizeof r->text, format, args...);
}

void add_dot(DbgCanvas& canvas, int area, int x, int y) {
    if (DbgRun* r = add_run(canvas, area, x, y, DBG_COLOUR_DOT, DBG_COLOUR_DOT)) r->dot = 1;
}

uint16_t debug_word(uint32_t address) { return uint16_t(cpu_debug_read_word(address)); }

// Five items at a register's address: words when it is even; when odd the
// byte at it, then four words from the next address.
void memory_column(char* out, size_t size, uint32_t a) {
    // used counts the characters written so far, and the test in append keeps size - used from
    // wrapping below zero. The longest result is five words of five characters, 25 plus the
    // terminator, which fits the callers' 32 bytes.
    size_t used = 0;
    out[0] = 0;
    auto append = [&](const char* format, unsigned v) {
        if (used < size) used += size_t(std::snprintf(out + used, size - used, format, v));
    };
    if (a & 1) {
        append(" %02X", dbg_read_byte(a));
        for (int i = 0; i < 4; ++i) append(" %04X", debug_word(a + 1 + 2 * uint32_t(i)));
    } else {
        for (int i = 0; i < 5; ++i) append(" %04X", debug_word(a + 2 * uint32_t(i)));
    }
}

// The address must already be cut to 24 bits, because it is compared with the stored breakpoints
// as it is.
bool is_breakpoint(uint32_t address24) {
    for (int32_t i = 0; i < g_breakpointCount && i < MAX_BREAKPOINTS; ++i)
        if (g_breakpoints[i] == address24) return true;
    return false;
}

char shown_char(uint8_t v, bool full) {
    if (v < 0x20) return '.';
    if (full && v >= 0x80) return '.';
    return char(v);
}

}  // namespace

// Memory is read a word at a time with the high byte at the even address. If the word at 0x1000 is
// 0x1234, address 0x1000 gives 0x12 and 0x1001 gives 0x34. A byte read therefore touches its
// neighbour too.
uint8_t dbg_read_byte(uint32_t address) {
    if (address & 1) return uint8_t(debug_word(address - 1));
    return uint8_t(debug_word(address) >> 8);
}

// Leaves the window alone while the PC is inside it, so stepping moves the bar and not the
// listing. Otherwise the window restarts at the PC. This only sets the range; painting is a
// separate call.
void dbg_follow_pc() {
    const int32_t pc = int32_t(g_cpu.pc);
    if (pc >= int32_t(g_disViewStart) && pc < int32_t(g_disViewEnd)) return;
    g_disViewStart = g_cpu.pc;
    dis_set_address(g_cpu.pc);
    // Instructions differ in length, so the end is found by walking the lines and discarding their
    // text. The end is the address after the last line and is itself outside the window.
    for (int i = 0; i < DBG_VIEW_LINES; ++i) dis_next_line();
    g_disViewEnd = dis_get_address();
}

void dbg_paint_titles() {
    DbgCanvas& c = g_dbgTitleCanvas;
    c.count = 0;
    add_text(c, IDC_DBG_TITLE_MEMORY, 0, 0, DBG_COLOUR_TEXT, g_dbgFocus == 1 ? DBG_COLOUR_FOCUS : DBG_COLOUR_BACK,
             "%s", "  Memory Dump :  ");
    add_text(c, IDC_DBG_TITLE_DISASSEMBLY, 0, 0, DBG_COLOUR_TEXT,
             g_dbgFocus == 0 ? DBG_COLOUR_FOCUS : DBG_COLOUR_BACK, "%s", "  Disassemlbly :  ");
    add_text(c, IDC_DBG_TITLE_REGISTERS, 0, 0, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "%s", "  Registers :  ");
    // Set after the texts are added, because add_run clears the mark in each new run.
    for (int i = 0; i < c.count; ++i) c.runs[i].proportional = 1;
}

void dbg_paint_registers() {
    DbgCanvas& c = g_dbgRegisterCanvas;
    c.count = 0;
    constexpr int area = IDC_DBG_REGISTERS;
    char column[32];
    for (int n = 0; n < 8; ++n) {
        const int y = DBG_ROW_HEIGHT * n;
        add_text(c, area, 0, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "D%d %08X", n, g_cpu.r[n]);
        // The address registers follow the eight data registers in the same array, so A0 is r[8]
        // and A7 is r[15].
        add_text(c, area, 104, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "A%d %08X", n, g_cpu.r[8 + n]);
        memory_column(column, sizeof column, g_cpu.r[8 + n]);
        add_text(c, area, 200, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "%s", column);
    }
    int y = DBG_ROW_HEIGHT * 8;
    add_text(c, area, 0, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "SR %04X", unsigned(g_cpu.sr & 0xFFFF));
    add_text(c, area, 104, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "A7'%08X", g_cpu.otherSp);
    memory_column(column, sizeof column, g_cpu.otherSp);
    add_text(c, area, 200, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "%s", column);

    y = DBG_ROW_HEIGHT * 9;
    // The index in this string is the bit number in SR: C is bit 0, X bit 4, S bit 13 and T bit
    // 15. Blanks mark bits that are not shown.
    static constexpr char FLAGS[] = "CVZNX        S T";
    int x = 24;
    // Going from bit 15 down gives the order T S X N Z V C. Skipped bits do not advance x, so the
    // letters stand side by side.
    for (int bit = 15; bit >= 0; --bit) {
        if (FLAGS[bit] == ' ') continue;
        const uint32_t fg = (g_cpu.sr >> bit) & 1 ? DBG_COLOUR_TEXT : DBG_COLOUR_FLAG_CLEAR;
        add_text(c, area, x, y, fg, DBG_COLOUR_BACK, "%c", FLAGS[bit]);
        x += DBG_CHAR_WIDTH;
    }
    add_text(c, area, 104, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "PC %08X", g_cpu.pc);
    add_text(c, area, 104, DBG_ROW_HEIGHT * 10, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "CS %08X",
             uint32_t(g_cpu.cycleCounter));
    // These addresses are odd, so each byte is the low half of the word before it: 0xFF8205 reads
    // the word at 0xFF8204.
    add_text(c, area, 104, DBG_ROW_HEIGHT * 11, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "Video:%02X%02X%02X",
             dbg_read_byte(0xFF8205), dbg_read_byte(0xFF8207), dbg_read_byte(0xFF8209));
}

void dbg_paint_disassembly() {
    DbgCanvas& c = g_dbgDisassemblyCanvas;
    c.count = 0;
    constexpr int area = IDC_DBG_DISASSEMBLY;
    dis_set_address(g_disViewStart);
    for (int line = 0; line < DBG_VIEW_LINES; ++line) {
        const int y = DBG_ROW_HEIGHT * line;
        // Must be taken before dis_next_line, which moves the disassembler on to the following
        // instruction.
        const uint32_t a = dis_get_address();
        const bool atPc = a == g_cpu.pc;
        const uint32_t fg = atPc ? DBG_COLOUR_PC_TEXT : DBG_COLOUR_TEXT;
        const uint32_t bg = atPc ? DBG_COLOUR_PC_BACK : DBG_COLOUR_BACK;
        add_text(c, area, 0, y, fg, bg, "%06X  ", a & 0xFFFFFF);
        // Exactly 44 columns: blank-padded, longer texts cut.
        add_text(c, area, 64, y, fg, bg, "%-*.*s", DIS_TEXT_COLUMNS, DIS_TEXT_COLUMNS, dis_next_line());
        // The dot sits in the gap between the address and the text at 64. It is added after both,
        // so their backgrounds cannot cover it.
        if (is_breakpoint(a & 0xFFFFFF)) add_dot(c, area, 51, y + 2);
    }
}

// Rows are three runs each: the address, the eight hexadecimal cells (24
// pixels apart) and the eight characters.
void dbg_paint_memory() {
    g_dbgCaret.shown = false;
    DbgCanvas& c = g_dbgMemoryCanvas;
    c.count = 0;
    constexpr int area = IDC_DBG_MEMORY;
    uint32_t a = g_memViewStart;
    for (int row = 0; row < DBG_MEMORY_BYTES / 8; ++row) {
        const int y = DBG_ROW_HEIGHT * row;
        add_text(c, area, 0, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK, "%06X", a & 0xFFFFFF);
        DbgRun* hex = add_run(c, area, 64, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK);
        DbgRun* chars = add_run(c, area, 264, y, DBG_COLOUR_TEXT, DBG_COLOUR_BACK);
        for (int k = 0; k < 8; ++k, ++a) {
            // The hexadecimal cell and the character come from separate reads, so an I/O address
            // has its handler run for both and the two may differ.
            const uint8_t v = dbg_read_byte(a);
            const uint8_t again = dbg_read_byte(a);
            // Each cell starts at 3 * k and overwrites the terminator left by the one before. The
            // last has no trailing blank, so the row is 23 characters long.
            if (hex) std::snprintf(hex->text + 3 * k, sizeof hex->text - size_t(3 * k), k < 7 ? "%02X " : "%02X", v);
            if (chars) {
                chars->text[k] = shown_char(again, true);
                chars->text[k + 1] = 0;
            }
        }
    }
    // Unsigned on purpose of the test below: a cursor before the view wraps to a huge value, so
    // one comparison rejects both sides.
    const uint32_t d = g_memCursor - g_memViewStart;
    if (d < uint32_t(DBG_MEMORY_BYTES)) {
        // For d = 19 the caret is in row 2, cell 3: x is 64 + 72 = 136, or 144 on the low nibble.
        g_dbgCaret.x = int32_t(64 + 24 * (d % 8) + 8 * g_memLowNibble);
        g_dbgCaret.y = int32_t(DBG_ROW_HEIGHT * (d / 8));
    }
    g_dbgCaret.shown = true;
}

// Updates one byte in the painted canvas without reading memory, so no I/O handler runs. An
// address outside the view is ignored.
void dbg_paint_memory_cell(uint32_t address, uint8_t value) {
    const uint32_t d = address - g_memViewStart;
    if (d >= uint32_t(DBG_MEMORY_BYTES)) return;
    const int row = int(d / 8), k = int(d % 8);
    // Relies on dbg_paint_memory adding exactly three runs a row. The row's own three must exist
    // before they are edited: row 2 needs a count of at least 9 and uses runs 7 and 8.
    if (g_dbgMemoryCanvas.count < 3 * (row + 1)) return;
    DbgRun& hex = g_dbgMemoryCanvas.runs[3 * row + 1];
    DbgRun& chars = g_dbgMemoryCanvas.runs[3 * row + 2];
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    hex.text[3 * k] = DIGITS[value >> 4];
    hex.text[3 * k + 1] = DIGITS[value & 0xF];
    // Unlike a full painting, the single cell shows bytes from 0x80 up as characters.
    chars.text[k] = shown_char(value, false);
}

void dbg_show_fdc() {
    char v[24];
    std::snprintf(v, sizeof v, "%d", g_fdcTrack);
    set_field(IDC_DBG_FDC_TRACK, v);
    std::snprintf(v, sizeof v, "%d", g_fdcSector);
    set_field(IDC_DBG_FDC_SECTOR, v);
    std::snprintf(v, sizeof v, "%d", g_fdcData);
    set_field(IDC_DBG_FDC_DATA, v);
    set_field(IDC_DBG_DMA_DIRECTION, g_dmaWrite ? "Write" : "Read");
    std::snprintf(v, sizeof v, "%08X", g_dmaAddress);
    set_field(IDC_DBG_DMA_ADDRESS, v);
    // The flag is stored the other way round from the field, so a set g_dmaOff shows "No".
    set_field(IDC_DBG_DMA_ENABLED, g_dmaOff ? "No" : "Yes");
    std::snprintf(v, sizeof v, "%d", g_dmaSectorCount);
    set_field(IDC_DBG_DMA_BLOCK_SIZE, v);
}

// The pointer leads into the table, so the text changes with the next dbg_show_fdc. An unlisted id
// gives an empty text, not null.
const char* dbg_control_text(int id) {
    for (const FdcField& f : g_fdcFields)
        if (f.id == id) return f.text;
    return "";
}

// Paints from the view positions as they stand. Bringing the PC into view is the job of
// dbg_follow_pc, which has to run before this to have an effect on the listing.
void dbg_paint() {
    dbg_paint_titles();
    dbg_paint_registers();
    dbg_paint_disassembly();
    dbg_paint_memory();
    dbg_show_fdc();
}
