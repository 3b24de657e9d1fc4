// MOVE.B, MOVE.W, MOVE.L, MOVEA.W and MOVEA.L: the cycle tables (stored count,
// charged budget and the instruction cycle of every access, with and without
// a pairing credit) and the behaviour around them.
#include <gtest/gtest.h>

#include <vector>

#include "cpu68k/ops.h"
#include "cpu_fixture.h"

namespace {

// ---- a recording region ------------------------------------------------------

// Over 0x4000-0x5FFF of RAM (in front of the RAM entries, so reads come from
// RAM through it and writes reach RAM after it) and over the I/O area in
// place of its handlers.
constexpr uint32_t PROBE_LOW = 0x4000, PROBE_HIGH = 0x5FFF;

struct Access {
    char kind;  // 'r' or 'w'
    uint32_t address;
    uint32_t value;
    int32_t cycle;
    uint32_t marker;
};

std::vector<Access> g_log;
int32_t g_probeWait = 0;      // wait states added to every access
bool g_probeBusError = false; // every access asks for a bus error

void probe_common() {
    g_budgetShadow -= g_probeWait;
    if (g_probeBusError) cpu_request_bus_error();
}
uint32_t probe_read_byte(uint32_t a, const MemRegion*, int32_t cycle) {
    g_log.push_back({'r', a, ram_read_byte(a), cycle, g_instructionEnd.ioAccessMarker});
    probe_common();
    return ram_read_byte(a);
}
uint32_t probe_read_word(uint32_t a, const MemRegion*, int32_t cycle) {
    g_log.push_back({'r', a, ram_read_word(a), cycle, g_instructionEnd.ioAccessMarker});
    probe_common();
    return ram_read_word(a);
}
void probe_write(uint32_t a, uint32_t v, const MemRegion*, int32_t cycle) {
    g_log.push_back({'w', a, v, cycle, g_instructionEnd.ioAccessMarker});
    probe_common();
}

struct ProbeLists {
    MemRegion lists[4][8];
};
ProbeLists g_probeLists;

// A copy of a standard list with the probe in front and over the I/O area.
void build_probe_list(MemRegion* out, const MemRegion* in, bool read, bool byte) {
    MemRegion probe{PROBE_LOW, PROBE_HIGH, {nullptr}, nullptr};
    if (read) probe.handler.read = byte ? probe_read_byte : probe_read_word;
    else probe.handler.write = probe_write;
    int n = 0;
    out[n++] = probe;
    for (; in->low != REGION_END && n < 7; ++in) {
        out[n] = *in;
        if (in->low == 0xFF8000) out[n].handler = probe.handler;
        ++n;
    }
    out[n] = {REGION_END, REGION_END, {nullptr}, nullptr};
}

// ---- the fixture -----------------------------------------------------------------

constexpr uint32_t SRC_ADDR = 0x4100;
constexpr uint32_t DST_ADDR = 0x4200;

class CpuMove : public CpuFixture {
public:
    void SetUp() override {
        CpuFixture::SetUp();
        install_probe();
    }
    void install_probe() {
        const MemoryMap& m = g_cpu.supervisorMap;
        build_probe_list(g_probeLists.lists[0], m.readByte, true, true);
        build_probe_list(g_probeLists.lists[1], m.readWord, true, false);
        build_probe_list(g_probeLists.lists[2], m.writeByte, false, true);
        build_probe_list(g_probeLists.lists[3], m.writeWord, false, false);
        const MemoryMap map = {m.fetch, g_probeLists.lists[0], g_probeLists.lists[1], g_probeLists.lists[2],
                               g_probeLists.lists[3]};
        g_cpu.supervisorMap = g_cpu.userMap = g_cpu.activeMap = map;
        g_log.clear();
        g_probeWait = 0;
        g_probeBusError = false;
    }
    void fresh() {
        CpuFixture::SetUp();
        install_probe();
    }
    std::vector<Access> log_of(char kind) const {
        std::vector<Access> out;
        for (const Access& a : g_log)
            if (a.kind == kind) out.push_back(a);
        return out;
    }
};

// ---- assembling one MOVE of any form ------------------------------------------------

constexpr int mode_of(int form) { return form < EA_ABSW ? form : 7; }
constexpr int reg_of_mode7(int form) { return form - EA_ABSW; }

constexpr uint32_t VALUE = 0x89ABCDEF;  // the moved value (its low byte or word for B and W)

uint32_t size_value(int size) { return size == 4 ? VALUE : size == 2 ? (VALUE & 0xFFFF) : (VALUE & 0xFF); }

// Sets up the registers and memory for one source and destination and returns
// the instruction's words: the source reads SRC_ADDR, the destination writes
// DST_ADDR. The source register is 1 (index D2), the destination register 0
// (index D3).
std::vector<uint16_t> assemble(int size, int src, int dst) {
    const int line = size == 1 ? 1 : size == 2 ? 3 : 2;
    const int srcReg = mode_of(src) == 7 ? reg_of_mode7(src) : 1;
    const int dstReg = mode_of(dst) == 7 ? reg_of_mode7(dst) : 0;
    std::vector<uint16_t> w = {uint16_t(line << 12 | dstReg << 9 | mode_of(dst) << 6 | mode_of(src) << 3 | srcReg)};
    const uint32_t v = size_value(size);
    if (ea_is_memory(src) && src != EA_IMM) {
        if (size == 1) CpuFixture::poke_byte(SRC_ADDR, uint8_t(v));
        else if (size == 2) CpuFixture::poke_word(SRC_ADDR, uint16_t(v));
        else CpuFixture::poke_long(SRC_ADDR, v);
    }
    const uint32_t extBase = CpuFixture::CODE + 2;
    switch (src) {
        case EA_DN: CpuFixture::D(1) = size == 4 ? v : (0x11000000 | v); break;  // upper bits stay
        case EA_AN: CpuFixture::A(1) = size == 4 ? v : (0x22220000 | v); break;
        case EA_AI: case EA_PI: CpuFixture::A(1) = SRC_ADDR; break;
        case EA_PD: CpuFixture::A(1) = SRC_ADDR + size; break;
        case EA_D16: CpuFixture::A(1) = SRC_ADDR - 0x40; w.push_back(0x0040); break;
        case EA_IDX: CpuFixture::A(1) = SRC_ADDR - 0x30; CpuFixture::D(2) = 0x20; w.push_back(0x2010); break;
        case EA_ABSW: w.push_back(uint16_t(SRC_ADDR)); break;
        case EA_ABSL: w.push_back(0); w.push_back(uint16_t(SRC_ADDR)); break;
        case EA_PCD: w.push_back(uint16_t(SRC_ADDR - extBase)); break;
        case EA_PCI: CpuFixture::D(2) = SRC_ADDR - extBase - 0x10; w.push_back(0x2010); break;
        case EA_IMM:
            if (size == 4) {
                w.push_back(uint16_t(v >> 16));
                w.push_back(uint16_t(v));
            } else {
                w.push_back(uint16_t(size == 1 ? (0xE700 | v) : v));  // a byte's high half is ignored
            }
            break;
    }
    switch (dst) {
        case EA_DN: CpuFixture::D(0) = 0x5A5A5A5A; break;
        case EA_AN: CpuFixture::A(0) = 0x5A5A5A5A; break;
        case EA_AI: case EA_PI: CpuFixture::A(0) = DST_ADDR; break;
        case EA_PD: CpuFixture::A(0) = DST_ADDR + size; break;
        case EA_D16: CpuFixture::A(0) = DST_ADDR - 0x20; w.push_back(0x0020); break;
        case EA_IDX: CpuFixture::A(0) = DST_ADDR - 0x18; CpuFixture::D(3) = 0x08; w.push_back(0x3010); break;
        case EA_ABSW: w.push_back(uint16_t(DST_ADDR)); break;
        case EA_ABSL: w.push_back(0); w.push_back(uint16_t(DST_ADDR)); break;
    }
    return w;
}

// ---- the tables, as the cycle tables give them ---------------------------------

// The sources that take the pairing credit: their figures are "less c".
bool credit_source(int src) { return src == EA_PD || src == EA_IDX || src == EA_PCI; }

constexpr int NONE = -1;
struct Cell {
    int src, dst;
    int readAt;   // instruction cycle of the read (of the high word for a long), credit 0
    int writeAt;  // of the write (of its high word)
    int charged;  // budget taken, credit 0
    int stored;   // g_instructionEnd.lastCycles
};

// MOVE.B: the source charge S, the destination charge D and the matrix of
// stored / charged counts by source row and destination column.
constexpr int BYTE_S[EA_COUNT] = {0, NONE, 4, 4, 8, 8, 12, 8, 12, 8, 12, 4};
constexpr int BYTE_D[EA_ABSL + 1] = {4, NONE, 4, 4, 4, 8, 12, 8, 12};
struct ByteRow {
    std::vector<int> sources;
    int stored[8], charged[8];  // Dn, (An), (An)+, -(An), d16(An), d8(An,Xn), abs.W, abs.L
};
const ByteRow BYTE_MATRIX[] = {
    {{EA_DN}, {4, 8, 8, 8, 12, 14, 12, 16}, {4, 8, 8, 8, 12, 16, 12, 16}},
    {{EA_AI, EA_PI}, {8, 12, 12, 12, 16, 18, 16, 20}, {8, 12, 12, 12, 16, 20, 16, 20}},
    {{EA_PD}, {10, 14, 14, 14, 18, 20, 18, 22}, {12, 16, 16, 16, 20, 24, 20, 24}},
    {{EA_D16, EA_ABSW, EA_PCD}, {12, 16, 16, 16, 20, 22, 20, 24}, {12, 16, 16, 16, 20, 24, 20, 24}},
    {{EA_IDX, EA_PCI}, {14, 18, 18, 18, 22, 24, 22, 26}, {16, 20, 20, 20, 24, 28, 24, 28}},
    {{EA_ABSL}, {16, 20, 20, 20, 24, 26, 24, 28}, {16, 20, 20, 20, 24, 28, 24, 28}},
    {{EA_IMM}, {8, 12, 12, 12, 16, 18, 16, 20}, {8, 12, 12, 12, 16, 20, 16, 20}},
};
constexpr int BYTE_COLUMNS[8] = {EA_DN, EA_AI, EA_PI, EA_PD, EA_D16, EA_IDX, EA_ABSW, EA_ABSL};

std::vector<Cell> byte_cells() {
    std::vector<Cell> cells;
    for (const ByteRow& row : BYTE_MATRIX)
        for (int src : row.sources)
            for (int c = 0; c < 8; ++c) {
                const int dst = BYTE_COLUMNS[c];
                const int readAt = (src == EA_DN || src == EA_IMM) ? NONE : BYTE_S[src];
                const int writeAt = dst == EA_DN ? NONE : BYTE_S[src] + BYTE_D[dst];
                cells.push_back({src, dst, readAt, writeAt, row.charged[c], row.stored[c]});
            }
    return cells;
}

// Rows of the Dn tables: read at, charged, stored.
struct DnRow {
    int src, readAt, charged, stored;
};
// Rows of the (An), (An)+, -(An) tables: read at, write at, charged, stored.
struct IndRow {
    int src, readAt, writeAt, charged, stored;
};
// Rows of the displaced, indexed and absolute tables: read at, then write at /
// charged / stored for d16(An), d8(An,Xn), abs.W and abs.L.
struct ExtRow {
    int src, readAt;
    int cell[4][3];
};
constexpr int EXT_COLUMNS[4] = {EA_D16, EA_IDX, EA_ABSW, EA_ABSL};

const DnRow WORD_DN[] = {
    {EA_DN, NONE, 4, 4},    {EA_AN, NONE, 4, 4},    {EA_AI, 4, 8, 8},       {EA_PI, 4, 8, 8},
    {EA_PD, 8, 12, 10},     {EA_D16, 8, 12, 12},    {EA_IDX, 12, 16, 14},   {EA_ABSW, 8, 12, 12},
    {EA_ABSL, 12, 16, 16},  {EA_PCD, 8, 12, 12},    {EA_PCI, 12, 16, 14},   {EA_IMM, NONE, 8, 8},
};
const IndRow WORD_IND[] = {
    {EA_DN, NONE, 4, 8, 8},     {EA_AN, NONE, 4, 8, 8},     {EA_AI, 4, 8, 12, 12},
    {EA_PI, 4, 8, 12, 12},      {EA_PD, 8, 12, 16, 14},     {EA_D16, 8, 12, 16, 16},
    {EA_IDX, 12, 16, 20, 18},   {EA_ABSW, 8, 12, 16, 16},   {EA_ABSL, 12, 16, 20, 20},
    {EA_PCD, 8, 12, 16, 16},    {EA_PCI, 12, 16, 20, 18},   {EA_IMM, NONE, 8, 12, 12},
};
const ExtRow WORD_EXT[] = {
    {EA_DN, NONE, {{8, 12, 12}, {12, 16, 14}, {8, 12, 12}, {12, 16, 16}}},
    {EA_AN, NONE, {{8, 12, 12}, {12, 16, 14}, {8, 12, 12}, {12, 16, 16}}},
    {EA_AI, 4, {{12, 16, 16}, {16, 20, 18}, {12, 16, 16}, {16, 20, 20}}},
    {EA_PI, 4, {{12, 16, 16}, {16, 20, 18}, {12, 16, 16}, {16, 20, 20}}},
    {EA_PD, 8, {{16, 20, 18}, {20, 24, 20}, {16, 20, 18}, {20, 24, 22}}},
    {EA_D16, 8, {{16, 20, 20}, {20, 24, 22}, {16, 20, 20}, {20, 24, 24}}},
    {EA_IDX, 12, {{20, 24, 22}, {24, 28, 24}, {20, 24, 22}, {24, 28, 26}}},
    {EA_ABSW, 8, {{16, 20, 20}, {20, 24, 22}, {16, 20, 20}, {20, 24, 24}}},
    {EA_ABSL, 12, {{20, 24, 24}, {24, 28, 26}, {20, 24, 24}, {24, 28, 28}}},
    {EA_PCD, 8, {{16, 20, 20}, {20, 24, 22}, {16, 20, 20}, {20, 24, 24}}},
    {EA_PCI, 12, {{20, 24, 22}, {24, 28, 24}, {20, 24, 22}, {24, 28, 26}}},
    {EA_IMM, NONE, {{12, 16, 16}, {16, 20, 18}, {12, 16, 16}, {16, 20, 20}}},
};

const DnRow LONG_DN[] = {
    {EA_DN, NONE, 4, 4},    {EA_AN, NONE, 4, 4},    {EA_AI, 4, 12, 12},     {EA_PI, 4, 12, 12},
    {EA_PD, 8, 16, 14},     {EA_D16, 8, 16, 16},    {EA_IDX, 12, 20, 18},   {EA_ABSW, 8, 16, 16},
    {EA_ABSL, 12, 20, 20},  {EA_PCD, 8, 16, 16},    {EA_PCI, 12, 20, 18},   {EA_IMM, NONE, 12, 12},
};
const IndRow LONG_IND[] = {
    {EA_DN, NONE, 4, 12, 12},   {EA_AN, NONE, 4, 12, 12},   {EA_AI, 4, 12, 20, 20},
    {EA_PI, 4, 12, 20, 20},     {EA_PD, 8, 16, 24, 22},     {EA_D16, 8, 16, 24, 24},
    {EA_IDX, 12, 20, 28, 26},   {EA_ABSW, 8, 16, 24, 24},   {EA_ABSL, 12, 20, 28, 28},
    {EA_PCD, 8, 16, 24, 24},    {EA_PCI, 12, 20, 28, 26},   {EA_IMM, NONE, 12, 20, 20},
};
const ExtRow LONG_EXT[] = {
    {EA_DN, NONE, {{8, 16, 16}, {12, 20, 18}, {8, 16, 16}, {12, 20, 20}}},
    {EA_AN, NONE, {{8, 16, 16}, {12, 20, 18}, {8, 16, 16}, {12, 20, 20}}},
    {EA_AI, 4, {{16, 24, 24}, {20, 28, 26}, {16, 24, 24}, {20, 28, 28}}},
    {EA_PI, 4, {{16, 24, 24}, {20, 28, 26}, {16, 24, 24}, {20, 28, 28}}},
    {EA_PD, 8, {{20, 28, 26}, {24, 32, 28}, {20, 28, 26}, {24, 32, 30}}},
    {EA_D16, 8, {{20, 28, 28}, {24, 32, 30}, {20, 28, 28}, {24, 32, 32}}},
    {EA_IDX, 12, {{24, 32, 30}, {28, 36, 32}, {24, 32, 30}, {28, 36, 34}}},
    {EA_ABSW, 8, {{20, 28, 28}, {24, 32, 30}, {20, 28, 28}, {24, 32, 32}}},
    {EA_ABSL, 12, {{24, 32, 32}, {28, 36, 34}, {24, 32, 32}, {28, 36, 36}}},
    {EA_PCD, 8, {{20, 28, 28}, {24, 32, 30}, {20, 28, 28}, {24, 32, 32}}},
    {EA_PCI, 12, {{24, 32, 30}, {28, 36, 32}, {24, 32, 30}, {28, 36, 34}}},
    {EA_IMM, NONE, {{16, 24, 24}, {20, 28, 26}, {16, 24, 24}, {20, 28, 28}}},
};

std::vector<Cell> cells_of(const DnRow (&dn)[12], const IndRow (&ind)[12], const ExtRow (&ext)[12]) {
    std::vector<Cell> cells;
    for (const DnRow& r : dn) cells.push_back({r.src, EA_DN, r.readAt, NONE, r.charged, r.stored});
    for (const IndRow& r : ind)
        for (int dst : {EA_AI, EA_PI, EA_PD}) cells.push_back({r.src, dst, r.readAt, r.writeAt, r.charged, r.stored});
    for (const ExtRow& r : ext)
        for (int c = 0; c < 4; ++c)
            cells.push_back({r.src, EXT_COLUMNS[c], r.readAt, r.cell[c][0], r.cell[c][1], r.cell[c][2]});
    return cells;
}

// MOVEA: the charge (= stored count), the budget taken from a multiple of 4,
// and whether the pairing credit stays.
struct MoveaRow {
    int src, count, taken;
    bool creditStays;
};
const MoveaRow MOVEA_L[] = {
    {EA_DN, 4, 4, false},     {EA_AN, 4, 4, false},     {EA_AI, 12, 12, false},   {EA_PI, 12, 12, false},
    {EA_PD, 14, 16, true},    {EA_D16, 16, 16, false},  {EA_IDX, 18, 20, true},   {EA_ABSW, 16, 16, false},
    {EA_ABSL, 20, 20, false}, {EA_PCD, 16, 16, false},  {EA_PCI, 18, 20, true},   {EA_IMM, 12, 12, false},
};
const MoveaRow MOVEA_W[] = {
    {EA_DN, 4, 4, false},     {EA_AN, 4, 4, false},     {EA_AI, 8, 8, false},     {EA_PI, 8, 8, false},
    {EA_PD, 10, 12, true},    {EA_D16, 12, 12, false},  {EA_IDX, 14, 16, true},   {EA_ABSW, 12, 12, false},
    {EA_ABSL, 16, 16, false}, {EA_PCD, 12, 12, false},  {EA_PCI, 14, 16, true},   {EA_IMM, 8, 8, false},
};

const char* const FORM_NAMES[EA_COUNT] = {"Dn",    "An",    "(An)",  "(An)+",  "-(An)",  "d16(An)",
                                          "d8(An,Xn)", "abs.W", "abs.L", "d16(PC)", "d8(PC,Xn)", "#imm"};

// ---- the cycle-table tests ------------------------------------------------------

class CpuMoveTiming : public CpuMove {
public:
    void check_cells(int size, const std::vector<Cell>& cells) {
        for (const Cell& cell : cells) {
            for (int credit : {0, 4}) {
                fresh();
                const std::vector<uint16_t> w = assemble(size, cell.src, cell.dst);
                code({w.begin(), w.end()});
                g_pairingCredit = credit;
                const int c = credit_source(cell.src) ? credit : 0;
                SCOPED_TRACE(::testing::Message() << "size " << size << " " << FORM_NAMES[cell.src] << " -> "
                                                  << FORM_NAMES[cell.dst] << " credit " << credit);
                EXPECT_EQ(run(4), cell.charged - c);
                EXPECT_EQ(g_instructionEnd.lastCycles, cell.stored);
                EXPECT_EQ(g_pairingCredit, 0);
                EXPECT_EQ(g_cpu.pc, CODE + 2 * w.size());

                const std::vector<Access> reads = log_of('r'), writes = log_of('w');
                const size_t words = size == 4 ? 2 : 1;
                if (cell.readAt == NONE) {
                    EXPECT_TRUE(reads.empty());
                } else if (reads.size() == words) {
                    for (size_t i = 0; i < words; ++i) {
                        EXPECT_EQ(reads[i].address, SRC_ADDR + 2 * i);
                        EXPECT_EQ(reads[i].cycle, cell.readAt - c + 4 * int(i));
                    }
                } else {
                    ADD_FAILURE() << reads.size() << " reads";
                }
                const uint32_t v = size_value(size);
                if (cell.dst == EA_DN) {
                    EXPECT_TRUE(writes.empty());
                    const uint32_t keep = size == 4 ? 0 : size == 2 ? 0x5A5A0000 : 0x5A5A5A00;
                    EXPECT_EQ(D(0), keep | v);
                } else if (writes.size() == words) {
                    // A long to -(An) goes low word first, down through memory.
                    const bool down = size == 4 && cell.dst == EA_PD;
                    for (size_t i = 0; i < words; ++i) {
                        EXPECT_EQ(writes[i].address, DST_ADDR + 2 * (down ? words - 1 - i : i));
                        EXPECT_EQ(writes[i].cycle, cell.writeAt - c + 4 * int(i));
                    }
                    const uint32_t got = size == 4 ? peek_long(DST_ADDR) : size == 2 ? peek_word(DST_ADDR)
                                                                                    : peek_byte(DST_ADDR);
                    EXPECT_EQ(got, v);
                } else {
                    ADD_FAILURE() << writes.size() << " writes";
                }
                EXPECT_EQ(ccr() & 0xF, 0x8u);  // every moved value has its top bit set
            }
        }
    }

