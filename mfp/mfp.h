// The MC68901 multi-function peripheral, the keyboard ACIA and the keyboard
// processor.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <ctime>

#include "host/host.h"
#include "machine/memory.h"

struct SnapshotFile;

// Offsets of the MFP registers in g_mfpRegs (address & 0xFF).
constexpr int MFP_GPIP = 0x01;
constexpr int MFP_AER = 0x03;
constexpr int MFP_DDR = 0x05;
constexpr int MFP_IERA = 0x07;
constexpr int MFP_IERB = 0x09;
constexpr int MFP_IPRA = 0x0B;
constexpr int MFP_IPRB = 0x0D;
constexpr int MFP_ISRA = 0x0F;
constexpr int MFP_ISRB = 0x11;
constexpr int MFP_IMRA = 0x13;
constexpr int MFP_IMRB = 0x15;
constexpr int MFP_VR = 0x17;
constexpr int MFP_TACR = 0x19;
constexpr int MFP_TBCR = 0x1B;
constexpr int MFP_TCDCR = 0x1D;
constexpr int MFP_TADR = 0x1F;
constexpr int MFP_TBDR = 0x21;
constexpr int MFP_TCDR = 0x23;
constexpr int MFP_TDDR = 0x25;
constexpr int MFP_SCR = 0x27;
constexpr int MFP_UCR = 0x29;
constexpr int MFP_RSR = 0x2B;
constexpr int MFP_TSR = 0x2D;
constexpr int MFP_UDR = 0x2F;

// Interrupt channels with a source; all are 68000 level-6 interrupts with the
// vector (VR & 0xF0) | channel.
constexpr int MFP_CHANNEL_TIMER_A = 13;
constexpr int MFP_CHANNEL_TIMER_B = 8;
constexpr int MFP_CHANNEL_FDC = 7;
constexpr int MFP_CHANNEL_ACIA = 6;
constexpr int MFP_CHANNEL_TIMER_C = 5;
constexpr int MFP_CHANNEL_TIMER_D = 4;
constexpr int MFP_CHANNEL_BLITTER = 3;  // GPIP 3, the STE blitter's done line
constexpr int MFP_CHANNEL_TRANSMIT_EMPTY = 10;  // the USART's transmit buffer empty
constexpr int32_t MFP_INTERRUPT_LEVEL = 6;

// GPIP input lines (pins) that chips drive.
constexpr int GPIP_BLITTER_LINE = 3;  // the STE blitter's done line: high while a transfer is pending
constexpr int GPIP_ACIA_LINE = 4;     // the keyboard and MIDI ACIAs' interrupt line, active low
constexpr int GPIP_FDC_LINE = 5;      // the floppy controller's INTRQ, active low
constexpr int GPIP_MONITOR_LINE = 7;  // high: a colour monitor (on the STE XOR'ed with DMA sound's activity)
// The timer A input (TAI), an input of the MFP beside the GPIP lines and
// driven through the same mfp_gpip_input: AER bit 4 picks its active edge, as
// it does GPIP 4's, and timer A in event-count mode counts those edges. On the
// STE it carries DMA sound's sound-active signal; nothing drives it on an STFM.
constexpr int MFP_TIMER_A_INPUT = 8;
// The monitor-detect level: Orvex has a colour monitor only.
constexpr bool MONITOR_DETECT_COLOUR = true;
constexpr uint8_t VR_SOFTWARE_EOI = 0x08;

// g_mfpRegs[MFP_GPIP] is the output latch: what the program wrote, which
// reaches a pin only where DDR makes it an output. The levels on the input
// pins are g_mfpGpipPins, set by the chips through mfp_gpip_input alone.
extern uint8_t g_mfpRegs[256];
extern uint8_t g_mfpGpipPins;
extern bool g_mfpTimerAInput;  // the level on TAI
// Pin levels at power-on: the lines idle (ACIA and controller interrupts
// inactive, no transfer, a colour monitor).
constexpr uint8_t MFP_GPIP_PINS_IDLE =
    uint8_t(1u << GPIP_ACIA_LINE | 1u << GPIP_FDC_LINE | unsigned(MONITOR_DETECT_COLOUR) << GPIP_MONITOR_LINE);
