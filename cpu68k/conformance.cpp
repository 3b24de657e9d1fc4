// Runs single-step vectors on the core with RAM over the whole 24-bit space.
#include "cpu68k/conformance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cpu68k/core.h"

namespace {

// Turns a binary file of recorded 68000 cases into CpuTestCase values and replays one case at a
// time on the core. Loading runs through a bounds-checked byte reader, checking a tag at the head
// of each section. A run builds the flat 16 MB machine, loads the initial state, executes one
// instruction, merges the skip rules that apply, and compares registers, SR, cycles and RAM with
// the recorded final state. Mismatches gather in one text, and an empty text means a pass. The
// core, the memory image and the write log are globals, so cases must run one after another, each
// clearing its memory before the next loads.
class Reader {
public:
    explicit Reader(std::vector<uint8_t> data) : m_data(std::move(data)) {}
    bool ok() const { return m_ok; }
    size_t pos() const { return m_pos; }
    // A position equal to the size is accepted, because the last case ends exactly there; a
    // position beyond it fails and leaves the cursor where it was.
    void seek(size_t p) {
        if (p > m_data.size()) m_ok = false;
        else m_pos = p;
    }
    // A read that does not fit returns 0 and does not advance. The bytes are copied in the host's
    // own order, and memcpy is used because m_pos need not be 4-byte aligned.
    uint32_t u32() {
        if (m_pos + 4 > m_data.size()) {
            m_ok = false;
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, &m_data[m_pos], 4);
        m_pos += 4;
        return v;
    }
    uint16_t u16() {
        if (m_pos + 2 > m_data.size()) {
            m_ok = false;
            return 0;
        }
        uint16_t v;
        std::memcpy(&v, &m_data[m_pos], 2);
        m_pos += 2;
        return v;
    }
    uint8_t u8() {
        if (m_pos + 1 > m_data.size()) {
            m_ok = false;
            return 0;
        }
        return m_data[m_pos++];
    }
    std::string text(uint32_t n) {
        if (m_pos + n > m_data.size()) {
            m_ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(&m_data[m_pos]), n);
        m_pos += n;
        return s;
    }

private:
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
    // Sticky: once cleared, nothing sets it again. A shorter read may still succeed after a longer
    // one failed, so a run of values counts only if ok() holds at its end.
    bool m_ok = true;
};

// None of these tags is 0, so a truncated file, whose reads return 0, fails the same comparison as
// a wrong tag.
constexpr uint32_t FILE_MAGIC = 0x1A3F5D71, CASE_MAGIC = 0xABC12367, NAME_MAGIC = 0x89ABCDEF,
                   STATE_MAGIC = 0x01234567, TRANSACTIONS_MAGIC = 0x456789AB;

// Fields must be read in exactly this order, since the format has no per-field markers. On false
// the state may be partly filled.
bool read_state(Reader& r, CpuTestState& s) {
    r.u32();  // byte length
    if (r.u32() != STATE_MAGIC) return false;
    for (uint32_t& v : s.d) v = r.u32();
    for (uint32_t& v : s.a) v = r.u32();
    s.usp = r.u32();
    s.ssp = r.u32();
    s.sr = r.u32();
    s.pc = r.u32();
    s.prefetch[0] = r.u32();
    s.prefetch[1] = r.u32();
    const uint32_t n = r.u32();
    // Checked before the resize, so a corrupt count cannot ask for more than 0x100000 entries.
    if (!r.ok() || n > 0x100000) return false;
    s.ram.resize(n);
    for (auto& [address, word] : s.ram) {
        address = r.u32();
        word = r.u16();
    }
    return r.ok();
}

// ---- the 16 MB machine -------------------------------------------------------

constexpr uint32_t SPACE = 0x1000000;
// Bytes kept on both sides of the address space and filled with 0xFF, so a host access that runs
// slightly past either end stays inside the allocation.
constexpr uint32_t GUARD = 0x10000;
std::unique_ptr<uint8_t[]> g_space;
FetchRegion g_testFetch[2];
MemRegion g_testRead[2];
MemRegion g_testWriteByte[2];
MemRegion g_testWriteWord[2];

uint8_t* space() { return g_space.get() + GUARD; }

// The words the core wrote during the running case: each case is checked for
// writes outside its recorded RAM and leaves the memory all zeros behind it.
std::vector<uint32_t> g_written;

// Words are kept in host order, so on a little-endian host the even 68000 byte is the high half
// and sits at the odd offset: address 0x1000 is stored at offset 0x1001. The log takes the even
// word address, the form the RAM lists use.
void logged_write_byte(uint32_t address, uint32_t value, const MemRegion* r, int32_t) {
    r->host[address ^ 1] = uint8_t(value);
    g_written.push_back(address & 0xFFFFFE);
}
void logged_write_word(uint32_t address, uint32_t value, const MemRegion* r, int32_t) {
    host_write_u16(r->host + address, uint16_t(value));
    g_written.push_back(address);
}

// The image and cpu_init are set up on the first call only; the maps and the callback are set
// again for each case.
void prepare_machine() {
    if (!g_space) {
        g_space = std::make_unique<uint8_t[]>(SPACE + 2 * GUARD);
        std::memset(g_space.get(), 0xFF, SPACE + 2 * GUARD);
        std::memset(space(), 0, SPACE);
        cpu_init();
    }
    // The region starts at 0, so the host pointer of address 0 serves directly as the base for the
    // whole range. The REGION_END entries close each list.
    g_testFetch[0] = {0, SPACE - 1, intptr_t(space())};
    g_testFetch[1] = {REGION_END, REGION_END, 0};
    g_testRead[0] = {0, SPACE - 1, {nullptr}, space()};
    g_testRead[1] = {REGION_END, REGION_END, {nullptr}, nullptr};
    // The write lists start as copies of the read list, which must therefore be filled first; only
    // the handler differs, so that writes are logged.
    g_testWriteByte[0] = g_testRead[0];
    g_testWriteByte[0].handler.write = logged_write_byte;
    g_testWriteByte[1] = g_testRead[1];
    g_testWriteWord[0] = g_testRead[0];
    g_testWriteWord[0].handler.write = logged_write_word;
    g_testWriteWord[1] = g_testRead[1];
    const MemoryMap map = {g_testFetch, g_testRead, g_testRead, g_testWriteByte, g_testWriteWord};
    g_cpu.supervisorMap = map;
    g_cpu.userMap = map;
    g_cpu.activeMap = map;
    // The recorded RESET resets the peripherals and goes on; so does ours with
    // a callback that has no peripherals to reset.
    g_cpu.resetCallback = [] {};
}

// Both helpers drop bit 0 and the top eight bits, so 0xFF001235 reaches the word at 0x001234.
void poke(uint32_t address, uint16_t word) { host_write_u16(space() + (address & 0xFFFFFE), word); }
uint16_t peek(uint32_t address) { return host_read_u16(space() + (address & 0xFFFFFE)); }

using RamWords = std::vector<std::pair<uint32_t, uint16_t>>;
// Matches the address exactly, without masking, and returns the first entry if one is listed
// twice. The pointer refers into the list.
const std::pair<uint32_t, uint16_t>* find_word(const RamWords& ram, uint32_t address) {
    for (const auto& w : ram)
        if (w.first == address) return &w;
    return nullptr;
}

// Words the core changed that the case does not list in its final RAM.
void check_stray_writes(const CpuTestCase& c, std::string& detail) {
    // Sorted first because unique only removes neighbours; a word written several times is then
    // reported once.
    std::sort(g_written.begin(), g_written.end());
    g_written.erase(std::unique(g_written.begin(), g_written.end()), g_written.end());
    for (uint32_t address : g_written) {
        // Words listed in the final RAM are compared by cputest_run itself. For the others the
        // expected value is the initial one, or 0 if unlisted, so a write that leaves the value
        // unchanged passes.
        if (find_word(c.final.ram, address)) continue;
        const auto* before = find_word(c.initial.ram, address);
        const uint16_t was = before ? before->second : 0;
        if (peek(address) == was) continue;
        char line[64];
        std::snprintf(line, sizeof line, "stray write RAM[%06X] %04X (was %04X); ", address, peek(address), was);
        detail += line;
    }
}

// Leave the memory as the next case expects to find it: unknown words are 0.
void clear_case_memory(const CpuTestCase& c) {
    for (const auto& [address, word] : c.initial.ram) poke(address, 0);
    for (const auto& [address, word] : c.final.ram) poke(address, 0);
    // Covers stray writes, which neither RAM list names. This must come before the log is emptied.
    for (uint32_t address : g_written) poke(address, 0);
    g_written.clear();
}

// The recorded prefetch words are not loaded: the fetch regions point at the RAM image, so the
// instruction comes from the words poked here.
void load_state(const CpuTestState& s) {
    for (const auto& [address, word] : s.ram) poke(address, word);
    for (int i = 0; i < 8; ++i) g_cpu.r[i] = s.d[i];
    for (int i = 0; i < 7; ++i) g_cpu.r[8 + i] = s.a[i];
    const bool super = (s.sr & SR_S) != 0;
    // r[15] is the stack pointer of the current mode and otherSp the one of the other mode, so S
    // decides which recorded value goes where. cputest_run undoes this with the final S bit.
    g_cpu.r[15] = super ? s.ssp : s.usp;
    g_cpu.otherSp = super ? s.usp : s.ssp;
    // Keeps the bits the 68000 implements: T, S, the interrupt mask and XNZVC.
    g_cpu.sr = s.sr & 0xA71F;
    // The recorded PC is two prefetched words ahead of the instruction, so 0xC04 starts the core
    // at 0xC00. The final comparison adds the 4 back.
    g_cpu.pc = s.pc - 4;
    g_cpu.irqState = 0;
    g_cpu.cycleCounter = 0;
    // Every case is a first instruction: no pairing credit and no short-branch
    // refund are left from the instruction before.
    g_pairingCredit = 0;
    g_instructionEnd = {0, 0};
    g_cpu.activeMap = super ? g_cpu.supervisorMap : g_cpu.userMap;
    cpu_sync_halt_from_context();
    cpu_clear_prefetch_pending();
}

// ---- the skip table -------------------------------------------------------------

constexpr const CpuTestRuleList* RULE_LISTS[] = {&g_cpuTestRulesCore, &g_cpuTestRulesMove,
                                                 &g_cpuTestRulesLines4to8, &g_cpuTestRulesLines9toF,
                                                 &g_cpuTestRulesCycles};

void compare(const char* what, uint32_t got, uint32_t want, std::string& detail) {
    if (got == want) return;
    char line[96];
    std::snprintf(line, sizeof line, "%s %08X want %08X; ", what, got, want);
    detail += line;
}

// The instructions our core charges access by access: MOVE (not MOVEA), TST,
// and OR, AND, SUB, ADD, CMP and EOR, not the address, multiply, divide,
// decimal, extended, CMPM and EXG forms that share their lines.
bool charged_per_access(uint16_t op) {
    const int line = op >> 12, bits8to6 = (op >> 6) & 7, mode = (op >> 3) & 7;
    if (line >= 1 && line <= 3) return bits8to6 != 1;                      // destination mode 1: MOVEA
    if (line == 4) return (op & 0xFF00) == 0x4A00 && (op & 0xC0) != 0xC0;  // TST; size 3 is TAS
    if (line < 8 || line == 0xA || line > 0xD) return false;
    if (bits8to6 == 3 || bits8to6 == 7) return false;  // MULU, MULS, DIVU, DIVS, SUBA, CMPA, ADDA
    if (bits8to6 < 4) return true;                     // <ea>,Dn and CMP
    // Dn,<ea>: mode 1 (mode 0 too, outside EOR) is a register pair form.
    return line == 0xB ? mode != 1 : mode > 1;
}

}  // namespace