    void check_movea(int size, const MoveaRow (&rows)[12]) {
        for (const MoveaRow& row : rows) {
            for (int credit : {0, 4}) {
                fresh();
                // MOVEA.x <src>,A0 is MOVE.x <src>,An with destination register 0.
                std::vector<uint16_t> w = assemble(size, row.src, EA_AN);
                code({w.begin(), w.end()});
                g_pairingCredit = credit;
                g_cpu.sr = 0x2700 | 0x1F;
                SCOPED_TRACE(::testing::Message() << "MOVEA size " << size << " " << FORM_NAMES[row.src]
                                                  << " credit " << credit);
                EXPECT_EQ(run(4), row.taken);
                EXPECT_EQ(g_instructionEnd.lastCycles, row.count);
                EXPECT_EQ(g_pairingCredit, row.creditStays ? credit : 0);
                EXPECT_EQ(g_cpu.pc, CODE + 2 * w.size());
                EXPECT_EQ(ccr(), 0x1Fu);
                const std::vector<Access> reads = log_of('r');
                const size_t words = size == 4 ? 2 : 1;
                if (ea_is_memory(row.src) && row.src != EA_IMM) {
                    ASSERT_EQ(reads.size(), words);
                    for (size_t i = 0; i < words; ++i) EXPECT_EQ(reads[i].cycle, 4 * int(i));
                } else {
                    EXPECT_TRUE(reads.empty());
                }
                const uint32_t v = size_value(size);
                EXPECT_EQ(A(0), size == 4 ? v : uint32_t(int32_t(int16_t(v))));
            }
        }
    }
};

TEST_F(CpuMoveTiming, ByteMatrix) { check_cells(1, byte_cells()); }
TEST_F(CpuMoveTiming, WordTables) { check_cells(2, cells_of(WORD_DN, WORD_IND, WORD_EXT)); }
TEST_F(CpuMoveTiming, LongTables) { check_cells(4, cells_of(LONG_DN, LONG_IND, LONG_EXT)); }
TEST_F(CpuMoveTiming, MoveaLong) { check_movea(4, MOVEA_L); }
TEST_F(CpuMoveTiming, MoveaWord) { check_movea(2, MOVEA_W); }

// Wait states of the read move the write; wait states of a long's high word do
// not move its low word.
TEST_F(CpuMove, WaitStatesOfTheReadMoveTheWrite) {
    A(1) = SRC_ADDR;
    A(0) = DST_ADDR;
    code({0x2091});  // MOVE.L (A1),(A0)
    g_probeWait = 4;
    EXPECT_EQ(run(4), 20 + 4 * 4);
    EXPECT_EQ(g_instructionEnd.lastCycles, 20);
    const std::vector<Access> r = log_of('r'), w = log_of('w');
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(r[0].cycle, 4);
    EXPECT_EQ(r[1].cycle, 8);
    EXPECT_EQ(w[0].cycle, 12 + 8);
    EXPECT_EQ(w[1].cycle, 16 + 8);

    fresh();
    A(1) = SRC_ADDR;
    A(0) = DST_ADDR;
    code({0x1091});  // MOVE.B (A1),(A0)
    g_probeWait = 4;
    EXPECT_EQ(run(4), 12 + 2 * 4);
    ASSERT_EQ(log_of('w').size(), 1u);
    EXPECT_EQ(log_of('r')[0].cycle, 4);
    EXPECT_EQ(log_of('w')[0].cycle, 8 + 4);
}

// MOVEA reads at its start; wait states come off the budget before its charge.
TEST_F(CpuMove, MoveaChargesAfterTheRead) {
    A(0) = SRC_ADDR;
    D(2) = 0x1234;
    code({0x2250, 0x3602});  // MOVEA.L (A0),A1; MOVE.W D2,D3
    g_probeWait = 4;
    EXPECT_EQ(run(20), 20);  // 20 - 8 - 12 = 0: the slice ends after it
    EXPECT_NE(D(3), 0x1234u);
    EXPECT_EQ(g_instructionEnd.lastCycles, 12);
    const std::vector<Access> r = log_of('r');
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].cycle, 0);
    EXPECT_EQ(r[1].cycle, 4);
}