extern int32_t g_timerANext, g_timerBNext, g_timerCNext, g_timerDNext;
extern int32_t g_timerAPeriod, g_timerBPeriod, g_timerCPeriod, g_timerDPeriod;
extern int32_t g_timerATickCycles, g_timerBTickCycles, g_timerCTickCycles, g_timerDTickCycles;
extern uint8_t g_timerAEventCount, g_timerBEventCount;

// Timer clock figures.
extern const uint32_t g_mfpPrescale[8];
// The processor's clock, cycles a second: whatever counts emulated time in
// seconds counts it in these.
constexpr uint64_t g_cpuClockHz = 8021247;
constexpr uint64_t g_mfpClockHz = 2457600;
// The CPU cycles that `ticks` periods of the MFP clock take, truncated once.
constexpr int32_t mfp_clock_cycles(uint64_t ticks) { return int32_t(ticks * g_cpuClockHz / g_mfpClockHz); }
// The counts a timer data value stands for: 0 counts 256.
constexpr uint32_t mfp_data_counts(uint8_t data) { return data == 0 ? 256u : data; }
// Longest period any register value gives (prescale 200, data 256).
constexpr int32_t MFP_MAX_PERIOD = mfp_clock_cycles(256ull * 200);

// A channel's byte in the A/B register pair whose B register is at regB, and
// its bit there.
inline uint8_t& mfp_channel_reg(int regB, int channel) { return g_mfpRegs[channel >= 8 ? regB - 2 : regB]; }
inline uint8_t mfp_channel_bit(int channel) { return uint8_t(1u << (channel & 7)); }

// Run conditions of the four timers as the registers give them (delay mode for
// A and B, the hold bits of C and D).
inline bool mfp_timer_a_runs() {
    const uint8_t c = g_mfpRegs[MFP_TACR];
    return (g_mfpRegs[MFP_IERA] & 0x20) && c != 0 && !(c & 0x18);
}
// Timer A's event counting (TACR 8; bits 5-7 do not count) counts TAI's edges.
// Its pulse-width modes (9-15) are not modelled and stop it.
inline bool mfp_timer_a_counts_events() {
    return (g_mfpRegs[MFP_IERA] & 0x20) && (g_mfpRegs[MFP_TACR] & 0x1F) == 0x08;
}
inline bool mfp_timer_b_delay_runs() {
    const uint8_t c = g_mfpRegs[MFP_TBCR];
    return (g_mfpRegs[MFP_IERA] & 0x01) && c != 0 && !(c & 0x18);
}
// Event counting: TBCR bit 3 with bit 4 clear, whatever the prescale bits say
// (pulse-width measurement, 9-15, is not modelled and counts lines as 8 does).
inline bool mfp_timer_b_counts_events() {
    return (g_mfpRegs[MFP_IERA] & 0x01) && (g_mfpRegs[MFP_TBCR] & 0x18) == 0x08;
}
inline bool mfp_timer_c_runs() {
    const uint8_t c = g_mfpRegs[MFP_TCDCR];
    return (g_mfpRegs[MFP_IERB] & 0x20) && (c & 0x70) && !(c & 0x80);
}
inline bool mfp_timer_d_runs() {
    const uint8_t c = g_mfpRegs[MFP_TCDCR];
    return (g_mfpRegs[MFP_IERB] & 0x10) && (c & 0x07) && !(c & 0x08);
}

