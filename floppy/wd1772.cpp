// WD1772 commands. A command runs to its end when it is written: it sets the
// busy status, moves the head and the sector data at once, and leaves the
// completion time and the final status for the scheduler, which applies them
// (and raises the interrupt) when that time comes.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cpu68k/cpu.h"
#include "floppy/disk_drive.h"
#include "floppy/fdc.h"
#include "machine/output_file.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "sound/disk_sound.h"
#include "sound/sound.h"
#include "ui/osd.h"
#include "ui/settings.h"

int32_t g_fdcState = FDC_IDLE;
int32_t g_fdcCompletionTime = 0;
uint8_t g_fdcStatus = 0;
uint8_t g_fdcFinalStatus = 0;
bool g_fdcMotorOn = false;
int32_t g_fdcTrack = 0;
int32_t g_fdcSector = 0;
int32_t g_fdcData = 0;
bool g_fdcStepDirection = false;
int32_t g_fdcSectorsLeft = 0;
CDiskDrive* g_fdcDrive = &g_driveA;
bool g_fdcTypeIStatus = true;
int32_t g_fdcDiskChangeFrames = 0;
int32_t g_fdcRotation = FDC_INDEX_CYCLES;
const char* g_fdcLogPath = "fdclog.txt";
int64_t g_fdcLogLimit = FDC_LOG_LIMIT;

const int32_t g_fdcStepCycles[4] = {48000, 96000, 16000, 24000};
const int32_t g_fdcStepMs[4] = {6, 12, 2, 3};

