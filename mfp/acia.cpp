// The two 6850 ACIAs at $FFFC00-$FFFC07. The keyboard ACIA's receive register
// is fed by the scheduler with the keyboard processor's bytes; its transmitter
// sends the CPU's bytes to the keyboard processor, which has each once it has
// gone. Nothing is plugged into the MIDI port: its transmitter sends into
// nothing at the MIDI rate and its receiver never receives. The control
// byte's interrupt enables and master reset act; serial format and clock
// divide are not modelled (the rates are the ST's). CTS and DCD are tied
// active. The transmitters' only timed part is the shift register's
// character, a scheduler source: nothing is done per bit.
#include <cstring>
#include <initializer_list>

#include "cpu68k/cpu.h"
#include "machine/scheduler.h"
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

constexpr uint8_t CONTROL_TRANSMIT_BITS = 0x60;
constexpr uint8_t CONTROL_TRANSMIT_INTERRUPT = 0x20;  // RTS low, transmit interrupt enabled
constexpr uint8_t CONTROL_RECEIVE_INTERRUPT = 0x80;

constexpr int32_t KBD_DATA_READ_WAIT = 8;

static_assert(KEYBOARD_CHARACTER_PARTS == 32084988 && MIDI_CHARACTER_PARTS == 8021247,
              "both character times are whole numbers of parts");
constexpr uint64_t CHARACTER_PARTS[2] = {KEYBOARD_CHARACTER_PARTS, MIDI_CHARACTER_PARTS};
constexpr int CONTROL_OF[2] = {ACIA_KBD_CONTROL, ACIA_MIDI_CONTROL};

// The keyboard receiver: RDRF and OVRN as the status shows them, and a byte
// lost whose overrun is not shown yet.
struct Receiver {
    uint8_t flags = 0;
    bool byteLost = false;
};
Receiver g_receiver;

constexpr AciaTransmitter IDLE_TRANSMITTER = {ACIA_SHIFT_IDLE, 0, 0, 0, false};

bool transmit_requests(uint8_t control, bool transmitEmpty) {
    return !acia_in_master_reset(control) && (control & CONTROL_TRANSMIT_BITS) == CONTROL_TRANSMIT_INTERRUPT &&
           transmitEmpty;
}

// The status the control byte, the receiver and the transmitter give; IRQ
// from the enabled conditions.
uint8_t status_of(uint8_t control, uint8_t receiver, bool transmitEmpty) {
    if (acia_in_master_reset(control)) return STATUS_TRANSMIT_EMPTY;
    const bool receiveIrq = (control & CONTROL_RECEIVE_INTERRUPT) && (receiver & STATUS_RECEIVER);
    const bool transmitIrq = transmit_requests(control, transmitEmpty);
    return uint8_t(receiver | (transmitEmpty ? STATUS_TRANSMIT_EMPTY : 0) | (receiveIrq || transmitIrq ? STATUS_IRQ : 0));
}

uint8_t kbd_status() {
    return status_of(g_aciaRegs[ACIA_KBD_CONTROL], g_receiver.flags, !g_aciaTransmitters[ACIA_KEYBOARD].dataFull);
}
uint8_t midi_status() { return status_of(g_aciaRegs[ACIA_MIDI_CONTROL], 0, !g_aciaTransmitters[ACIA_MIDI].dataFull); }

// IRQ follows every change of a control byte, the receiver or a transmit
// register; the MFP sees only the edges of the line both ACIAs drive.
void drive_interrupt_line() {
    g_aciaKbdInterrupt = kbd_status() & STATUS_IRQ;
    mfp_gpip_input(GPIP_ACIA_LINE, !acia_line_active());
}

// The shift register takes the data register's byte at `at`, so the transmit
// register is empty again.
void start_character(int acia, SerialTime at) {
    AciaTransmitter& tx = g_aciaTransmitters[acia];
    const SerialTime end = serial_after(at, CHARACTER_PARTS[acia]);
    tx.shiftEnd = end.cycle;
    tx.shiftEndPart = end.part;
    tx.shiftByte = tx.data;
    tx.dataFull = false;
}