// A chip drives a GPIP input line (0-7) or TAI to a level. On the transition
// that AER selects for the line (bit set: rising, clear: falling) a GPIP
// line's channel, when enabled, becomes pending, and TAI's counts one event of
// timer A; a line that stays where it is does nothing.
void mfp_gpip_input(int line, bool high);
// A line's level as a snapshot or a reset brings it back: the pin is set, no
// edge is seen and nothing is requested.
inline void mfp_gpip_restore(int line, bool high) {
    if (line == MFP_TIMER_A_INPUT) {
        g_mfpTimerAInput = high;
        return;
    }
    const uint8_t bit = uint8_t(1u << line);
    g_mfpGpipPins = high ? uint8_t(g_mfpGpipPins | bit) : uint8_t(g_mfpGpipPins & ~bit);
}
// A chip whose line runs lazily (STE DMA sound's sound-active signal, on TAI
// and GPIP 7) is brought up to an access's cycle before the MFP shows or acts
// on what its edges make: the register page calls this at every access. The
// machine connects the chip with the frame cycle, kept by the chip, from
// which its line may next change; before it, or with no chip connected, every
// line is up to date, and a program polling GPIP pays one compare an access.
using MfpInputCatchUp = void (*)(int32_t cycle);
extern MfpInputCatchUp g_mfpInputCatchUp;
extern const int32_t* g_mfpInputNextChange;
void mfp_connect_lazy_input(MfpInputCatchUp catchUp, const int32_t* nextChange);
inline void mfp_catch_up_inputs(int32_t cycle) {
    if (cycle >= *g_mfpInputNextChange) [[unlikely]] g_mfpInputCatchUp(cycle);
}
// The frame cycle from which a lazy line may next change (INT32_MAX: none).
inline int32_t mfp_next_input_change() { return *g_mfpInputNextChange; }
// What GPIP reads: the pins where DDR makes a bit an input, the latch where it
// makes it an output.
inline uint8_t mfp_gpip_value() {
    const uint8_t ddr = g_mfpRegs[MFP_DDR];
    return uint8_t((g_mfpGpipPins & ~ddr) | (g_mfpRegs[MFP_GPIP] & ddr));
}

// An internal event of a channel (a timer's expiry): pending when enabled.
inline void mfp_channel_event(int channel) {
    const uint8_t bit = mfp_channel_bit(channel);
    if (mfp_channel_reg(MFP_IERB, channel) & bit) mfp_channel_reg(MFP_IPRB, channel) |= bit;
}
// One event counted by a timer in event-count mode: the count passing from 1
// to 0 reloads it from the data register and is the timer's expiry (true).
inline bool mfp_count_event(uint8_t& count, int dataRegister, int channel) {
    if (--count != 0) return false;
    count = g_mfpRegs[dataRegister];
    mfp_channel_event(channel);
    return true;
}

// The channels the MFP may hand out now, bit n for channel n: pending, enabled
// and unmasked, and above every channel in service (in software
// end-of-interrupt mode a channel in service holds off itself and those below).
inline uint32_t mfp_requesting_channels() {
    const uint32_t a = g_mfpRegs[MFP_IERA] & g_mfpRegs[MFP_IPRA] & g_mfpRegs[MFP_IMRA];
    const uint32_t b = g_mfpRegs[MFP_IERB] & g_mfpRegs[MFP_IPRB] & g_mfpRegs[MFP_IMRB];
    const uint32_t inService = uint32_t(g_mfpRegs[MFP_ISRA]) << 8 | g_mfpRegs[MFP_ISRB];
    const int held = std::bit_width(inService);  // channels below this are held off
    return (a << 8 | b) >> held << held;
}
// The channel the acknowledge would hand out now, the highest requesting; -1
// when none requests.
inline int mfp_leading_channel() { return std::bit_width(mfp_requesting_channels()) - 1; }
// A channel's vector: VR's upper four bits, the channel's number below them.
inline int32_t mfp_vector_of(int channel) { return (g_mfpRegs[MFP_VR] & 0xF0) | channel; }
// The interrupt acknowledge of level 6: the highest channel requesting leaves
// its pending bit (and, in software end-of-interrupt mode, enters service);
// its vector is (VR & 0xF0) | channel. IRQ_NOT_ACKNOWLEDGED when none requests.
int32_t mfp_acknowledge();

// Program-start values of the image, the pins and the timer cells; connects
// the acknowledge to the processor's level 6.
void mfp_init();
// The MFP's part of the I/O reset: enables, pending, in service, masks, timer
// controls and VR; the four timers stop and the transmitter idles.
void mfp_reset();

// (Re)start or stop a timer from a control value. A and B count from `now` and
// end the CPU slice; C and D count from `start` and leave the slice alone.
void mfp_schedule_timer_a(uint8_t control, int32_t now);
void mfp_schedule_timer_b(uint8_t control, int32_t now);
void mfp_schedule_timer_c(uint8_t control, int32_t start);
void mfp_schedule_timer_d(uint8_t control, int32_t start);

