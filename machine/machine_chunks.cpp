// The machine's own snapshot chunks: MAIN (machine type, disk, TOS), 68K!
// (the processor), MFP! (the MC68901's image and timers), SND! (the YM2149,
// its register file and STE DMA sound) and RAM! (RAM size and contents).
#include "machine/machine_chunks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cpu68k/core.h"  // the pairing credit and the prefetch latch
#include "cpu68k/cpu.h"
#include "floppy/disk_drive.h"
#include "floppy/disk_save.h"
#include "floppy/fdc.h"
#include "machine/input_file.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/rom.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

// A debugger step that starts just before the frame end still runs its whole
// instruction and the exception entries around it (interrupts, trace, a bus
// error), with their wait states: a few hundred cycles. The frame end follows
// at the next scheduler call.
constexpr int32_t MAX_STEP_OVERRUN = 1024;

// True when a leading part of the path is a file: an archive member's path
// ("games.zip/disk.st"), which is no file of its own.
bool inside_a_file(const std::string& path) {
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos; at = path.find_first_of("/\\", at + 1))
        if (is_regular_input_file(path.substr(0, at).c_str())) return true;
    return false;
}

const char* disk_problem(const char* path) {
    const char* problem = input_file_problem(path);
    if (problem && !inside_a_file(path)) return problem;
    const char* error = g_driveA.LastError();
    return error && *error ? error : "not a usable disk image";
}

// The MAIN chunk. Its disk and TOS files are read once every chunk has
// loaded: a load that fails later must find the drive's image, with what the
// program wrote to it, and the ROM as they were. Version 2 adds the TOS (the
// saving run's ROM-list id, which is passed over, and its file), version 3
// what the disk in drive A held, version 4 what the TOS image held.
struct MainCells {
    char versionText[64];  // read and passed over, not compared
    char drivePath[sizeof g_driveAPath];
    uint32_t tosId;
    char tosPath[sizeof g_tosPath];
    DiskContent disk;
    RomContent tos;  // none (size 0): the saving machine had no TOS loaded, or the file is older
};
MainCells g_main;
uint32_t g_mainVersion = 0;

constexpr const char* TOS_SIZE = "its TOS image is larger than the ROM area";
constexpr SnapField MAIN_FIELDS[] = {
    snap_cell(g_machineType),
    snap_string(g_main.versionText),
    snap_string(g_main.drivePath),
    snap_cell(g_main.tosId).since(2),
    snap_string(g_main.tosPath).since(2),
    snap_cell(g_main.disk.crc).since(3),
    snap_cell(g_main.disk.size).since(3),
    snap_cell(g_main.tos.crc).since(4),
    snap_cell(g_main.tos.size).since(4).range(0, ROM_AREA_SIZE, TOS_SIZE),
};

// A machine with no TOS names none and records none.
void main_capture() {
    std::snprintf(g_main.versionText, sizeof g_main.versionText, "%s", g_versionText);
    std::memcpy(g_main.drivePath, g_driveAPath, sizeof g_main.drivePath);
    g_main.tosId = uint32_t(g_romList.GetActiveId(0));
    std::snprintf(g_main.tosPath, sizeof g_main.tosPath, "%s", g_tosLoaded ? g_tosPath : "");
    g_main.disk = g_driveA.Content();
    g_main.tos = g_tosLoaded ? g_tosContent : RomContent{};
}

void main_fixup(SnapStage& stage, uint32_t) { stage.at(g_machineType) &= 1; }

// An image recorded with no file to load it from: its RAM would run on
// whatever ROM is in place.
const char* main_check(const SnapStage& stage, uint32_t) {
    const bool records = stage.at(g_main.tos.size) != 0, names = stage.at(g_main.tosPath[0]) != 0;
    return records && !names ? "it records a TOS image but names no file for it" : nullptr;
}