namespace {

constexpr uint32_t CMD_NO_SPIN_UP = 0x08;  // bit 3: motor already assumed on
constexpr uint32_t CMD_SETTLE = 0x04;      // bit 2: head settle delay (Read Sector)
constexpr uint32_t CMD_VERIFY = 0x04;      // bit 2: verify (Type I)
constexpr uint32_t CMD_MULTIPLE = 0x10;    // bit 4: multiple sectors (Read Sector)
constexpr uint32_t CMD_INTERRUPT_CONDITIONS = 0x0C;
constexpr uint32_t CMD_IMMEDIATE_INTERRUPT = 0x08;  // Force Interrupt's I3

// Address marks of a track as Write Track lays it out.
constexpr uint8_t TRACK_SYNC = 0xF5;     // writes the mark byte 0xA1 and starts a CRC
constexpr uint8_t TRACK_INDEX = 0xF6;    // writes the mark byte 0xC2
constexpr uint8_t TRACK_CRC = 0xF7;      // writes the two CRC bytes
constexpr uint8_t MARK_ID = 0xFE;
constexpr uint8_t MARK_DATA_FIRST = 0xF8;  // 0xF8-0xFB: data marks
constexpr uint8_t MARK_DATA_LAST = 0xFB;
constexpr uint8_t SECTOR_SIZE_512 = 2;

// The command that waits for a disk, or for drive A, or -1.
int32_t g_fdcWaitingCommand = -1;
// The frame cycle since which drive A, holding a disk, has been selected for
// the waiting command, while its start is due (FDC_READ_NEXT).
int32_t g_fdcSelectedAt = 0;
// Force Interrupt with the immediate condition holds the interrupt line active
// until a Force Interrupt without conditions: status reads and other commands
// leave it.
bool g_fdcInterruptHeld = false;

bool busy() { return g_fdcStatus & 1; }
int32_t side_select() { return ~g_ymRegs[14] & 1; }
// Port A of the YM2149 selects the drives, active low: bit 1 drive A, bit 2
// drive B. Only drive A is connected. With it deselected the controller meets
// no drive: no index pulses, no track-0 signal, no data, and its step pulses
// move no head.
constexpr uint8_t PORT_A_DRIVE_A = 0x02;
bool drive_a_selected() { return !(g_ymRegs[14] & PORT_A_DRIVE_A); }
int32_t step_cycles(uint32_t command) { return g_fdcStepCycles[command & 3]; }
int32_t step_ms(uint32_t command) { return g_fdcStepMs[command & 3]; }

// Completion times come from register values a guest or a snapshot may set
// to anything; keep the sums inside int32.
int32_t time_after(int32_t t, int64_t delay) {
    return int32_t(std::clamp<int64_t>(int64_t(t) + delay, INT32_MIN / 2, INT32_MAX / 2));
}

// Spin-up: without bit 3 a stopped motor starts and the command waits for it.
int32_t spin_up(uint32_t command, int32_t t, bool type1) {
    if (command & CMD_NO_SPIN_UP) return t;
    if (!g_fdcMotorOn) {
        g_fdcMotorOn = true;
        g_diskSoundSpinUp->Play();
        return time_after(t, FDC_SPIN_UP_CYCLES);
    }
    if (type1) g_fdcStatus |= FDC_STATUS_SPUN_UP;
    return t;
}

bool at_track0(int32_t track) { return track == 0 && drive_a_selected(); }

void type1_busy_status() {
    g_fdcTypeIStatus = true;
    g_fdcStatus = FDC_STATUS_BUSY | (at_track0(g_fdcTrack) ? FDC_STATUS_TRACK0 : 0);
}

uint8_t type1_final(int32_t track) { return FDC_STATUS_TYPE1_DONE | (at_track0(track) ? FDC_STATUS_TRACK0 : 0); }

void start_completion(int32_t state) {
    g_fdcState = state;
    cpu_end_slice();
}

void apply_fast_disk(int32_t t) {
    if (g_fastDisk) g_fdcCompletionTime = time_after(t, FDC_QUICK_CYCLES);
}

// Copies the sector just read into RAM at the DMA address, byte by byte so an
// odd address works too. Never below address 8 nor past the end of RAM; the
// DMA address moves at completion only.
void transfer_sector(int64_t limit) {
    const CDiskDrive* drive = g_fdcDrive;
    int64_t n = drive->LastSectorSize();
    if (limit >= 0) n = std::min(n, limit);
    const int64_t a = g_dmaAddress;
    if (a + n > int64_t(g_ramSize)) n = int64_t(g_ramSize) - a;
    if (!g_ramHost || !drive->IsLoaded() || g_dmaOff || g_dmaWrite || a >= int64_t(g_ramSize) || n <= 0) return;
    const int64_t skip = a < 8 ? 8 - a : 0;
    if (skip >= n) return;
    const uint8_t* data = drive->SectorData();
    for (int64_t i = skip; i < n; ++i) g_ramHost[(a + i) ^ 1] = data[i];
    g_dmaEndAddress = int32_t(a + n);
}

int64_t sector_time() { return int64_t(g_fdcDrive->LastSectorSize() / DISK_SECTOR_BYTES) * FDC_SECTOR_CYCLES; }

void seek_log(uint32_t command, int32_t target, int32_t t) {
    fdc_log("Seek track %d, %dms (%d)\n", target, step_ms(command), t);
}

// Without a disk, or with no connected drive selected, no index pulses come:
// spin-up and the ID search never end, so a Type II or III command stays busy,
// without completion or interrupt, until Force Interrupt ends it, or until
// drive A stays selected with a disk in long enough for it to start.
bool wait_for_disk(uint32_t command, int32_t t, const char* what) {
    const bool drive = drive_a_selected();
    if (drive && g_fdcDrive->IsLoaded()) return false;
    g_fdcTypeIStatus = false;
    g_fdcStatus = FDC_STATUS_BUSY;
    spin_up(command, t, false);
    g_fdcMotorOn = true;
    g_fdcState = FDC_IDLE;
    g_fdcWaitingCommand = int32_t(command);
    fdc_log("%s (%s) (%d)\n", what, drive ? "no disk" : "no drive", t);
    return true;
}

// Read Address, Read Track and Write Track only answer.
bool answer_only(const char* abortLine, uint32_t command, int32_t t, const char* what) {
    if (busy()) {
        fdc_log("%s", abortLine);
        return false;
    }
    if (wait_for_disk(command, t, what)) return false;
    g_fdcTypeIStatus = false;
    g_fdcStatus = FDC_STATUS_TYPE1_DONE;
    g_fdcFinalStatus = FDC_STATUS_TYPE1_DONE;
    g_fdcCompletionTime = time_after(t, FDC_QUICK_CYCLES);
    start_completion(FDC_COMMAND);
    return true;
}

bool start_due() { return g_fdcWaitingCommand >= 0 && g_fdcState == FDC_READ_NEXT; }

// Drive A, holding a disk, is selected from frame cycle `since` on. The
// waiting command needs index pulses and its sector passing the head: it
// starts once the selection has held through a whole index pulse, or for the
// time a sector takes, whichever ends first. Selected for an instant, as a
// TOS's VBL does to read the status, the drive starts nothing.
void await_start(int32_t since) {
    int64_t place = (int64_t(g_fdcRotation) + since) % FDC_TURN_CYCLES;
    if (place < 0) place += FDC_TURN_CYCLES;
    const int64_t toPulse = place == 0 ? 0 : FDC_TURN_CYCLES - place;
    g_fdcSelectedAt = since;
    g_fdcCompletionTime = time_after(since, std::min<int64_t>(toPulse + FDC_INDEX_CYCLES, FDC_SECTOR_CYCLES));
    start_completion(FDC_READ_NEXT);
}

// The selection has held until `due`: the command runs as if written when
// drive A was selected, so its times are those of a command written then; what
// it moves, it moves now. A disk taken out meanwhile leaves it waiting.
void start_waiting_command(int32_t due) {
    g_fdcState = FDC_IDLE;
    if (!drive_a_selected() || !g_fdcDrive->IsLoaded()) return;
    const uint32_t command = uint32_t(g_fdcWaitingCommand);
    g_fdcWaitingCommand = -1;
    g_fdcStatus &= uint8_t(~1);
    fdc_write_command(command, g_fdcSelectedAt);
    if (g_fdcState != FDC_IDLE && g_fdcCompletionTime < due) g_fdcCompletionTime = due;
}

}  // namespace

const FdcCommand g_fdcCommands[16] = {
    fdc_cmd_restore,      fdc_cmd_seek,          fdc_cmd_step,           fdc_cmd_step,
    fdc_cmd_step_in,      fdc_cmd_step_in,       fdc_cmd_step_out,       fdc_cmd_step_out,
    fdc_cmd_read_sector,  fdc_cmd_read_sector,   fdc_cmd_write_sector,   fdc_cmd_write_sector,
    fdc_cmd_read_address, fdc_cmd_force_interrupt, fdc_cmd_read_track,   fdc_cmd_write_track,
};

