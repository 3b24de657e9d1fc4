// Test support for the instruction families of lines 9 to 0xF: a recording
// region in front of the RAM lists that logs every data access with its frame
// cycle, and a fixed operand environment so that one table row (size, form,
// expected numbers) is enough to run any effective-address form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpu68k/ops.h"
#include "tests/cpu_fixture.h"

struct ProbeAccess {
    char kind;  // 'r' read, 'w' write
    int size;   // 1 byte, 2 word (a long through a handler is two words)
    uint32_t address;
    uint32_t value;
    int32_t cycle;
};

class CpuProbeFixture : public CpuFixture {
public:
    // The recording region: 256 bytes that every form of the environment reaches.
    static constexpr uint32_t PROBE = 0x7000;
    static constexpr uint32_t PROBE_END = PROBE + 0xFF;
    static constexpr uint32_t OPERAND = PROBE + 0x10;  // A2, abs.W, abs.L, d8(A2,D0), d16(PC), d8(PC,D3)

    static inline std::vector<ProbeAccess> s_log;
    static inline uint8_t s_mem[256];
    static inline int s_readWait = 0;          // wait cycles added to each read
    static inline bool s_writeBusError = false;  // every write asks for a bus error

    void SetUp() override {
        CpuFixture::SetUp();
        s_log.clear();
        std::memset(s_mem, 0, sizeof s_mem);
        s_readWait = 0;
        s_writeBusError = false;
        attach(m_readByte, g_cpu.supervisorMap.readByte, {PROBE, PROBE_END, {.read = &read_byte}, nullptr});
        attach(m_readWord, g_cpu.supervisorMap.readWord, {PROBE, PROBE_END, {.read = &read_word}, nullptr});
        attach(m_writeByte, g_cpu.supervisorMap.writeByte, {PROBE, PROBE_END, {.write = &write_byte}, nullptr});
        attach(m_writeWord, g_cpu.supervisorMap.writeWord, {PROBE, PROBE_END, {.write = &write_word}, nullptr});
        const MemoryMap map = {g_cpu.supervisorMap.fetch, m_readByte, m_readWord, m_writeByte, m_writeWord};
        g_cpu.supervisorMap = map;
        g_cpu.userMap = map;
        g_cpu.activeMap = map;
        // The operand environment: y = 2, Dn = D1, index registers D0 (0) and D3.
        D(2) = 0x00000003;
        A(2) = OPERAND;
        D(3) = OPERAND - (CODE + 2);
    }

    // Reads and writes of the probe memory outside the CPU.
    static void fill_words(uint16_t w) {
        for (int i = 0; i < 256; i += 2) {
            s_mem[i] = uint8_t(w >> 8);
            s_mem[i + 1] = uint8_t(w);
        }
    }
    static uint16_t probe_word(uint32_t address) {
        const uint32_t o = (address - PROBE) & 0xFE;
        return uint16_t(s_mem[o] << 8 | s_mem[o + 1]);
    }
    static void set_probe_word(uint32_t address, uint16_t w) {
        const uint32_t o = (address - PROBE) & 0xFE;
        s_mem[o] = uint8_t(w >> 8);
        s_mem[o + 1] = uint8_t(w);
    }

    // Mode and register bits of a form in the environment (register 2).
    static uint16_t ea_bits(int form) {
        if (form < EA_ABSW) return uint16_t(form << 3 | 2);
        return uint16_t(7 << 3 | (form - EA_ABSW));
    }
    // Extension words of a form; imm is the immediate (its low byte for byte size).
    static std::vector<uint16_t> ea_words(int form, int size, uint32_t imm = 5) {
        switch (form) {
            case EA_D16: return {0x0010};
            case EA_IDX: return {0x0000};  // d8 = 0, index D0.W
            case EA_ABSW: return {uint16_t(OPERAND)};
            case EA_ABSL: return {0x0000, uint16_t(OPERAND)};
            case EA_PCD: return {uint16_t(OPERAND - (CODE + 2))};
            case EA_PCI: return {0x3000};  // d8 = 0, index D3.W
            case EA_IMM:
                if (size == 4) return {uint16_t(imm >> 16), uint16_t(imm)};
                return {uint16_t(imm)};
            default: return {};
        }
    }
    // Places an opcode with its extension words at CODE and a NOP after it.
    void place(uint16_t opcode, const std::vector<uint16_t>& ext) {
        std::vector<uint16_t> words{opcode};
        words.insert(words.end(), ext.begin(), ext.end());
        words.push_back(0x4E71);
        code(words);
    }