constexpr SnapChunk MAIN_CHUNK{1, 4, SnapLayout(MAIN_FIELDS, main_fixup, main_check), &g_mainVersion, main_capture};

constexpr const char* NOT_THE_IMAGE_SAVED = "it is not the image the snapshot was saved with";

// What the commit does with the TOS: the check decides it before anything is
// applied and hands it over whole.
struct TosChoice {
    enum Plan { UNCHANGED, NONE, LOAD, KEEP } plan = UNCHANGED;
    TosImage image;     // LOAD: the image read, for the commit to place
    char problem[400];  // KEEP: why the file cannot be used, while the ROM in place goes on
};
TosChoice g_tosChoice;

// Whether an image's first eight bytes (in file order) are those the
// snapshot's RAM holds at 0-7. Loading a TOS puts them there, nothing on the
// bus writes below 8 and the RAM chunk brings them back: what a snapshot
// without a checksum keeps of the image its machine ran (the branch over the
// header, the TOS version, the reset address).
bool starts_as_saved(const uint8_t* head) {
    for (int i = 0; i < 8; ++i)
        if (head[i] != g_ramHost[i ^ 1]) return false;
    return true;
}

// Whether the ROM in place is the image the snapshot ran: by its checksum,
// else by the file it was loaded from and its first bytes.
bool rom_in_place_is_saved() {
    if (!g_tosLoaded) return false;
    if (g_main.tos.size) return g_tosContent == g_main.tos;
    uint8_t head[8];
    for (int i = 0; i < 8; ++i) head[i] = g_romHost[i ^ 1];
    return std::strcmp(g_tosPath, g_main.tosPath) == 0 && starts_as_saved(head);
}

}  // namespace

bool g_mainDiskDropAgreed = false;

bool machine_save_chunk_main(SnapshotFile& file) { return snap_save(file, MAIN_CHUNK); }
bool machine_load_chunk_main(SnapshotFile& file) { return snap_load(file, MAIN_CHUNK); }

// The snapshot's RAM runs on its TOS only. The file it names is used when it
// holds that image; one that is gone, no TOS image or another image refuses
// the load, unless the ROM in place is that image. Without a checksum a file
// is another image when its first bytes differ from the saved machine's, or
// when the ROM in place came from that file and differs from it now: the
// file changed since, and the ROM in place is what the name stood for.
const char* machine_verify_chunk_main() {
    static char why[600];
    TosChoice& choice = g_tosChoice;
    choice.image.Release();
    choice.problem[0] = 0;
    const bool names = g_main.tosPath[0] != 0, records = g_main.tos.size != 0;
    if (g_mainVersion < 2)
        choice.plan = TosChoice::UNCHANGED;
    else if (!names || (g_mainVersion >= 4 && !records))
        choice.plan = TosChoice::NONE;  // the saving machine had no TOS
    else
        choice.plan = TosChoice::LOAD;
    if (choice.plan != TosChoice::LOAD) return nullptr;
    const bool inPlace = rom_in_place_is_saved();
    const char* problem = nullptr;
    if (!rom_read_tos(g_main.tosPath, choice.image))
        problem = rom_last_error();
    else if (records ? choice.image.content != g_main.tos
                     : !starts_as_saved(choice.image.data.data()) || (inPlace && choice.image.content != g_tosContent))
        problem = NOT_THE_IMAGE_SAVED;
    if (!problem) return nullptr;
    choice.image.Release();
    if (inPlace) {
        choice.plan = TosChoice::KEEP;
        std::snprintf(choice.problem, sizeof choice.problem, "%s", problem);
        return nullptr;
    }
    choice.plan = TosChoice::UNCHANGED;
    std::snprintf(why, sizeof why, "its TOS image %s cannot be used: %s", g_main.tosPath, problem);
    return why;
}