// Looks for the high word of the vector only: vector 3 matches a read at 0x00000C.
bool cputest_reads_vector(const CpuTestCase& c, uint32_t vector) {
    for (const CpuTestTransaction& t : c.transactions)
        if (t.kind == 2 && (t.address & 0xFFFFFE) == vector * 4) return true;
    return false;
}

uint32_t cputest_st_cycles(const CpuTestCase& c) {
    auto grid = [](uint32_t cycles) { return (cycles + 3) & ~3u; };
    if (!charged_per_access(cputest_opcode(c))) return grid(c.cycles);
    uint32_t at = 0;
    // Idle time adds up unrounded, and an access first waits for the next multiple of 4. Read 4,
    // idle 2, read 4, idle 2 gives 4, 6, 12, 14 and ends as 16, where rounding the plain sum of 12
    // would give 12.
    for (const CpuTestTransaction& t : c.transactions) at = (t.kind == 0 ? at : grid(at)) + t.cycles;
    return grid(at);
}

bool cputest_has_address_error(const CpuTestCase& c) {
    for (const CpuTestTransaction& t : c.transactions)
        if (t.kind == 4 || t.kind == 5) return true;
    return false;
}

// JMP, JSR, RTE, RTS, RTR, Bcc, BRA, BSR and DBcc read no operand in program
// space, so a program-space address error in their cases is the fetch at the
// target (a PC-relative JMP or JSR only computes its target).
bool cputest_has_fetch_address_error(const CpuTestCase& c) {
    const uint16_t op = cputest_opcode(c);
    // The first mask takes JSR (0x4E80) and JMP (0x4EC0) together, as they differ in bit 6 only.
    const bool transfer = (op & 0xFF80) == 0x4E80 || op == 0x4E73 || op == 0x4E75 || op == 0x4E77 ||
                          (op & 0xF000) == 0x6000 || (op & 0xF0F8) == 0x50C8;
    if (!transfer) return false;
    // A fetch is a read, hence kind 4 alone. Function codes 2 and 6, user and supervisor program,
    // both leave 2 under the mask; the data codes 1 and 5 leave 1.
    for (const CpuTestTransaction& t : c.transactions)
        if (t.kind == 4 && (t.fc & 3) == 2) return true;
    return false;
}

