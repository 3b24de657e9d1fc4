// Sound: the YM2149 and its register-write log, STE DMA sound with the
// microwire, the drive-noise clips and the frame mixer.
//
// Register handlers only store and append cycle-stamped records; the sound is
// made once per frame. Frame end, in order: ym_close_log(), dmasnd_end_frame(),
// mix_frame(n) (once or twice), then ym_clear_log() and dmasnd_begin_frame().
#pragma once

#include <array>
#include <climits>
#include <cstdint>

#include "machine/memory.h"
#include "sound/disk_sound.h"

struct SnapshotFile;

// One record of the YM and DMA-sound logs.
struct RegisterWrite {
    int32_t delta;  // frame cycles since the previous record (the first: since cycle 0)
    int32_t reg;    // YM: register 0-15; DMA: byte offset from $FF8900
    int32_t value;  // YM: data byte; DMA: the byte, or the whole word of a word write
};

// One record per 8 cycles of a frame, plus one slot for the end record.
constexpr int REGISTER_LOG_ROOM = 20032;
constexpr int YM_LOG_CAPACITY = REGISTER_LOG_ROOM;
constexpr int32_t YM_LOG_END = 0x7FFFFF;
constexpr int32_t DMA_LOG_END = 0x7FFFFFFF;
constexpr int FRAME_SAMPLES = 881;
constexpr int MAX_FRAME_SAMPLES = 4096;

class CYm2149;
extern CYm2149 g_ym;  // sound/ym2149.h

// ---- YM2149 register file and log (ym_registers.cpp) -------------------------

extern uint8_t g_ymRegs[16];  // what the 68000 reads back
extern uint32_t g_ymSelect;   // last byte written to the select register, not masked
extern RegisterWrite g_ymWriteLog[REGISTER_LOG_ROOM + 1];
extern RegisterWrite* g_ymLogWrite;  // next free record
extern int32_t g_ymLogTime;          // frame cycle of the last logged write
// Writes that found the log full and could not be merged into its last record;
// they are logged again at cycle 0 of the next frame.
extern uint32_t g_ymLogDropped;
// Registers whose latest write found the log full, logged again at the start
// of the next frame, so the generator ends up where the register file is.
extern uint16_t g_ymCarryMask;
extern uint8_t g_ymCarryValue[16];

// Stores YM_LOG_END as the delta of the record at the write position.
void ym_close_log();
// The log record of a generator reset (a register number no write uses).
constexpr int32_t YM_RESET_RECORD = 0x100;
// Logs a generator reset at a frame cycle; false when the log is full.
bool ym_log_reset(int32_t cycle);
// Empties the log; writes that overflowed the last frame's log are carried in
// as its first records.
void ym_clear_log();
// Empties the log and drops what it carries: a snapshot load replaces the
// machine whose writes and resets they were.
void ym_drop_log();

// Port A (register 14): bit 0 floppy side select (0 = side 1), bits 1 and 2 the
// drive A and drive B selects (0 = selected). Its lines leave the chip as they
// are written, before the register file holds the new value: the machine
// connects them to the floppy controller.
using YmPortAOutput = void (*)(uint8_t value, int32_t cycle);
extern YmPortAOutput g_ymPortAOutput;
inline uint8_t ym_port_a() { return g_ymRegs[14]; }
inline void ym_set_port_a(uint8_t value) { g_ymRegs[14] = value; }
inline int ym_floppy_side() { return (g_ymRegs[14] & 1) ? 0 : 1; }
inline bool ym_drive_a_selected() { return (g_ymRegs[14] & 2) == 0; }
inline bool ym_drive_b_selected() { return (g_ymRegs[14] & 4) == 0; }