// The timer cells as the MFP! chunk carries them, for a loader that wants to
// check them before they replace the live ones.
struct MfpTimerCells {
    int32_t next[4];  // timers A, B, C, D
    int32_t tickCycles[4];
    int32_t period[4];
    uint8_t eventCount;  // timer B's
    uint8_t timerAEventCount;
};
void mfp_get_timer_cells(MfpTimerCells& out);
void mfp_set_timer_cells(const MfpTimerCells& cells);
// False, with a reason, when a timer that the registers say is running has
// cells that no register write can produce (a period of 0 or beyond the
// longest one, no cycles per count, an expiry far outside the frame): such a
// timer would stall or flood the scheduler.
bool mfp_timer_cells_valid(const uint8_t regs[256], const MfpTimerCells& cells, const char** reason);

// The USART (mfp/serial.cpp): nothing is plugged into the serial port. The
// transmitter's buffer-empty, underrun and end bits live in TSR; its buffer
// and shift register here. shiftEnd is the frame cycle at which the shift
// register's character has gone, MFP_SERIAL_IDLE while it holds none (the
// scheduler then has nothing to do for it).
constexpr int32_t MFP_SERIAL_IDLE = INT32_MAX;
struct MfpSerial {
    int32_t shiftEnd;
    uint8_t buffer;  // the byte waiting while TSR's buffer-empty bit is clear
};
extern MfpSerial g_mfpSerial;
// Power-on and the I/O reset: the transmitter idle with its buffer empty.
void mfp_serial_reset();
// The scheduler, once the frame cycle reaches shiftEnd: the character has
// gone; the buffer's byte follows it, or the line idles.
void mfp_serial_character_sent();
// An image saved before the USART was modelled: the transmitter idle with its
// buffer empty, nothing received.
void mfp_serial_older_image(uint8_t regs[256]);
// False, with a reason, for a transmitter no register access leaves: a
// character ending far outside the frame, or a byte an idle, enabled
// transmitter holds back.
bool mfp_serial_valid(const uint8_t regs[256], const MfpSerial& serial, const char** reason);

// Serial characters of the ACIAs and the keyboard processor: 10 bits (start,
// 8 data, stop). Their times are kept exact in parts of a cycle, 3125 to the
// cycle, in which both rates are whole numbers: a keyboard character (7,812.5
// baud, 1.28 ms) lasts 10,267.19616 cycles, a MIDI one (31,250 baud) 2,566.79904.
constexpr uint32_t SERIAL_PARTS_PER_CYCLE = 3125;
constexpr uint64_t KEYBOARD_CHARACTER_PARTS = g_cpuClockHz * 10 * SERIAL_PARTS_PER_CYCLE * 2 / 15625;
constexpr uint64_t MIDI_CHARACTER_PARTS = g_cpuClockHz * 10 * SERIAL_PARTS_PER_CYCLE / 31250;
// A frame cycle and the parts of a cycle past it.
struct SerialTime {
    int32_t cycle;
    uint32_t part;
};
// The time one character of `parts` after `t`.
constexpr SerialTime serial_after(SerialTime t, uint64_t parts) {
    const uint64_t sum = t.part + parts;
    return {int32_t(uint32_t(t.cycle) + uint32_t(sum / SERIAL_PARTS_PER_CYCLE)), uint32_t(sum % SERIAL_PARTS_PER_CYCLE)};
}