// The snapshot's disk goes in as the disk the machine had when the file holds
// what that disk held; a disk that differs, or one a snapshot of an older
// version names, is a change as a new disk is, so that a TOS drops what it
// knew of the disk before.
const char* machine_commit_chunk_main() {
    static char note[1800];
    note[0] = 0;
    auto say = [&](const char* format, const char* a, const char* b = "") {
        const size_t used = std::strlen(note);
        if (used) std::snprintf(note + used, sizeof note - used, "\n");
        const size_t at = std::strlen(note);
        std::snprintf(note + at, sizeof note - at, format, a, b);
    };
    const DiskContent* held = g_mainVersion >= 3 ? &g_main.disk : nullptr;
    // A changed disk in drive A goes only on the user's word; it stays when it could not be saved.
    if (!g_mainDiskDropAgreed && !disk_confirm_drop(false)) {
        say("The snapshot's disk image %s is not inserted: drive A keeps its changed disk.", g_main.drivePath);
        // The machine goes on with a disk it did not have, unless it holds the same.
        if (!held || g_driveA.Content() != *held) fdc_disk_inserted();
    } else {
        // The snapshot's machine goes on without its disk rather than with
        // another in its place: what it writes goes to no file it did not name.
        std::memcpy(g_driveAPath, g_main.drivePath, sizeof g_driveAPath);
        if (!g_driveA.Insert(g_driveAPath, DiskNamedBy::FILE, held) && g_driveAPath[0]) {
            say("The snapshot's disk image %s cannot be inserted: %s. Drive A is empty.", g_main.drivePath,
                disk_problem(g_main.drivePath));
            g_driveA.Eject();
            g_driveAPath[0] = 0;
        }
    }
    TosChoice& choice = g_tosChoice;
    const TosChoice::Plan plan = choice.plan;
    choice.plan = TosChoice::UNCHANGED;
    if (plan == TosChoice::LOAD) {
        // RAM 0-7 hold the snapshot's own bytes, not the image's reset vectors.
        uint8_t vectors[8];
        std::memcpy(vectors, g_ramHost, 8);
        rom_place_tos(choice.image, g_main.tosPath);
        std::memcpy(g_ramHost, vectors, 8);
    } else if (plan == TosChoice::KEEP) {
        say("The snapshot's TOS image %s cannot be loaded: %s. The ROM in place is that image and stays.",
            g_main.tosPath, choice.problem);
    } else if (plan == TosChoice::NONE) {
        g_tosLoaded = 0;
    }
    choice.image.Release();
    // The ROM list shows the TOS the machine runs, listed anew when it was
    // not; the id the snapshot stored is the saving run's and is passed over.
    // A machine with no TOS leaves the user's choice marked, for a cold reset.
    if (g_romListBoots && g_tosLoaded && (plan == TosChoice::LOAD || plan == TosChoice::KEEP))
        rom_list_mark_tos(g_tosPath);
    return note;
}

