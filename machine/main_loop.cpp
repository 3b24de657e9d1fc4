// Emulation states, machine resets and one pass of the main loop.
#include <cstring>

#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "floppy/disk_save.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "media/media.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "ui/settings.h"

int32_t g_emulationState = STATE_OFF;
int32_t g_enteredState = -1;

namespace {

// A reset after which the processor stops again at once would loop without any
// emulated time passing, so without a keyboard scan that could see F11 or
// F12: after two such resets in a row the machine stops.
int g_emptyFaultResets = 0;
// The scheduler returns 0 once per event raised; a long run of zeros without
// progress is cut by running the processor anyway.
constexpr int MAX_ZERO_SLICES = 256;

const char* g_stopReason = nullptr;

constexpr const char* HALTED_TEXT =
    "The 68000 processor has halted after a double bus fault. Reset the machine to start it again.";
constexpr const char* NO_START_TEXT =
    "The 68000 processor cannot run: it stops again right after every reset. Choose another TOS image.";

// The machine stands still until a reset; the user is told why.
void stop_machine(const char* reason) {
    g_stopReason = reason;
    machine_set_state(STATE_UI);
    host_message_box("Processor Halted", reason, MB_OK | MB_ICONEXCLAMATION);
}

// A halted processor stays halted, as the 68000 does: only a reset clears it.
// Any other end of a slice the machine does not serve is met with a cold reset.
void processor_fault(int32_t result, int32_t cycleBefore) {
    if (result == CPU_HALTED) {
        stop_machine(HALTED_TEXT);
        return;
    }
    machine_reset(true);
    if (g_cpu.cycleCounter != cycleBefore) {
        g_emptyFaultResets = 0;
    } else if (++g_emptyFaultResets >= 2) {
        g_emptyFaultResets = 0;
        stop_machine(NO_START_TEXT);
    }
}

void step_running() {
    if (g_enteredState != STATE_RUNNING) {
        d3d_clear_screen(true);
        g_enteredState = STATE_RUNNING;
    }
    // Shift as it was when F11 went down: a quick chord may be over by now.
    bool shifted = false;
    if (dinput_key_struck(DIK_F11, &shifted)) {
        machine_user_reset(shifted);
        d3d_clear_screen(true);
        machine_set_state(STATE_RESET_HELD);
        return;
    }
    if (dinput_key_struck(DIK_F12)) {
        shot_capture();
        machine_set_state(STATE_UI);
        return;
    }
    machine_run_frame();
}

void step_held(int32_t resume) {
    dinput_poll_keyboard();
    if (!dinput_key_down(DIK_F11)) machine_set_state(resume);
}

// ---- the debug run ------------------------------------------------------------

bool stop_run() {
    machine_set_state(STATE_UI);
    return true;
}

bool at_breakpoint() {
    for (int32_t i = 0; i < g_breakpointCount && i < MAX_BREAKPOINTS; ++i)
        if (g_breakpoints[i] == (g_cpu.pc & 0xFFFFFF)) return true;
    return false;
}

bool break_on(int32_t kind) { return kind >= 0 && kind < 8 && g_breakOnEvent[kind]; }

// The stop checks, in their order, after a step that ran: the keys and the
// cycle break are tested; the run-to address and the breakpoints where the
// processor has reached an instruction boundary; the interrupt boxes for the
// interrupt it entered. True when the run stopped.
bool debug_stops(const DebugStep& step) {
    if (dinput_key_struck(DIK_F12)) return stop_run();
    if (step.moved && g_cpu.pc == g_runToAddress) return stop_run();
    bool shifted = false;
    if (dinput_key_struck(DIK_F11, &shifted)) {
        machine_user_reset(shifted);
        d3d_clear_screen(true);
        machine_set_state(STATE_DEBUG_RESET_HELD);
        return true;
    }
    if (g_cycleBreak > 0 && g_cpu.cycleCounter >= g_cycleBreak) {
        g_cycleBreak = -1;
        return stop_run();
    }
    if ((step.moved && at_breakpoint()) || break_on(step.entered)) return stop_run();
    return false;
}

// A request the scheduler accepted for a kind the debugger breaks on, which
// the mask keeps off: no entry will show it, so the run stops at once.
bool masked_break() { return break_on(g_schedEventKind) && sched_request_masked(); }

constexpr int32_t SLICE_STOPPED = INT32_MIN;

// The plain run's next slice for the processor: the scheduler is called again
// after every request it accepts (a long run of them is cut by a slice of 4);
// -1 at the frame end. `stop_at_request`, asked after each accepted request,
// may end the search with SLICE_STOPPED.
inline int32_t next_slice(bool (*stop_at_request)() = nullptr) {
    for (int zeros = 0;;) {
        const int32_t t = sched_next_slice();
        if (t != 0) return t;
        if (stop_at_request && stop_at_request()) return SLICE_STOPPED;
        if (++zeros >= MAX_ZERO_SLICES) return 4;
    }
}

// One slice of the plain run; false when it ended in a processor fault.
inline bool run_slice(int32_t cycles) {
    const int32_t before = g_cpu.cycleCounter;
    const int32_t result = cpu_execute(cycles);
    if (result != CPU_SLICE_DONE) [[unlikely]] {
        processor_fault(result, before);
        return false;
    }
    g_emptyFaultResets = 0;
    return true;
}

// The debugger's run: a step at a time, each looked at before the next.
void step_debug_running() {
    const int32_t before = g_cpu.cycleCounter;
    const DebugStep step = machine_debug_step(masked_break);
    if (step.end == DebugStep::FRAME_END) return;
    if (step.end == DebugStep::STOPPED) {
        // An interrupt the processor is to take at the slice's start is
        // entered first: the run stops at its handler's first instruction,
        // the request it stopped for still the scheduler's last.
        const int32_t stoppedFor = g_schedEventKind;
        if (cpu_interrupt_waiting()) {
            const int32_t from = g_cpu.cycleCounter;
            const DebugStep entry = machine_debug_step();
            if (entry.end == DebugStep::RAN && entry.result != CPU_SLICE_DONE) processor_fault(entry.result, from);
        }
        g_schedEventKind = stoppedFor;
        stop_run();
        return;
    }
    if (step.result != CPU_SLICE_DONE) {
        processor_fault(step.result, before);
        return;
    }
    g_emptyFaultResets = 0;
    debug_stops(step);
}

}  // namespace