void fdc_init() {
    g_fdcWaitingCommand = -1;
    g_fdcSelectedAt = 0;
    g_fdcInterruptHeld = false;
    g_fdcTypeIStatus = true;
    g_fdcDiskChangeFrames = 0;
    g_fdcRotation = FDC_INDEX_CYCLES;
    g_fdcState = FDC_IDLE;
    g_fdcCompletionTime = 0;
    g_fdcStatus = 0;
    g_fdcFinalStatus = 0;
    g_fdcMotorOn = false;
    g_fdcTrack = 0;
    g_fdcSector = 0;
    g_fdcData = 0;
    g_fdcStepDirection = false;
    g_fdcSectorsLeft = 0;
    g_fdcDrive = &g_driveA;
    g_dmaRegisterSelect = 0;
    g_dmaHdcSelected = 0;
    g_dmaWrite = false;
    g_dmaOff = false;
    g_dmaAddress = 0;
    g_dmaEndAddress = -1;
    g_dmaSectorCount = 0;
}

namespace {

// The trace is one file, opened at its first line and kept. Its lines are
// formatted into a buffer of ours until the frame ends, which writes them in
// one go: the file grows as the run goes, and a run that is killed loses one
// frame's lines at most. The buffer holds what a frame of commands written
// back to back makes, so even a guest's command storm costs one write a
// frame. Runs in one working folder share the file: each write holds the
// file's lock, takes the file's size then and writes only what fits below the
// limit. Once the file is full, or could not be opened, the trace is over for
// the run: such a storm costs no system call more.
enum class TraceState { NOT_OPEN, OPEN, OVER };
struct Trace {
    TraceState state = TraceState::NOT_OPEN;
    int fd = -1;
    int64_t size = 0;  // the file's size at the last write, with what it wrote
    size_t used = 0;   // bytes waiting in the buffer
    char buffer[2 << 20];

    // The lines of the last frame of a run that ends go out too.
    ~Trace() { close(); }

    void over() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        used = 0;
        state = TraceState::OVER;
    }
    // A trace that cannot be opened, or that took the place of another
    // user's file, is said once, as any output's refusal or note is.
    bool open() {
        const char* why = nullptr;
        std::string note;
        fd = g_fdcLogPath ? output_append_open(g_fdcLogPath, &why, &note) : -1;
        if (g_fdcLogPath && fd < 0)
            std::fprintf(stderr, "The floppy controller's trace is not written to %s: %s.\n", g_fdcLogPath,
                         why ? why : "it cannot be opened");
        if (!note.empty())
            std::fprintf(stderr, "The floppy controller's trace %s is a new file: %s.\n", g_fdcLogPath, note.c_str());
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size >= g_fdcLogLimit) {
            over();
            return false;
        }
        size = int64_t(st.st_size);
        used = 0;
        state = TraceState::OPEN;
        return true;
    }
    // Writes out the waiting lines, as much of them as fits in the file now;
    // false when that filled the file or the write failed (the trace is over).
    bool write() {
        const size_t waiting = used;
        used = 0;
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) {
                over();
                return false;
            }
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0;
        const int64_t before = ok ? int64_t(st.st_size) : 0;
        const size_t count = size_t(std::clamp<int64_t>(g_fdcLogLimit - before, 0, int64_t(waiting)));
        for (size_t done = 0; ok && done < count;) {
            const ssize_t n = ::write(fd, buffer + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += size_t(n);
        }
        ::flock(fd, LOCK_UN);
        size = before + int64_t(count);
        if (ok && size < g_fdcLogLimit) return true;
        over();
        return false;
    }
    void close() {
        if (state == TraceState::OPEN && used > 0) write();
        if (fd >= 0) ::close(fd);
        fd = -1;
        used = 0;
    }
};
Trace g_trace;

}  // namespace

void fdc_log(const char* format, ...) {
    if (g_trace.state == TraceState::OVER) return;
    if (g_trace.state == TraceState::NOT_OPEN && !g_trace.open()) return;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t room = sizeof g_trace.buffer - g_trace.used;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(g_trace.buffer + g_trace.used, room, format, args);
        va_end(args);
        if (n < 0) return;
        if (size_t(n) < room) {
            g_trace.used += size_t(n);
            // The file fills within the frame: what fits goes now, and the trace ends.
            if (g_trace.size + int64_t(g_trace.used) >= g_fdcLogLimit) g_trace.write();
            return;
        }
        // The buffer is full before the frame's end: it goes now, and the line
        // again (a line longer than the whole buffer is dropped).
        if (g_trace.used == 0 || !g_trace.write()) return;
    }
}

void fdc_log_flush() {
    if (g_trace.state == TraceState::OPEN && g_trace.used > 0) g_trace.write();
}

void fdc_log_restart() {
    g_trace.close();
    g_trace.state = TraceState::NOT_OPEN;
}

void fdc_frame_end() {
    if (g_fdcDiskChangeFrames > 0) --g_fdcDiskChangeFrames;
    if (start_due()) g_fdcSelectedAt = time_after(g_fdcSelectedAt, -CYCLES_PER_FRAME);
    g_fdcRotation = int32_t((int64_t(g_fdcRotation) + CYCLES_PER_FRAME) % FDC_TURN_CYCLES);
    fdc_log_flush();
}

