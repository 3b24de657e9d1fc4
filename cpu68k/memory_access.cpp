// Data accesses through the active memory map, the fetch window, the index
// extension word, the prefetch latch and the region-handler call protocol.
#include "cpu68k/core.h"

// The fetch position stays where it was until the exception entry moves it,
// so the frame stacks the PC of the instruction that jumped.
void cpu_jump_far(uint32_t pc) {
    if (!(pc & 1) && cpu_map_pc(pc)) g_run.fetchPos = uintptr_t(pc) + uintptr_t(g_run.fetchBias);
    else cpu_fetch_error(pc);
}

int32_t cpu_ea_index() {
    const uint16_t ext = fetch_word();
    const uint32_t reg = g_cpu.r[ext >> 12];
    const int32_t index = (ext & 0x800) ? int32_t(reg) : int32_t(int16_t(reg));
    return int32_t(int8_t(ext)) + index;
}

void cpu_check_bus_error(uint16_t access) {
    if (!g_busErrorRequest) return;
    g_busErrorRequest = 0;
    cpu_group0_exception(2, access);
}

namespace {

// The budget, bias and fetch position live in the shadow cells while a handler
// runs; wait states, parking and cpu_end_slice act on them there.
inline void enter_handler() {
    g_budgetShadow = g_run.remaining - 1;
    g_biasShadow = g_run.fetchBias;
    g_hostPcShadow = g_run.fetchPos;
}
inline void leave_handler() {
    g_run.remaining = g_budgetShadow + 1;
    g_run.fetchBias = g_biasShadow;
    g_run.fetchPos = g_hostPcShadow;
    g_budgetShadow = -1;
}

uint32_t read_handler(const MemRegion* r, uint32_t a, int32_t cycle) {
    enter_handler();
    const uint32_t v = r->handler.read(a, r, cycle);
    leave_handler();
    return v;
}

void write_handler(const MemRegion* r, uint32_t a, uint32_t value, int32_t cycle) {
    enter_handler();
    r->handler.write(a, value, r, cycle);
    leave_handler();
}

// After the handler call(s) of one access: a requested bus error, then the marker.
inline bool finish_handler_access(uint16_t access) {
    const bool bus = g_busErrorRequest != 0;
    cpu_check_bus_error(access);
    g_instructionEnd.ioAccessMarker = 1;
    return !bus;
}

inline void store_direct(const MemRegion* r, uint32_t a, uint32_t value, int size) {
    uint8_t* p = r->host + (a - r->low);
    if (size == 1) {
        *reinterpret_cast<uint8_t*>(uintptr_t(p) ^ 1) = uint8_t(value);
    } else {
        host_write_u16(p, uint16_t(value));
    }
}

}  // namespace

uint32_t cpu_call_read(const MemRegion* r, uint32_t a) {
    const uint32_t v = read_handler(r, a, frame_cycle());
    return finish_handler_access(ACCESS_READ) ? v : 0;
}

bool cpu_call_write(const MemRegion* r, uint32_t a, uint32_t value) {
    write_handler(r, a, value, frame_cycle());
    return finish_handler_access(ACCESS_WRITE);
}

namespace {

// A long read that needs more than one host load: a handler region, or a long
// running past the end of its region (its low word then reads on its own).
uint32_t read_long_in_parts(const MemRegion* r, uint32_t address) {
    const uint32_t a = address & 0xFFFFFF;
    if (r->high - a < 3) {
        uint32_t hi;
        if (!r->handler.read) {
            hi = host_read_u16(r->host + (a - r->low));
        } else {
            hi = cpu_call_read(r, a) & 0xFFFF;
            if (g_run.accessFaulted) return 0;
        }
        const uint32_t lo = cpu_read_word(address + 2);
        if (g_run.accessFaulted) return 0;
        return hi << 16 | lo;
    }
    const int32_t cycle = frame_cycle();
    const uint32_t hi = read_handler(r, a, cycle) & 0xFFFF;
    g_instructionEnd.ioAccessMarker = 1;
    const uint32_t lo = read_handler(r, a + 2, cycle + 4) & 0xFFFF;
    return finish_handler_access(ACCESS_READ) ? (hi << 16 | lo) : 0;
}

}  // namespace