// MOVEA.L -(A0),A1 (14): rounding decides whether the slice goes on.
TEST_F(CpuMove, MoveaRoundingAgainstTheBudget) {
    struct Case {
        int32_t budget, consumed;
        bool nextRuns;
    };
    for (const Case& k : {Case{8, 16, false}, Case{16, 16, false}, Case{20, 20, true}}) {
        fresh();
        A(0) = SRC_ADDR + 4;
        D(2) = 0x1234;
        code({0x2260, 0x3602});  // MOVEA.L -(A0),A1; MOVE.W D2,D3
        EXPECT_EQ(run(k.budget), k.consumed) << k.budget;
        EXPECT_EQ(D(3) == 0x1234, k.nextRuns) << k.budget;
    }
}

// ---- behaviour --------------------------------------------------------------------

TEST_F(CpuMove, FlagsAndUntouchedBits) {
    struct Case {
        uint16_t op;
        uint32_t d1, d5After;
        uint32_t ccrAfter;
    };
    // X and the other upper CCR bits start set; V and C are always cleared.
    const Case cases[] = {
        {0x3A01, 0x00018000, 0xFFFF8000, 0x18},  // MOVE.W D1,D5: N, upper half kept
        {0x3A01, 0x12340000, 0xFFFF0000, 0x14},  // MOVE.W D1,D5: low word 0 sets Z
        {0x2A01, 0x80000000, 0x80000000, 0x18},  // MOVE.L D1,D5
        {0x2A01, 0x00000000, 0x00000000, 0x14},
        {0x1A01, 0xFFFFFF7F, 0xFFFFFF7F, 0x10},  // MOVE.B D1,D5
    };
    for (const Case& k : cases) {
        fresh();
        D(1) = k.d1;
        D(5) = 0xFFFFFFFF;
        g_cpu.sr = 0x2700 | 0x1F;
        code({k.op});
        run(4);
        EXPECT_EQ(D(5), k.d5After) << std::hex << k.op;
        EXPECT_EQ(ccr(), k.ccrAfter) << std::hex << k.op;
    }
}