// The byte written waits in the data register while a character goes, and
// replaces one that waits there. An idle shift register takes it at once, so
// the transmit request falls and rises again: a new edge for each byte.
void write_data(int acia, uint8_t value, int32_t frameCycle) {
    if (acia_in_master_reset(g_aciaRegs[CONTROL_OF[acia]])) return;
    AciaTransmitter& tx = g_aciaTransmitters[acia];
    tx.data = value;
    tx.dataFull = true;
    drive_interrupt_line();
    if (tx.shiftEnd != ACIA_SHIFT_IDLE) return;
    start_character(acia, {frameCycle, 0});
    drive_interrupt_line();
    cpu_end_slice();  // the character's end is the scheduler's next event
}

// The shift register's character has gone: the byte waiting follows it from
// that moment, or the line idles.
void character_sent(int acia) {
    AciaTransmitter& tx = g_aciaTransmitters[acia];
    const uint8_t byte = tx.shiftByte;
    const SerialTime end = {tx.shiftEnd, tx.shiftEndPart};
    tx.shiftEnd = ACIA_SHIFT_IDLE;
    tx.shiftEndPart = 0;
    tx.shiftByte = 0;
    if (tx.dataFull) {
        start_character(acia, end);
        drive_interrupt_line();
    }
    if (acia == ACIA_KEYBOARD) ikbd_receive_byte(byte);
}

