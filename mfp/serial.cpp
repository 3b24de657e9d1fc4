// The MC68901's USART with nothing plugged into the serial port and no
// handshake. The transmitter sends every byte into the void at the rate timer
// D's output clocks it, with the buffer-empty status and interrupt a real line
// gives; the receiver never sees a start bit. The only timed part is the
// shift register's character, a scheduler source: nothing is done per bit.
#include "cpu68k/cpu.h"
#include "machine/scheduler.h"
#include "mfp/mfp.h"

MfpSerial g_mfpSerial = {MFP_SERIAL_IDLE, 0};

namespace {

// TSR: the transmitter sets BE, UE and END; the program the others.
constexpr uint8_t TSR_BUFFER_EMPTY = 0x80;
constexpr uint8_t TSR_UNDERRUN = 0x40;
constexpr uint8_t TSR_AUTO_TURNAROUND = 0x20;
constexpr uint8_t TSR_END = 0x10;
constexpr uint8_t TSR_ENABLE = 0x01;
constexpr uint8_t TSR_STATUS = TSR_BUFFER_EMPTY | TSR_UNDERRUN | TSR_END;
// RSR: receiver enable and sync strip are the program's; buffer full, the
// errors, break and character in progress never show on an idle line.
constexpr uint8_t RSR_ENABLE = 0x01;
constexpr uint8_t RSR_PROGRAM = 0x03;

// The longest character: a start bit, 8 data bits, parity and 2 stop bits,
// each 16 periods of the slowest timer D output.
constexpr int32_t MAX_CHARACTER_CYCLES = mfp_clock_cycles(24ull * 16 * 256 * 200);

uint8_t& tsr() { return g_mfpRegs[MFP_TSR]; }
bool transmitter_enabled() { return tsr() & TSR_ENABLE; }
bool shift_register_idle() { return g_mfpSerial.shiftEnd == MFP_SERIAL_IDLE; }

// A character's time on the line: a start bit, the word, the parity bit and
// the stop bits (1, 1.5 or 2), each bit one period of timer D's output (two
// timer D periods) or 16 of them with UCR's divide by 16. 0 where no clock
// is set up, timer D stopped or UCR synchronous: the character leaves at once.
int32_t character_cycles() {
    const uint8_t ucr = g_mfpRegs[MFP_UCR];
    const uint32_t selector = g_mfpRegs[MFP_TCDCR] & 7;
    const uint32_t stop = (ucr >> 3) & 3;
    if (selector == 0 || stop == 0) return 0;
    const uint32_t wordBits = 8 - ((ucr >> 5) & 3);
    const uint32_t halfBits = 2 * (1 + wordBits + ((ucr >> 2) & 1)) + stop + 1;
    const uint32_t clocksPerBit = (ucr & 0x80) ? 16 : 1;
    const uint64_t timerD = uint64_t(mfp_data_counts(g_mfpRegs[MFP_TDDR])) * g_mfpPrescale[selector];
    return mfp_clock_cycles(halfBits * clocksPerBit * timerD);
}

// The transmitter disabled and its last character gone; with auto
// turnaround the receiver takes over.
void end_of_transmission() {
    tsr() |= TSR_END;
    if (tsr() & TSR_AUTO_TURNAROUND) g_mfpRegs[MFP_RSR] |= RSR_ENABLE;
}

void shift_register_done(int32_t at);

// The buffer's byte moves into the idle shift register at `at`: the buffer is
// empty again, which is channel 10's event.
void load_shift_register(int32_t at) {
    tsr() |= TSR_BUFFER_EMPTY;
    mfp_channel_event(MFP_CHANNEL_TRANSMIT_EMPTY);
    const int32_t cycles = character_cycles();
    if (cycles == 0) {
        shift_register_done(at);
        return;
    }
    g_mfpSerial.shiftEnd = int32_t(uint32_t(at) + uint32_t(cycles));
}

// The shift register's character has gone at `at`: the buffer's byte follows
// at once, or the line idles, an underrun while the transmitter is enabled.
void shift_register_done(int32_t at) {
    if (transmitter_enabled() && !(tsr() & TSR_BUFFER_EMPTY)) {
        load_shift_register(at);
        return;
    }
    g_mfpSerial.shiftEnd = MFP_SERIAL_IDLE;
    if (transmitter_enabled())
        tsr() |= TSR_UNDERRUN;
    else
        end_of_transmission();
}

}  // namespace

void mfp_serial_reset() {
    g_mfpSerial = {MFP_SERIAL_IDLE, 0};
    tsr() |= TSR_BUFFER_EMPTY;
}

void mfp_serial_character_sent() { shift_register_done(g_mfpSerial.shiftEnd); }

// A byte started inside a slice changes the next event and may make channel
// 10 pending: the scheduler sees both before the next instruction.
void mfp_write_udr(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    if (!transmitter_enabled()) return;
    g_mfpSerial.buffer = uint8_t(value);
    tsr() &= uint8_t(~TSR_BUFFER_EMPTY);
    if (!shift_register_idle()) return;
    load_shift_register(frameCycle);
    cpu_end_slice();
}

// Disabling lets the character in the shift register finish; a byte still in
// the buffer waits for the transmitter to be enabled again.
void mfp_write_tsr(uint32_t, uint32_t value, const MemRegion*, int32_t frameCycle) {
    const uint8_t before = tsr();
    tsr() = uint8_t((value & ~TSR_STATUS) | (before & TSR_STATUS));
    if (!((before ^ value) & TSR_ENABLE)) return;
    if (!transmitter_enabled()) {
        if (shift_register_idle()) end_of_transmission();
        return;
    }
    tsr() &= uint8_t(~TSR_END);
    if (shift_register_idle() && !(tsr() & TSR_BUFFER_EMPTY)) {
        load_shift_register(frameCycle);
        cpu_end_slice();
    }
}

// Reading the status clears the underrun it shows.
uint32_t mfp_read_tsr(uint32_t, const MemRegion*, int32_t) {
    const uint8_t status = tsr();
    tsr() &= uint8_t(~TSR_UNDERRUN);
    return 0xFF00u | status;
}

void mfp_write_rsr(uint32_t, uint32_t value, const MemRegion*, int32_t) {
    g_mfpRegs[MFP_RSR] = uint8_t(value & RSR_PROGRAM);
}

void mfp_serial_older_image(uint8_t regs[256]) {
    regs[MFP_TSR] = uint8_t((regs[MFP_TSR] & ~TSR_STATUS) | TSR_BUFFER_EMPTY);
    regs[MFP_RSR] &= RSR_PROGRAM;
    regs[MFP_UDR] = 0;
}

bool mfp_serial_valid(const uint8_t regs[256], const MfpSerial& serial, const char** reason) {
    const char* fault = nullptr;
    if (serial.shiftEnd != MFP_SERIAL_IDLE &&
        (serial.shiftEnd < -CYCLES_PER_FRAME || serial.shiftEnd > 2 * CYCLES_PER_FRAME + MAX_CHARACTER_CYCLES))
        fault = "its serial transmitter's character ends outside the frame";
    else if (serial.shiftEnd == MFP_SERIAL_IDLE && (regs[MFP_TSR] & TSR_ENABLE) && !(regs[MFP_TSR] & TSR_BUFFER_EMPTY))
        fault = "its serial transmitter holds a byte it never sends";
    if (fault && reason) *reason = fault;
    return !fault;
}