TEST_F(CpuMove, MoveaSignExtendsAndKeepsFlags) {
    struct Case {
        std::vector<uint16_t> words;
        uint32_t d1, a0After;
    };
    const Case cases[] = {
        {{0x307C, 0x8000}, 0, 0xFFFF8000},              // MOVEA.W #$8000,A0
        {{0x307C, 0x7FFF}, 0, 0x00007FFF},              // MOVEA.W #$7FFF,A0
        {{0x3041}, 0x00018000, 0xFFFF8000},             // MOVEA.W D1,A0
        {{0x207C, 0x8000, 0x0000}, 0, 0x80000000},      // MOVEA.L #$80000000,A0
        {{0x2041}, 0x00018000, 0x00018000},             // MOVEA.L D1,A0
    };
    for (const Case& k : cases) {
        fresh();
        D(1) = k.d1;
        g_cpu.sr = 0x2700 | 0x0A;
        code({k.words.begin(), k.words.end()});
        run(4);
        EXPECT_EQ(A(0), k.a0After);
        EXPECT_EQ(ccr(), 0x0Au);
    }
}

// The source updates its register before the destination address is formed.
// (The first word a long writes to -(An) is its low word.)
TEST_F(CpuMove, SameRegisterSourceAndDestination) {
    struct Case {
        std::vector<uint16_t> words;
        uint32_t readAt, writtenAt, a3After;
    };
    const uint32_t a3 = 0x4180;
    const Case cases[] = {
        {{0x2723}, a3 - 4, a3 - 6, a3 - 8},  // MOVE.L -(A3),-(A3)
        {{0x26DB}, a3, a3 + 4, a3 + 8},      // MOVE.L (A3)+,(A3)+
        {{0x271B}, a3, a3 + 2, a3},          // MOVE.L (A3)+,-(A3)
        {{0x36E3}, a3 - 2, a3 - 2, a3},      // MOVE.W -(A3),(A3)+
        {{0x369B}, a3, a3 + 2, a3 + 2},      // MOVE.W (A3)+,(A3)
        {{0x16DB}, a3, a3 + 1, a3 + 2},      // MOVE.B (A3)+,(A3)+
        {{0x1723}, a3 - 1, a3 - 2, a3 - 2},  // MOVE.B -(A3),-(A3)
        {{0x375B, 0x0010}, a3, a3 + 2 + 0x10, a3 + 2},  // MOVE.W (A3)+,16(A3)
    };
    for (const Case& k : cases) {
        fresh();
        A(3) = a3;
        code({k.words.begin(), k.words.end()});
        run(4);
        const std::vector<Access> r = log_of('r'), w = log_of('w');
        ASSERT_FALSE(r.empty());
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(r[0].address, k.readAt) << std::hex << k.words[0];
        EXPECT_EQ(w[0].address, k.writtenAt) << std::hex << k.words[0];
        EXPECT_EQ(A(3), k.a3After) << std::hex << k.words[0];
    }
}