// Step pulses reach the selected drive only.
void fdc_play_step_sound(int32_t tracks) {
    if (tracks == 0 || !drive_a_selected()) return;
    if (tracks > DISK_SOUND_STEP_MAX_TRACKS || tracks < -DISK_SOUND_STEP_MAX_TRACKS)
        g_diskSoundSeek->Play();
    else
        g_diskSoundStep->Play();
}

void fdc_release_interrupt_line() {
    if (!g_fdcInterruptHeld) mfp_gpip_input(GPIP_FDC_LINE, true);
}

// INTRQ is one line: already active (held by Force Interrupt, or a completion
// nobody has answered yet) it does not move, and the MFP sees no edge.
void fdc_raise_interrupt_line() { mfp_gpip_input(GPIP_FDC_LINE, false); }

// Writing a command releases the interrupt line, as a status read does; Force
// Interrupt decides for itself. The line goes active again only at a completion.
void fdc_write_command(uint32_t value, int32_t t) {
    const uint32_t type = (value >> 4) & 15;
    if (type != 0xD) fdc_release_interrupt_line();
    g_fdcCommands[type](value & 0xFFFF, t);
}

void fdc_cmd_restore(uint32_t command, int32_t t) {
    if (busy()) {
        fdc_log("ABORT: Restore (because of busy FDC)\n");
        return;
    }
    // With no drive no track-0 signal comes: the controller stops after its
    // 255 steps, with the seek error when it was to verify.
    const bool drive = drive_a_selected();
    fdc_play_step_sound(g_fdcTrack);
    type1_busy_status();
    const int32_t base = spin_up(command, t, true);
    const int64_t steps = drive ? g_fdcTrack : FDC_RESTORE_STEPS;
    g_fdcCompletionTime = time_after(base, int64_t(step_cycles(command)) * steps + FDC_SETTLE_CYCLES);
    g_fdcTrack = 0;
    g_fdcFinalStatus = drive ? type1_final(0)
                             : FDC_STATUS_TYPE1_DONE | (command & CMD_VERIFY ? FDC_STATUS_SEEK_ERROR : 0);
    start_completion(FDC_COMMAND);
    apply_fast_disk(t);
    fdc_log("Restore, %dms (%d)\n", step_ms(command), t);
}

void fdc_cmd_seek(uint32_t command, int32_t t) {
    g_fdcWaitingCommand = -1;  // a seek is taken while busy and replaces what waited
    const int32_t target = g_fdcData & 0xFF;
    fdc_play_step_sound(g_fdcTrack - target);
    type1_busy_status();
    const int32_t base = spin_up(command, t, true);
    const int64_t distance = std::abs(int64_t(g_fdcTrack) - target);
    g_fdcCompletionTime = time_after(base, distance * step_cycles(command) + FDC_SETTLE_CYCLES);
    if (g_fdcTrack != target) g_fdcStepDirection = g_fdcTrack < target;
    g_fdcTrack = target;
    g_fdcFinalStatus = type1_final(target);
    start_completion(FDC_COMMAND);
    apply_fast_disk(t);
    seek_log(command, target, t);
}

void fdc_cmd_step(uint32_t command, int32_t t) {
    if (busy()) {
        fdc_log("ABORT: Step (because of busy FDC)\n");
        return;
    }
    if (drive_a_selected()) g_diskSoundStep->Play();
    fdc_log("Step - ");
    if (g_fdcStepDirection)
        fdc_cmd_step_in(command, t);
    else
        fdc_cmd_step_out(command, t);
}

namespace {

void step_by(uint32_t command, int32_t t, int32_t delta) {
    fdc_play_step_sound(1);
    type1_busy_status();
    const int32_t base = spin_up(command, t, true);
    g_fdcCompletionTime = time_after(base, step_cycles(command));
    g_fdcStepDirection = delta > 0;
    if (delta > 0 ? g_fdcTrack < FDC_TRACK_HIGHEST : g_fdcTrack > FDC_TRACK_LOWEST) g_fdcTrack += delta;
    g_fdcFinalStatus = type1_final(g_fdcTrack);
    start_completion(FDC_COMMAND);
    apply_fast_disk(t);
}

}  // namespace

void fdc_cmd_step_in(uint32_t command, int32_t t) {
    if (busy()) {
        fdc_log("ABORT: Step-in (because of busy FDC)\n");
        return;
    }
    step_by(command, t, 1);
    fdc_log("Step in (toward 76), %dms (%d)\n", step_ms(command), t);
}

void fdc_cmd_step_out(uint32_t command, int32_t t) {
    if (busy()) {
        fdc_log("ABORT: Step-out (because of busy FDC)\n");
        return;
    }
    step_by(command, t, -1);
    fdc_log("Step out (toward 0), %dms (%d)\n", step_ms(command), t);
}