// The 68K! chunk. Version 2 adds what an instruction hands the next across a
// slice's end (the count a short branch refunds from, the pairing credit): a
// machine loaded at a frame end then times its next instructions as the saved
// one would. Version 3 adds the prefetch latch: an instruction that wrote
// memory after fetching the next opcode (ADD Dn,<ea> and its sisters) leaves
// that opcode pending, and the loaded machine runs it, not the word the write
// put there. An older chunk's next opcode is read at the loaded PC. Version 4
// adds the slice a debugger step left open (the budget left and set aside, the
// trace its start found): the loaded machine finishes it before the scheduler
// is called again, as the saving one does. An older chunk has none open.
namespace {

constexpr const char* TIMING = "the processor's instruction timing is not one an instruction leaves";
constexpr const char* OPEN_SLICE = "the processor's slice in progress is not one a debugger step leaves";
constexpr SnapField CPU_FIELDS[] = {
    // The data and address registers, each pair with a byte of the interrupt
    // state: the stopped and pending bits, then the vector latched per level.
    snap_cell(g_cpu.r[0]), snap_cell(g_cpu.r[8]),  snap_cell(g_cpu.irqState),
    snap_cell(g_cpu.r[1]), snap_cell(g_cpu.r[9]),  snap_cell(g_cpu.irqVector[0]),
    snap_cell(g_cpu.r[2]), snap_cell(g_cpu.r[10]), snap_cell(g_cpu.irqVector[1]),
    snap_cell(g_cpu.r[3]), snap_cell(g_cpu.r[11]), snap_cell(g_cpu.irqVector[2]),
    snap_cell(g_cpu.r[4]), snap_cell(g_cpu.r[12]), snap_cell(g_cpu.irqVector[3]),
    snap_cell(g_cpu.r[5]), snap_cell(g_cpu.r[13]), snap_cell(g_cpu.irqVector[4]),
    snap_cell(g_cpu.r[6]), snap_cell(g_cpu.r[14]), snap_cell(g_cpu.irqVector[5]),
    snap_cell(g_cpu.r[7]), snap_cell(g_cpu.r[15]), snap_cell(g_cpu.irqVector[6]),
    snap_cell(g_cpu.otherSp),
    snap_cell(g_cpu.pc),
    // In a frame, or past its end by what one debugger step can run before
    // the frame end is made; anything else would make the frame last for
    // ever or overrun the frame's logs.
    snap_cell(g_cpu.cycleCounter)
        .range(0, CYCLES_PER_FRAME + MAX_STEP_OVERRUN - 1, "the frame cycle position lies outside a frame"),
    snap_cell(g_cpu.sr),
    snap_cell(g_instructionEnd.lastCycles).since(2).kept_bits(3).range(0, 3, TIMING),
    snap_cell(g_pairingCredit).since(2).only([](int64_t v) { return v == 0 || v == 4; }, TIMING),
    snap_cell(g_prefetchLatch).since(3),
    snap_cell(g_prefetchPending)
        .since(3)
        .range(0, 1, "the processor's prefetch flag is neither set nor clear"),
    snap_cell(g_openSlice.open).since(4).range(0, 1, OPEN_SLICE),
    snap_cell(g_openSlice.remaining).since(4).range(-CYCLES_PER_FRAME, CYCLES_PER_FRAME, OPEN_SLICE),
    snap_cell(g_openSlice.parked).since(4).range(-CYCLES_PER_FRAME, CYCLES_PER_FRAME, OPEN_SLICE),
    snap_cell(g_openSlice.tracePending).since(4).range(0, 1, OPEN_SLICE),
};

// A slice that is not open holds nothing; an open one ends within its frame,
// as every slice the scheduler hands out does.
const char* cpu_check(const SnapStage& stage, uint32_t) {
    const CpuOpenSlice s = stage.gather(g_openSlice);
    if (!s.open) return s.remaining == 0 && s.parked == 0 && s.tracePending == 0 ? nullptr : OPEN_SLICE;
    const int64_t end = int64_t(stage.at(g_cpu.cycleCounter)) + s.remaining + s.parked;
    return end <= CYCLES_PER_FRAME + 4 ? nullptr : OPEN_SLICE;
}

void cpu_fixup(SnapStage& stage, uint32_t) { stage.at(g_cpu.sr) &= 0xA71F; }

void cpu_loaded() {
    g_cpu.activeMap = (g_cpu.sr & SR_S) ? g_cpu.supervisorMap : g_cpu.userMap;
    cpu_sync_halt_from_context();
}

constexpr SnapChunk CPU_CHUNK{1, 4, SnapLayout(CPU_FIELDS, cpu_fixup, cpu_check), nullptr, nullptr, cpu_loaded};

}  // namespace

bool machine_save_chunk_68k(SnapshotFile& file) { return snap_save(file, CPU_CHUNK); }
bool machine_load_chunk_68k(SnapshotFile& file) { return snap_load(file, CPU_CHUNK); }