TEST_F(CpuMove, MoveaFromTheSameRegisterKeepsTheLoadedValue) {
    A(3) = SRC_ADDR;
    poke_long(SRC_ADDR, 0x00123456);
    poke_long(SRC_ADDR - 4, 0x00ABCDEF);
    code({0x265B});  // MOVEA.L (A3)+,A3
    run(4);
    EXPECT_EQ(A(3), 0x00123456u);
    fresh();
    A(3) = SRC_ADDR;
    poke_long(SRC_ADDR - 4, 0x00ABCDEF);
    code({0x2663});  // MOVEA.L -(A3),A3
    run(4);
    EXPECT_EQ(A(3), 0x00ABCDEFu);
}

TEST_F(CpuMove, StackPointerStepsByTheOperandSize) {
    struct Case {
        uint16_t op;
        int32_t step;
    };
    for (const Case& k : {Case{0x2F01, -4}, Case{0x2EC1, 4}, Case{0x3F01, -2}, Case{0x3EC1, 2},
                          Case{0x1F01, -2}, Case{0x1EC1, 2}, Case{0x201F, 4}, Case{0x3027, -2}}) {
        fresh();
        A(7) = 0x5000;
        code({k.op});
        run(4);
        EXPECT_EQ(A(7), uint32_t(0x5000 + k.step)) << std::hex << k.op;
    }
}