// The list is replaced once the file tag is accepted. After a malformed case it still holds the
// cases read before it, so callers must go by the return value.
bool cputest_load(const std::string& path, std::vector<CpuTestCase>& cases, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);

    Reader r(std::move(data));
    if (r.u32() != FILE_MAGIC) {
        error = path + ": not a vector file";
        return false;
    }
    const uint32_t count = r.u32();
    cases.clear();
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const size_t start = r.pos();
        const uint32_t length = r.u32();
        CpuTestCase c;
        // Breaking out here needs no message of its own: the case is not stored, and the count
        // check after the loop reports it.
        if (r.u32() != CASE_MAGIC) break;
        r.u32();
        if (r.u32() != NAME_MAGIC) break;
        c.name = r.text(r.u32());
        if (!read_state(r, c.initial) || !read_state(r, c.final)) break;
        r.u32();
        if (r.u32() != TRANSACTIONS_MAGIC) break;
        c.cycles = r.u32();
        const uint32_t nt = r.u32();
        for (uint32_t t = 0; t < nt && r.ok(); ++t) {
            CpuTestTransaction x{};
            x.kind = r.u8();
            x.cycles = r.u32();
            // An idle entry is only 5 bytes long, kind and cycles; its other fields stay 0 from
            // the initializer.
            if (x.kind != 0) {
                x.fc = r.u32();
                x.address = r.u32();
                x.data = r.u32();
                x.uds = r.u32();
                x.lds = r.u32();
            }
            c.transactions.push_back(x);
        }
        // The length counts from its own field, so this lands on the next case even if bytes
        // follow the transactions.
        r.seek(start + length);
        if (r.ok()) cases.push_back(std::move(c));
    }
    // If the second of three cases is bad, one was stored and the message says case 1, counting
    // from 0.
    if (!r.ok() || cases.size() != count) {
        error = path + ": malformed at case " + std::to_string(cases.size());
        return false;
    }
    return true;
}

