// The YM2149 as the 68000 sees it at $FF8800: the select register, the
// register file it reads back, and the cycle-stamped log of data writes that
// the generator replays at the frame end.
#include "sound/sound.h"

// Keeps two views of the processor's data writes: a register file that reads answer from at once,
// and a list of records timed by the cycles since the record before. A data write passes through
// ym_store_data to the port A callback and then to ym_log_data. ym_close_log must end the list
// before it is read, and ym_clear_log then rewinds it and puts in first the values that found no
// room.
uint8_t g_ymRegs[16];
uint32_t g_ymSelect = 0;
RegisterWrite g_ymWriteLog[REGISTER_LOG_ROOM + 1];
RegisterWrite* g_ymLogWrite = g_ymWriteLog;
int32_t g_ymLogTime = 0;
uint32_t g_ymLogDropped = 0;
// Bit n set means that g_ymCarryValue[n] holds a write to register n still to be logged.
uint16_t g_ymCarryMask = 0;
uint8_t g_ymCarryValue[16];
YmPortAOutput g_ymPortAOutput = nullptr;

namespace {

void ym_log_data(uint32_t value, int32_t cycle) {
    if (g_ymSelect > 15) return;
    const uint8_t byte = uint8_t(value);
    g_ymRegs[g_ymSelect] = byte;
    if (g_ymLogWrite < g_ymWriteLog + REGISTER_LOG_ROOM) {
        *g_ymLogWrite++ = {cycle - g_ymLogTime, int32_t(g_ymSelect), byte};
        g_ymLogTime = cycle;
        return;
    }
    // Full: the last slot stays free for the end record.
    RegisterWrite& last = g_ymWriteLog[REGISTER_LOG_ROOM - 1];
    if (last.reg == int32_t(g_ymSelect)) {
        last.value = byte;
        g_ymCarryMask &= uint16_t(~(1u << g_ymSelect));
        return;
    }
    ++g_ymLogDropped;
    g_ymCarryMask |= uint16_t(1u << g_ymSelect);
    // A later lost write replaces an earlier one: 5 and then 9 to register 8 carry over as 9
    // alone.
    g_ymCarryValue[g_ymSelect] = byte;
}

}  // namespace

bool ym_log_reset(int32_t cycle) {
    if (g_ymLogWrite >= g_ymWriteLog + REGISTER_LOG_ROOM) return false;
    // Keeps the delta from going negative: a reset at cycle 900 after a record at 1000 gets delta
    // 0.
    if (cycle < g_ymLogTime) cycle = g_ymLogTime;
    *g_ymLogWrite++ = {cycle - g_ymLogTime, YM_RESET_RECORD, 0};
    g_ymLogTime = cycle;
    return true;
}

void ym_close_log() {
    // The write position never passes the last slot.
    g_ymLogWrite->delta = YM_LOG_END;
}

// Unlike ym_clear_log, this also forgets the carried writes; g_ymRegs and the selection stay.
void ym_drop_log() {
    g_ymLogWrite = g_ymWriteLog;
    g_ymLogTime = 0;
    g_ymCarryMask = 0;
    g_ymLogWrite->delta = YM_LOG_END;
}

// Carried writes get delta 0, so they take effect at the start of the new log, in register order.
void ym_clear_log() {
    g_ymLogWrite = g_ymWriteLog;
    g_ymLogTime = 0;
    for (int reg = 0; reg < 16 && g_ymCarryMask; ++reg) {
        if (!(g_ymCarryMask & (1u << reg))) continue;
        *g_ymLogWrite++ = {0, reg, g_ymCarryValue[reg]};
        g_ymCarryMask &= uint16_t(~(1u << reg));
    }
    g_ymLogWrite->delta = YM_LOG_END;
}

void ym_write_select(uint32_t, uint32_t value, const MemRegion*, int32_t) { g_ymSelect = value & 0xFF; }

void ym_write_select_word(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    g_ymSelect = (value >> 8) & 0xFF;
}

namespace {

void ym_store_data(uint8_t byte, int32_t cycle) {
    // The callback runs before the byte is stored, so g_ymRegs[14] still holds the previous value
    // during the call.
    if (g_ymSelect == 14 && g_ymPortAOutput) g_ymPortAOutput(byte, cycle);
    ym_log_data(byte, cycle);
}

}  // namespace

void ym_write_data(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    ym_store_data(uint8_t(value), frameCycle);
}

void ym_write_data_word(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    ym_store_data(uint8_t(value >> 8), frameCycle);
}

uint32_t ym_read_data(uint32_t, const MemRegion*, int32_t) {
    return g_ymSelect > 15 ? 0xFF : g_ymRegs[g_ymSelect];
}

uint32_t ym_read_data_word(uint32_t, const MemRegion*, int32_t) {
    // The register is in the high byte and the low byte reads as ones: 0x3F gives 0x3FFF.
    return g_ymSelect > 15 ? 0xFFFF : uint32_t(g_ymRegs[g_ymSelect]) << 8 | 0xFF;
}

uint32_t ym_read_select(uint32_t, const MemRegion*, int32_t) { return g_ymSelect & 0xFF; }

uint32_t ym_read_select_word(uint32_t, const MemRegion*, int32_t) { return (g_ymSelect & 0xFF) << 8 | 0xFF; }