// A register source to (An), (An)+, -(An) runs the opcode latched before its
// write when the budget goes on, and the written one after a check point.
TEST_F(CpuMove, LatchFormRunsTheOldOpcodeWithBudgetLeft) {
    constexpr uint16_t OLD_OP = 0x3602, NEW_OP = 0x3604;  // MOVE.W D2,D3 / MOVE.W D4,D3
    struct Case {
        uint16_t op;      // writes NEW_OP over the opcode at CODE + 2
        uint32_t a0;      // its destination register
        uint32_t value;   // D0, A2 or the word at SRC_ADDR
        int32_t charged;
        bool latched;
    };
    const Case cases[] = {
        {0x3080, CODE + 2, NEW_OP, 8, true},                           // MOVE.W D0,(A0)
        {0x308A, CODE + 2, 0xABCD0000 | NEW_OP, 8, true},              // MOVE.W A2,(A0)
        {0x2100, CODE + 6, uint32_t(NEW_OP) << 16 | NEW_OP, 12, true}, // MOVE.L D0,-(A0)
        {0x10C0, CODE + 3, NEW_OP & 0xFF, 8, true},                    // MOVE.B D0,(A0)+ (low byte)
        {0x3091, CODE + 2, NEW_OP, 12, false},                         // MOVE.W (A1),(A0)
    };
    for (const Case& k : cases) {
        for (bool budgetLeft : {true, false}) {
            fresh();
            A(0) = k.a0;
            A(1) = SRC_ADDR;
            D(0) = A(2) = k.value;
            poke_word(SRC_ADDR, uint16_t(k.value));
            D(2) = 0x2222;
            D(4) = 0x4444;
            code({k.op, OLD_OP, OLD_OP});
            if (budgetLeft) {
                EXPECT_EQ(run(k.charged + 4), k.charged + 4);
            } else {
                EXPECT_EQ(run(k.charged), k.charged);
                run(4);
            }
            EXPECT_EQ(peek_word(CODE + 2), NEW_OP) << std::hex << k.op;
            const bool ranOld = D(3) == 0x2222;
            EXPECT_EQ(ranOld, k.latched && budgetLeft) << std::hex << k.op << " budget left " << budgetLeft;
            EXPECT_EQ(D(3), ranOld ? 0x2222u : 0x4444u);
        }
    }
}