    // First access of a kind in the log, or nullptr.
    static const ProbeAccess* first(char kind) {
        for (const ProbeAccess& a : s_log)
            if (a.kind == kind) return &a;
        return nullptr;
    }

private:
    MemRegion m_readByte[8], m_readWord[8], m_writeByte[8], m_writeWord[8];

    static void attach(MemRegion* list, const MemRegion* original, const MemRegion& probe) {
        list[0] = probe;
        int i = 0;
        while (original[i].low != REGION_END && i < 6) {
            list[i + 1] = original[i];
            ++i;
        }
        list[i + 1] = original[i];
    }
    static uint32_t read_byte(uint32_t a, const MemRegion*, int32_t cycle) {
        const uint32_t v = s_mem[(a - PROBE) & 0xFF];
        s_log.push_back({'r', 1, a, v, cycle});
        g_budgetShadow -= s_readWait;
        return v;
    }
    static uint32_t read_word(uint32_t a, const MemRegion*, int32_t cycle) {
        const uint32_t v = probe_word(a);
        s_log.push_back({'r', 2, a, v, cycle});
        g_budgetShadow -= s_readWait;
        return v;
    }
    static void write_byte(uint32_t a, uint32_t v, const MemRegion*, int32_t cycle) {
        s_mem[(a - PROBE) & 0xFF] = uint8_t(v);
        s_log.push_back({'w', 1, a, v, cycle});
        if (s_writeBusError) cpu_request_bus_error();
    }
    static void write_word(uint32_t a, uint32_t v, const MemRegion*, int32_t cycle) {
        set_probe_word(a, uint16_t(v));
        s_log.push_back({'w', 2, a, v, cycle});
        if (s_writeBusError) cpu_request_bus_error();
    }
};

// The run of one table row: the instruction with a budget of 4 (so the cycles
// consumed are the charges, rounded where the form rounds) and the given
// pairing credit before it.
struct RowResult {
    int32_t consumed;
    int32_t stored;
    int32_t credit;
    uint8_t pending;
};
inline RowResult run_row(CpuFixture& f, int32_t creditBefore = 4) {
    g_pairingCredit = creditBefore;
    RowResult r;
    r.consumed = f.run(4);
    r.stored = g_instructionEnd.lastCycles;
    r.credit = g_pairingCredit;
    r.pending = g_prefetchPending;
    return r;
}

constexpr const char* SIZE_NAME[5] = {"", ".B", ".W", "", ".L"};
constexpr const char* FORM_NAME[EA_COUNT] = {"Dy", "Ay", "(Ay)", "(Ay)+", "-(Ay)", "d16(Ay)", "d8(Ay,Xn)",
                                             "abs.W", "abs.L", "d16(PC)", "d8(PC,Xn)", "#imm"};
// Size field of bits 7-6 (and of the opmode's low bits).
constexpr uint16_t size_bits(int size) { return size == 1 ? 0 : size == 2 ? 0x40 : 0x80; }

// ---- table checks ----------------------------------------------------------------

// One form of an access-timed family: stored count, total charged and the cycle
// of the first operand access (-1: no access).
struct AluRow {
    bool toMem;  // Dn,<mem> (read-modify-write) rather than <ea>,Dn
    int size;
    int form;
    int stored;
    int charged;
    int accessAt;
};