void fdc_cmd_read_sector(uint32_t command, int32_t t) {
    if (busy()) {
        fdc_log("ABORT: ReadSector (because of busy FDC)\n");
        return;
    }
    if (wait_for_disk(command, t, "Read sector")) return;
    const bool multiple = command & CMD_MULTIPLE;
    g_fdcTypeIStatus = false;
    g_fdcStatus = FDC_STATUS_BUSY;
    g_fdcCompletionTime = spin_up(command, t, false);
    if (command & CMD_SETTLE) g_fdcCompletionTime = time_after(g_fdcCompletionTime, FDC_SETTLE_CYCLES);
    const int32_t side = side_select();
    if (!g_fdcDrive->ReadSector(g_fdcTrack, side, g_fdcSector)) {
        g_fdcCompletionTime = time_after(g_fdcCompletionTime, FDC_RNF_CYCLES);
        g_fdcFinalStatus = FDC_STATUS_NOT_FOUND;
        start_completion(FDC_COMMAND);
        apply_fast_disk(t);
        fdc_log("Read sector %d, track %d, side %d (not found)", g_fdcSector, g_fdcTrack, side);
        if (multiple) fdc_log(" (multi-sector read)");
        fdc_log(" (%d)\n", t);
        return;
    }
    fdc_log("Read sector %d, track %d, side %d Adress $%06x", g_fdcSector, g_fdcTrack, side, g_dmaAddress);
    if (multiple) fdc_log(" (multi-sector read)");
    fdc_log(" (%d)\n", t);
    g_fdcSectorsLeft = multiple ? g_dmaSectorCount : 1;
    g_fdcCompletionTime = time_after(g_fdcCompletionTime, sector_time());
    transfer_sector(-1);
    --g_fdcSectorsLeft;
    g_fdcFinalStatus = FDC_STATUS_SECTOR_DONE;
    if (multiple && g_fdcSectorsLeft > 0) {
        ++g_fdcSector;
        start_completion(FDC_READ_NEXT);
    } else {
        start_completion(FDC_COMMAND);
    }
    apply_fast_disk(t);
}

void fdc_next_sector(int32_t t) {
    if (g_fdcWaitingCommand >= 0) {
        start_waiting_command(t);
        return;
    }
    fdc_release_interrupt_line();
    g_fdcCompletionTime = t;
    g_fdcStatus = FDC_STATUS_BUSY;
    const int32_t side = side_select();
    if (!drive_a_selected()) {
        // The drive was deselected: no ID field comes any more, and with no
        // index pulses the search never gives up. Busy until Force Interrupt.
        g_fdcState = FDC_IDLE;
        fdc_log("END Multiple Read sector %d, track %d, side %d (no drive)", g_fdcSector, g_fdcTrack, side);
        fdc_log(" (%d)\n", t);
        return;
    }
    if (!g_fdcDrive->ReadSector(g_fdcTrack, side, g_fdcSector)) {
        g_fdcCompletionTime = time_after(t, FDC_RNF_CYCLES);
        g_fdcFinalStatus = FDC_STATUS_NOT_FOUND;
        start_completion(FDC_COMMAND);
        apply_fast_disk(t);
        fdc_log("END Multiple Read sector %d, track %d, side %d (not found)", g_fdcSector, g_fdcTrack, side);
        fdc_log(" (%d)\n", t);
        return;
    }
    g_fdcCompletionTime = time_after(t, sector_time());
    transfer_sector(int64_t(std::max(g_dmaSectorCount, 0)) * DISK_SECTOR_BYTES);
    ++g_fdcSector;
    --g_fdcSectorsLeft;
    g_fdcFinalStatus = FDC_STATUS_SECTOR_DONE;
    start_completion(g_fdcSectorsLeft > 0 ? FDC_READ_NEXT : FDC_COMMAND);
    apply_fast_disk(t);
    fdc_log("Multiple Read sector %d, track %d, side %d", g_fdcSector, g_fdcTrack, side);
    fdc_log(" (%d)\n", t);
}

// Write Sector: with the multiple bit it goes on with the following sectors,
// one for each DMA sector, and like a multiple read it ends with record not
// found when it runs off the track. Sectors go to the image at once.
void fdc_cmd_write_sector(uint32_t command, int32_t t) {
    if (busy()) {
        fdc_log("ABORT: Write sector (because of busy FDC)\n");
        return;
    }
    if (wait_for_disk(command, t, "Write sector")) return;
    const bool multiple = command & CMD_MULTIPLE;
    // Busy, and the interrupt line free (as every command leaves it), until
    // the completion: a program that waits for either then reads the write's
    // real outcome.
    g_fdcTypeIStatus = false;
    g_fdcStatus = FDC_STATUS_BUSY;
    g_fdcFinalStatus = FDC_STATUS_SECTOR_DONE;
    g_fdcCompletionTime = time_after(t, FDC_QUICK_CYCLES);
    const int32_t side = side_select();
    fdc_log("Write sector %d, track %d, side %d", g_fdcSector, g_fdcTrack, side);
    if (multiple) fdc_log(" (multi-sector write)");
    fdc_log(" (%d)\n", t);
    if (g_floppyAProtected || !g_fdcDrive->CanStore()) {
        g_fdcCompletionTime = time_after(g_fdcCompletionTime, FDC_RNF_CYCLES);
        g_fdcFinalStatus = FDC_STATUS_PROTECTED;
    } else {
        const int32_t count = multiple ? std::max(g_dmaSectorCount, 1) : 1;
        int32_t written = 0;
        auto source = [&] { return g_dmaAddress + uint32_t(written) * DISK_SECTOR_BYTES; };
        while (written < count && g_fdcDrive->WriteSector(g_fdcTrack, side, g_fdcSector, source())) {
            ++written;
            if (multiple) ++g_fdcSector;
        }
        g_fdcCompletionTime = time_after(g_fdcCompletionTime, int64_t(written) * FDC_SECTOR_CYCLES);
        if (written > 0) g_dmaEndAddress = int32_t(source());
        if (written < count) {
            g_fdcCompletionTime = time_after(g_fdcCompletionTime, FDC_RNF_CYCLES);
            g_fdcFinalStatus = FDC_STATUS_NOT_FOUND;
        }
    }
    start_completion(FDC_COMMAND);
    apply_fast_disk(t);
}