// A faulting access ends the instruction: no register update, no flags, no
// latch; the charges and the stored count stand; the routine runs next.
TEST_F(CpuMove, FaultingAccessEndsTheInstruction) {
    struct Case {
        std::vector<uint16_t> words;
        uint32_t a0;
        int32_t taken, stored;
    };
    const Case cases[] = {
        {{0x3080}, 0x4101, 8 + 56, 8},                  // MOVE.W D0,(A0), a latch form
        {{0x20C0}, 0x4101, 12 + 56, 12},                // MOVE.L D0,(A0)+
        {{0x2100}, 0x4105, 12 + 56, 12},                // MOVE.L D0,-(A0)
        {{0x2140, 0x0010}, 0x40F1, 16 + 56, 16},        // MOVE.L D0,16(A0)
        {{0x2018}, 0x4101, 12 + 56, 12},                // MOVE.L (A0)+,D0
        {{0x3020}, 0x4103, 12 + 56, 10},                // MOVE.W -(A0),D0
        {{0x3350, 0x0010}, 0x4101, 16 + 56, 16},        // MOVE.W (A0),16(A1): its word stays unread
        {{0x3258}, 0x4101, 8 + 56, 8},                  // MOVEA.W (A0)+,A1
        {{0x2260}, 0x4105, 16 + 56, 14},                // MOVEA.L -(A0),A1, rounded
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.words[0]);
        for (bool follow : {false, true}) {
            fresh();
            A(0) = k.a0;
            A(1) = 0x4300;
            D(0) = 0x12345678;
            D(2) = 0x2222;
            D(5) = 0x5555;
            g_cpu.sr = 0x2700 | 0x05;
            code({k.words.begin(), k.words.end()});
            poke_word(CODE + 2 * uint32_t(k.words.size()), 0x3602);  // MOVE.W D2,D3: must not run
            poke_word(HANDLER, 0x3C05);                             // MOVE.W D5,D6: runs next
            if (!follow) {
                EXPECT_EQ(run(4), k.taken);
                EXPECT_EQ(g_instructionEnd.lastCycles, k.stored);
                EXPECT_EQ(ccr(), 0x05u);
                EXPECT_EQ(A(0), k.a0);
                EXPECT_EQ(A(1), 0x4300u);
                EXPECT_EQ(D(0), 0x12345678u);
                EXPECT_EQ(peek_word(STACK - 14 + 8) & 0x1F, 0x05);  // the SR stacked
                EXPECT_EQ(g_cpu.pc, HANDLER);
                EXPECT_TRUE(log_of('w').empty());
            } else {
                EXPECT_EQ(run(k.taken + 4), k.taken + 4);
                EXPECT_EQ(D(6), 0x5555u);
                EXPECT_NE(D(3), 0x2222u);
            }
        }
    }
}

TEST_F(CpuMove, AbsoluteShortReachesTheIoAreaAndFaultsWithItsFullAddress) {
    D(0) = 0xCAFEF00D;
    code({0x21C0, 0x8000});  // MOVE.L D0,$8000.W
    EXPECT_EQ(run(4), 16);
    std::vector<Access> w = log_of('w');
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].address, 0xFF8000u);
    EXPECT_EQ(w[0].value, 0xCAFEu);
    EXPECT_EQ(w[0].cycle, 8);
    EXPECT_EQ(w[1].address, 0xFF8002u);
    EXPECT_EQ(w[1].cycle, 12);

    fresh();
    code({0x11C0, 0x8001});  // MOVE.B D0,$8001.W: bytes never fault
    EXPECT_EQ(run(4), 12);
    w = log_of('w');
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].address, 0xFF8001u);
    EXPECT_EQ(w[0].cycle, 8);

    fresh();
    code({0x31C0, 0x8001});  // MOVE.W D0,$8001.W
    EXPECT_EQ(run(4), 12 + 56);
    EXPECT_EQ(peek_long(STACK - 14 + 2), 0xFFFF8001u);  // fault address
    EXPECT_EQ(peek_long(STACK - 14 + 10), CODE + 4);    // behind the whole instruction
}