// One form of an end-charged family: stored count, cost after rounding and the
// pairing-credit effect ('L' leaves a credit of 4, 'C' clears it, 'S' sets 4
// where it was 0).
struct EndRow {
    int size;
    int form;
    int stored;
    int cost;
    char credit;
};

inline std::string row_name(const char* family, int size, int form, bool toMem = false) {
    return std::string(family) + SIZE_NAME[size] + " " + (toMem ? "Dn," : "") + FORM_NAME[form] + (toMem ? "" : ",Dn");
}

// Access-timed rows: no rounding, the credit left alone, operand accesses at the
// cycle of the chunks charged before them (the read and the write of a
// read-modify-write at the same cycle), the latch marked by the memory forms
// (and by every form when latchAll).
inline void check_alu_rows(CpuProbeFixture& f, const char* family, uint16_t line, const std::vector<AluRow>& rows,
                           bool latchAll = false) {
    for (const AluRow& row : rows) {
        f.SetUp();
        CpuProbeFixture::fill_words(0x1234);
        const uint16_t op = uint16_t(line | 1 << 9 | (row.toMem ? 0x100 : 0) | size_bits(row.size) |
                                     CpuProbeFixture::ea_bits(row.form));
        f.place(op, CpuProbeFixture::ea_words(row.form, row.size));
        const RowResult r = run_row(f);
        const std::string what = row_name(family, row.size, row.form, row.toMem);
        EXPECT_EQ(r.stored, row.stored) << what;
        EXPECT_EQ(r.consumed, row.charged) << what;
        EXPECT_EQ(r.credit, 4) << what;
        EXPECT_EQ(r.pending, (row.toMem || latchAll) ? 1 : 0) << what;
        const ProbeAccess* read = CpuProbeFixture::first('r');
        if (row.accessAt < 0) {
            EXPECT_TRUE(CpuProbeFixture::s_log.empty()) << what;
            continue;
        }
        ASSERT_NE(read, nullptr) << what;
        EXPECT_EQ(read->cycle, row.accessAt) << what;
        if (row.size == 4) {
            ASSERT_GE(CpuProbeFixture::s_log.size(), 2u) << what;
            EXPECT_EQ(CpuProbeFixture::s_log[1].cycle, row.accessAt + 4) << what << " (low word)";
        }
        const ProbeAccess* write = CpuProbeFixture::first('w');
        if (row.toMem) {
            ASSERT_NE(write, nullptr) << what;
            EXPECT_EQ(write->cycle, row.accessAt) << what << " (write)";
        } else {
            EXPECT_EQ(write, nullptr) << what;
        }
    }
}

// End-charged rows: every access at the instruction's first cycle, then the count
// and the rounding. opcode(size) gives the opcode without its EA bits.
inline void check_end_rows(CpuProbeFixture& f, const char* family, const std::function<uint16_t(int)>& opcode,
                           const std::vector<EndRow>& rows) {
    for (const EndRow& row : rows) {
        f.SetUp();
        CpuProbeFixture::fill_words(0x1234);
        f.place(uint16_t(opcode(row.size) | CpuProbeFixture::ea_bits(row.form)),
                CpuProbeFixture::ea_words(row.form, row.size));
        const RowResult r = run_row(f, row.credit == 'S' ? 0 : 4);
        const std::string what = std::string(family) + SIZE_NAME[row.size] + " " + FORM_NAME[row.form];
        EXPECT_EQ(r.stored, row.stored) << what;
        EXPECT_EQ(r.consumed, row.cost) << what;
        EXPECT_EQ(r.credit, row.credit == 'C' ? 0 : 4) << what;
        EXPECT_EQ(r.pending, 0) << what;
        // A long through a handler is two word accesses, the second 4 cycles later.
        const auto& log = CpuProbeFixture::s_log;
        for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].cycle, row.size == 4 && i % 2 ? 4 : 0) << what;
    }
}