// Keyboard ACIA image: +0 control (written) and status (read), +2 receive
// data, +4 MIDI control, +6 MIDI data. The keyboard ACIA's image byte 0 is its
// control register; its status comes from the receiver and the transmitter.
extern uint8_t g_aciaRegs[256];
// The keyboard ACIA's IRQ output: receive interrupts enabled with a byte or an
// overrun to read, or the transmit interrupt enabled with the transmit
// register empty. GPIP 4 is low while it or the MIDI ACIA's IRQ is active.
extern bool g_aciaKbdInterrupt;
bool acia_line_active();
// An ACIA's IRQ is held by its transmit interrupt: enabled, with the transmit
// register empty.
bool acia_transmit_request();
// Control bits 0-1 both set: the chip is held in master reset, which holds
// it whole: nothing is received or sent, and IRQ is inactive (the 6850 data sheet).
constexpr bool acia_in_master_reset(uint8_t control) { return (control & 0x03) == 0x03; }
void acia_init();
// A byte from the keyboard processor arrives at the receive register (the
// scheduler's delivery). A byte arriving before the last was read is lost;
// one arriving while the ACIA is held in master reset is not received.
void acia_receive_byte(uint8_t byte);
// A 6850's transmitter: the data register and the shift register, whose
// character has gone at shiftEnd (ACIA_SHIFT_IDLE while it holds none).
constexpr int32_t ACIA_SHIFT_IDLE = INT32_MAX;
struct AciaTransmitter {
    int32_t shiftEnd;
    uint32_t shiftEndPart;
    uint8_t shiftByte;
    uint8_t data;
    bool dataFull;  // the transmit register is not empty
};
constexpr int ACIA_KEYBOARD = 0, ACIA_MIDI = 1;
extern AciaTransmitter g_aciaTransmitters[2];
// The earliest end of a character being sent, ACIA_SHIFT_IDLE when none is.
int32_t acia_next_character_end();
// The scheduler at `now`: the characters gone by then (the keyboard's reach
// the keyboard processor), each followed by the byte waiting behind it.
void acia_characters_sent(int32_t now);
// Both ACIAs' state as the KEYB chunk carries it.
struct AciaState {
    uint8_t kbdControl;
    uint8_t kbdStatus;  // as a status read gives it
    uint8_t kbdData;
    bool kbdInterrupt;
    bool kbdByteLost;  // a byte was lost; the overrun shows once the byte before it is read
    uint8_t midiControl;
    uint8_t midiData;
    AciaTransmitter kbdTransmitter;
    AciaTransmitter midiTransmitter;
};
void acia_get_state(AciaState& out);
// False, with a reason, for a state the ACIA cannot be in (a status that its
// control byte, receiver and transmitter do not give, a transmitter no
// register access leaves).
bool acia_state_valid(const AciaState& state, const char** reason);
void acia_set_state(const AciaState& state);

// Keyboard processor.
constexpr int IKBD_QUEUE_SIZE = 1024;
extern uint8_t g_ikbdQueue[IKBD_QUEUE_SIZE];
extern int32_t g_ikbdQueueRead;
extern int32_t g_ikbdQueueWrite;
extern int32_t g_ikbdQueueCount;

using IkbdCommandHandler = void (*)(uint8_t byte);
extern const IkbdCommandHandler* const g_ikbdCommands;  // 256 entries, by command byte
extern int32_t g_ikbdCommand;
extern int32_t g_ikbdParamsLeft;
// The parameter bytes that follow a command byte (0 for most commands). A
// memory load (0x20) takes 3 and then as many data bytes as its third says.
int ikbd_command_parameters(uint8_t command);
// While a memory load's data bytes come, the bytes left are counted above
// this, apart from its three header bytes.
constexpr int32_t IKBD_LOAD_DATA = 0x100;
// True for a command in progress the interpreter can be in: the bytes still
// to come are no more than the command takes.
bool ikbd_command_state_valid(uint32_t command, uint32_t parametersLeft);

extern bool g_mouseAbsolute;
extern bool g_mouseEnabled;
extern bool g_mouseYAtTop;
extern int32_t g_mouseButtonAction;
extern int32_t g_mouseMaxX, g_mouseMaxY;
extern int32_t g_mouseKeycodeDeltaX, g_mouseKeycodeDeltaY;
extern int32_t g_mouseThresholdX, g_mouseThresholdY;
extern int32_t g_mouseScaleX, g_mouseScaleY;
extern int32_t g_mouseX, g_mouseY;
extern bool g_joystickInterrogateMode;
extern bool g_joystickEnabled;

// Pause output (0x13): the queue keeps filling but nothing goes to the ACIA
// until the next command.
extern bool g_ikbdPaused;

// The mouse buttons as the processor has them, the one record that the
// relative packets and the position interrogation both read: the buttons down
// (the packet header's bits) and the changes the next interrogation reports
// (4 left down, 8 left up, 1 right down, 2 right up), those since absolute
// mode was entered, the last interrogation or the reset. A click between two
// interrogations is reported as both its press and its release.
constexpr uint8_t MOUSE_LEFT_DOWN = 0x02, MOUSE_RIGHT_DOWN = 0x01;
struct IkbdMouseButtons {
    uint8_t down;
    uint8_t changes;
};
extern IkbdMouseButtons g_mouseButtons;
// The joystick 1 byte as the processor last saw it: its event packets and its
// interrogation's replies tell the ST this byte.
extern uint8_t g_lastJoystick;
// The ST keys reported down (a make sent, no break yet): bit n&31 of word n>>5
// for scan code n.
constexpr int IKBD_KEY_WORDS = 4;
extern uint32_t g_ikbdKeysDown[IKBD_KEY_WORDS];
inline bool ikbd_key_reported_down(uint8_t scanCode) {
    return (g_ikbdKeysDown[(scanCode >> 5) & 3] >> (scanCode & 31)) & 1;
}
// The next scan compares every host key with the keys reported down, and the
// host's mouse buttons with those the processor has, and sends only the
// differences (after a snapshot load, and on entering a run state, when the
// host's key states start again from nothing).
void ikbd_resync_input();
// A make code of the ST's keyboard.
bool ikbd_st_key(uint8_t scanCode);

