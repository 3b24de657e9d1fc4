// The WD1772 floppy controller and its DMA registers.
#pragma once

#include <cstdint>

#include "machine/memory.h"

struct SnapshotFile;
class CDiskDrive;

constexpr int32_t FDC_IDLE = 0;
constexpr int32_t FDC_COMMAND = 1;
constexpr int32_t FDC_MOTOR_RUNDOWN = 2;
// The controller goes on by itself at the completion time (fdc_next_sector):
// the next sector of a multiple read, or the start of a command that waited
// for drive A.
constexpr int32_t FDC_READ_NEXT = 3;

// Timing in 68000 cycles (8000 per millisecond). The motor run-down,
// FDC_MOTOR_OFF_CYCLES, lives with the scheduler.
constexpr int32_t FDC_SPIN_UP_CYCLES = 9600000;
constexpr int32_t FDC_SETTLE_CYCLES = 120000;
constexpr int32_t FDC_SECTOR_CYCLES = 160000;  // per 512 bytes
constexpr int32_t FDC_RNF_CYCLES = 6400000;
constexpr int32_t FDC_QUICK_CYCLES = 1024;

// Status values.
constexpr uint8_t FDC_STATUS_BUSY = 0x81;         // motor on + busy
constexpr uint8_t FDC_STATUS_MOTOR_ON = 0x80;
constexpr uint8_t FDC_STATUS_TRACK0 = 0x04;
constexpr uint8_t FDC_STATUS_SPUN_UP = 0x20;
constexpr uint8_t FDC_STATUS_TYPE1_DONE = 0xA0;
constexpr uint8_t FDC_STATUS_SECTOR_DONE = 0x80;
constexpr uint8_t FDC_STATUS_NOT_FOUND = 0x90;
constexpr uint8_t FDC_STATUS_PROTECTED = 0xC0;
constexpr uint8_t FDC_STATUS_LOST_DATA = 0x04;  // Type II and III
constexpr uint8_t FDC_STATUS_WRITE_PROTECT = 0x40;
constexpr uint8_t FDC_STATUS_INDEX = 0x02;       // Type I
constexpr uint8_t FDC_STATUS_SEEK_ERROR = 0x10;  // Type I

// A turn of the disk at 300 rpm, in 68000 cycles, and the index pulse at its
// start: the sensor sees the hole for 4 ms.
constexpr int32_t FDC_TURN_CYCLES = 1604249;
constexpr int32_t FDC_INDEX_CYCLES = 4 * 8000;

// Steps a Restore gives before it stops looking for the track-0 signal.
constexpr int32_t FDC_RESTORE_STEPS = 255;

// Bytes of one track at 250 kbit/s and 300 rpm: all that Write Track takes.
constexpr int32_t FDC_TRACK_BYTES = 6250;

// The track register follows the head. A seek reaches tracks 0-255 and steps go
// on past either end (Step-out on track 0 gives -1), but no further than a
// register's width, already beyond any drive: a step at these ends leaves the
// track as it is, and a snapshot holding a track outside them is refused.
constexpr int32_t FDC_TRACK_LOWEST = -256;
constexpr int32_t FDC_TRACK_HIGHEST = 511;

// Version 3 adds the command waiting for a disk and the status register's
// form, version 4 the interrupt line held by Force Interrupt, version 5 the
// disk change under way and the disk's place in its turn, version 6 the start
// of a waiting command that falls due and the time drive A was selected for it.
constexpr int32_t FDC_FDC_CHUNK_VERSION = 6;

// Frame ends over which the write-protect sensor reads "protected" after a disk
// goes in: at least half a second whatever the point of the frame it went in.
constexpr int32_t FDC_DISK_CHANGE_FRAMES = 27;

// Controller state.
extern int32_t g_fdcState;
extern int32_t g_fdcCompletionTime;
extern uint8_t g_fdcStatus;
extern uint8_t g_fdcFinalStatus;
extern bool g_fdcMotorOn;
extern int32_t g_fdcTrack;  // signed: commands set it whole, the CPU writes its low byte
extern int32_t g_fdcSector;
extern int32_t g_fdcData;
extern bool g_fdcStepDirection;  // true in (toward higher tracks), false out
extern int32_t g_fdcSectorsLeft;
extern CDiskDrive* g_fdcDrive;
// The status register holds its Type I form (set by Type I commands and Force
// Interrupt): bit 6 then shows the drive's write-protect sensor. An idle
// controller shows that form too.
extern bool g_fdcTypeIStatus;
// Frame ends left until the sensor shows the inserted disk's own state; the
// frame end counts it down.
extern int32_t g_fdcDiskChangeFrames;
// Where drive A's disk is in its turn at the frame's cycle 0, in cycles since
// an index pulse began; the frame end moves it on by a frame. The disk's place
// is kept whether or not it turns: only what the sensor shows depends on that.
extern int32_t g_fdcRotation;