// The longest a character may still have to go in a saved machine: the
// frame's own span and a character after it.
bool transmitter_valid(const AciaTransmitter& tx, uint8_t control, int acia, const char** reason) {
    const int32_t longest = 2 * CYCLES_PER_FRAME + int32_t(CHARACTER_PARTS[acia] / SERIAL_PARTS_PER_CYCLE) + 1;
    const char* fault = nullptr;
    if (tx.shiftEnd == ACIA_SHIFT_IDLE) {
        if (tx.dataFull) fault = "an ACIA transmitter holds a byte it never sends";
        else if (tx.shiftEndPart != 0 || tx.shiftByte != 0) fault = "an idle ACIA transmitter with a character";
    } else if (tx.shiftEnd < -CYCLES_PER_FRAME || tx.shiftEnd > longest ||
               tx.shiftEndPart >= SERIAL_PARTS_PER_CYCLE) {
        fault = "an ACIA character ends outside the frame";
    } else if (acia_in_master_reset(control)) {
        fault = "an ACIA sends while held in master reset";
    }
    if (fault) *reason = fault;
    return !fault;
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
AciaTransmitter g_aciaTransmitters[2] = {IDLE_TRANSMITTER, IDLE_TRANSMITTER};

bool acia_line_active() { return g_aciaKbdInterrupt || (midi_status() & STATUS_IRQ); }

bool acia_transmit_request() {
    for (int acia : {ACIA_KEYBOARD, ACIA_MIDI})
        if (transmit_requests(g_aciaRegs[CONTROL_OF[acia]], !g_aciaTransmitters[acia].dataFull)) return true;
    return false;
}

void acia_init() {
    std::memset(g_aciaRegs, 0xFF, sizeof g_aciaRegs);
    g_aciaRegs[ACIA_KBD_CONTROL] = 0;
    g_aciaRegs[ACIA_KBD_DATA] = 0;
    g_aciaRegs[ACIA_MIDI_CONTROL] = 0;
    g_aciaRegs[ACIA_MIDI_DATA] = 0;
    g_receiver = Receiver{};
    g_aciaTransmitters[ACIA_KEYBOARD] = g_aciaTransmitters[ACIA_MIDI] = IDLE_TRANSMITTER;
    g_aciaKbdInterrupt = false;
}

// A byte arriving while the last is unread is lost and the first kept; the
// overrun shows once that first byte has been read (the 6850 data sheet).
void acia_receive_byte(uint8_t byte) {
    if (acia_in_master_reset(g_aciaRegs[ACIA_KBD_CONTROL])) return;
    if (g_receiver.flags & STATUS_RECEIVE_FULL) {
        if (!(g_receiver.flags & STATUS_OVERRUN)) g_receiver.byteLost = true;
    } else {
        g_aciaRegs[ACIA_KBD_DATA] = byte;
        g_receiver.flags |= STATUS_RECEIVE_FULL;
    }
    drive_interrupt_line();
}

int32_t acia_next_character_end() {
    const int32_t kbd = g_aciaTransmitters[ACIA_KEYBOARD].shiftEnd, midi = g_aciaTransmitters[ACIA_MIDI].shiftEnd;
    return kbd < midi ? kbd : midi;
}

// A character that follows one gone late may itself be gone by now.
void acia_characters_sent(int32_t now) {
    for (int acia : {ACIA_KEYBOARD, ACIA_MIDI})
        while (g_aciaTransmitters[acia].shiftEnd != ACIA_SHIFT_IDLE && now >= g_aciaTransmitters[acia].shiftEnd)
            character_sent(acia);
}

void acia_get_state(AciaState& out) {
    out.kbdControl = g_aciaRegs[ACIA_KBD_CONTROL];
    out.kbdStatus = kbd_status();
    out.kbdData = g_aciaRegs[ACIA_KBD_DATA];
    out.kbdInterrupt = g_aciaKbdInterrupt;
    out.kbdByteLost = g_receiver.byteLost;
    out.midiControl = g_aciaRegs[ACIA_MIDI_CONTROL];
    out.midiData = g_aciaRegs[ACIA_MIDI_DATA];
    out.kbdTransmitter = g_aciaTransmitters[ACIA_KEYBOARD];
    out.midiTransmitter = g_aciaTransmitters[ACIA_MIDI];
}

bool acia_state_valid(const AciaState& state, const char** reason) {
    const uint8_t receiver = state.kbdStatus & STATUS_RECEIVER;
    const bool transmitEmpty = !state.kbdTransmitter.dataFull;
    if (state.kbdStatus != status_of(state.kbdControl, receiver, transmitEmpty) ||
        state.kbdInterrupt != bool(state.kbdStatus >> 7))
        return (*reason = "a keyboard ACIA status its control byte does not give"), false;
    // An overrun, shown or still to show, keeps the receive register full.
    if (receiver == STATUS_OVERRUN || (state.kbdByteLost && receiver != STATUS_RECEIVE_FULL))
        return (*reason = "a keyboard ACIA overrun without a received byte"), false;
    return transmitter_valid(state.kbdTransmitter, state.kbdControl, ACIA_KEYBOARD, reason) &&
           transmitter_valid(state.midiTransmitter, state.midiControl, ACIA_MIDI, reason);
}

// The line is put where the state says by the KEYB chunk's commit, with no edge.
void acia_set_state(const AciaState& state) {
    g_aciaRegs[ACIA_KBD_CONTROL] = state.kbdControl;
    g_aciaRegs[ACIA_KBD_DATA] = state.kbdData;
    g_receiver = {uint8_t(state.kbdStatus & STATUS_RECEIVER), state.kbdByteLost};
    g_aciaRegs[ACIA_MIDI_CONTROL] = state.midiControl;
    g_aciaRegs[ACIA_MIDI_DATA] = state.midiData;
    g_aciaTransmitters[ACIA_KEYBOARD] = state.kbdTransmitter;
    g_aciaTransmitters[ACIA_MIDI] = state.midiTransmitter;
    g_aciaKbdInterrupt = kbd_status() & STATUS_IRQ;
}

uint32_t acia_read_kbd_status(uint32_t, const MemRegion*, int32_t) { return kbd_status(); }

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

// The MIDI data register reads back the image byte: nothing is ever received.
uint32_t acia_read_midi(uint32_t address, const MemRegion*, int32_t) {
    const int reg = int(address & 0xFF);
    if (reg == ACIA_MIDI_CONTROL) return midi_status();
    return reg == ACIA_MIDI_DATA ? g_aciaRegs[reg] : 0xFFu;
}

// A master reset drops a byte that waits and its overrun (a program that
// takes the keyboard over with a byte still unread gets the next one's edge)
// and the transmitter's bytes, the one going out included.
void acia_write_register(uint32_t address, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const int reg = int(address & 0xFF);
    if (reg == ACIA_KBD_CONTROL || reg == ACIA_MIDI_CONTROL) {
        g_aciaRegs[reg] = uint8_t(value);
        if (acia_in_master_reset(uint8_t(value))) {
            if (reg == ACIA_KBD_CONTROL) g_receiver = Receiver{};
            g_aciaTransmitters[reg == ACIA_KBD_CONTROL ? ACIA_KEYBOARD : ACIA_MIDI] = IDLE_TRANSMITTER;
        }
        drive_interrupt_line();
    } else if (reg == ACIA_MIDI_DATA) {
        g_aciaRegs[reg] = uint8_t(value);
        write_data(ACIA_MIDI, uint8_t(value), frameCycle);
    }
}

void acia_write_kbd_data(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    write_data(ACIA_KEYBOARD, uint8_t(value), frameCycle);
}
