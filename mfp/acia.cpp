// The two 6850 ACIAs at $FFFC00-$FFFC07. Only the keyboard ACIA does
// anything: its receive register is fed by the scheduler, its transmit
// register hands bytes straight to the keyboard processor, so it is always
// empty. The control byte's interrupt enables and master reset act; serial
// format and clock divide are not modelled. CTS and DCD are tied active.
#include <cstring>

#include "cpu68k/cpu.h"
#include "mfp/mfp.h"

namespace {

constexpr int ACIA_KBD_CONTROL = 0x00;
constexpr int ACIA_KBD_DATA = 0x02;
constexpr int ACIA_MIDI_CONTROL = 0x04;
constexpr int ACIA_MIDI_DATA = 0x06;

constexpr uint8_t STATUS_RECEIVE_FULL = 0x01;
constexpr uint8_t STATUS_TRANSMIT_EMPTY = 0x02;
constexpr uint8_t STATUS_OVERRUN = 0x20;
constexpr uint8_t STATUS_IRQ = 0x80;
constexpr uint8_t STATUS_RECEIVER = STATUS_RECEIVE_FULL | STATUS_OVERRUN;

constexpr uint8_t CONTROL_DIVIDE_BITS = 0x03;
constexpr uint8_t CONTROL_MASTER_RESET = 0x03;
constexpr uint8_t CONTROL_TRANSMIT_BITS = 0x60;
constexpr uint8_t CONTROL_TRANSMIT_INTERRUPT = 0x20;  // RTS low, transmit interrupt enabled
constexpr uint8_t CONTROL_RECEIVE_INTERRUPT = 0x80;

// Nothing is plugged into the MIDI port and its CTS and DCD lines are tied
// active: the ACIA shows an empty transmit register and nothing else, whatever
// its control byte says.
constexpr uint8_t MIDI_IDLE_STATUS = STATUS_TRANSMIT_EMPTY;

constexpr int32_t KBD_DATA_READ_WAIT = 8;

// The keyboard receiver: RDRF and OVRN as the status shows them, and a byte
// lost whose overrun is not shown yet.
struct Receiver {
    uint8_t flags = 0;
    bool byteLost = false;
};
Receiver g_receiver;

// The status the control byte and the receiver give: the transmit register
// always empty, IRQ from the enabled conditions.
uint8_t status_of(uint8_t control, uint8_t receiver) {
    const bool receiveIrq = (control & CONTROL_RECEIVE_INTERRUPT) && (receiver & STATUS_RECEIVER);
    const bool transmitIrq = (control & CONTROL_TRANSMIT_BITS) == CONTROL_TRANSMIT_INTERRUPT;
    return uint8_t(receiver | STATUS_TRANSMIT_EMPTY | (receiveIrq || transmitIrq ? STATUS_IRQ : 0));
}

// IRQ follows every change of the control byte or the receiver; the MFP sees
// only the line's edges.
void drive_interrupt_line() {
    g_aciaKbdInterrupt = status_of(g_aciaRegs[ACIA_KBD_CONTROL], g_receiver.flags) & STATUS_IRQ;
    mfp_gpip_input(GPIP_ACIA_LINE, !g_aciaKbdInterrupt);
}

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
    g_aciaRegs[ACIA_KBD_CONTROL] = 0;
    g_aciaRegs[ACIA_KBD_DATA] = 0;
    g_aciaRegs[ACIA_MIDI_CONTROL] = 0;
    g_aciaRegs[ACIA_MIDI_DATA] = 0;
    g_receiver = Receiver{};
    g_aciaKbdInterrupt = false;
}

// A byte arriving while the last is unread is lost and the first kept; the
// overrun shows once that first byte has been read (the 6850 data sheet).
void acia_receive_byte(uint8_t byte) {
    if (g_receiver.flags & STATUS_RECEIVE_FULL) {
        if (!(g_receiver.flags & STATUS_OVERRUN)) g_receiver.byteLost = true;
    } else {
        g_aciaRegs[ACIA_KBD_DATA] = byte;
        g_receiver.flags |= STATUS_RECEIVE_FULL;
    }
    drive_interrupt_line();
}