void ym_write_select(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void ym_write_select_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void ym_write_data(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void ym_write_data_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
uint32_t ym_read_select(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t ym_read_select_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t ym_read_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t ym_read_data_word(uint32_t address, const MemRegion* region, int32_t frameCycle);

// ---- STE DMA sound and microwire (dma_sound.cpp) -----------------------------

constexpr int DMA_SOUND_MAX_SAMPLES = 1001;  // 160256 / 160
// Rate 0 is half of rate 1, as on the STE (6,258 samples a second).
inline constexpr int32_t g_dmaSoundPeriods[4] = {1280, 640, 320, 160};

// The register image of $FF8900-$FF89FF a program reads, 68000 byte order.
// It is the player's own: a write is only logged, and changes the image when
// the player replays it at its cycle; a read brings the player up to its
// cycle first. The counter's bytes are read from g_dmaSoundAddress.
extern std::array<uint8_t, 256> g_dmaSoundRegs;
// A frame address as an image holds it, its high byte at 0x03 (the start) or
// 0x0F (the end): the next frame's while one plays.
constexpr int DMA_START_HIGH = 0x03, DMA_END_HIGH = 0x0F;
inline uint32_t dmasnd_frame_address(const uint8_t* image, int high) {
    return uint32_t(image[high] & 0x3F) << 16 | uint32_t(image[high + 2]) << 8 | (image[high + 4] & 0xFE);
}
extern RegisterWrite g_dmaSoundWriteLog[REGISTER_LOG_ROOM + 1];
extern RegisterWrite* g_dmaSoundLogWrite;
extern int32_t g_dmaSoundLogTime;
extern RegisterWrite* g_dmaSoundLogRead;
extern int32_t g_dmaSoundLogReadTime;  // frame cycle of the record before g_dmaSoundLogRead
extern uint32_t g_dmaSoundLogDropped;

// The counter: the word it stands in, with bit 0 set while a mono word's
// second sample is the next one. It reads with bit 0 clear.
extern uint32_t g_dmaSoundAddress;
// The end the frame in progress took from the registers when it began (its
// start is where the counter then stood); the registers may since hold
// another, for the next frame. Nothing reads it while the sound is stopped.
extern uint32_t g_dmaSoundFrameEnd;
extern int32_t g_dmaSoundPeriod;
extern int32_t g_dmaSoundPhase;
extern int32_t g_dmaSoundPosition;
extern int32_t g_dmaSoundSamples[DMA_SOUND_MAX_SAMPLES];
extern int32_t g_dmaSoundSampleCount;
// The microwire's left and right volumes, linear: 0 dB is 128, which is also
// where they start. Mono plays at both, as a stereo pair with L = R.
constexpr int32_t MICROWIRE_0DB = 128;
extern int32_t g_microwireVolume[2];  // left, right
// The frame cycle at which the sound-active signal may next change: its next
// edge as the player's state gives it, or the cycle of a write that may start
// or stop the sound and that the player has not replayed yet; DMA_NO_EDGE for
// none in this frame. The scheduler brings the player there.
constexpr int32_t DMA_NO_EDGE = INT32_MAX;
extern int32_t g_dmaSoundNextEdge;

void dmasnd_reset();
// The sound-active signal's level on TAI and GPIP 7 as the player's state
// gives it, set with no edge (after a reset or a snapshot load), and its next
// edge.
void dmasnd_restore_lines();
// The DMA sound register image as the machine is switched on.
std::array<uint8_t, 256> dmasnd_power_on_regs();
void dmasnd_begin_frame();
void dmasnd_end_frame();
// The player brought to `cycle`, the sound-active signal with it. The machine
// connects it and its next edge as the MFP's lazy lines: the MFP's door calls
// it only from that edge on.
void dmasnd_catch_up(int32_t cycle);
void dmasnd_advance(int32_t target);
void dmasnd_apply_write(const RegisterWrite& record);
int32_t dmasnd_fetch_sample();
// Adds the frame's samples, stretched over n output samples.
void mix_dma_sound(int32_t* buffer, int n);

uint32_t dmasnd_read_register(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dmasnd_read_register_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dmasnd_read_microwire_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dmasnd_read_counter_high(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dmasnd_read_counter_mid(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dmasnd_read_counter_low(uint32_t address, const MemRegion* region, int32_t frameCycle);
void dmasnd_write_register(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dmasnd_write_register_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);

// ---- snapshot state (sound_state.cpp) -----------------------------------------

// The SND! payload. Version 2: the generator in its version 2, the register
// select and file a program reads, the YM log's records and carried writes,
// the low-pass history, and STE DMA sound (its image, the player's registers
// and state, the microwire volumes, the frame's samples so far and the log's
// unread records). Version 3: the same with the generator in its version 3,
// which adds its output coupling. Version 4: the same, with the microwire mask
// in the player's copy of the registers (a command is decoded through the mask
// of its cycle). Version 5: the same, with the end the frame in progress
// took. Version 6: the generator in its version 4, which adds whether the
// noise period was written, and the player's registers in the image alone
// (no copy of them, nor of its frame start and end). Version 1: the
// generator's registers only.
constexpr uint32_t SOUND_STATE_VERSION = 6;
bool sound_save_state(SnapshotFile& file);
// Reads exactly the layout of the payload's version and checks it, into a
// pending copy; nothing changes. False otherwise: a value it cannot take with
// the reason in file.why, a payload cut short with file.error.
bool sound_load_state(SnapshotFile& file);
// Applies the pending copy: once every chunk of the load has been read.
void sound_apply_state();

// ---- frame mixer and filters (mixer.cpp) -------------------------------------

extern int32_t g_mixBuffer[MAX_FRAME_SAMPLES];
extern int16_t g_soundOutput[MAX_FRAME_SAMPLES];
extern int32_t g_soundOutputCount;
extern int32_t g_lowPassHistory[2];  // last two inputs of the low-pass, older first

// Mixes n samples (0..4096; others are clamped) into g_soundOutput. The YM
// generator replays the frame's log whatever n and the YM sound setting are,
// so a frame that makes no samples (n = 0) loses no write or reset.
void mix_frame(int n);
void mix_low_pass(int32_t* block, int n);
void mix_to_int16(const int32_t* block, int16_t* out, int n);
// Waveform of g_soundOutput[0..count-1] over the 800x600 RGB565 host frame.
void mix_draw_scope(uint16_t* pixels, int pitchBytes, int count);