void fdc_cmd_read_address(uint32_t command, int32_t t) {
    if (answer_only("ABORT: Read adress (because of busy FDC)\n", command, t, "Read Address"))
        fdc_log("Read Address (%d)\n", t);
}

void fdc_cmd_read_track(uint32_t command, int32_t t) {
    if (!answer_only("ABORT: Read Track (because of busy FDC)\n", command, t, "Read Track")) return;
    osd_set_text(0, "FDC READ TRACK !");
    fdc_log("Read Track (%d)\n", t);
}

namespace {

uint16_t crc16_update(uint16_t crc, uint8_t byte) {
    crc ^= uint16_t(byte << 8);
    for (int i = 0; i < 8; ++i) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

// The track a Write Track stream lays out, byte by byte as it reaches the
// disk: bit 8 marks the address-mark bytes that only 0xF5 and 0xF6 write.
constexpr uint16_t DISK_MARK = 0x100;
int32_t lay_out_track(const uint8_t* stream, int32_t length, uint16_t* disk) {
    int32_t n = 0;
    uint16_t crc = 0xFFFF;
    bool inSync = false;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t b = stream[i];
        if (b == TRACK_SYNC) {
            if (!inSync) crc = 0xFFFF;
            inSync = true;
            crc = crc16_update(crc, 0xA1);
            disk[n++] = DISK_MARK | 0xA1;
            continue;
        }
        inSync = false;
        if (b == TRACK_CRC) {
            const uint16_t value = crc;
            disk[n++] = value >> 8;
            disk[n++] = value & 0xFF;
            crc = crc16_update(crc16_update(crc, uint8_t(value >> 8)), uint8_t(value));
        } else if (b == TRACK_INDEX) {
            disk[n++] = DISK_MARK | 0xC2;
        } else {
            crc = crc16_update(crc, b);
            disk[n++] = b;
        }
    }
    return n;
}

// Final status of a Write Track: the sectors that the stream's ID fields name
// (track, side, sector, size code), each with the 512 bytes after its data
// mark, replace the track when they are exactly the track's sectors in the
// image's geometry; a track the image cannot hold is refused whole, with the
// status a protected disk gives.
uint8_t format_track(int32_t side) {
    CDiskDrive* drive = g_fdcDrive;
    if (g_floppyAProtected || !drive->CanStore()) return FDC_STATUS_PROTECTED;
    const DiskImage& image = drive->Image();
    const int32_t spt = image.sectorsPerTrack;
    if (g_fdcTrack < 0 || g_fdcTrack >= image.tracks || side >= image.sides) return FDC_STATUS_PROTECTED;

    // The DMA brings 512 bytes per sector of its count; the controller writes
    // one revolution and gets too few bytes when the count is short.
    static uint8_t stream[FDC_TRACK_BYTES];
    static uint16_t disk[2 * FDC_TRACK_BYTES];
    static uint8_t sectors[DISK_MAX_SECTORS_PER_TRACK * DISK_SECTOR_BYTES];
    const int32_t length =
        int32_t(std::min<int64_t>(FDC_TRACK_BYTES, int64_t(std::max(g_dmaSectorCount, 0)) * DISK_SECTOR_BYTES));
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t a = (g_dmaAddress & RAM_ADDRESS_MASK) + uint32_t(i);
        stream[i] = g_ramHost && a < g_ramSize ? g_ramHost[a ^ 1] : 0;
    }
    if (length > 0) g_dmaEndAddress = int32_t(g_dmaAddress + uint32_t(length));
    const int32_t n = lay_out_track(stream, length, disk);