// Version 2 carries the GPIP pins apart from the output latch. Version 1 kept
// one GPIP byte for both, and accepted a request when the scheduler made it: a
// level-6 request latched in the processor had already left its pending bit
// (and entered service). Such a request goes back to pending at the commit,
// once the processor's chunk is in, for the MFP to hand out at the acknowledge.
// Version 3 adds the serial transmitter (the end of the shift register's
// character, the buffer's byte); older ones come back with it idle. Version 4
// adds timer A's event counter; in an older one, whose timer A could not count
// events, a timer A set to count them holds its data register, as the control
// write that set it loaded.
namespace {

constexpr uint32_t MFP_VERSION = 4;
// The timers' cells, as the save takes them and the load hands them over.
MfpTimerCells g_mfpTimers;
uint32_t g_mfpVersion = MFP_VERSION;

constexpr SnapField MFP_FIELDS[] = {
    snap_bytes(g_mfpRegs),
    snap_cell(g_mfpTimers.next[0]),
    snap_cell(g_mfpTimers.tickCycles[0]),
    snap_cell(g_mfpTimers.period[0]),
    snap_cell(g_mfpTimers.next[1]),
    snap_cell(g_mfpTimers.tickCycles[1]),
    snap_cell(g_mfpTimers.period[1]),
    // Any word is taken, as it always was: the count keeps its low byte.
    snap_cell(g_mfpTimers.eventCount).range(0, UINT32_MAX, nullptr),
    snap_cell(g_mfpTimers.next[2]),
    snap_cell(g_mfpTimers.tickCycles[2]),
    snap_cell(g_mfpTimers.period[2]),
    snap_cell(g_mfpTimers.next[3]),
    snap_cell(g_mfpTimers.tickCycles[3]),
    snap_cell(g_mfpTimers.period[3]),
    snap_cell(g_mfpGpipPins).since(2).range(0, 0xFF, "its GPIP pins are more than a byte"),
    snap_cell(g_mfpSerial.shiftEnd).since(3).or_else(MFP_SERIAL_IDLE),
    snap_cell(g_mfpSerial.buffer)
        .since(3)
        .range(0, 0xFF, "its serial transmit buffer holds more than a byte"),
    snap_cell(g_mfpTimers.timerAEventCount).since(4),
};

// Version 1's pins are its one GPIP byte, with the monitor line high.
void mfp_fixup(SnapStage& stage, uint32_t version) {
    uint8_t* regs = &stage.at(g_mfpRegs[0]);
    if (version < 2) stage.at(g_mfpGpipPins) = uint8_t(regs[MFP_GPIP] | 1u << GPIP_MONITOR_LINE);
    if (version < 3) mfp_serial_older_image(regs);
    if (version < 4 && (regs[MFP_TACR] & 0x1F) == 0x08) stage.at(g_mfpTimers.timerAEventCount) = regs[MFP_TADR];
}

const char* mfp_check(const SnapStage& stage, uint32_t) {
    const uint8_t* regs = &stage.at(g_mfpRegs[0]);
    const char* why = nullptr;
    if (!mfp_serial_valid(regs, stage.gather(g_mfpSerial), &why)) return why;
    if (!mfp_timer_cells_valid(regs, stage.gather(g_mfpTimers), &why)) return why;
    return nullptr;
}

void mfp_capture() { mfp_get_timer_cells(g_mfpTimers); }
void mfp_loaded() { mfp_set_timer_cells(g_mfpTimers); }

constexpr SnapChunk MFP_CHUNK{1, MFP_VERSION, SnapLayout(MFP_FIELDS, mfp_fixup, mfp_check), &g_mfpVersion, mfp_capture,
                              mfp_loaded};

}  // namespace

bool machine_save_chunk_mfp(SnapshotFile& file) { return snap_save(file, MFP_CHUNK); }
bool machine_load_chunk_mfp(SnapshotFile& file) { return snap_load(file, MFP_CHUNK); }