TEST_F(CpuMove, BusErrorOfAWriteEndsTheInstruction) {
    D(0) = 0;
    g_cpu.sr = 0x2700 | 0x08;
    code({0x33C0, 0x00FC, 0x0000});  // MOVE.W D0,$FC0000.L (ROM)
    EXPECT_EQ(run(4), 16 + 56);
    EXPECT_EQ(g_instructionEnd.lastCycles, 16);
    EXPECT_EQ(ccr(), 0x08u);                      // flags of the move not set
    EXPECT_EQ(peek_long(STACK - 14 + 2), 0xFC0000u);

    fresh();
    A(0) = SRC_ADDR;
    g_probeBusError = true;
    code({0x2010});  // MOVE.L (A0),D0: the handler refuses both words, one bus error
    EXPECT_EQ(run(4), 12 + 56);
    EXPECT_EQ(log_of('r').size(), 2u);
    EXPECT_EQ(g_cpu.pc, HANDLER);
}

TEST_F(CpuMove, UnmappedSourceReadsAllOnes) {
    D(0) = 0;
    code({0x3039, 0x0030, 0x0000});  // MOVE.W $300000.L,D0: RAM above its size
    EXPECT_EQ(run(4), 16);
    EXPECT_EQ(D(0), 0xFFFFu);
    EXPECT_EQ(ccr() & 0x8, 0x8u);
    fresh();
    code({0x2279, 0x0030, 0x0000});  // MOVEA.L $300000.L,A1
    run(4);
    EXPECT_EQ(A(1), 0xFFFFFFFFu);
}

TEST_F(CpuMove, IoMarkerSeenByTheWrite) {
    A(0) = DST_ADDR;
    code({0x3080});  // MOVE.W D0,(A0)
    run(4);
    ASSERT_EQ(log_of('w').size(), 1u);
    EXPECT_EQ(log_of('w')[0].marker, 0u);
    EXPECT_EQ(g_instructionEnd.ioAccessMarker, 0u);

    fresh();
    A(0) = DST_ADDR;
    A(1) = SRC_ADDR;
    code({0x3091});  // MOVE.W (A1),(A0)
    run(4);
    ASSERT_EQ(log_of('w').size(), 1u);
    EXPECT_NE(log_of('w')[0].marker, 0u);
    EXPECT_EQ(g_instructionEnd.ioAccessMarker, 0u);
}

// Index and displacement arithmetic, and PC-relative bases.
TEST_F(CpuMove, AddressArithmetic) {
    struct Case {
        std::vector<uint16_t> words;
        uint32_t a1, d1, readAt;
    };
    const Case cases[] = {
        {{0x3031, 0x10FF}, 0x4102, 0x0001FFFF, 0x4100},                 // -1(A1,D1.W): index -1
        {{0x3031, 0x1800}, uint32_t(0x4100 - 0x1FFFF), 0x0001FFFF, 0x4100},  // 0(A1,D1.L)
        {{0x3031, 0x17FF}, 0x4102, 0x0001FFFF, 0x4100},                 // bits 10-8 ignored
        {{0x3029, 0x8000}, 0x4100 + 0x8000, 0, 0x4100},                 // d16 = -0x8000
        {{0x303A, 0x30FE}, 0, 0, 0x4100},                               // d16(PC): base CODE + 2
        {{0x303B, 0x1010}, 0, 0x30EE, 0x4100},                          // d8(PC,D1.W)
        {{0x3039, 0x1200, 0x4100}, 0, 0, 0x4100},                       // abs.L: bits 31-24 ignored
    };
    for (const Case& k : cases) {
        fresh();
        A(1) = k.a1;
        D(1) = k.d1;
        code({k.words.begin(), k.words.end()});
        run(4);
        const std::vector<Access> r = log_of('r');
        ASSERT_EQ(r.size(), 1u) << std::hex << k.words[0] << " " << k.words[1];
        EXPECT_EQ(r[0].address, k.readAt) << std::hex << k.words[0] << " " << k.words[1];
    }
}

TEST_F(CpuMove, ByteImmediateUsesTheLowByte) {
    code({0x103C, 0xA55A});  // MOVE.B #$5A,D0
    run(4);
    EXPECT_EQ(D(0) & 0xFF, 0x5Au);
}

TEST_F(CpuMove, PredecrementWrapsAt32Bits) {
    A(0) = 0;
    D(0) = 0x1234;
    code({0x3100});  // MOVE.W D0,-(A0)
    run(4);
    ASSERT_EQ(log_of('w').size(), 1u);
    EXPECT_EQ(log_of('w')[0].address, 0xFFFFFEu);
    EXPECT_EQ(A(0), 0xFFFFFFFEu);
}

TEST_F(CpuMove, IllegalOpcodesOfTheLines) {
    for (uint16_t op : {0x203D, 0x20BD, 0x20FE, 0x213F, 0x217D, 0x21BE, 0x21FF, 0x23FD, 0x25C0, 0x207F, 0x307D,
                        0x30BD, 0x313F, 0x317D, 0x33FD, 0x3FC0, 0x1008, 0x1040, 0x103D})
        EXPECT_STREQ(cpu_decode(op).family, "op_illegal") << std::hex << op;
    EXPECT_STREQ(cpu_decode(0x2048).family, "op_movea_l");
    EXPECT_STREQ(cpu_decode(0x3E7C).family, "op_movea_w");
    EXPECT_STREQ(cpu_decode(0x23FC).family, "op_move_l");
    EXPECT_STREQ(cpu_decode(0x3008).family, "op_move_w");

    g_pairingCredit = 4;
    code({0x203D});
    EXPECT_EQ(run(4), 36);
    EXPECT_EQ(g_instructionEnd.lastCycles, 34);
    EXPECT_EQ(g_pairingCredit, 4);
    EXPECT_EQ(peek_long(STACK - 6 + 2), CODE);
}

}  // namespace