void machine_set_state(int32_t state) {
    if (state == g_emulationState) return;
    if (state == STATE_RUNNING || state == STATE_RESET_HELD || state == STATE_DEBUG_RUNNING) {
        dsound_restart();
        dinput_acquire();
        ikbd_resync_input();  // the host's key states start again from nothing
    } else if (g_emulationState == STATE_RUNNING || g_emulationState == STATE_DEBUG_RUNNING) {
        dsound_stop();
        dinput_unacquire();
    }
    g_emulationState = state;
    g_enteredState = -1;
}

void machine_reset(bool cold) {
    g_stopReason = nullptr;
    if (cold) std::memset(g_ramHost + 8, 0, RAM_AREA_SIZE - 8);
    cpu_reset();
    io_reset();
    g_ikbdClock = ikbd_host_time();
    sched_sync_bus_held();  // the reset stopped the blitter
    dmasnd_reset();
}

// One step of the debugger's run, F5's and F6's alike: the slice left open
// goes on; else the plain run's next slice is taken, where the plain run takes
// it, and its first step run. So the scheduler is called only between slices,
// and any walk of steps leaves the machine as the plain run does.
DebugStep machine_debug_step(bool (*stop_at_request)()) {
    int32_t t = 0;
    if (!cpu_slice_open()) {
        t = next_slice(stop_at_request);
        if (t == -1) return {DebugStep::FRAME_END, CPU_SLICE_DONE, DebugStep::NO_INTERRUPT, false};
        if (t == SLICE_STOPPED) return {DebugStep::STOPPED, CPU_SLICE_DONE, DebugStep::NO_INTERRUPT, false};
    }
    const bool stopped = g_cpu.irqState & 1;
    const int32_t result = cpu_execute_step(t);
    if (result != CPU_INTERRUPT_ENTERED) return {DebugStep::RAN, result, DebugStep::NO_INTERRUPT, !stopped};
    const InterruptEntry e = cpu_last_interrupt_entry();
    return {DebugStep::RAN, CPU_SLICE_DONE, sched_interrupt_kind(e.level, e.vector), true};
}

bool machine_run_frame() {
    // A slice a debugger step left open is finished before the scheduler is
    // called again.
    if (cpu_slice_open() && !run_slice(0)) return false;
    for (int32_t t = next_slice(); t != -1; t = next_slice())
        if (!run_slice(t)) return false;
    return true;
}

const char* machine_stop_reason() { return g_stopReason; }

void machine_step() {
    switch (g_emulationState) {
        case STATE_UI:
            if (g_enteredState != STATE_UI) {
                d3d_clear_screen(true);
                win_show_page(g_lastPage);
                g_enteredState = STATE_UI;
            }
            break;
        case STATE_RUNNING: step_running(); break;
        case STATE_RESET_HELD: step_held(STATE_RUNNING); break;
        case STATE_DEBUG_RESET_HELD: step_held(STATE_DEBUG_RUNNING); break;
        case STATE_DEBUG_RUNNING: step_debug_running(); break;
        default: break;
    }
}

bool machine_loop_pass() {
    if (win_pump_messages() && disk_confirm_drop(true)) return true;
    machine_step();
    return false;
}