const char* machine_commit_chunk_mfp() {
    if (g_mfpVersion >= 2) return nullptr;
    constexpr uint8_t LEVEL_6 = 1u << MFP_INTERRUPT_LEVEL;
    const uint8_t vector = g_cpu.irqVector[MFP_INTERRUPT_LEVEL - 1];
    const int channel = vector & 0x0F;
    if (!(g_cpu.irqState & LEVEL_6) || vector != mfp_vector_of(channel)) return nullptr;
    const uint8_t bit = mfp_channel_bit(channel);
    mfp_channel_reg(MFP_IPRB, channel) |= bit;
    if (g_mfpRegs[MFP_VR] & VR_SOFTWARE_EOI) mfp_channel_reg(MFP_ISRB, channel) &= uint8_t(~bit);
    return nullptr;
}

bool machine_save_chunk_snd(SnapshotFile& file) { return sound_save_state(file); }

// Read whole and checked here, applied at the commit: a load that fails in a
// later chunk finds the sound as it was (applying a version-1 chunk restarts
// the envelope, which a replay of the old chunk could not undo).
bool machine_load_chunk_snd(SnapshotFile& file) { return sound_load_state(file); }

const char* machine_commit_chunk_snd() {
    sound_apply_state();
    return nullptr;
}

bool machine_save_chunk_ram(SnapshotFile& file) {
    snap_write_u32(file, 1);
    snap_write_u32(file, g_ramSizeIndex);
    snap_write_block(file, g_ramHost, g_ramSize);
    return !file.error;
}

// Kept to the end: the screen comes from the loaded RAM at the loaded video base.
const char* machine_commit_chunk_ram() {
    machine_frame_picture_loaded();
    return nullptr;
}

bool machine_load_chunk_ram(SnapshotFile& file) {
    const uint32_t version = snap_read_u32(file);
    if (file.error || !snap_version_known(file, version, 1, 1)) return false;
    const uint32_t index = snap_read_u32(file);
    if (file.error) return false;
    g_ramSizeIndex = index & 3;
    machine_set_ram_size(g_ramSizeIndex);
    if (snap_read_block(file, g_ramHost, RAM_AREA_SIZE)) return true;
    if (!file.error) file.why = "the RAM does not unpack to its stated size";
    return false;
}

void machine_register_chunks() {
    g_snapshot.RegisterChunk(chunk_tag("MAIN"), machine_load_chunk_main, machine_save_chunk_main,
                             machine_commit_chunk_main, true, machine_verify_chunk_main);
    g_snapshot.RegisterChunk(chunk_tag("68K!"), machine_load_chunk_68k, machine_save_chunk_68k);
    g_snapshot.RegisterChunk(chunk_tag("MFP!"), machine_load_chunk_mfp, machine_save_chunk_mfp,
                             machine_commit_chunk_mfp);
    g_snapshot.RegisterChunk(chunk_tag("IT! "), sched_load_chunk_it, sched_save_chunk_it, sched_commit_chunk_it);
    g_snapshot.RegisterChunk(chunk_tag("FDC!"), fdc_load_chunk_fdc, fdc_save_chunk_fdc);
    g_snapshot.RegisterChunk(chunk_tag("SHFT"), shifter_load_chunk_shft, shifter_save_chunk_shft);
    g_snapshot.RegisterChunk(chunk_tag("KEYB"), ikbd_load_chunk_keyb, ikbd_save_chunk_keyb, ikbd_commit_chunk_keyb);
    g_snapshot.RegisterChunk(chunk_tag("SND!"), machine_load_chunk_snd, machine_save_chunk_snd,
                             machine_commit_chunk_snd);
    g_snapshot.RegisterChunk(chunk_tag("RAM!"), machine_load_chunk_ram, machine_save_chunk_ram,
                             machine_commit_chunk_ram);
    g_snapshot.RegisterChunk(chunk_tag("SHOT"), snap_load_chunk_shot, snap_save_chunk_shot, nullptr, false);
}