// The processor's clock: the date and time as numbers (the year within its
// century) and the emulated cycles into the current second. It runs with the
// emulated machine.
struct IkbdClock {
    uint8_t year, month, day, hour, minute, second;
    int32_t cycles;
};
constexpr int32_t IKBD_CLOCK_SECOND = int32_t(g_cpuClockHz);
extern IkbdClock g_ikbdClock;
// The bytes of a clock setting (0x1B) received so far, the year's first; the
// setting takes effect whole at its last byte, so that a second ending while
// its bytes come carries into none of the fields it sets.
constexpr int IKBD_CLOCK_FIELDS = 6;
extern uint8_t g_ikbdClockSetting[IKBD_CLOCK_FIELDS];
// The host's wall-clock time in its local time zone, which a machine reset
// sets the clock to (the ST knows no zones); replaceable by tests.
using IkbdHostClock = void (*)(std::tm* out);
extern IkbdHostClock g_ikbdHostClock;
IkbdClock ikbd_host_time();
// Emulated time passes: seconds carry into minutes, hours, days (by the
// month's length, February of a year divisible by 4 with 29), months, years.
void ikbd_clock_advance(int32_t cycles);
// False, with a reason, for fields no setting or carry gives (each two BCD
// digits, 0-99; the cycles within a second).
bool ikbd_clock_valid(const IkbdClock& clock, const char** reason);

// Program-start values of the queue, the interpreter, the modes, the keys and
// the clock.
void ikbd_init();

void ikbd_queue_push(uint8_t byte);
bool ikbd_queue_has_data();
uint8_t ikbd_queue_pop();
// One byte written by the CPU to the keyboard ACIA's data register.
void ikbd_receive_byte(uint8_t byte);

void ikbd_reset();
void ikbd_report_mouse_position();
void ikbd_report_joystick();
void ikbd_report_time_of_day();
// Joystick 1 byte: the host joystick ORed with the arrow keys and left Ctrl
// when they stand in for it.
uint8_t ikbd_joystick_byte();

// A status inquiry's reply: 0xF6 and the set command that gives the present
// mode, zero-padded to seven bytes.
void ikbd_report_status(uint8_t setCommand);

void ikbd_scan_input();
// One keyboard byte time (the scheduler's): the clock runs on, the host input
// is scanned and, unless output is paused, the oldest byte queued goes to the
// ACIA.
void ikbd_byte_time(int32_t cycles);
bool ikbd_load_chunk_keyb(SnapshotFile& file);
bool ikbd_save_chunk_keyb(SnapshotFile& file);
// Once every chunk is in: the ACIA's line follows its loaded interrupt
// request, whatever the MFP! chunk's pins said.
const char* ikbd_commit_chunk_keyb();

// Register handlers of $FFFA00-$FFFAFF.
uint32_t mfp_read_gpip(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_gpip_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_register(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_register_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_timer_a_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_timer_b_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_timer_c_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_timer_d_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
void mfp_write_register(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_iera(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_ierb(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_ipr_isr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_ipr_isr_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_vr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tacr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tbcr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tcdcr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tadr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tbdr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tcdr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tddr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
uint32_t mfp_read_tsr(uint32_t address, const MemRegion* region, int32_t frameCycle);
void mfp_write_rsr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_tsr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void mfp_write_udr(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);

// Register handlers of $FFFC00-$FFFC07 (byte accesses only).
uint32_t acia_read_kbd_status(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t acia_read_kbd_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t acia_read_midi(uint32_t address, const MemRegion* region, int32_t frameCycle);
void acia_write_register(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void acia_write_kbd_data(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