    bool seen[DISK_MAX_SECTORS_PER_TRACK] = {};
    int32_t carried = 0;
    int32_t pending = -1;  // sector index of the last ID field, waiting for its data
    for (int32_t i = 0; i < n; ++i) {
        if (disk[i] != (DISK_MARK | 0xA1)) continue;
        while (i < n && disk[i] == (DISK_MARK | 0xA1)) ++i;
        if (i >= n) break;
        const uint16_t mark = disk[i];
        if (mark == MARK_ID) {
            if (pending >= 0 || i + 4 >= n) return FDC_STATUS_PROTECTED;
            const int32_t sector = disk[i + 3];
            if (disk[i + 1] != g_fdcTrack || disk[i + 2] != side || disk[i + 4] != SECTOR_SIZE_512 || sector < 1 ||
                sector > spt || seen[sector - 1])
                return FDC_STATUS_PROTECTED;
            pending = sector - 1;
            i += 4;
        } else if (mark >= MARK_DATA_FIRST && mark <= MARK_DATA_LAST && pending >= 0) {
            if (i + DISK_SECTOR_BYTES >= n) break;  // the data ran out
            uint8_t* dst = sectors + pending * DISK_SECTOR_BYTES;
            for (int32_t k = 0; k < DISK_SECTOR_BYTES; ++k) dst[k] = uint8_t(disk[i + 1 + k]);
            seen[pending] = true;
            ++carried;
            pending = -1;
            i += DISK_SECTOR_BYTES;
        }
    }
    if (length < FDC_TRACK_BYTES && carried < spt) return FDC_STATUS_TYPE1_DONE | FDC_STATUS_LOST_DATA;
    if (pending >= 0 || carried != spt) return FDC_STATUS_PROTECTED;
    if (!drive->WriteTrack(g_fdcTrack, side, sectors)) return FDC_STATUS_PROTECTED;
    return length < FDC_TRACK_BYTES ? FDC_STATUS_TYPE1_DONE | FDC_STATUS_LOST_DATA : FDC_STATUS_TYPE1_DONE;
}

}  // namespace

void fdc_cmd_write_track(uint32_t command, int32_t t) {
    if (busy()) {
        fdc_log("ABORT: Write Track (because of busy FDC)\n");
        return;
    }
    if (wait_for_disk(command, t, "Write Track")) return;
    g_fdcTypeIStatus = false;
    g_fdcStatus = FDC_STATUS_BUSY;
    g_fdcFinalStatus = format_track(side_select());
    g_fdcCompletionTime = time_after(t, FDC_QUICK_CYCLES);
    start_completion(FDC_COMMAND);
    osd_set_text(0, "FDC WRITE TRACK");
    fdc_log("Write Track (%d)\n", t);
}

void fdc_disk_inserted() {
    g_fdcDiskChangeFrames = FDC_DISK_CHANGE_FRAMES;
    if (g_fdcWaitingCommand >= 0 && drive_a_selected()) await_start(g_cpu.cycleCounter);
}

void fdc_port_a_write(uint8_t value, int32_t t) {
    if (g_fdcWaitingCommand < 0) return;
    // A start that fell due within the writing instruction came first, with
    // the drives as they were.
    if (start_due() && t >= g_fdcCompletionTime) start_waiting_command(g_fdcCompletionTime);
    if (g_fdcWaitingCommand < 0) return;
    if (value & PORT_A_DRIVE_A) {
        if (start_due()) g_fdcState = FDC_IDLE;  // deselected first: it goes on waiting
    } else if (!start_due() && g_fdcDrive->IsLoaded()) {
        await_start(t);
    }
}

namespace {

// The drive's write-protect sensor: covered by a protected disk, open with no
// disk in, and interrupted while a disk slides in or out. A TOS samples it
// every few frames and takes a "protected" reading as a possible disk change.
bool write_protect_sensor() {
    return g_floppyAProtected || !g_fdcDrive->CanStore() || g_fdcDiskChangeFrames > 0;
}

// The index hole passes the sensor once a turn, while the motor turns a disk.
bool index_pulse(int32_t t) {
    if (!g_fdcMotorOn || !g_fdcDrive->IsLoaded()) return false;
    int64_t at = (int64_t(g_fdcRotation) + t) % FDC_TURN_CYCLES;
    if (at < 0) at += FDC_TURN_CYCLES;
    return at < FDC_INDEX_CYCLES;
}

}  // namespace

// A busy controller keeps the form of the command it runs. While a Type I
// command moves the head, bit 2 is where the head was when it started; once
// it stopped, where it is.
uint8_t fdc_visible_status(int32_t t) {
    const bool typeI = g_fdcTypeIStatus || (g_fdcState == FDC_IDLE && !busy());
    if (!typeI) return g_fdcStatus;
    constexpr uint8_t LIVE = FDC_STATUS_WRITE_PROTECT | FDC_STATUS_TRACK0 | FDC_STATUS_INDEX;
    uint8_t s = g_fdcStatus & uint8_t(~LIVE);
    if (!drive_a_selected()) return s;
    if (busy() ? (g_fdcStatus & FDC_STATUS_TRACK0) : g_fdcTrack == 0) s |= FDC_STATUS_TRACK0;
    if (write_protect_sensor()) s |= FDC_STATUS_WRITE_PROTECT;
    if (index_pulse(t)) s |= FDC_STATUS_INDEX;
    return s;
}

// Only the motor-on bit drops: a Type I status goes on showing the head on
// track 0 and the write-protect sensor. No index pulse shows: the disk no
// longer turns. A status of another type gives way to the idle controller's
// Type I form.
void fdc_motor_stopped() {
    g_fdcMotorOn = false;
    if (g_fdcTypeIStatus) {
        g_fdcStatus &= uint8_t(~FDC_STATUS_MOTOR_ON);
        return;
    }
    g_fdcTypeIStatus = true;
    g_fdcStatus = g_fdcTrack == 0 ? FDC_STATUS_TRACK0 : 0;
}

