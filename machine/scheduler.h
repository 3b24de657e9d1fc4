// The scheduler: every timed source keeps its own next-time cell; each call of
// sched_next_slice visits them all in a fixed order, raises what is due and
// returns the cycles to the next event.
#pragma once

#include <cstdint>

struct SnapshotFile;

constexpr int32_t CYCLES_PER_LINE = 512;
constexpr int32_t LINES_PER_FRAME = 313;
constexpr int32_t CYCLES_PER_FRAME = CYCLES_PER_LINE * LINES_PER_FRAME;  // 160256
constexpr int32_t FIRST_VBL_CYCLE = 80;
constexpr int32_t FIRST_LINE_EVENT = 432;
constexpr int32_t FIRST_HBL_CYCLE = 16;
constexpr int32_t FDC_MOTOR_OFF_CYCLES = 14400000;
constexpr int LINE_JITTER_COUNT = 33;
extern const int32_t LINE_JITTER[LINE_JITTER_COUNT];

constexpr int32_t EVENT_VBL = 0;
constexpr int32_t EVENT_HBL = 1;
constexpr int32_t EVENT_TIMER_A = 2;
constexpr int32_t EVENT_TIMER_B = 3;
constexpr int32_t EVENT_TIMER_C = 4;
constexpr int32_t EVENT_TIMER_D = 5;
constexpr int32_t EVENT_ACIA = 6;
constexpr int32_t EVENT_FDC = 7;
constexpr int32_t EVENT_FRAME_END = 8;
constexpr int32_t EVENT_BLITTER = 9;    // the blitter's bus turns and its done line
constexpr int32_t EVENT_DMA_SOUND = 10;  // STE DMA sound's sound-active signal changes

extern int32_t g_schedEventKind;
// The keyboard processor's byte times, one character at 7,812.5 baud apart
// (mfp.h): the next one's cycle and the parts of a cycle past it.
extern int32_t g_schedNextIkbd;
extern uint32_t g_schedNextIkbdPart;
extern int32_t g_schedNextVbl;
extern int32_t g_schedLine;
extern int32_t g_schedNextHbl;
extern int32_t g_schedNextLine;
extern int32_t g_schedJitterIndex;

int32_t sched_next_slice();
// Tells the processor whether the blitter holds the bus, as every call of
// sched_next_slice does: at once after a reset or a snapshot load.
void sched_sync_bus_held();
// The event kind of an interrupt the processor entered, from its level and the
// vector its acknowledge gave (an MFP interrupt's kind is that of the channel
// handed out); EVENT_FRAME_END for a level the scheduler never raises.
int32_t sched_interrupt_kind(int32_t level, int32_t vector);
// After a call that returned 0: the processor's mask keeps off the request it
// accepted, which waits pending. Any other the processor enters at once, or as
// soon as it has the bus again.
bool sched_request_masked();
// Puts the scheduler cells back to their program-start values.
void sched_init();
// Closes the frame: picture, sound, joystick, rebase of every event time.
void machine_frame_end();
// After a snapshot load: the frame's screen copy and screen-write window as
// the loaded video base gives them, so the first frame shows the loaded picture.
void machine_frame_picture_loaded();

bool sched_load_chunk_it(SnapshotFile& file);
bool sched_save_chunk_it(SnapshotFile& file);
// Run once a whole snapshot has loaded.
const char* sched_commit_chunk_it();