CpuTestResult cputest_run(const CpuTestCase& c) {
    prepare_machine();
    g_written.clear();
    load_state(c.initial);
    cpu_execute_one_instruction();
    const int32_t charged = g_cpu.cycleCounter;

    CpuTestIgnore ignore;
    const char* rule = nullptr;
    for (const CpuTestRuleList* list : RULE_LISTS) {
        for (int i = 0; i < list->count; ++i) {
            const CpuTestSkipRule& r = list->rules[i];
            // Several rules may apply to one case, and their exclusions add up.
            if (!r.applies(c)) continue;
            ignore.registers |= r.ignore.registers;
            ignore.srBits |= r.ignore.srBits;
            ignore.framePc |= r.ignore.framePc;
            ignore.frameStatusBits |= r.ignore.frameStatusBits;
            ignore.frameFlags |= r.ignore.frameFlags;
            ignore.frameFaultAddress |= r.ignore.frameFaultAddress;
            // Pointers cannot be merged, so the last applying rule that has one wins.
            if (r.ignore.resultByte) ignore.resultByte = r.ignore.resultByte;
            ignore.wholeCase |= r.ignore.wholeCase;
            ignore.cycles |= r.ignore.cycles;
            // The first applying rule gives the reason, unless a rule that drops the whole case
            // applies, which replaces it.
            if (r.ignore.wholeCase || !rule) rule = r.reason;
        }
    }
    const CpuTestState& w = c.final;
    if (ignore.wholeCase) {
        // A skipped case has still run and written memory, so it needs the same cleanup as a
        // compared one.
        clear_case_memory(c);
        return {CpuTestVerdict::Skip, rule, charged};
    }
    std::string detail;
    const CpuTestByte result = ignore.resultByte ? ignore.resultByte(c) : CpuTestByte{};
    char name[8];
    auto reg = [&](int bit, const char* what, uint32_t got, uint32_t want) {
        if (!(ignore.registers & (1u << bit))) compare(what, got, want, detail);
    };
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "D%d", i);
        // Leaves out the low byte of the result register. Without a result rule dataRegister is
        // -1, which matches no index.
        const uint32_t mask = i == result.dataRegister ? 0xFFFFFF00 : 0xFFFFFFFF;
        reg(i, name, g_cpu.r[i] & mask, w.d[i] & mask);
    }
    for (int i = 0; i < 7; ++i) {
        std::snprintf(name, sizeof name, "A%d", i);
        reg(8 + i, name, g_cpu.r[8 + i], w.a[i]);
    }
    const bool super = (g_cpu.sr & SR_S) != 0;
    reg(15, "USP", super ? g_cpu.otherSp : g_cpu.r[15], w.usp);
    reg(16, "SSP", super ? g_cpu.r[15] : g_cpu.otherSp, w.ssp);
    compare("SR", g_cpu.sr & ~uint32_t(ignore.srBits), w.sr & ~uint32_t(ignore.srBits), detail);
    reg(17, "PC", g_cpu.pc + 4, w.pc);
    if (!ignore.cycles) compare("cycles", uint32_t(charged), cputest_st_cycles(c), detail);
    // The words of a group-0 frame above the final supervisor stack pointer:
    // status (+0), fault address (+2, +4), instruction (+6), SR (+8), PC (+10, +12).
    const uint32_t frame = w.ssp & 0xFFFFFF;
    const bool resultInMemory = ignore.resultByte && result.dataRegister < 0;
    auto ram_mask = [&](uint32_t address) -> uint16_t {
        // An odd address is the low half of its word, so the mask keeps the high half, and the
        // reverse for an even one. This takes precedence over the frame masks below.
        if (resultInMemory && address == (result.address & 0xFFFFFE)) return (result.address & 1) ? 0xFF00 : 0x00FF;
        // Wraps within 24 bits: a word just below the frame gets offset 0xFFFFFE and matches none
        // of the frame fields.
        const uint32_t off = (address - frame) & 0xFFFFFF;
        if (ignore.framePc && (off == 10 || off == 12)) return 0;
        if (off == 0) return uint16_t(~ignore.frameStatusBits);
        if (ignore.frameFaultAddress && (off == 2 || off == 4)) return 0;
        // Drops XNZVC but still compares the mode, trace and interrupt-mask bits of the stacked
        // SR.
        if (ignore.frameFlags && off == 8) return 0xFFE0;
        return 0xFFFF;
    };
    for (const auto& [address, word] : w.ram) {
        const uint16_t mask = ram_mask(address);
        if (mask != 0xFFFF) {
            if ((peek(address) & mask) != (word & mask)) {
                char what[40];
                std::snprintf(what, sizeof what, "RAM[%06X] (masked)", address);
                compare(what, peek(address) & mask, word & mask, detail);
            }
            continue;
        }
        char what[24];
        std::snprintf(what, sizeof what, "RAM[%06X]", address);
        compare(what, peek(address), word, detail);
    }
    // Must precede the cleanup, which zeroes the words and empties the log this check reads.
    check_stray_writes(c, detail);
    clear_case_memory(c);
    // A pass can carry a reason too, which shows that some fields were left out of the comparison.
    if (detail.empty()) return {CpuTestVerdict::Pass, rule ? rule : "", charged};
    return {CpuTestVerdict::Fail, detail, charged};
}
