// The emulated machine's states, resets and the main loop.
#pragma once

#include <cstdint>

constexpr int32_t STATE_OFF = -1;
constexpr int32_t STATE_UI = 0;
constexpr int32_t STATE_RUNNING = 3;
constexpr int32_t STATE_RESET_HELD = 4;
constexpr int32_t STATE_DEBUG_RESET_HELD = 5;
constexpr int32_t STATE_DEBUG_RUNNING = 6;

constexpr uint32_t MACHINE_STFM = 0;
constexpr uint32_t MACHINE_STE = 1;

// DirectInput codes of the keys the main loop tests.
constexpr int DIK_F11 = 0x57;
constexpr int DIK_F12 = 0x58;
constexpr int DIK_LSHIFT = 0x2A;
constexpr int DIK_RSHIFT = 0x36;

extern int32_t g_emulationState;
// Frames completed since start (one per frame end).
extern uint64_t g_frameNumber;
extern int32_t g_enteredState;
extern uint8_t g_debugEnabled;
extern const char* const g_versionText;

void machine_set_state(int32_t state);
void machine_reset(bool cold);
// A reset the user asks for (F11, the disk page's buttons, a change of machine):
// a cold one first puts into the ROM the TOS that start-up would boot, when
// the ROM list boots the machine (g_romListBoots) and the ROM holds another.
void machine_user_reset(bool cold);
// The RESET instruction's callback and part of every machine reset.
void io_reset();

// One step of the main loop for the current state (after the message pump).
void machine_step();
// One pass of the main loop: the messages, then the step. True once the user's
// quit stands (asked, and a changed disk saved or let go); Cancel goes on.
bool machine_loop_pass();
// What a step of the debugger's run did: it ran (the processor's result, as
// cpu_execute's; the kind of the interrupt it entered, NO_INTERRUPT for none;
// whether the processor reached an instruction boundary, which a stopped one
// does not), or, with nothing run, it met the frame end or stopped at a
// request the caller asked it to stop for.
struct DebugStep {
    // No event kind: no break-on box ever matches it.
    static constexpr int32_t NO_INTERRUPT = -1;
    enum End : uint8_t { RAN, FRAME_END, STOPPED } end;
    int32_t result;
    int32_t entered;
    bool moved;
};
// One step of the debugger's run (F5's, F7's, T's and F6's): the next
// instruction, or the interrupt the processor enters, of the slice the plain
// run is in. With none open the plain run's next slice is taken from the
// scheduler; `stop_at_request`, asked after each request it accepts, may stop
// the search there.
DebugStep machine_debug_step(bool (*stop_at_request)() = nullptr);
// Runs emulated frames until the frame end; false when the frame ended in a
// processor fault (the machine was reset, or stopped).
bool machine_run_frame();
// Why the machine stopped by itself and went to the pages (the processor
// halted), or nullptr while it can run; a reset clears it. The user has been
// told with a message box (headless: on standard error).
const char* machine_stop_reason();