// SUB and ADD share one timing table (AND the same without An sources): rows
// of direction, size, form, counted, charged, read at.
inline const std::vector<AluRow> ADD_SUB_FORM_ROWS = {
    {false, 1, EA_DN, 4, 4, -1},     {false, 1, EA_AI, 8, 8, 4},      {false, 1, EA_PI, 8, 8, 4},
    {false, 1, EA_PD, 10, 12, 8},    {false, 1, EA_D16, 12, 12, 8},   {false, 1, EA_IDX, 14, 16, 12},
    {false, 1, EA_ABSW, 12, 12, 8},  {false, 1, EA_ABSL, 16, 16, 12}, {false, 1, EA_PCD, 12, 12, 8},
    {false, 1, EA_PCI, 14, 16, 12},  {false, 1, EA_IMM, 8, 8, -1},
    {false, 2, EA_DN, 4, 4, -1},     {false, 2, EA_AN, 4, 4, -1},     {false, 2, EA_AI, 8, 8, 4},
    {false, 2, EA_PI, 8, 8, 4},      {false, 2, EA_PD, 10, 12, 8},    {false, 2, EA_D16, 12, 12, 8},
    {false, 2, EA_IDX, 14, 16, 12},  {false, 2, EA_ABSW, 12, 12, 8},  {false, 2, EA_ABSL, 16, 16, 12},
    {false, 2, EA_PCD, 12, 12, 8},   {false, 2, EA_PCI, 14, 16, 12},  {false, 2, EA_IMM, 8, 8, -1},
    {false, 4, EA_DN, 8, 8, -1},     {false, 4, EA_AN, 8, 8, -1},     {false, 4, EA_AI, 14, 16, 8},
    {false, 4, EA_PI, 14, 16, 8},    {false, 4, EA_PD, 16, 20, 12},   {false, 4, EA_D16, 18, 20, 12},
    {false, 4, EA_IDX, 20, 24, 16},  {false, 4, EA_ABSW, 18, 20, 12}, {false, 4, EA_ABSL, 22, 24, 16},
    {false, 4, EA_PCD, 18, 20, 12},  {false, 4, EA_PCI, 20, 24, 16},  {false, 4, EA_IMM, 16, 16, -1},
    {true, 1, EA_AI, 12, 12, 8},     {true, 1, EA_PI, 12, 12, 8},     {true, 1, EA_PD, 14, 16, 12},
    {true, 1, EA_D16, 16, 16, 12},   {true, 1, EA_IDX, 18, 20, 16},   {true, 1, EA_ABSW, 16, 16, 12},
    {true, 1, EA_ABSL, 20, 20, 16},
    {true, 2, EA_AI, 12, 12, 8},     {true, 2, EA_PI, 12, 12, 8},     {true, 2, EA_PD, 14, 16, 12},
    {true, 2, EA_D16, 16, 16, 12},   {true, 2, EA_IDX, 18, 20, 16},   {true, 2, EA_ABSW, 16, 16, 12},
    {true, 2, EA_ABSL, 20, 20, 16},
    {true, 4, EA_AI, 20, 20, 12},    {true, 4, EA_PI, 20, 20, 12},    {true, 4, EA_PD, 22, 24, 16},
    {true, 4, EA_D16, 24, 24, 16},   {true, 4, EA_IDX, 26, 28, 20},   {true, 4, EA_ABSW, 24, 24, 16},
    {true, 4, EA_ABSL, 28, 28, 20},
};

