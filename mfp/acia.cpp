// The two 6850 ACIAs at $FFFC00-$FFFC07. Only the keyboard ACIA does
// anything: its receive register is fed by the scheduler, its transmit
// register hands bytes straight to the keyboard processor. Serial format,
// clock divide and the interrupt enables of the control byte are not modelled;
// a master reset is.
#include <cstring>

#include "cpu68k/cpu.h"
#include "mfp/mfp.h"

namespace {

constexpr int ACIA_KBD_STATUS = 0x00;
constexpr int ACIA_KBD_DATA = 0x02;
constexpr int ACIA_MIDI_CONTROL = 0x04;
constexpr int ACIA_MIDI_DATA = 0x06;

constexpr uint8_t STATUS_RECEIVE_FULL = 0x01;
constexpr uint8_t STATUS_TRANSMIT_EMPTY = 0x02;
constexpr uint8_t STATUS_IRQ = 0x80;

constexpr uint8_t CONTROL_DIVIDE_BITS = 0x03;
constexpr uint8_t CONTROL_MASTER_RESET = 0x03;

// Nothing is plugged into the MIDI port and its CTS and DCD lines are tied
// active: the ACIA shows an empty transmit register and nothing else, whatever
// its control byte says.
constexpr uint8_t MIDI_IDLE_STATUS = STATUS_TRANSMIT_EMPTY;

constexpr int32_t KBD_DATA_READ_WAIT = 8;

}  // namespace

#define ACIA_ONES_16 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
uint8_t g_aciaRegs[256] = {
    0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16,
    ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16, ACIA_ONES_16,
    ACIA_ONES_16,
};
#undef ACIA_ONES_16

bool g_aciaKbdInterrupt = false;

void acia_init() {
    std::memset(g_aciaRegs, 0xFF, sizeof g_aciaRegs);
    g_aciaRegs[ACIA_KBD_STATUS] = 0;
    g_aciaRegs[ACIA_KBD_DATA] = 0;
    g_aciaRegs[ACIA_MIDI_CONTROL] = 0;
    g_aciaRegs[ACIA_MIDI_DATA] = 0;
    g_aciaKbdInterrupt = false;
}

// A byte not yet read is overwritten; there is no overrun flag.
void acia_receive_byte(uint8_t byte) {
    g_aciaRegs[ACIA_KBD_STATUS] |= STATUS_IRQ | STATUS_RECEIVE_FULL;
    g_aciaRegs[ACIA_KBD_DATA] = byte;
    g_aciaKbdInterrupt = true;
    mfp_gpip_input(GPIP_ACIA_LINE, false);
}

void acia_get_state(AciaState& out) {
    out.kbdStatus = g_aciaRegs[ACIA_KBD_STATUS];
    out.kbdData = g_aciaRegs[ACIA_KBD_DATA];
    out.kbdInterrupt = g_aciaKbdInterrupt;
    out.midiControl = g_aciaRegs[ACIA_MIDI_CONTROL];
    out.midiData = g_aciaRegs[ACIA_MIDI_DATA];
}

void acia_set_state(const AciaState& state) {
    g_aciaRegs[ACIA_KBD_STATUS] = state.kbdStatus;
    g_aciaRegs[ACIA_KBD_DATA] = state.kbdData;
    g_aciaKbdInterrupt = state.kbdInterrupt;
    g_aciaRegs[ACIA_MIDI_CONTROL] = state.midiControl;
    g_aciaRegs[ACIA_MIDI_DATA] = state.midiData;
}

// Control and status share one byte, so a control value reads back as status
// until the next received byte or data read changes it.
uint32_t acia_read_kbd_status(uint32_t, const MemRegion*, int32_t) {
    return g_aciaRegs[ACIA_KBD_STATUS] | STATUS_TRANSMIT_EMPTY;
}

uint32_t acia_read_kbd_data(uint32_t, const MemRegion*, int32_t) {
    g_aciaRegs[ACIA_KBD_STATUS] = 0;
    g_aciaKbdInterrupt = false;
    mfp_gpip_input(GPIP_ACIA_LINE, true);
    g_budgetShadow -= KBD_DATA_READ_WAIT;
    return g_aciaRegs[ACIA_KBD_DATA];
}

uint32_t acia_read_midi(uint32_t address, const MemRegion*, int32_t) {
    const int reg = int(address & 0xFF);
    if (reg == ACIA_MIDI_CONTROL) return MIDI_IDLE_STATUS;
    return reg == ACIA_MIDI_DATA ? g_aciaRegs[reg] : 0xFFu;
}

// A master reset drops a byte that waits and lets go of the interrupt line: a
// program that takes the keyboard over with a byte still unread gets the next
// one's edge.
void acia_write_register(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    const int reg = int(address & 0xFF);
    if (reg == ACIA_KBD_STATUS) {
        if ((value & CONTROL_DIVIDE_BITS) == CONTROL_MASTER_RESET) {
            g_aciaRegs[reg] = 0;
            g_aciaKbdInterrupt = false;
            mfp_gpip_input(GPIP_ACIA_LINE, true);
        } else {
            g_aciaRegs[reg] = uint8_t(value);
        }
    } else if (reg == ACIA_MIDI_CONTROL || reg == ACIA_MIDI_DATA) {
        g_aciaRegs[reg] = uint8_t(value);
    }
}

void acia_write_kbd_data(uint32_t, uint32_t value, const MemRegion*, int32_t) { ikbd_receive_byte(uint8_t(value)); }