// DMA registers.
extern int32_t g_dmaRegisterSelect;  // 0 command/status, 1 track, 2 sector, 3 data, 4 sector count
extern int32_t g_dmaHdcSelected;
extern bool g_dmaWrite;
extern bool g_dmaOff;
extern uint32_t g_dmaAddress;
extern int32_t g_dmaEndAddress;  // applied to g_dmaAddress at completion; -1 = none
extern int32_t g_dmaSectorCount;

// The controller's trace file ("fdclog.txt" in the working directory), and
// the size it never grows past: a guest that issues commands in a loop must
// not fill the host's disk (tests set a small limit).
extern const char* g_fdcLogPath;
constexpr int64_t FDC_LOG_LIMIT = 8 * 1024 * 1024;
extern int64_t g_fdcLogLimit;

extern const int32_t g_fdcStepCycles[4];
extern const int32_t g_fdcStepMs[4];

using FdcCommand = void (*)(uint32_t command, int32_t t);
using FdcRegisterRead = uint32_t (*)(int32_t t);
using FdcRegisterWrite = void (*)(uint32_t value, int32_t t);
extern const FdcCommand g_fdcCommands[16];
extern const FdcRegisterRead g_fdcReadRegs[5];
extern const FdcRegisterWrite g_fdcWriteRegs[5];

// Puts the controller and its DMA registers back to their power-on values.
void fdc_init();

void fdc_next_sector(int32_t dueTime);
// The motor run-down has ended: the motor-on bit drops, and the status is the
// idle controller's Type I form.
void fdc_motor_stopped();
// Lets the interrupt line go inactive, as a status read or a new command does,
// unless Force Interrupt with the immediate condition holds it.
void fdc_release_interrupt_line();
// A command completes: the interrupt line goes active.
void fdc_raise_interrupt_line();
// Drive A received a disk: the write-protect sensor reads "protected" for a
// while, as it does while a disk slides in, and a command that waited for one
// (an empty drive gives no index pulses) starts if drive A stays selected
// long enough.
void fdc_disk_inserted();
// Port A of the YM2149, which selects the drives, takes `value` at frame
// cycle t (called before it does). A command that waits for a drive starts
// once drive A, holding a disk, has stayed selected through an index pulse or
// for a sector's time; deselected before, it goes on waiting.
void fdc_port_a_write(uint8_t value, int32_t t);
// The status as the CPU reads it at frame cycle t. In the Type I form the
// selected drive's signals show live: bit 6 the write-protect sensor
// (protected, no disk, or a disk just changed), bit 2 track 0 once the head
// has stopped, bit 1 the index while the disk turns. With no connected drive
// selected none of them answers.
uint8_t fdc_visible_status(int32_t t);
// The frame end: the disk change counts down, the disk turns on by a frame,
// and the trace writes out the frame's lines.
void fdc_frame_end();
bool fdc_load_chunk_fdc(SnapshotFile& file);
bool fdc_save_chunk_fdc(SnapshotFile& file);

void fdc_write_command(uint32_t value, int32_t t);
void fdc_cmd_restore(uint32_t command, int32_t t);
void fdc_cmd_seek(uint32_t command, int32_t t);
void fdc_cmd_step(uint32_t command, int32_t t);
void fdc_cmd_step_in(uint32_t command, int32_t t);
void fdc_cmd_step_out(uint32_t command, int32_t t);
void fdc_cmd_read_sector(uint32_t command, int32_t t);
void fdc_cmd_write_sector(uint32_t command, int32_t t);
void fdc_cmd_read_address(uint32_t command, int32_t t);
void fdc_cmd_force_interrupt(uint32_t command, int32_t t);
void fdc_cmd_read_track(uint32_t command, int32_t t);
void fdc_cmd_write_track(uint32_t command, int32_t t);

void fdc_play_step_sound(int32_t tracks);
// Appends to the trace file, kept open, through a buffer of its own written
// out at each frame end; nothing more once the file has reached its limit
// (also with other runs writing it) or could not be opened (a link, a
// folder, no such folder, another user's file in a shared folder), for the
// rest of the run.
void fdc_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes out what the trace holds in its buffer, if anything.
void fdc_log_flush();
// Closes the trace; the next line opens the file named then afresh (tests).
void fdc_log_restart();

uint32_t dma_read_data(uint32_t address, const MemRegion* region, int32_t frameCycle);
void dma_write_data(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_status(uint32_t address, const MemRegion* region, int32_t frameCycle);
void dma_write_mode(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_high(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_mid(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_low(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_high_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_mid_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
uint32_t dma_read_address_low_word(uint32_t address, const MemRegion* region, int32_t frameCycle);
void dma_write_address_high(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_mid(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_low(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_high_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_mid_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
void dma_write_address_low_word(uint32_t address, uint32_t value, const MemRegion* region, int32_t frameCycle);