// SUBA and ADDA share one timing table.
inline const std::vector<EndRow> ADDA_SUBA_ROWS = {
    {2, EA_DN, 8, 8, 'C'},     {2, EA_AN, 8, 8, 'C'},      {2, EA_AI, 12, 12, 'C'},  {2, EA_PI, 12, 12, 'C'},
    {2, EA_PD, 14, 16, 'L'},   {2, EA_D16, 16, 16, 'C'},   {2, EA_IDX, 18, 20, 'L'}, {2, EA_ABSW, 16, 16, 'C'},
    {2, EA_ABSL, 20, 20, 'C'}, {2, EA_PCD, 16, 16, 'C'},   {2, EA_PCI, 18, 20, 'L'}, {2, EA_IMM, 12, 12, 'C'},
    {4, EA_DN, 8, 8, 'C'},     {4, EA_AN, 8, 8, 'C'},      {4, EA_AI, 14, 16, 'L'},  {4, EA_PI, 14, 16, 'L'},
    {4, EA_PD, 16, 16, 'C'},   {4, EA_D16, 18, 20, 'L'},   {4, EA_IDX, 22, 24, 'L'}, {4, EA_ABSW, 18, 20, 'L'},
    {4, EA_ABSL, 22, 24, 'L'}, {4, EA_PCD, 18, 20, 'L'},   {4, EA_PCI, 20, 20, 'C'}, {4, EA_IMM, 16, 16, 'C'},
};

constexpr uint32_t CCR_X = 0x10, CCR_N = 0x08, CCR_Z = 0x04, CCR_V = 0x02, CCR_C = 0x01;

// One register-to-register instruction on D1 and D0 with its flags in and out.
struct RegisterCase {
    const char* what;
    uint16_t op;
    uint32_t d0, d1, ccrIn, d0Out, ccrOut;
};
inline void check_register_cases(CpuProbeFixture& f, const std::vector<RegisterCase>& cases) {
    for (const RegisterCase& c : cases) {
        f.SetUp();
        CpuFixture::D(0) = c.d0;
        CpuFixture::D(1) = c.d1;
        g_cpu.sr = 0x2700 | c.ccrIn;
        f.code({c.op});
        f.run(4);
        EXPECT_EQ(CpuFixture::D(0), c.d0Out) << c.what;
        EXPECT_EQ(CpuFixture::ccr(), c.ccrOut) << c.what;
    }
}

// SUBX and ADDX share one timing table: Dy,Dx and -(Ay),-(Ax) in each size.
// Every access of the memory form is stamped with the instruction's first
// cycle (a long's second word 4 later: its reads go high word first, its
// write low word first, down through memory).
inline void check_x_rows(CpuProbeFixture& f, const char* family, uint16_t line) {
    struct Row {
        bool memory;
        int size, stored, cost;
        char credit;
    };
    const Row rows[] = {
        {false, 1, 4, 4, 'C'},  {false, 2, 4, 4, 'C'},  {false, 4, 8, 8, 'C'},
        {true, 1, 18, 20, 'L'}, {true, 2, 18, 20, 'L'}, {true, 4, 30, 32, 'L'},
    };
    for (const Row& row : rows) {
        f.SetUp();
        CpuFixture::A(1) = CpuProbeFixture::OPERAND + 0x20;
        f.place(uint16_t(line | 0x100 | 1 << 9 | size_bits(row.size) | (row.memory ? 8 : 0) | 2), {});
        const RowResult r = run_row(f);
        const std::string what = std::string(family) + SIZE_NAME[row.size] + (row.memory ? " memory" : " register");
        EXPECT_EQ(r.stored, row.stored) << what;
        EXPECT_EQ(r.consumed, row.cost) << what;
        EXPECT_EQ(r.credit, row.credit == 'C' ? 0 : 4) << what;
        EXPECT_EQ(r.pending, 0) << what;
        const auto& log = CpuProbeFixture::s_log;
        for (const ProbeAccess& a : log) {
            const bool secondWord = row.size == 4 && ((a.address & 2) != 0) == (a.kind == 'r');
            EXPECT_EQ(a.cycle, secondWord ? 4 : 0) << what << " " << a.kind << " " << std::hex << a.address;
        }
        EXPECT_EQ(log.size(), row.memory ? (row.size == 4 ? 6u : 3u) : 0u) << what;
    }
}