void fdc_cmd_force_interrupt(uint32_t command, int32_t t) {
    g_fdcWaitingCommand = -1;
    const bool interrupt = command & CMD_INTERRUPT_CONDITIONS;
    g_fdcTypeIStatus = true;
    fdc_log("Force Interrupt (data=$%02x)", command);
    if (interrupt) fdc_log(" (Interrupt)");
    fdc_log(" (%d)\n", t);
    if (interrupt) {
        // The line stays as it is until the completion raises it.
        if (command & CMD_IMMEDIATE_INTERRUPT) g_fdcInterruptHeld = true;
        g_fdcCompletionTime = t;
        g_fdcFinalStatus = type1_final(g_fdcTrack);
        start_completion(FDC_COMMAND);
        return;
    }
    // The command in progress ends without an interrupt, and the line is
    // released, also from the immediate condition's hold; the motor runs down.
    g_fdcInterruptHeld = false;
    fdc_release_interrupt_line();
    g_fdcCompletionTime = time_after(t, FDC_MOTOR_OFF_CYCLES);
    g_fdcState = FDC_MOTOR_RUNDOWN;
    g_fdcStatus = type1_final(g_fdcTrack);
}

// ---- FDC! chunk ------------------------------------------------------------------

// Version 2 adds port A, version 3 the command waiting for a disk and the
// status register's form, version 4 the interrupt line held by Force
// Interrupt, version 5 the disk change under way and the disk's place in its
// turn, version 6 the time drive A was selected for a waiting command whose
// start is due (the completion time its start's). An older chunk has port A
// clear, as at power-on, holds no waiting command and no held line, has its
// status form follow the final status (the Type I and Force Interrupt values
// have bit 5 set), no disk change under way, the disk where it stands at
// power-on, and no start due.
//
// What the controller cannot hold is refused: a value its commands would
// misread, or whose arithmetic would overflow. The CPU writes only the low
// byte of the track and sector registers and a 16-bit sector count, so
// nothing outside these came from a save of ours.
namespace {

constexpr const char* WAITING = "the floppy command waiting for a disk is not one the controller can hold";
constexpr SnapField FDC_FIELDS[] = {
    snap_cell(g_fdcCompletionTime),
    snap_cell(g_fdcState).range(FDC_IDLE, FDC_READ_NEXT, "the floppy controller's state is unknown"),
    snap_cell(g_fdcMotorOn),
    snap_cell(g_fdcTrack).range(FDC_TRACK_LOWEST, FDC_TRACK_HIGHEST, "the floppy head is on a track no drive reaches"),
    snap_cell(g_fdcSector).range(0, 0xFFFF, "the floppy sector register holds more than 16 bits"),
    snap_cell(g_fdcData),
    snap_cell(g_fdcStatus),
    snap_cell(g_fdcFinalStatus),
    snap_cell(g_fdcStepDirection),
    snap_cell(g_dmaAddress),
    snap_cell(g_dmaEndAddress),
    snap_cell(g_dmaWrite),
    snap_cell(g_dmaOff),
    snap_cell(g_dmaSectorCount).range(0, 0xFFFF, "the DMA sector count holds more than 16 bits"),
    // A multiple read with a sector count of 0 leaves -1.
    snap_cell(g_fdcSectorsLeft).range(-1, 0xFFFF, "the sectors left of a read are more than a DMA count"),
    snap_cell(g_ymRegs[14]).since(2),
    snap_cell(g_fdcWaitingCommand).since(3).range(-1, 0xFFFF, WAITING).or_else(-1),
    snap_cell(g_fdcTypeIStatus).since(3),
    snap_cell(g_fdcInterruptHeld).since(4),
    snap_cell(g_fdcDiskChangeFrames)
        .since(5)
        .range(0, FDC_DISK_CHANGE_FRAMES, "the disk change under way lasts longer than one"),
    snap_cell(g_fdcRotation)
        .since(5)
        .range(0, FDC_TURN_CYCLES - 1, "the floppy disk's place lies outside its turn")
        .or_else(FDC_INDEX_CYCLES),
    snap_cell(g_fdcSelectedAt).since(6),
};

void fdc_fixup(SnapStage& stage, uint32_t version) {
    if (version < 3) stage.at(g_fdcTypeIStatus) = stage.at(g_fdcFinalStatus) & FDC_STATUS_SPUN_UP;
}

// A command waits only while nothing else runs, or while its start is due,
// within a sector's time of drive A's selection.
const char* fdc_check(const SnapStage& stage, uint32_t version) {
    const int32_t state = stage.at(g_fdcState);
    if (stage.at(g_fdcWaitingCommand) < 0 || state == FDC_IDLE) return nullptr;
    if (version < 6 || state != FDC_READ_NEXT) return WAITING;
    const int64_t wait = int64_t(stage.at(g_fdcCompletionTime)) - stage.at(g_fdcSelectedAt);
    return wait >= 0 && wait <= FDC_SECTOR_CYCLES ? nullptr : WAITING;
}

constexpr SnapChunk FDC_CHUNK{1, uint32_t(FDC_FDC_CHUNK_VERSION), SnapLayout(FDC_FIELDS, fdc_fixup, fdc_check)};

}  // namespace

bool fdc_save_chunk_fdc(SnapshotFile& file) { return snap_save(file, FDC_CHUNK); }
bool fdc_load_chunk_fdc(SnapshotFile& file) { return snap_load(file, FDC_CHUNK); }