template <int Size> uint32_t cpu_read_searched(uint32_t address) {
    g_accessAddress = address;
    const uint32_t a = address & 0xFFFFFF;
    const MemRegion* r = find_region(Size == 1 ? g_cpu.activeMap.readByte : g_cpu.activeMap.readWord, a);
    constexpr uint32_t ones = 0xFFFFFFFFu >> (32 - 8 * Size);
    if (!r) return ones;
    if constexpr (Size == 4) {
        if (!r->handler.read && r->high - a >= 3) return host_read_long(r->host + (a - r->low));
        return read_long_in_parts(r, address);
    } else {
        if (!r->handler.read) return Size == 1 ? r->host[(a - r->low) ^ 1] : host_read_u16(r->host + (a - r->low));
        return cpu_call_read(r, a) & ones;
    }
}
template uint32_t cpu_read_searched<1>(uint32_t address);
template uint32_t cpu_read_searched<2>(uint32_t address);
template uint32_t cpu_read_searched<4>(uint32_t address);

// Every entry that holds the address takes the write, in list order.
void cpu_write_walk(const MemRegion* list, uint32_t address, uint32_t value, int size) {
    g_accessAddress = address;
    bool taken = false;
    const uint32_t a = address & 0xFFFFFF;
    for (const MemRegion* r = list; r->low != REGION_END; ++r) {
        if (a < r->low || a > r->high) continue;
        taken = true;
        if (!r->handler.write) {
            store_direct(r, a, value, size);
        } else {
            cpu_call_write(r, a, value);
        }
    }
    if (!taken) cpu_group0_exception(2, ACCESS_WRITE);
}

namespace {

// Both words of a long in one handler region: two calls four cycles apart,
// whatever wait states the first adds. A bus error that the first asks for
// ends the long before its second word.
bool write_long_to_handler(const MemRegion* r, uint32_t first, uint32_t firstValue, uint32_t second,
                           uint32_t secondValue) {
    const int32_t cycle = frame_cycle();
    write_handler(r, first & 0xFFFFFF, firstValue, cycle);
    if (g_busErrorRequest) return finish_handler_access(ACCESS_WRITE);
    g_instructionEnd.ioAccessMarker = 1;
    write_handler(r, second & 0xFFFFFF, secondValue, cycle + 4);
    if (g_busErrorRequest) g_accessAddress = second;
    return finish_handler_access(ACCESS_WRITE);
}

}  // namespace

// The long's first word decides: where no region takes it, the bus error is
// taken at that word and nothing of the long is written. A fault of the second
// word leaves the first written.
void cpu_write_long_walk(uint32_t address, uint32_t value, LongOrder order) {
    const uint32_t a = address & 0xFFFFFF;
    const uint32_t first = order == LOW_FIRST ? address + 2 : address;
    const uint32_t second = order == LOW_FIRST ? address : address + 2;
    const uint32_t firstValue = order == LOW_FIRST ? value & 0xFFFF : value >> 16;
    const uint32_t secondValue = order == LOW_FIRST ? value >> 16 : value & 0xFFFF;
    const uint32_t f = first & 0xFFFFFF;
    const MemRegion* const list = g_cpu.activeMap.writeWord;
    g_accessAddress = first;
    bool taken = false;
    for (const MemRegion* r = list; r->low != REGION_END; ++r) {
        if (f < r->low || f > r->high) continue;
        taken = true;
        const bool whole = a >= r->low && a <= r->high && r->high - a >= 3;
        if (!whole) {
            // The long runs over this region's edge: its first word here, its
            // second by a walk of its own, and the long write ends.
            if (!r->handler.write) {
                store_direct(r, f, firstValue, 2);
            } else if (!cpu_call_write(r, f, firstValue)) {
                return;
            }
            cpu_write_walk(list, second, secondValue, 2);
            return;
        }
        if (!r->handler.write) {
            host_write_long(r->host + (a - r->low), value);
        } else if (!write_long_to_handler(r, first, firstValue, second, secondValue)) {
            return;
        }
    }
    if (!taken) cpu_group0_exception(2, ACCESS_WRITE);
}