void acia_get_state(AciaState& out) {
    out.kbdControl = g_aciaRegs[ACIA_KBD_CONTROL];
    out.kbdStatus = status_of(g_aciaRegs[ACIA_KBD_CONTROL], g_receiver.flags);
    out.kbdData = g_aciaRegs[ACIA_KBD_DATA];
    out.kbdInterrupt = g_aciaKbdInterrupt;
    out.kbdByteLost = g_receiver.byteLost;
    out.midiControl = g_aciaRegs[ACIA_MIDI_CONTROL];
    out.midiData = g_aciaRegs[ACIA_MIDI_DATA];
}

bool acia_state_valid(const AciaState& state, const char** reason) {
    const uint8_t receiver = state.kbdStatus & STATUS_RECEIVER;
    if (state.kbdStatus != status_of(state.kbdControl, receiver) || state.kbdInterrupt != bool(state.kbdStatus >> 7))
        return (*reason = "a keyboard ACIA status its control byte does not give"), false;
    // An overrun, shown or still to show, keeps the receive register full.
    if (receiver == STATUS_OVERRUN || (state.kbdByteLost && receiver != STATUS_RECEIVE_FULL))
        return (*reason = "a keyboard ACIA overrun without a received byte"), false;
    return true;
}

// The line is put where the state says by the KEYB chunk's commit, with no edge.
void acia_set_state(const AciaState& state) {
    g_aciaRegs[ACIA_KBD_CONTROL] = state.kbdControl;
    g_aciaRegs[ACIA_KBD_DATA] = state.kbdData;
    g_receiver = {uint8_t(state.kbdStatus & STATUS_RECEIVER), state.kbdByteLost};
    g_aciaKbdInterrupt = status_of(state.kbdControl, g_receiver.flags) & STATUS_IRQ;
    g_aciaRegs[ACIA_MIDI_CONTROL] = state.midiControl;
    g_aciaRegs[ACIA_MIDI_DATA] = state.midiData;
}

uint32_t acia_read_kbd_status(uint32_t, const MemRegion*, int32_t) {
    return status_of(g_aciaRegs[ACIA_KBD_CONTROL], g_receiver.flags);
}

// The read empties the receive register; after a lost byte it shows the
// overrun instead, the register staying full, and the read after that clears
// both. The byte stays in the register, so a second read returns it again.
uint32_t acia_read_kbd_data(uint32_t, const MemRegion*, int32_t) {
    if (g_receiver.flags & STATUS_OVERRUN) {
        g_receiver.flags = 0;
    } else if (g_receiver.byteLost) {
        g_receiver.flags |= STATUS_OVERRUN;
        g_receiver.byteLost = false;
    } else {
        g_receiver.flags = 0;
    }
    drive_interrupt_line();
    g_budgetShadow -= KBD_DATA_READ_WAIT;
    return g_aciaRegs[ACIA_KBD_DATA];
}

uint32_t acia_read_midi(uint32_t address, const MemRegion*, int32_t) {
    const int reg = int(address & 0xFF);
    if (reg == ACIA_MIDI_CONTROL) return MIDI_IDLE_STATUS;
    return reg == ACIA_MIDI_DATA ? g_aciaRegs[reg] : 0xFFu;
}

// A master reset drops a byte that waits and its overrun: a program that
// takes the keyboard over with a byte still unread gets the next one's edge.
void acia_write_register(uint32_t address, uint32_t value, const MemRegion*, int32_t) {
    const int reg = int(address & 0xFF);
    if (reg == ACIA_KBD_CONTROL) {
        g_aciaRegs[reg] = uint8_t(value);
        if ((value & CONTROL_DIVIDE_BITS) == CONTROL_MASTER_RESET) g_receiver = Receiver{};
        drive_interrupt_line();
    } else if (reg == ACIA_MIDI_CONTROL || reg == ACIA_MIDI_DATA) {
        g_aciaRegs[reg] = uint8_t(value);
    }
}

void acia_write_kbd_data(uint32_t, uint32_t value, const MemRegion*, int32_t) { ikbd_receive_byte(uint8_t(value)); }
