// The floppy controller seen from the 68000: the DMA page's handlers called
// with frame cycles, commands, their timing and status, sector transfers into
// RAM, and the completion the scheduler performs (emulated here as the
// scheduler's floppy step does it); then, on the whole machine, the status and
// the interrupt line as an assembled program reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "cpu68k/cpu.h"
#include "debugger/debugger.h"
#include "floppy/disk_drive.h"
#include "floppy/fdc.h"
#include "floppy_test_support.h"
#include "headless_boot.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/snapshot.h"
#include "machine/startup.h"
#include "mfp/mfp.h"
#include "output_target_support.h"
#include "snapshot_scratch.h"
#include "sound/sound.h"
#include "ui/settings.h"

using namespace floppy_test;

namespace {

constexpr int32_t T0 = 1000;  // frame cycle of the first command in most tests

class FloppyFdc : public ::testing::Test {
protected:
    TempDir dir;
    std::string logPath;
    DiskTraceScope quietDrive;
    int interrupts = 0;

    void SetUp() override {
        ASSERT_TRUE(memory_allocate());
        g_ramSize = RAM_SIZES[1];
        std::memset(g_ramHost, 0, RAM_AREA_SIZE);
        fdc_init();
        machine_connect_chips();
        g_fastDisk = 0;
        g_floppyAProtected = 0;
        g_ymRegs[14] = 0x05;  // drive A, side 0 (port bits are active low)
        std::memset(g_mfpRegs, 0, sizeof(g_mfpRegs));
        g_mfpGpipPins = 0xFF;
        g_mfpRegs[MFP_IERB] = 0x80;
        logPath = dir.file("fdclog.txt");
        g_fdcLogPath = logPath.c_str();
        fdc_log_restart();
        // A writable disk that went in long ago; the tests of an empty drive eject it.
        g_driveA.Eject();
        insert(raw_disk({2, 2, 9}, 99));
    }
    void TearDown() override {
        g_driveA.Eject();
        g_floppyAProtected = 0;
        fdc_init();
        fdc_log_restart();
        g_fdcLogPath = "fdclog.txt";
        mfp_init();  // the image as a machine's, not the zeros set above
    }

    // ---- the page, as the 68000 reaches it ----
    void mode(uint32_t v) { dma_write_mode(0x06, v, nullptr, 0); }
    void select(int reg) { mode(reg == 4 ? 0x90 : 0x80 | uint32_t(reg) << 1); }
    void write_reg(int reg, uint32_t v, int32_t t = 0) {
        select(reg);
        dma_write_data(0x04, v, nullptr, t);
    }
    uint32_t read_reg(int reg) {
        select(reg);
        return dma_read_data(0x04, nullptr, 0);
    }
    uint32_t status() { return read_reg(0); }
    void command(uint32_t cmd, int32_t t) { write_reg(0, cmd, t); }
    // Port A of the sound chip (side and drive selects, active low), written at frame cycle t.
    static void port_a(uint8_t value, int32_t t) {
        ym_write_select(0xFF8800, 14, nullptr, t);
        ym_write_data(0xFF8802, value, nullptr, t);
    }
    void set_dma_address(uint32_t a) {
        dma_write_address_high(0x09, a >> 16, nullptr, 0);
        dma_write_address_mid(0x0B, a >> 8, nullptr, 0);
        dma_write_address_low(0x0D, a, nullptr, 0);
    }
    uint32_t dma_address() {
        return dma_read_address_high(0x09, nullptr, 0) << 16 | dma_read_address_mid(0x0B, nullptr, 0) << 8 |
               dma_read_address_low(0x0D, nullptr, 0);
    }
    bool gpip_line_high() const { return g_mfpGpipPins & (1u << GPIP_FDC_LINE); }

    // ---- the scheduler's floppy step ----
    bool complete_at(int32_t now) {
        if (g_fdcState == FDC_IDLE || now < g_fdcCompletionTime) return false;
        if (g_dmaEndAddress != -1) {
            g_dmaAddress = uint32_t(g_dmaEndAddress);
            g_dmaEndAddress = -1;
        }
        switch (g_fdcState) {
        case FDC_COMMAND:
            g_fdcStatus = g_fdcFinalStatus;
            g_fdcState = FDC_MOTOR_RUNDOWN;
            g_fdcCompletionTime = now + FDC_MOTOR_OFF_CYCLES;
            g_mfpGpipPins &= uint8_t(~(1u << GPIP_FDC_LINE));
            if (g_mfpRegs[MFP_IERB] & 0x80) ++interrupts;
            break;
        case FDC_READ_NEXT: fdc_next_sector(g_fdcCompletionTime); break;
        case FDC_MOTOR_RUNDOWN:
            g_fdcState = FDC_IDLE;
            fdc_motor_stopped();
            g_mfpRegs[MFP_IPRB] &= uint8_t(~0x80);
            break;
        }
        return true;
    }
    // Completes the pending command (and any sectors that follow), not the motor stop.
    void finish_command() {
        for (int guard = 0; guard < 100 && (g_fdcState == FDC_COMMAND || g_fdcState == FDC_READ_NEXT); ++guard)
            ASSERT_TRUE(complete_at(g_fdcCompletionTime));
    }

    // Inserts the image; the write-protect sensor's reading of the change is
    // let pass unless `fresh`.
    void insert(const Bytes& file, const char* name = "disk.img", bool fresh = false) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(write_file(path, file));
        ASSERT_TRUE(g_driveA.Insert(path.c_str())) << g_driveA.LastError();
        if (!fresh) g_fdcDiskChangeFrames = 0;
    }
    // Empties the drive and sends Read Sector 3 into 0x4000: with no index
    // pulses it waits for a disk.
    void read_waiting_for_a_disk() {
        g_driveA.Eject();
        write_reg(2, 3);
        set_dma_address(0x4000);
        command(0x80, T0);
    }
    // The read that waited goes on once drive A, with the disk in, has stayed
    // selected long enough: sector 3 of `img` at 0x4000 from its start on,
    // not before, a clean final status and one interrupt.
    void expect_waiting_read_ran(const Bytes& img) {
        const Bytes sector3(img.begin() + 1024, img.begin() + 1536);
        ASSERT_EQ(g_fdcState, FDC_READ_NEXT) << "its start due";
        EXPECT_NE(ram(0x4000, 512), sector3) << "nothing read before the start";
        ASSERT_TRUE(complete_at(g_fdcCompletionTime));
        EXPECT_EQ(g_fdcState, FDC_COMMAND);
        EXPECT_EQ(ram(0x4000, 512), sector3);
        finish_command();
        EXPECT_EQ(status(), 0x80u);
        EXPECT_EQ(interrupts, 1);
    }
    Bytes raw_disk(const Geometry& g, uint32_t seed) {
        Bytes img = make_sector_image(g, seed);
        set_boot_sector(img, g.spt, g.sides, g.tracks * g.sides * g.spt);
        return img;
    }
    Bytes ram(uint32_t a, size_t n) {
        Bytes out(n);
        for (size_t i = 0; i < n; ++i) out[i] = ram_read_byte(a + uint32_t(i));
        return out;
    }
    // A trace of its own from here, as a new run starts one.
    void new_log() {
        fdc_log_restart();
        std::remove(logPath.c_str());
    }
    std::string log() {
        fdc_log_flush();
        const Bytes b = read_file(logPath);
        return std::string(b.begin(), b.end());
    }
    // The FDC! payload the controller saves now, as an earlier version wrote
    // it: its first values only.
    static std::vector<uint32_t> saved_fdc(uint32_t version = FDC_FDC_CHUNK_VERSION) {
        SnapshotFile f;
        f.f = std::tmpfile();
        std::vector<uint32_t> v;
        if (!f.f) return v;
        f.limit = 0x7FFFFFFF;
        fdc_save_chunk_fdc(f);
        f.limit = std::ftell(f.f);
        std::rewind(f.f);
        v.resize(size_t(f.limit / 4));
        for (uint32_t& x : v) x = snap_read_u32(f);
        std::fclose(f.f);
        const size_t lengths[] = {0, 16, 17, 19, 20, 22, 23};  // values by version
        v.resize(std::min(v.size(), lengths[std::min<uint32_t>(version, 6)]));
        v[0] = version;
        return v;
    }
    // Loads an FDC! payload of these values; `why` takes the reason of a
    // refusal. `loadRead` takes the bytes the load read and `loadCutShort`
    // whether it ran past the payload's end (the snapshot refuses a chunk
    // whose load left bytes unread).
    bool load_fdc(const std::vector<uint32_t>& values, const char** why = nullptr) {
        SnapshotFile f;
        f.f = std::tmpfile();
        if (!f.f) return false;
        f.limit = 0x7FFFFFFF;
        for (uint32_t v : values) snap_write_u32(f, v);
        std::rewind(f.f);
        f.limit = long(values.size() * 4);
        const bool ok = fdc_load_chunk_fdc(f);
        loadRead = std::ftell(f.f);
        loadCutShort = f.error;
        std::fclose(f.f);
        if (why) *why = f.why;
        return ok;
    }
    long loadRead = 0;
    bool loadCutShort = false;
};

}  // namespace

// ---- the DMA page ----

TEST_F(FloppyFdc, RegisterSelectAndTheControllerRegisters) {
    mode(0x90);
    dma_write_data(0x04, 5, nullptr, 0);
    EXPECT_EQ(g_dmaSectorCount, 5);
    EXPECT_EQ(read_reg(4), 5u);
    g_fdcStatus = 0xA4;
    mode(0x80);
    EXPECT_EQ(dma_read_data(0x04, nullptr, 0), 0xA4u);

    g_fdcTrack = 0x1200;
    write_reg(1, 0x1234);
    EXPECT_EQ(g_fdcTrack, 0x1234);
    g_fdcTrack = -1;
    EXPECT_EQ(read_reg(1), 0xFFFFu);
    write_reg(2, 0xAB09);
    EXPECT_EQ(g_fdcSector, 9);
    write_reg(3, 0xBEEF);
    EXPECT_EQ(read_reg(3), 0xBEEFu);

    mode(0x0100 | 0x40 | 0x80);
    EXPECT_TRUE(g_dmaWrite);
    EXPECT_TRUE(g_dmaOff);
    EXPECT_EQ(g_dmaHdcSelected, 0);
    EXPECT_EQ(dma_read_status(0x06, nullptr, 0), 0xFFFFu);
}

TEST_F(FloppyFdc, DmaAddressBytesAndWords) {
    dma_write_address_high(0x09, 0x12, nullptr, 0);
    EXPECT_EQ(dma_read_address_high_word(0x08, nullptr, 0), 0xFF12u);
    dma_write_address_mid_word(0x0A, 0x3456, nullptr, 0);
    EXPECT_EQ((g_dmaAddress >> 8) & 0xFF, 0x56u);
    dma_write_address_low_word(0x0C, 0x789A, nullptr, 0);
    EXPECT_EQ(g_dmaAddress, 0x12569Au);
    EXPECT_EQ(dma_read_address_low_word(0x0C, nullptr, 0), 0xFF9Au);
    EXPECT_EQ(dma_read_address_mid(0x0B, nullptr, 0), 0x56u);
    g_dmaEndAddress = 0x4000;
    dma_write_address_high_word(0x08, 0, nullptr, 0);
    EXPECT_EQ(g_dmaEndAddress, -1);
}

// Nothing is attached to the hard-disk port: a byte written to it finds no
// device, so no transfer follows. The buffer the DMA still points at, the DMA
// registers, the controller and its interrupt line all stay as they were.
TEST_F(FloppyFdc, TheHardDiskPortTakesNoByteAndTouchesNothing) {
    for (uint32_t m : {0x08u, 0x00u, 0x88u, 0x18u}) {
        for (bool lineActive : {false, true}) {
            std::memset(g_ramHost, 0x55, RAM_AREA_SIZE);
            new_log();
            set_dma_address(0x2001);
            g_dmaEndAddress = -1;
            g_dmaSectorCount = 2;
            g_fdcTrack = 7;
            g_fdcSector = 3;
            g_fdcData = 0x1234;
            g_fdcStatus = 0xA0;
            g_mfpGpipPins = lineActive ? 0xDF : 0xFF;
            g_mfpRegs[MFP_IPRB] = 0;
            mode(m);
            ASSERT_NE(g_dmaHdcSelected, 0) << m;
            dma_write_data(0x04, 0x80, nullptr, T0);  // a command byte, as a probe sends it
            EXPECT_EQ(ram(0x2000, 0x402), Bytes(0x402, 0x55)) << m;
            EXPECT_EQ(g_dmaAddress, 0x2001u) << m;
            EXPECT_EQ(g_dmaEndAddress, -1) << m;
            EXPECT_EQ(g_dmaSectorCount, 2) << m;
            EXPECT_EQ(g_fdcTrack, 7) << m;
            EXPECT_EQ(g_fdcSector, 3) << m;
            EXPECT_EQ(g_fdcData, 0x1234) << m;
            EXPECT_EQ(g_fdcStatus, 0xA0) << m;
            EXPECT_EQ(g_fdcState, FDC_IDLE) << m;
            EXPECT_EQ(g_mfpGpipPins, lineActive ? 0xDF : 0xFF) << m;
            EXPECT_EQ(g_mfpRegs[MFP_IPRB], 0) << m;
            EXPECT_EQ(log(), "") << m;
        }
    }
    // Reads still reach the floppy controller's registers.
    g_fdcTrack = 9;
    mode(0x0A);
    EXPECT_EQ(dma_read_data(0x04, nullptr, 0), 9u);
}

// ---- Type I commands ----

TEST_F(FloppyFdc, RestoreWithTheMotorOffSpinsUpAndInterruptsOnce) {
    g_fdcTrack = 10;
    command(0x03, T0);
    EXPECT_EQ(status(), 0x81u);
    EXPECT_TRUE(gpip_line_high());
    EXPECT_TRUE(g_fdcMotorOn);
    EXPECT_EQ(g_fdcState, FDC_COMMAND);
    EXPECT_EQ(g_fdcCompletionTime, T0 + 9960000);
    EXPECT_FALSE(complete_at(T0 + 9959999));
    EXPECT_TRUE(complete_at(T0 + 9960000));
    EXPECT_FALSE(gpip_line_high());
    EXPECT_EQ(status(), 0xA4u);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(g_fdcTrack, 0);
    EXPECT_EQ(g_fdcCompletionTime, T0 + 9960000 + FDC_MOTOR_OFF_CYCLES);
    EXPECT_TRUE(complete_at(g_fdcCompletionTime));
    EXPECT_EQ(g_fdcState, FDC_IDLE);
    EXPECT_FALSE(g_fdcMotorOn);
    EXPECT_EQ(status(), 0x24u) << "only the motor-on bit drops";
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(log(), "Restore, 3ms (1000)\n");
}

TEST_F(FloppyFdc, SeekTimingAndStatus) {
    struct Case {
        int from, to;
        uint32_t cmd;
        bool motorOn;
        uint32_t busy;
        int32_t time;  // after the write
        uint32_t final;
    };
    const Case cases[] = {
        {0, 40, 0x10, true, 0xA5, 40 * 48000 + 120000, 0xA0},
        {0, 40, 0x18, true, 0x85, 40 * 48000 + 120000, 0xA0},
        {40, 0, 0x11, true, 0xA1, 40 * 96000 + 120000, 0xA4},
        {5, 8, 0x12, false, 0x81, 9600000 + 3 * 16000 + 120000, 0xA0},
        {5, 8, 0x1A, false, 0x81, 3 * 16000 + 120000, 0xA0},
        {12, 12, 0x13, true, 0xA1, 120000, 0xA0},
    };
    for (const Case& c : cases) {
        fdc_init();
        g_fdcTrack = c.from;
        g_fdcMotorOn = c.motorOn;
        g_fdcStepDirection = true;
        write_reg(3, uint32_t(c.to));
        command(c.cmd, T0);
        EXPECT_EQ(status(), c.busy) << c.from << "->" << c.to << " cmd " << c.cmd;
        EXPECT_EQ(g_fdcCompletionTime, T0 + c.time) << c.from << "->" << c.to;
        EXPECT_EQ(g_fdcTrack, c.to);
        EXPECT_EQ(g_fdcStepDirection, c.to >= c.from);  // unchanged (in) when equal
        finish_command();
        EXPECT_EQ(status(), c.final);
    }
    EXPECT_NE(log().find("Seek track 40, 6ms (1000)\n"), std::string::npos);
}

TEST_F(FloppyFdc, StepsFollowAndKeepTheDirection) {
    g_fdcMotorOn = true;
    g_fdcTrack = 1;
    command(0x60, T0);  // step out
    EXPECT_EQ(g_fdcCompletionTime, T0 + 48000);
    finish_command();
    EXPECT_EQ(g_fdcTrack, 0);
    EXPECT_EQ(status(), 0xA4u);
    command(0x2A, T0);  // step: out again, below track 0
    finish_command();
    EXPECT_EQ(g_fdcTrack, -1);
    EXPECT_EQ(read_reg(1), 0xFFFFu);
    EXPECT_EQ(status(), 0xA0u);
    command(0x4B, T0);  // step in
    EXPECT_EQ(g_fdcCompletionTime, T0 + 24000);
    finish_command();
    command(0x30, T0);  // step: in
    finish_command();
    EXPECT_EQ(g_fdcTrack, 1);
    EXPECT_TRUE(g_fdcStepDirection);
    EXPECT_EQ(log(),
              "Step out (toward 0), 6ms (1000)\n"
              "Step - Step out (toward 0), 2ms (1000)\n"
              "Step in (toward 76), 3ms (1000)\n"
              "Step - Step in (toward 76), 6ms (1000)\n");
}

TEST_F(FloppyFdc, BusyControllerRefusesAllButSeekAndForceInterrupt) {
    g_fdcMotorOn = true;
    g_fdcTrack = 3;
    command(0x00, T0);
    const int32_t due = g_fdcCompletionTime;
    for (uint32_t cmd : {0x00u, 0x20u, 0x40u, 0x60u, 0x80u, 0xA0u, 0xC0u, 0xE0u, 0xF0u}) command(cmd, T0 + 8);
    EXPECT_EQ(g_fdcCompletionTime, due);
    EXPECT_EQ(g_fdcTrack, 0);
    EXPECT_EQ(log(),
              "Restore, 6ms (1000)\n"
              "ABORT: Restore (because of busy FDC)\n"
              "ABORT: Step (because of busy FDC)\n"
              "ABORT: Step-in (because of busy FDC)\n"
              "ABORT: Step-out (because of busy FDC)\n"
              "ABORT: ReadSector (because of busy FDC)\n"
              "ABORT: Write sector (because of busy FDC)\n"
              "ABORT: Read adress (because of busy FDC)\n"
              "ABORT: Read Track (because of busy FDC)\n"
              "ABORT: Write Track (because of busy FDC)\n");
    write_reg(3, 20);
    command(0x10, T0 + 16);  // seek is taken
    EXPECT_EQ(g_fdcTrack, 20);
}

// ---- the interrupt line and the status register ----

// As on the WD1772, the line a completion made active is released by a status
// read and by the next command, a Force Interrupt with a condition aside (it
// raises the line itself). The MFP's pending and in-service bits stay.
TEST_F(FloppyFdc, AStatusReadOrANewCommandReleasesTheInterruptLine) {
    g_fdcMotorOn = true;
    command(0x13, T0);  // seek to track 0
    finish_command();
    ASSERT_FALSE(gpip_line_high());
    g_mfpRegs[MFP_IPRB] = 0x80;
    g_mfpRegs[MFP_ISRB] = 0x80;
    for (int reg : {1, 2, 3, 4}) read_reg(reg);
    EXPECT_FALSE(gpip_line_high()) << "the other registers leave it";
    EXPECT_EQ(status(), 0xA4u);
    EXPECT_TRUE(gpip_line_high());
    EXPECT_EQ(g_mfpRegs[MFP_IPRB], 0x80);
    EXPECT_EQ(g_mfpRegs[MFP_ISRB], 0x80);
    EXPECT_EQ(interrupts, 1);

    struct Case {
        uint32_t cmd;
        bool releases;
    };
    const Case cases[] = {
        {0x03, true}, {0x13, true}, {0x23, true}, {0x43, true}, {0x63, true},  {0x80, true},  {0x90, true},
        {0xA0, true}, {0xC0, true}, {0xE0, true}, {0xF0, true}, {0xD0, true},  {0xD4, false}, {0xD8, false},
        {0xDC, false},
    };
    for (const Case& c : cases) {
        fdc_init();
        g_fdcMotorOn = true;
        g_fdcTrack = 1;
        write_reg(2, 1);
        write_reg(4, 1);
        g_mfpGpipPins &= uint8_t(~(1u << GPIP_FDC_LINE));  // active from the last completion
        command(c.cmd, T0);
        EXPECT_EQ(gpip_line_high(), c.releases) << std::hex << c.cmd;
        finish_command();
        if (c.cmd != 0xD0) {
            EXPECT_FALSE(gpip_line_high()) << std::hex << c.cmd << ": active at the completion";
        }
    }
}

// Bit 6 of the status in its Type I form (after a Type I command or Force
// Interrupt, and while idle) is the drive's write-protect sensor: set for a
// protected disk and an empty drive. When the motor stops only bit 7 drops.
// A Type II status keeps its own bits. (A disk just put in: FloppyFdcProgram.)
TEST_F(FloppyFdc, TheTypeIStatusShowsTheWriteProtectSensor) {
    g_fdcMotorOn = true;
    command(0x13, T0);
    finish_command();
    EXPECT_EQ(status(), 0xA4u);
    g_floppyAProtected = 1;
    EXPECT_EQ(status(), 0xE4u);
    EXPECT_EQ(g_fdcStatus, 0xA4) << "the register itself is the controller's";
    ASSERT_TRUE(complete_at(g_fdcCompletionTime));  // the motor stops
    EXPECT_EQ(status(), 0x64u);
    g_floppyAProtected = 0;
    EXPECT_EQ(status(), 0x24u);
    g_driveA.Eject();
    EXPECT_EQ(status(), 0x64u) << "no disk";

    // Type II: the read's busy and final statuses, the write's protect bit.
    insert(raw_disk({2, 1, 9}, 13));
    g_floppyAProtected = 1;
    write_reg(2, 1);
    set_dma_address(0x4000);
    command(0x80, T0);
    EXPECT_EQ(status(), 0x81u);
    finish_command();
    EXPECT_EQ(status(), 0x80u);
    ASSERT_TRUE(complete_at(g_fdcCompletionTime));
    EXPECT_EQ(status(), 0x44u) << "idle again: the Type I form, the head on track 0";
    command(0xA0, T0);
    finish_command();
    EXPECT_EQ(status(), 0xC0u);
    g_floppyAProtected = 0;
    EXPECT_EQ(status(), 0xC0u) << "the write's outcome, not the sensor";
    command(0xD0, T0);
    EXPECT_EQ(status(), 0xA4u);
    g_floppyAProtected = 1;
    EXPECT_EQ(status(), 0xE4u);
}

// ---- sectors ----

TEST_F(FloppyFdc, ReadSectorMovesDataAtOnceAndTheAddressAtCompletion) {
    const Geometry g{3, 2, 9};
    const Bytes img = raw_disk(g, 21);
    insert(img);
    g_fdcMotorOn = true;
    for (bool settle : {false, true}) {
        std::memset(g_ramHost, 0, 0x10000);
        g_fdcTrack = 2;
        write_reg(2, 7);
        g_ymRegs[14] = 0x04;  // side 1
        set_dma_address(0x4000);
        command(settle ? 0x84 : 0x80, T0);
        EXPECT_EQ(status(), 0x81u);
        EXPECT_EQ(g_fdcCompletionTime, T0 + (settle ? 280000 : 160000));
        EXPECT_EQ(ram(0x4000, 512), Bytes(img.begin() + long(sector_offset(g, 2, 1, 7)),
                                          img.begin() + long(sector_offset(g, 2, 1, 7) + 512)));
        EXPECT_EQ(dma_address(), 0x4000u);
        EXPECT_TRUE(gpip_line_high());
        finish_command();
        EXPECT_EQ(status(), 0x80u);
        EXPECT_EQ(dma_address(), 0x4200u);
        EXPECT_EQ(g_fdcSector, 7);
    }
    EXPECT_EQ(interrupts, 2);
    EXPECT_NE(log().find("Read sector 7, track 2, side 1 Adress $004000 (1000)\n"), std::string::npos) << log();
}

TEST_F(FloppyFdc, EveryFormatThroughTheController) {
    struct Case {
        const char* what;
        int format;
        Geometry g;
    };
    const Case cases[] = {
        {"raw 1 side", 0, {3, 1, 9}},  {"raw 2 sides", 0, {2, 2, 10}}, {"MSA 1 side", 1, {2, 1, 11}},
        {"MSA 2 sides", 1, {2, 2, 9}}, {"DIM 1 side", 2, {2, 1, 9}},   {"DIM 2 sides", 2, {3, 2, 10}},
        {"FDI 1 side", 3, {2, 1, 10}}, {"FDI 2 sides", 3, {2, 2, 9}},  {"FDI MFM", 4, {2, 2, 11}},
    };
    for (const Case& c : cases) {
        const Bytes img = raw_disk(c.g, uint32_t(c.format + 1));
        Bytes file;
        switch (c.format) {
        case 0: file = img; break;
        case 1: file = make_msa(img, c.g); break;
        case 2: file = make_dim(img, c.g); break;
        default: file = make_fdi(img, c.g, c.format == 3); break;
        }
        insert(file);
        for (int side = 0; side < c.g.sides; ++side) {
            fdc_init();
            g_ymRegs[14] = side ? 0x04 : 0x05;
            write_reg(3, uint32_t(c.g.tracks - 1));
            command(0x1B, T0);  // seek to the last track
            finish_command();
            write_reg(2, uint32_t(c.g.spt));
            set_dma_address(0x8000);
            command(0x88, T0);
            finish_command();
            EXPECT_EQ(status(), 0x80u) << c.what << " side " << side;
            const size_t off = sector_offset(c.g, c.g.tracks - 1, side, c.g.spt);
            EXPECT_EQ(ram(0x8000, 512), Bytes(img.begin() + long(off), img.begin() + long(off + 512)))
                << c.what << " side " << side;
        }
    }
}

TEST_F(FloppyFdc, MissingSectors) {
    g_fdcMotorOn = true;
    set_dma_address(0x4000);
    insert(raw_disk({2, 1, 9}, 3));
    std::memset(g_ramHost, 0x33, 0x10000);
    write_reg(2, 12);
    command(0x90, T0);
    EXPECT_EQ(g_fdcCompletionTime, T0 + 6400000);
    finish_command();
    EXPECT_EQ(status(), 0x90u);
    EXPECT_EQ(dma_address(), 0x4000u);
    EXPECT_EQ(ram_read_byte(0x4000), 0x33);
    EXPECT_NE(log().find("Read sector 12, track 0, side 0 (not found) (multi-sector read) (1000)\n"),
              std::string::npos)
        << log();

    g_ymRegs[14] = 0x04;  // side 1 of a single-sided disk
    write_reg(2, 1);
    command(0x80, T0);
    finish_command();
    EXPECT_EQ(status(), 0x90u);
}

// An empty drive gives no index pulses: the commands that need the disk stay
// busy, with the motor on and no completion, until Force Interrupt.
TEST_F(FloppyFdc, EmptyDriveKeepsTheCommandsBusyUntilForceInterrupt) {
    struct Case {
        uint32_t cmd;
        const char* logLine;
    };
    const Case cases[] = {
        {0x80, "Read sector (no disk) (1000)\n"},  {0x90, "Read sector (no disk) (1000)\n"},
        {0xA0, "Write sector (no disk) (1000)\n"}, {0xB0, "Write sector (no disk) (1000)\n"},
        {0xC0, "Read Address (no disk) (1000)\n"}, {0xE0, "Read Track (no disk) (1000)\n"},
        {0xF0, "Write Track (no disk) (1000)\n"},
    };
    g_driveA.Eject();
    for (uint32_t end : {0xD0u, 0xD8u}) {
        for (const Case& c : cases) {
            fdc_init();
            interrupts = 0;
            new_log();
            g_mfpGpipPins &= uint8_t(~(1u << GPIP_FDC_LINE));  // active from an earlier command
            write_reg(2, 1);
            write_reg(4, 1);
            set_dma_address(0x4000);
            command(c.cmd, T0);
            EXPECT_EQ(status(), 0x81u) << c.cmd;
            EXPECT_TRUE(g_fdcMotorOn) << c.cmd;
            EXPECT_TRUE(gpip_line_high()) << c.cmd;
            EXPECT_EQ(g_fdcState, FDC_IDLE) << c.cmd << ": nothing falls due";
            EXPECT_FALSE(complete_at(INT32_MAX / 2));
            command(0x00, T0 + 8);  // refused: the controller is busy
            EXPECT_EQ(status(), 0x81u) << c.cmd;
            EXPECT_EQ(log(), std::string(c.logLine) + "ABORT: Restore (because of busy FDC)\n") << c.cmd;

            // Force Interrupt leaves the Type I status, whose bit 6 is the
            // write-protect sensor: open, with no disk in; the head is on track 0.
            command(end, T0 + 100);
            if (end == 0xD0) {
                EXPECT_EQ(status(), 0xE4u);
                EXPECT_EQ(g_fdcState, FDC_MOTOR_RUNDOWN);
                EXPECT_EQ(g_fdcCompletionTime, T0 + 100 + FDC_MOTOR_OFF_CYCLES);
                EXPECT_TRUE(complete_at(g_fdcCompletionTime));
                EXPECT_EQ(interrupts, 0) << c.cmd;
            } else {
                finish_command();
                EXPECT_EQ(status(), 0xE4u);
                EXPECT_EQ(interrupts, 1) << c.cmd;
                EXPECT_TRUE(complete_at(g_fdcCompletionTime));
            }
            EXPECT_EQ(g_fdcState, FDC_IDLE);
            EXPECT_FALSE(g_fdcMotorOn);
            EXPECT_EQ(g_fdcDrive->IsModified(), false);
        }
    }

    // A Restore still finds track 0.
    fdc_init();
    g_fdcTrack = 5;
    command(0x03, T0);
    finish_command();
    EXPECT_EQ(status(), 0xE4u);
    EXPECT_EQ(g_fdcTrack, 0);
}

// A disk put into the drive brings the index pulses: the waiting command runs.
TEST_F(FloppyFdc, ACommandWaitingForADiskRunsWhenOneIsInserted) {
    const Geometry g{2, 1, 9};
    const Bytes img = raw_disk(g, 5);
    read_waiting_for_a_disk();
    ASSERT_EQ(g_fdcState, FDC_IDLE);
    g_cpu.cycleCounter = T0 + 500;
    insert(img);
    expect_waiting_read_ran(img);

    // After Force Interrupt nothing waits any more.
    g_driveA.Eject();
    command(0x80, T0);
    command(0xD0, T0 + 10);
    insert(img);
    EXPECT_EQ(g_fdcState, FDC_MOTOR_RUNDOWN);
}

TEST_F(FloppyFdc, MultipleSectorReadInterruptsOnceAfterTheLast) {
    const Geometry g{2, 1, 9};
    const Bytes img = raw_disk(g, 4);
    insert(img);
    g_fdcMotorOn = true;
    write_reg(2, 1);
    write_reg(4, 3);
    set_dma_address(0x6000);
    command(0x90, T0);
    EXPECT_EQ(g_fdcState, FDC_READ_NEXT);
    EXPECT_EQ(g_fdcSector, 2);
    complete_at(g_fdcCompletionTime);  // the second sector
    EXPECT_EQ(g_fdcCompletionTime, T0 + 2 * 160000);
    EXPECT_EQ(interrupts, 0);
    finish_command();
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(g_fdcSector, 4);
    EXPECT_EQ(dma_address(), 0x6000u + 1536);
    EXPECT_EQ(ram(0x6000, 1536), Bytes(img.begin(), img.begin() + 1536));
    EXPECT_NE(log().find("(multi-sector read) (1000)\nMultiple Read sector 3, track 0, side 0 (161000)\n"
                         "Multiple Read sector 4, track 0, side 0 (321000)\n"),
              std::string::npos)
        << log();

    // Running off the track ends the read with record not found.
    write_reg(2, 8);
    write_reg(4, 5);
    command(0x90, T0);
    finish_command();
    EXPECT_EQ(status(), 0x90u);
    EXPECT_EQ(g_fdcSector, 10);
    EXPECT_NE(log().find("END Multiple Read sector 10, track 0, side 0 (not found) (321000)\n"), std::string::npos);
}

TEST_F(FloppyFdc, TransfersStayInsideRamAndAboveAddress8) {
    const Bytes img = raw_disk({1, 1, 9}, 6);
    insert(img);
    g_fdcMotorOn = true;
    write_reg(2, 2);
    set_dma_address(g_ramSize - 100);
    g_ramHost[g_ramSize] = 0x77;
    command(0x80, T0);
    finish_command();
    EXPECT_EQ(ram(g_ramSize - 100, 100), Bytes(img.begin() + 512, img.begin() + 612));
    EXPECT_EQ(g_ramHost[g_ramSize], 0x77);
    EXPECT_EQ(dma_address(), g_ramSize);

    std::memset(g_ramHost, 0xEE, 16);
    set_dma_address(0);
    command(0x80, T0);
    finish_command();
    EXPECT_EQ(ram(0, 8), Bytes(8, 0xEE));
    EXPECT_EQ(ram(8, 504), Bytes(img.begin() + 512 + 8, img.begin() + 1024));
    EXPECT_EQ(dma_address(), 512u);

    // DMA off, or set to write: nothing is copied and the address stays.
    for (uint32_t m : {0xC0u, 0x180u}) {
        std::memset(g_ramHost + 0x1000, 0x44, 512);
        set_dma_address(0x1000);
        mode(m);
        dma_write_data(0x04, 0x80, nullptr, T0);
        finish_command();
        EXPECT_EQ(ram_read_byte(0x1000), 0x44) << m;
        EXPECT_EQ(dma_address(), 0x1000u) << m;
    }

    // A program that sets a new address while the read runs keeps it.
    set_dma_address(0x2000);
    command(0x80, T0);
    set_dma_address(0x9000);
    finish_command();
    EXPECT_EQ(dma_address(), 0x9000u);
}

TEST_F(FloppyFdc, WriteThenReadTheSameSector) {
    const Geometry g{2, 2, 9};
    insert(raw_disk(g, 7));
    g_fdcMotorOn = true;
    for (uint32_t i = 0; i < 512; ++i) ram_write_byte(0x3000 + i, uint8_t(0xC3 ^ i));
    g_fdcTrack = 1;
    g_ymRegs[14] = 0x04;
    write_reg(2, 4);
    set_dma_address(0x3000);
    g_mfpGpipPins &= uint8_t(~(1u << GPIP_FDC_LINE));  // active from an earlier command
    command(0xA0, T0);
    EXPECT_EQ(status(), 0x81u);  // busy until the completion gives the outcome
    EXPECT_TRUE(gpip_line_high());
    EXPECT_EQ(g_fdcCompletionTime, T0 + 1024 + 160000);
    finish_command();
    EXPECT_EQ(status(), 0x80u);
    EXPECT_EQ(dma_address(), 0x3200u);
    EXPECT_EQ(interrupts, 1);

    set_dma_address(0x5000);
    command(0x80, T0);
    finish_command();
    EXPECT_EQ(ram(0x5000, 512), ram(0x3000, 512));
    EXPECT_TRUE(g_driveA.IsModified());

    // A protected disk refuses, a missing sector is not found.
    g_floppyAProtected = 1;
    set_dma_address(0x7000);
    command(0xA0, T0);
    EXPECT_EQ(g_fdcCompletionTime, T0 + 1024 + 6400000);
    finish_command();
    EXPECT_EQ(status(), 0xC0u);
    EXPECT_EQ(dma_address(), 0x7000u);
    g_floppyAProtected = 0;
    write_reg(2, 10);
    command(0xA0, T0);
    finish_command();
    EXPECT_EQ(status(), 0x90u);
    EXPECT_NE(log().find("Write sector 4, track 1, side 1 (1000)\n"), std::string::npos);
}

namespace {

// One sector of a track as a formatting program lays it out.
struct TrackSector {
    int track, side, sector, size;
    int fill;  // data byte k is (fill + k) & 0x7F, clear of the mark codes
};

Bytes sector_fill(int fill, size_t n = 512) {
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) b[k] = uint8_t((fill + int(k)) & 0x7F);
    return b;
}

// The stream Write Track takes: gaps of 0x4E, then per sector the ID field and
// the data field behind three 0xF5 (sync) each, closed by 0xF7 (CRC).
Bytes track_stream(const std::vector<TrackSector>& sectors) {
    Bytes b(60, 0x4E);
    for (const TrackSector& s : sectors) {
        b.insert(b.end(), 12, 0x00);
        b.insert(b.end(), 3, 0xF5);
        b.insert(b.end(), {0xFE, uint8_t(s.track), uint8_t(s.side), uint8_t(s.sector), uint8_t(s.size), 0xF7});
        b.insert(b.end(), 22, 0x4E);
        b.insert(b.end(), 12, 0x00);
        b.insert(b.end(), 3, 0xF5);
        b.push_back(0xFB);
        const Bytes data = sector_fill(s.fill, size_t(128) << s.size);
        b.insert(b.end(), data.begin(), data.end());
        b.push_back(0xF7);
        b.insert(b.end(), 40, 0x4E);
    }
    b.resize(6656, 0x4E);
    return b;
}

std::vector<TrackSector> standard_track(int track, int side, int count = 9) {
    std::vector<TrackSector> out;
    for (int s : {1, 6, 2, 7, 3, 8, 4, 9, 5, 10, 11}) {  // interleaved, as formatters do
        if (s <= count) out.push_back({track, side, s, 2, s * 16 + track});
    }
    return out;
}

}  // namespace

TEST_F(FloppyFdc, MultipleSectorWriteWritesEachSectorThenEndsLikeAMultipleRead) {
    const Geometry g{2, 1, 9};
    const Bytes img = raw_disk(g, 12);
    insert(img);
    g_fdcMotorOn = true;
    for (uint32_t i = 0; i < 1536; ++i) ram_write_byte(0x20000 + i, uint8_t(i * 5 + 1));
    write_reg(2, 2);
    write_reg(4, 3);
    set_dma_address(0x20000);
    command(0xB0, T0);
    EXPECT_EQ(status(), 0x81u);
    EXPECT_EQ(g_fdcCompletionTime, T0 + 1024 + 3 * 160000);
    finish_command();
    EXPECT_EQ(status(), 0x80u);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(g_fdcSector, 5);
    EXPECT_EQ(dma_address(), 0x20000u + 1536);
    for (int s = 1; s <= 5; ++s) {
        ASSERT_TRUE(g_driveA.ReadSector(0, 0, s));
        const Bytes got(g_driveA.SectorData(), g_driveA.SectorData() + 512);
        if (s >= 2 && s <= 4)
            EXPECT_EQ(got, ram(0x20000 + uint32_t(s - 2) * 512, 512)) << s;
        else
            EXPECT_EQ(got, Bytes(img.begin() + long(sector_offset(g, 0, 0, s)),
                                 img.begin() + long(sector_offset(g, 0, 0, s) + 512)))
                << s;
    }
    EXPECT_NE(log().find("Write sector 2, track 0, side 0 (multi-sector write) (1000)\n"), std::string::npos)
        << log();

    // More sectors than the track has left: the last two are written, then
    // record not found.
    write_reg(2, 8);
    write_reg(4, 5);
    set_dma_address(0x20000);
    command(0xB0, T0);
    EXPECT_EQ(g_fdcCompletionTime, T0 + 1024 + 2 * 160000 + 6400000);
    finish_command();
    EXPECT_EQ(status(), 0x90u);
    EXPECT_EQ(g_fdcSector, 10);
    ASSERT_TRUE(g_driveA.ReadSector(0, 0, 9));
    EXPECT_EQ(Bytes(g_driveA.SectorData(), g_driveA.SectorData() + 512), ram(0x20000 + 512, 512));
}

TEST_F(FloppyFdc, WriteTrackLaysOutTheSectorsItCarries) {
    const Geometry g{3, 2, 9};
    insert(raw_disk(g, 31));
    g_fdcMotorOn = true;
    auto format = [&](int head, int side, const Bytes& stream, int count) {
        for (size_t i = 0; i < stream.size(); ++i) ram_write_byte(0x10000 + uint32_t(i), stream[i]);
        g_fdcTrack = head;
        g_ymRegs[14] = side ? 0x04 : 0x05;
        write_reg(4, uint32_t(count));
        set_dma_address(0x10000);
        g_mfpGpipPins &= uint8_t(~(1u << GPIP_FDC_LINE));
        command(0xF0, T0);
        EXPECT_EQ(status(), 0x81u);
        EXPECT_TRUE(gpip_line_high());
        finish_command();
        return status();
    };
    auto track_bytes = [&](int track, int side) {
        const DiskImage& im = g_driveA.Image();
        const uint8_t* p = im.data.get() + sector_offset(g, track, side, 1);
        return Bytes(p, p + 9 * 512);
    };

    EXPECT_EQ(format(1, 1, track_stream(standard_track(1, 1)), 13), 0xA0u);
    for (int s = 1; s <= 9; ++s) {
        ASSERT_TRUE(g_driveA.ReadSector(1, 1, s));
        EXPECT_EQ(Bytes(g_driveA.SectorData(), g_driveA.SectorData() + 512), sector_fill(s * 16 + 1)) << s;
    }
    EXPECT_EQ(dma_address(), 0x10000u + 6250);
    EXPECT_TRUE(g_driveA.IsModified());

    // The DMA count ran out after the sectors: they are there, with lost data.
    EXPECT_EQ(format(2, 0, track_stream(standard_track(2, 0)), 11), 0xA4u);
    ASSERT_TRUE(g_driveA.ReadSector(2, 0, 9));
    EXPECT_EQ(Bytes(g_driveA.SectorData(), g_driveA.SectorData() + 512), sector_fill(9 * 16 + 2));

    std::vector<TrackSector> twice = standard_track(0, 0);
    twice[1].sector = 1;
    std::vector<TrackSector> otherTrack = standard_track(0, 0);
    otherTrack[3].track = 1;
    std::vector<TrackSector> big = standard_track(0, 0);
    big[0].size = 3;
    std::vector<TrackSector> zero = standard_track(0, 0);
    zero[2].sector = 0;
    struct Case {
        const char* what;
        int head, side;
        std::vector<TrackSector> sectors;
        int count;
        uint32_t status;
    };
    const Case cases[] = {
        {"ten sectors on a nine-sector disk", 0, 0, standard_track(0, 0, 10), 13, 0xC0},
        {"a sector missing", 0, 0, standard_track(0, 0, 8), 13, 0xC0},
        {"a sector twice", 0, 0, twice, 13, 0xC0},
        {"an ID naming another track", 0, 0, otherTrack, 13, 0xC0},
        {"a 1 KB sector", 0, 0, big, 13, 0xC0},
        {"sector 0", 0, 0, zero, 13, 0xC0},
        {"a track past the image", 3, 0, standard_track(3, 0), 13, 0xC0},
        {"the DMA count ends inside the sectors", 0, 0, standard_track(0, 0), 5, 0xA4},
        {"no DMA count", 0, 0, standard_track(0, 0), 0, 0xA4},
    };
    for (const Case& c : cases) {
        const Bytes before = track_bytes(0, 0);
        EXPECT_EQ(format(c.head, c.side, track_stream(c.sectors), c.count), c.status) << c.what;
        EXPECT_EQ(track_bytes(0, 0), before) << c.what;
    }
}

// Writes the image cannot store end with the controller's error bits and
// leave the image as it was.
TEST_F(FloppyFdc, WritesTheImageCannotStoreEndWithTheErrorBits) {
    const Geometry g{2, 1, 9};
    const Bytes img = raw_disk(g, 41);
    struct Case {
        const char* what;
        bool fdi;
        bool protect;
        uint32_t cmd;
        int track, side, sector;
        uint32_t status;
    };
    const Case cases[] = {
        {"protected", false, true, 0xA0, 0, 0, 1, 0xC0},
        {"protected, multiple", false, true, 0xB0, 0, 0, 1, 0xC0},
        {"protected, format", false, true, 0xF0, 0, 0, 1, 0xC0},
        {"FDI", true, false, 0xA0, 0, 0, 1, 0xC0},
        {"FDI, multiple", true, false, 0xB0, 0, 0, 1, 0xC0},
        {"FDI, format", true, false, 0xF0, 0, 0, 1, 0xC0},
        {"sector outside the track", false, false, 0xA0, 0, 0, 10, 0x90},
        {"track outside the image", false, false, 0xA0, 2, 0, 1, 0x90},
        {"side outside the image", false, false, 0xA0, 0, 1, 1, 0x90},
    };
    for (const Case& c : cases) {
        insert(c.fdi ? make_fdi(img, g, false) : img, c.fdi ? "disk.fdi" : "disk.st");
        fdc_init();
        g_fdcMotorOn = true;
        g_floppyAProtected = c.protect;
        const Bytes stream = track_stream(standard_track(0, 0));
        for (size_t i = 0; i < stream.size(); ++i) ram_write_byte(0x10000 + uint32_t(i), stream[i]);
        g_fdcTrack = c.track;
        g_ymRegs[14] = c.side ? 0x04 : 0x05;
        write_reg(2, uint32_t(c.sector));
        write_reg(4, 13);
        set_dma_address(0x10000);
        command(c.cmd, T0);
        finish_command();
        EXPECT_EQ(status(), c.status) << c.what;
        EXPECT_FALSE(g_driveA.IsModified()) << c.what;
        for (int s = 1; s <= 9; ++s) {
            ASSERT_TRUE(g_driveA.ReadSector(0, 0, s)) << c.what;
            EXPECT_EQ(Bytes(g_driveA.SectorData(), g_driveA.SectorData() + 512),
                      Bytes(img.begin() + long(sector_offset(g, 0, 0, s)),
                            img.begin() + long(sector_offset(g, 0, 0, s) + 512)))
                << c.what << " sector " << s;
        }
    }
}

TEST_F(FloppyFdc, FastDiskCompletesEverythingAfter1024Cycles) {
    insert(raw_disk({2, 1, 9}, 8));
    g_fastDisk = 1;
    g_fdcTrack = 1;
    struct Case {
        uint32_t cmd;
        int sector;
        bool protect;
    };
    for (const Case& c : {Case{0x00, 1, false}, Case{0x13, 1, false}, Case{0x40, 1, false}, Case{0x60, 1, false},
                          Case{0x80, 1, false}, Case{0x80, 12, false}, Case{0xA0, 1, false}, Case{0xA0, 1, true}}) {
        write_reg(3, 1);
        write_reg(2, uint32_t(c.sector));
        g_floppyAProtected = c.protect;
        command(c.cmd, T0);
        EXPECT_EQ(g_fdcCompletionTime, T0 + 1024) << c.cmd;
        finish_command();
    }
}

TEST_F(FloppyFdc, AnswersAndForceInterrupt) {
    insert(raw_disk({2, 1, 9}, 9));
    for (uint32_t cmd : {0xC0u, 0xE0u}) {
        g_mfpGpipPins &= uint8_t(~(1u << GPIP_FDC_LINE));
        command(cmd, T0);
        EXPECT_TRUE(gpip_line_high());  // released, as by every command
        EXPECT_EQ(status(), 0xA0u);
        EXPECT_EQ(g_fdcCompletionTime, T0 + 1024);
        finish_command();
    }
    EXPECT_EQ(interrupts, 2);

    write_reg(2, 1);
    command(0x80, T0);  // motor off: spins up
    g_mfpGpipPins &= uint8_t(~(1u << GPIP_FDC_LINE));
    command(0xD0, T0 + 100);
    EXPECT_TRUE(gpip_line_high()) << "released by the write, and no interrupt follows";
    EXPECT_EQ(status(), 0xA4u) << "the Type I status: the head is on track 0";
    EXPECT_EQ(g_fdcState, FDC_MOTOR_RUNDOWN);
    EXPECT_EQ(g_fdcCompletionTime, T0 + 100 + FDC_MOTOR_OFF_CYCLES);
    EXPECT_TRUE(complete_at(g_fdcCompletionTime));
    EXPECT_EQ(g_fdcState, FDC_IDLE);
    EXPECT_EQ(interrupts, 2);

    command(0x80, T0);
    command(0xD8, T0 + 100);
    EXPECT_EQ(status(), 0x81u);  // until the completion applies the final status
    EXPECT_EQ(g_fdcCompletionTime, T0 + 100);
    finish_command();
    EXPECT_EQ(status(), 0xA4u);
    EXPECT_EQ(interrupts, 3);
    EXPECT_NE(log().find("Force Interrupt (data=$d0) (1100)\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Force Interrupt (data=$d8) (Interrupt) (1100)\n"), std::string::npos);
}

// The real scheduler performs the completion: a multiple-sector read with
// FastDisk ends in one level-6 request with the controller's vector.
TEST_F(FloppyFdc, TheSchedulerCompletesAMultipleRead) {
    const Geometry g{2, 1, 9};
    const Bytes img = raw_disk(g, 11);
    insert(img);
    sched_init();
    g_schedNextLine = g_schedNextHbl = g_schedNextVbl = g_schedNextIkbd = CYCLES_PER_FRAME + 1000;
    g_cpu.irqState = 0;
    g_cpu.sr = 0x2300;
    g_cpu.cycleCounter = T0;
    g_budgetShadow = -1;
    g_cyclesRequested = 0;
    g_cyclesParked = 0;
    g_mfpRegs[MFP_IERB] = 0x80;
    g_mfpRegs[MFP_IMRB] = 0x80;
    g_mfpRegs[MFP_VR] = 0x40;
    g_fastDisk = 1;
    write_reg(2, 1);
    write_reg(4, 3);
    set_dma_address(0x6000);
    command(0x98, T0);

    int requests = 0;
    for (int guard = 0; guard < 1000 && g_fdcState != FDC_MOTOR_RUNDOWN; ++guard) {
        const int32_t slice = sched_next_slice();
        if (slice == 0) {
            ASSERT_TRUE(g_cpu.irqState & (1u << 6));
            EXPECT_EQ(g_cpu.irqVector[5], 0x47);
            EXPECT_EQ(g_schedEventKind, EVENT_FDC);
            ++requests;
            g_cpu.irqState &= 1;
            continue;
        }
        ASSERT_GT(slice, 0);
        g_cpu.cycleCounter += slice;
    }
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(g_fdcState, FDC_MOTOR_RUNDOWN);
    EXPECT_FALSE(gpip_line_high());
    EXPECT_EQ(status(), 0x80u);
    EXPECT_EQ(dma_address(), 0x6000u + 1536);
    EXPECT_EQ(ram(0x6000, 1536), Bytes(img.begin(), img.begin() + 1536));
}

// ---- the status and the line as a program reads them ----

namespace {

// What tests/programs/fdc_status.s leaves in RAM.
constexpr uint32_t FS_RESULT = 0x600, FS_STATE = 0x620, FS_SAMPLE = 0x624;

// The whole machine runs fdc_status.rom with a disk in drive A, its scheduler
// completing the commands and stopping the motor over the frame ends.
class FloppyFdcProgram : public FloppyFdc {
protected:
    std::string disk;

    void SetUp() override {
        FloppyFdc::SetUp();
        disk = dir.file("program.st");
        ASSERT_TRUE(write_file(disk, raw_disk({2, 1, 9}, 77)));
        ASSERT_NO_FATAL_FAILURE(headless_start({.rom = test_program("fdc_status.rom"), .disk = disk}));
        g_fastDisk = 0;
        g_floppyAProtected = 0;
        ASSERT_EQ(headless_run_until_long(FS_STATE, 0x444F4E45, 2000), 0x444F4E45u)
            << "the program ran to its sampling loop";
    }
    void TearDown() override {
        headless_shutdown();
        g_driveAPath[0] = 0;
        FloppyFdc::TearDown();
    }
    // The status the program read last.
    static uint16_t sample() { return ram_read_word(FS_SAMPLE); }
    // Runs to the frame cycle `at` of this frame, one instruction at a time.
    static void run_to_cycle(int32_t at) {
        g_cycleBreak = at;
        machine_set_state(STATE_DEBUG_RUNNING);
        for (int steps = 0; steps < CYCLES_PER_FRAME && g_emulationState == STATE_DEBUG_RUNNING; ++steps)
            machine_step();
        ASSERT_EQ(g_emulationState, STATE_UI);
        machine_set_state(STATE_RUNNING);
    }
};

}  // namespace

// Force Interrupt with the immediate condition holds the line active through
// status reads and other commands until a Force Interrupt without conditions;
// then a status read releases it again. When the motor stops only bit 7
// drops: the Type I status still shows the head on track 0 and the sensor.
TEST_F(FloppyFdcProgram, TheHeldLineAndTheStatusOnceTheMotorStopped) {
    struct Check {
        const char* what;
        uint16_t want;
    };
    const Check checks[] = {
        {"the line after $D8 and two status reads", 0},
        {"... after a Restore written while it holds", 0},
        {"... once that Restore completed", 0},
        {"... after $D0", 1},
        {"... after an interrupt and a status read", 1},
        {"the status once the motor stopped, head on track 0", 0x24},
        {"the status once the motor stopped, head on track 5", 0x20},
        {"a sector read's final status", 0x80},
        {"the idle status after the read, head on track 0", 0x04},
    };
    for (const Check& c : checks)
        EXPECT_EQ(ram_read_word(FS_RESULT + uint32_t(2 * (&c - checks))), c.want) << c.what;

    // The sensor stays live with the motor stopped.
    headless_run_frames(1);
    EXPECT_EQ(sample(), 0x04);
    g_floppyAProtected = 1;
    headless_run_frames(1);
    EXPECT_EQ(sample(), 0x44) << "protected";
    g_floppyAProtected = 0;
    headless_run_frames(1);
    EXPECT_EQ(sample(), 0x04);
    g_driveA.Eject();
    headless_run_frames(1);
    EXPECT_EQ(sample(), 0x44) << "no disk";
}

// A disk put in reads "protected" over the frame ends that make half a second
// (as a disk slides in), wherever in its frame it went in, and then its own
// state.
TEST_F(FloppyFdcProgram, ADiskPutInReadsProtectedForHalfASecond) {
    constexpr int64_t HALF_A_SECOND = 8021247 / 2 + 1;
    for (int32_t at : {0, 80000, CYCLES_PER_FRAME - 300}) {
        g_driveA.Eject();
        headless_run_frames(60);
        if (at > 0) {
            ASSERT_NO_FATAL_FAILURE(run_to_cycle(at));
        }
        const int32_t insertedAt = g_cpu.cycleCounter;
        ASSERT_TRUE(g_driveA.Insert(disk.c_str()));
        int frames = 0;  // frames whose last sample read "protected"
        for (; frames < 100; ++frames) {
            headless_run_frames(1);
            if (!(sample() & 0x40)) break;
        }
        // The last "protected" sample fell just before that frame's end.
        const int64_t shown = int64_t(CYCLES_PER_FRAME - insertedAt) + int64_t(frames - 1) * CYCLES_PER_FRAME;
        EXPECT_GE(shown, HALF_A_SECOND) << "inserted at " << insertedAt;
        EXPECT_LT(shown, 2 * HALF_A_SECOND) << "inserted at " << insertedAt;
        EXPECT_EQ(sample(), 0x04) << "the disk's own state";
    }
}

// ---- the drives port A selects ----

// With drive B or no drive selected the controller meets no drive. Type I
// commands step on, but no track-0 signal comes: a Restore gives up after 255
// steps (with the seek error when it verifies) and the track register reads 0
// as the steps leave it. The commands that need a disk stay busy until Force
// Interrupt, also when a disk goes into drive A meanwhile. No sensor answers
// a status read; with drive A selected again its signals show at once.
TEST_F(FloppyFdc, WithNoConnectedDriveSelectedTheControllerMeetsNoDrive) {
    for (uint8_t port : {uint8_t(0x03), uint8_t(0x07)}) {  // drive B; no drive
        fdc_init();
        g_ymRegs[14] = port;
        g_fdcMotorOn = true;
        g_fdcTrack = 10;
        g_floppyAProtected = 1;
        command(0x03, T0);
        EXPECT_EQ(status(), 0xA1u) << int(port) << ": busy, spun up, not on track 0";
        EXPECT_EQ(g_fdcCompletionTime, T0 + 255 * 24000 + 120000) << int(port);
        finish_command();
        EXPECT_EQ(status(), 0xA0u) << int(port) << ": no track 0, no sensor";
        EXPECT_EQ(g_fdcTrack, 0);
        command(0x07, T0);  // verifying
        finish_command();
        EXPECT_EQ(status(), 0xB0u) << int(port) << ": the seek error";
        write_reg(3, 0);
        command(0x13, T0);
        finish_command();
        EXPECT_EQ(status(), 0xA0u) << int(port) << ": a seek to track 0 finds no signal either";
        g_ymRegs[14] = 0x05;
        EXPECT_EQ(status(), 0xE4u) << int(port) << ": drive A's track 0 and sensor, live";
        g_floppyAProtected = 0;

        struct Case {
            uint32_t cmd;
            const char* logLine;
        };
        const Case cases[] = {
            {0x80, "Read sector (no drive) (1000)\n"},  {0x90, "Read sector (no drive) (1000)\n"},
            {0xA0, "Write sector (no drive) (1000)\n"}, {0xC0, "Read Address (no drive) (1000)\n"},
            {0xE0, "Read Track (no drive) (1000)\n"},   {0xF0, "Write Track (no drive) (1000)\n"},
        };
        for (const Case& c : cases) {
            fdc_init();
            new_log();
            interrupts = 0;
            g_ymRegs[14] = port;
            std::memset(g_ramHost + 0x4000, 0x5A, 512);
            write_reg(2, 1);
            write_reg(4, 1);
            set_dma_address(0x4000);
            command(c.cmd, T0);
            EXPECT_EQ(status(), 0x81u) << c.cmd;
            EXPECT_EQ(g_fdcState, FDC_IDLE) << c.cmd << ": nothing falls due";
            g_cpu.cycleCounter = T0 + 50;
            insert(raw_disk({2, 2, 9}, 8));
            EXPECT_EQ(g_fdcState, FDC_IDLE) << c.cmd << ": a disk in the drive not selected starts nothing";
            EXPECT_EQ(status(), 0x81u) << c.cmd;
            command(0xD0, T0 + 100);
            EXPECT_EQ(status(), 0xA0u) << c.cmd;
            EXPECT_EQ(interrupts, 0) << c.cmd;
            EXPECT_EQ(ram(0x4000, 512), Bytes(512, 0x5A)) << c.cmd;
            EXPECT_FALSE(g_driveA.IsModified()) << c.cmd;
            EXPECT_EQ(log(), std::string(c.logLine) + "Force Interrupt (data=$d0) (1100)\n") << c.cmd;
        }
    }
}

// A command that needs a disk, written while drive B or no drive is selected,
// waits for index pulses and its sector. Port A writes that leave drive A
// unselected start nothing, nor does drive A selected for an instant, as a
// TOS's VBL selects it to read the status. Selected for good, drive A starts
// it a sector's time later (no pulse comes before): it then runs as if
// written at the selection, moving its data at its start, and what started
// goes on when the drive is deselected. Drive A selected while empty leaves
// it waiting for a disk; after Force Interrupt nothing waits.
TEST_F(FloppyFdc, ACommandWrittenWithNoDriveSelectedStartsWhenDriveAStaysSelected) {
    const Geometry g{2, 2, 9};
    const Bytes img = raw_disk(g, 21);
    const Bytes sector3(img.begin() + 1024, img.begin() + 1536);
    constexpr int32_t SELECTED = 3 * T0;  // drive A selected for good
    struct Case {
        uint32_t cmd;
        int32_t completion;  // after the selection
        uint8_t final;
        const char* startLine;  // the trace's line of the start
    };
    const Case cases[] = {
        {0x80, FDC_SECTOR_CYCLES, 0x80, "Read sector 3, track 0, side 0 Adress $004000 (3000)\n"},
        {0x84, FDC_SETTLE_CYCLES + FDC_SECTOR_CYCLES, 0x80, "Read sector 3, track 0, side 0 Adress $004000 (3000)\n"},
        {0xA0, FDC_QUICK_CYCLES + FDC_SECTOR_CYCLES, 0x80, "Write sector 3, track 0, side 0 (3000)\n"},
        {0xC0, FDC_SECTOR_CYCLES, 0xA0, "Read Address (3000)\n"},  // answered at its start
    };
    for (uint8_t port : {uint8_t(0x03), uint8_t(0x07)}) {  // drive B; no drive
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "port A " << int(port) << ", command " << c.cmd);
            fdc_init();
            new_log();
            interrupts = 0;
            insert(img);
            g_fdcMotorOn = true;
            port_a(port, 100);
            std::memset(g_ramHost + 0x4000, 0x5A, 512);
            write_reg(2, 3);
            write_reg(4, 1);
            set_dma_address(0x4000);
            command(c.cmd, T0);
            EXPECT_EQ(g_fdcState, FDC_IDLE) << "waiting";
            port_a(uint8_t(port & ~1), T0 + 200);  // side 1, drive A still not selected
            EXPECT_EQ(g_fdcState, FDC_IDLE) << "still waiting";
            // The VBL's status read: drive A for a few microseconds.
            port_a(0x05, 2 * T0);
            EXPECT_EQ(status(), 0x81u);
            port_a(port, 2 * T0 + 40);
            EXPECT_EQ(g_fdcState, FDC_IDLE) << "an instant starts nothing";
            EXPECT_FALSE(complete_at(INT32_MAX / 2));
            EXPECT_EQ(ram(0x4000, 512), Bytes(512, 0x5A)) << "no data from drive A";
            EXPECT_EQ(status(), 0x81u);

            port_a(0x05, SELECTED);  // drive A, side 0, for good
            ASSERT_EQ(g_fdcState, FDC_READ_NEXT) << "its start due";
            EXPECT_EQ(g_fdcCompletionTime, SELECTED + FDC_SECTOR_CYCLES);
            EXPECT_EQ(ram(0x4000, 512), Bytes(512, 0x5A)) << "nothing moved yet";
            ASSERT_TRUE(complete_at(g_fdcCompletionTime));
            ASSERT_EQ(g_fdcState, FDC_COMMAND) << "started";
            EXPECT_EQ(g_fdcCompletionTime, SELECTED + c.completion);
            if (c.cmd == 0x80 || c.cmd == 0x84) {
                EXPECT_EQ(ram(0x4000, 512), sector3) << "sector 3's data";
            }
            if (c.cmd == 0xA0) {
                ASSERT_TRUE(g_driveA.ReadSector(0, 0, 3));
                EXPECT_EQ(Bytes(g_driveA.SectorData(), g_driveA.SectorData() + 512), Bytes(512, 0x5A));
            }
            port_a(port, g_fdcCompletionTime - 10);  // deselected again: what started goes on
            finish_command();
            EXPECT_EQ(status(), c.final);
            EXPECT_EQ(interrupts, 1);
            if (c.cmd == 0x80 || c.cmd == 0x84) {
                EXPECT_EQ(dma_address(), 0x4200u);
            }
            const std::string waited = std::string(c.cmd == 0xA0   ? "Write sector"
                                                   : c.cmd == 0xC0 ? "Read Address"
                                                                   : "Read sector") +
                                       " (no drive) (1000)\n";
            EXPECT_EQ(log(), waited + c.startLine);
            g_driveA.Eject();
        }
    }

    // Drive A selected while empty: the command waits on, for a disk, which
    // starts it once the selection has held.
    fdc_init();
    g_driveA.Eject();
    port_a(0x03, 0);
    write_reg(2, 3);
    set_dma_address(0x4000);
    command(0x80, T0);
    port_a(0x05, T0 + 100);
    EXPECT_EQ(g_fdcState, FDC_IDLE) << "no disk: no index pulses";
    g_cpu.cycleCounter = T0 + 500;
    insert(img);
    ASSERT_EQ(g_fdcState, FDC_READ_NEXT);
    EXPECT_EQ(g_fdcCompletionTime, T0 + 500 + FDC_SECTOR_CYCLES);
    ASSERT_TRUE(complete_at(g_fdcCompletionTime));
    EXPECT_EQ(g_fdcCompletionTime, T0 + 500 + FDC_SECTOR_CYCLES);
    finish_command();
    EXPECT_EQ(status(), 0x80u);

    // Force Interrupt ends the wait: selecting drive A then starts nothing.
    fdc_init();
    port_a(0x03, 0);
    command(0x80, T0);
    command(0xD0, T0 + 10);
    port_a(0x05, T0 + 100);
    EXPECT_EQ(g_fdcState, FDC_MOTOR_RUNDOWN);
    EXPECT_EQ(status(), 0xA4u);
    ym_drop_log();
    g_ymSelect = 0;
}

// Drive A's selection starts a waiting command when it holds through a whole
// index pulse, or for a sector's time, whichever ends first; a selection that
// ends before either, also one across a pulse's start or within a pulse,
// starts nothing and the command waits on. A start that falls due within the
// instruction that deselects the drive comes first.
TEST_F(FloppyFdc, AWaitingCommandStartsOnceDriveAHeldThroughAPulseOrASector) {
    constexpr int32_t PULSE = 60000;  // an index pulse begins at this frame cycle
    struct Case {
        const char* what;
        int32_t selected, held;
        int32_t start;  // 0: none
    };
    const Case cases[] = {
        {"through the pulse", PULSE - 10000, 42000, PULSE + FDC_INDEX_CYCLES},
        {"to a cycle before the pulse's end", PULSE - 10000, 41999, 0},
        {"from the pulse's start", PULSE, FDC_INDEX_CYCLES, PULSE + FDC_INDEX_CYCLES},
        {"an instant across the pulse's start", PULSE - 20, 40, 0},
        {"within the pulse, a sector's time", PULSE + 100, FDC_SECTOR_CYCLES, PULSE + 100 + FDC_SECTOR_CYCLES},
        {"within the pulse, less", PULSE + 100, FDC_SECTOR_CYCLES - 1, 0},
        {"far from any pulse, a sector's time", PULSE + 400000, FDC_SECTOR_CYCLES, PULSE + 400000 + FDC_SECTOR_CYCLES},
    };
    const Bytes img = raw_disk({2, 2, 9}, 23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fdc_init();
        interrupts = 0;
        insert(img);
        g_fdcRotation = FDC_TURN_CYCLES - PULSE;
        g_fdcMotorOn = true;
        std::memset(g_ramHost + 0x4000, 0x5A, 512);
        port_a(0x03, 0);
        write_reg(2, 3);
        write_reg(4, 1);
        set_dma_address(0x4000);
        command(0x80, T0);
        port_a(0x05, c.selected);
        port_a(0x03, c.selected + c.held);
        if (c.start == 0) {
            EXPECT_EQ(g_fdcState, FDC_IDLE) << "waiting on";
            EXPECT_EQ(ram(0x4000, 512), Bytes(512, 0x5A));
            EXPECT_EQ(status(), 0x81u);
            continue;
        }
        // It started at the deselecting write, its start due then.
        ASSERT_EQ(g_fdcState, FDC_COMMAND);
        EXPECT_EQ(g_fdcCompletionTime, std::max(c.selected + FDC_SECTOR_CYCLES, c.start));
        EXPECT_EQ(ram(0x4000, 512), Bytes(img.begin() + 1024, img.begin() + 1536));
        finish_command();
        EXPECT_EQ(status(), 0x80u);
        EXPECT_EQ(interrupts, 1);
    }
    ym_drop_log();
    g_ymSelect = 0;
}

// A multiple-sector read whose drive is deselected after its first sector
// finds no further ID field, and with no index pulses it never gives up: it
// stays busy, reads nothing more and raises no interrupt until Force
// Interrupt ends it.
TEST_F(FloppyFdc, AMultipleReadWhoseDriveIsDeselectedStaysBusyUntilForceInterrupt) {
    const Geometry g{2, 1, 9};
    const Bytes img = raw_disk(g, 14);
    insert(img);
    g_fdcMotorOn = true;
    std::memset(g_ramHost + 0x6000, 0x5A, 1536);
    write_reg(2, 1);
    write_reg(4, 3);
    set_dma_address(0x6000);
    command(0x90, T0);
    ASSERT_EQ(g_fdcState, FDC_READ_NEXT);
    g_ymRegs[14] = 0x03;  // drive B
    ASSERT_TRUE(complete_at(g_fdcCompletionTime));
    EXPECT_EQ(g_fdcState, FDC_IDLE);
    EXPECT_EQ(status(), 0x81u);
    EXPECT_EQ(ram(0x6000, 512), Bytes(img.begin(), img.begin() + 512));
    EXPECT_EQ(ram(0x6200, 1024), Bytes(1024, 0x5A)) << "nothing from the second sector on";
    EXPECT_EQ(dma_address(), 0x6200u);
    command(0x80, T0);
    EXPECT_EQ(status(), 0x81u) << "still busy: refused";
    EXPECT_EQ(interrupts, 0);
    command(0xD0, T0 + 8);
    EXPECT_EQ(status(), 0xA0u);
    g_ymRegs[14] = 0x05;
    EXPECT_EQ(status(), 0xA4u);
    EXPECT_NE(log().find("END Multiple Read sector 2, track 0, side 0 (no drive) (161000)\n"), std::string::npos)
        << log();
}

// ---- the index pulse ----

// Bit 1 of the Type I status shows the index while the motor turns a disk in
// drive A, selected, for 4 ms of each turn.
TEST_F(FloppyFdc, TheIndexShowsOnlyWhileTheMotorTurnsADiskInTheSelectedDrive) {
    struct Case {
        const char* what;
        bool motor, disk;
        uint8_t port;
        bool typeII;
        bool shows;
    };
    const Case cases[] = {
        {"running, disk in, drive A", true, true, 0x05, false, true},
        {"motor stopped", false, true, 0x05, false, false},
        {"no disk", true, false, 0x05, false, false},
        {"drive B selected", true, true, 0x03, false, false},
        {"no drive selected", true, true, 0x07, false, false},
        {"a Type II status", true, true, 0x05, true, false},
    };
    for (const Case& c : cases) {
        fdc_init();
        if (c.disk) insert(raw_disk({2, 2, 9}, 3));
        else g_driveA.Eject();
        g_ymRegs[14] = c.port;
        g_fdcMotorOn = c.motor;
        if (c.typeII) {
            g_fdcTypeIStatus = false;
            g_fdcState = FDC_MOTOR_RUNDOWN;
            g_fdcStatus = 0x80;
        }
        g_fdcRotation = 0;  // a pulse starts at the frame's cycle 0
        select(0);
        EXPECT_EQ((dma_read_data(0x04, nullptr, 100) & 0x02) != 0, c.shows) << c.what;
        EXPECT_EQ(dma_read_data(0x04, nullptr, FDC_INDEX_CYCLES + 100) & 0x02, 0u) << c.what;
    }
}

// The index comes at the emulated time of the read: a frame end moves the
// disk on by a frame, and a snapshot keeps its place, so the pulses keep
// their spacing of a turn across both.
TEST_F(FloppyFdc, TheIndexKeepsItsTurnAcrossFrameEndsAndASnapshot) {
    g_fdcMotorOn = true;
    select(0);
    std::vector<int64_t> rises, falls;
    bool was = false;
    for (int frame = 0; frame < 40; ++frame) {
        for (int32_t t = 0; t < CYCLES_PER_FRAME; t += 250) {
            const bool now = dma_read_data(0x04, nullptr, t) & 0x02;
            if (now != was) (now ? rises : falls).push_back(int64_t(frame) * CYCLES_PER_FRAME + t);
            was = now;
        }
        fdc_frame_end();
        if (frame == 14) {
            const std::vector<uint32_t> saved = saved_fdc();
            fdc_init();
            ASSERT_TRUE(load_fdc(saved));
        }
    }
    ASSERT_GE(rises.size(), 3u);
    for (size_t i = 1; i < rises.size(); ++i) EXPECT_NEAR(double(rises[i] - rises[i - 1]), FDC_TURN_CYCLES, 250) << i;
    for (size_t i = 0; i < rises.size() && i < falls.size(); ++i)
        EXPECT_NEAR(double(falls[i] - rises[i]), FDC_INDEX_CYCLES, 250) << i;
}

// The trace writes each frame's lines by that frame's end: a user watching
// the file sees them come, and a run that is killed keeps all but the lines of
// its last frame.
TEST_F(FloppyFdcProgram, TheTraceHoldsTheLinesOfEveryEndedFrame) {
    const Bytes file = read_file(logPath);  // as another program sees it: nothing flushed here
    const std::string text(file.begin(), file.end());
    EXPECT_NE(text.find("Restore, 3ms ("), std::string::npos) << text;
    EXPECT_NE(text.find("Seek track 5, 3ms ("), std::string::npos) << text;
    EXPECT_NE(text.find("Read sector 1, track 0, side 0 Adress $010000 ("), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');

    // A line waits for its frame's end, then it is in the file.
    fdc_log("Force Interrupt (data=$d0) (5)\n");
    EXPECT_EQ(read_file(logPath), file) << "before the frame ended";
    headless_run_frames(1);
    const Bytes after = read_file(logPath);
    EXPECT_EQ(std::string(after.begin(), after.end()), text + "Force Interrupt (data=$d0) (5)\n");
}

namespace {

constexpr uint32_t DONE = 0x444F4E45;  // "DONE"

// The whole machine runs a test program with a disk in drive A until the
// program says "DONE".
class FloppyFdcMachine : public FloppyFdc {
protected:
    const Geometry g{2, 2, 9};
    Bytes image;

    void TearDown() override {
        headless_shutdown();
        g_driveAPath[0] = 0;
        FloppyFdc::TearDown();
    }
    void run(const char* program, uint32_t state) {
        const std::string disk = dir.file("drives.st");
        image = raw_disk(g, 31);
        ASSERT_TRUE(write_file(disk, image));
        ASSERT_NO_FATAL_FAILURE(headless_start({.rom = test_program(program), .disk = disk}));
        g_fastDisk = 0;
        g_floppyAProtected = 0;
        ASSERT_EQ(headless_run_until_long(state, DONE, 2000), DONE) << program << " ran to its end";
    }
};

}  // namespace

// A program counts the drives as a TOS does, with a Restore on each: it finds
// drive A and no drive B. A sector written and read through drive B's
// selection reaches no disk: both commands stay busy until the program's
// Force Interrupt, drive A's image and the read's buffer stay as they were,
// and drive A, selected again, reads as before.
TEST_F(FloppyFdcMachine, AProgramFindsDriveAAndNoDriveB) {
    ASSERT_NO_FATAL_FAILURE(run("fdc_drives.rom", 0x620));
    EXPECT_EQ(ram_read_word(0x600), 1) << "drives found";
    EXPECT_EQ(ram_read_word(0x602), 0xA0) << "drive B's Restore ended without track 0";
    EXPECT_EQ(ram_read_word(0x604), 0);
    EXPECT_EQ(ram_read_word(0x606) & ~0x02, 0xA4) << "drive A's Restore found track 0";
    EXPECT_EQ(ram_read_word(0x608), 0);
    EXPECT_EQ(ram_read_word(0x60A), 1) << "drive B's Write Sector never ended";
    EXPECT_EQ(ram_read_word(0x60C), 0xA0);
    EXPECT_EQ(ram_read_word(0x60E), 1) << "drive B's Read Sector never ended";
    EXPECT_EQ(ram_read_word(0x610), 0xA0);
    EXPECT_EQ(ram(0x12000, 512), Bytes(512, 0x5A)) << "the buffer of the read through drive B";
    EXPECT_EQ(ram_read_word(0x612) & ~0x02, 0xA4) << "drive A selected again: its head on track 0";
    EXPECT_EQ(ram_read_word(0x614), 0x80) << "drive A's read";
    EXPECT_EQ(ram(0x13000, 512), Bytes(image.begin(), image.begin() + 512));
    EXPECT_FALSE(g_driveA.IsModified());
    ASSERT_TRUE(g_driveA.ReadSector(0, 0, 1));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, g_driveA.SectorData())) << "drive A's sector 1";
}

// A Read Sector a program writes with drive B selected waits, busy, with no
// interrupt; selecting drive A through port A starts it, and it completes
// with the sector's data within a frame or two.
TEST_F(FloppyFdcMachine, AReadWrittenWithDriveBSelectedCompletesOnceDriveAIsSelected) {
    ASSERT_NO_FATAL_FAILURE(run("fdc_drives.rom", 0x620));
    EXPECT_EQ(ram_read_word(0x616), 1) << "no interrupt while drive B was selected";
    EXPECT_EQ(ram_read_word(0x618), 0x81) << "busy";
    EXPECT_EQ(ram_read_word(0x61A), 1) << "the interrupt once drive A was selected";
    EXPECT_EQ(ram_read_word(0x61C), 0x80) << "the read's final status";
    EXPECT_LE(ram_read_word(0x61E), 2) << "frames from the selection";
    EXPECT_EQ(ram(0x14000, 512), Bytes(image.begin(), image.begin() + 512)) << "drive A's sector 1";
}

// A read a program issues for drive B is not started by a VBL handler that
// selects drive A for an instant to read the status, as a TOS's floppy VBL
// does: after 100 such frames it is still busy and the buffer holds what it
// held, no sector of drive A. Drive A selected for good then ends it with
// drive A's sector within a frame or two; with flock set, the program's own
// reads end as quickly, also one issued before it selected drive A.
TEST_F(FloppyFdcMachine, DriveASelectedForAnInstantByTheVblStartsNoReadForDriveB) {
    ASSERT_NO_FATAL_FAILURE(run("fdc_vbl_select.rom", 0x640));
    const auto sector = [&](int n) { return Bytes(image.begin() + (n - 1) * 512, image.begin() + n * 512); };
    EXPECT_EQ(ram_read_word(0x600), 0) << "the read for drive B never ended";
    EXPECT_EQ(ram_read_word(0x602), 0x81) << "busy";
    EXPECT_GE(ram_read_word(0x604), 100) << "the VBL's status reads with drive A selected";
    EXPECT_EQ(ram_read_word(0x618), 1) << "the buffer as it was after them";
    EXPECT_EQ(ram_read_word(0x606), 1) << "ended once drive A was selected for good";
    EXPECT_EQ(ram_read_word(0x608), 0x80);
    EXPECT_LE(ram_read_word(0x60A), 2) << "frames";
    EXPECT_EQ(ram(0x12000, 512), sector(1)) << "drive A's sector 1, read then";
    EXPECT_EQ(ram_read_word(0x60C), 1) << "flock set, drive A selected";
    EXPECT_EQ(ram_read_word(0x60E), 0x80);
    EXPECT_LE(ram_read_word(0x610), 2) << "frames";
    EXPECT_EQ(ram(0x13000, 512), sector(2));
    EXPECT_EQ(ram_read_word(0x612), 1) << "flock set, issued for drive B, then drive A selected";
    EXPECT_EQ(ram_read_word(0x614), 0x80);
    EXPECT_LE(ram_read_word(0x616), 2) << "frames from the selection";
    EXPECT_EQ(ram(0x14000, 512), sector(3));
}

// A program that times the disk's turn sees the index come once a turn
// (1,604,249 cycles at 300 rpm) for 4 ms, counted in horizontal blanks of 512
// cycles, and not at all once the motor has stopped.
TEST_F(FloppyFdcMachine, AProgramSeesTheIndexOnceATurn) {
    ASSERT_NO_FATAL_FAILURE(run("fdc_index.rom", 0x62C));
    constexpr double TURN = 1604249.0 / 512, PULSE = 4 * 8000 / 512.0;
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t rise = ram_long(0x600 + 4 * i), fall = ram_long(0x614 + 4 * i);
        EXPECT_NEAR(double(fall - rise), PULSE, 2) << "pulse " << i;
        if (i > 0) {
            EXPECT_NEAR(double(rise - ram_long(0x600 + 4 * (i - 1))), TURN, 2) << "turn " << i;
        }
    }
    EXPECT_NEAR(double(ram_long(0x610) - ram_long(0x600)), 4 * TURN, 2) << "four turns";
    EXPECT_EQ(ram_read_word(0x628), 0) << "with the motor stopped";
}

// ---- the FDC! chunk ----

TEST_F(FloppyFdc, SnapshotResumesAPendingRead) {
    const Geometry g{2, 2, 9};
    const Bytes img = raw_disk(g, 10);
    insert(img);
    g_fdcMotorOn = true;
    g_ymRegs[14] = 0x04;
    write_reg(2, 1);
    write_reg(4, 2);
    set_dma_address(0x6000);
    command(0x90, T0);
    ASSERT_EQ(g_fdcState, FDC_READ_NEXT);

    SnapshotFile f;
    f.f = std::tmpfile();
    ASSERT_NE(f.f, nullptr);
    f.limit = 0x7FFFFFFF;
    ASSERT_TRUE(fdc_save_chunk_fdc(f));
    EXPECT_EQ(std::ftell(f.f), 23 * 4);

    fdc_init();
    g_ymRegs[14] = 0x05;
    std::rewind(f.f);
    f.limit = 23 * 4;
    ASSERT_TRUE(fdc_load_chunk_fdc(f));
    EXPECT_EQ(g_fdcState, FDC_READ_NEXT);
    EXPECT_EQ(g_ymRegs[14], 0x04);
    EXPECT_EQ(g_dmaEndAddress, 0x6200);
    finish_command();
    EXPECT_EQ(ram(0x6200, 512), Bytes(img.begin() + long(sector_offset(g, 0, 1, 2)),
                                      img.begin() + long(sector_offset(g, 0, 1, 2) + 512)));
    EXPECT_EQ(interrupts, 1);

    // Unknown states and short payloads are refused and change nothing.
    for (uint32_t state : {4u, 0xFFFFFFFFu}) {
        std::rewind(f.f);
        fdc_init();
        snap_write_u32(f, 2);
        snap_write_u32(f, 5);
        snap_write_u32(f, state);
        std::rewind(f.f);
        f.error = false;
        f.why = nullptr;
        EXPECT_FALSE(fdc_load_chunk_fdc(f)) << state;
        EXPECT_NE(f.why, nullptr) << state;
        EXPECT_EQ(g_fdcState, FDC_IDLE);
        EXPECT_EQ(g_fdcCompletionTime, 0);
    }
    std::rewind(f.f);
    f.limit = 8;
    f.error = false;
    EXPECT_FALSE(fdc_load_chunk_fdc(f));
    EXPECT_TRUE(f.error) << "the payload is cut short";
    EXPECT_EQ(g_fdcCompletionTime, 0);
    std::fclose(f.f);
}

// Every value the controller's arithmetic takes from the chunk is one its
// commands and the CPU can produce; anything else is refused with its reason
// and changes nothing. The extreme tracks that load still seek and step.
TEST_F(FloppyFdc, PayloadsTheControllerCannotHoldAreRefused) {
    // Version, completion, state, motor, track, sector, data, status, final,
    // direction, DMA address, end address, DMA write, DMA off, sector count,
    // sectors left, port A, waiting command, Type I form, held line, disk
    // change frames, place in the turn, drive A's selection for a start due.
    const std::vector<uint32_t> good = {6, 5000, 1, 1, 3, 2, 0x10, 0x81, 0xA0, 1, 0x4000, 0xFFFFFFFF, 0, 0, 1, 0, 5,
                                        0xFFFFFFFF, 1, 0, 27, uint32_t(FDC_TURN_CYCLES - 1), 0};
    enum { VERSION = 0, STATE = 2, TRACK = 4, SECTOR = 5, COUNT = 14, WAITING = 17, CHANGE = 20, TURN = 21 };
    const PayloadFault cases[] = {
        {"version 7", VERSION, 7, "it is of a later version than this program reads"},
        {"version 0", VERSION, 0, "its version is not one this program knows"},
        {"a disk change longer than one", CHANGE, 28, "the disk change under way lasts longer than one"},
        {"a place past the turn", TURN, uint32_t(FDC_TURN_CYCLES), "the floppy disk's place lies outside its turn"},
        {"a place before the turn", TURN, 0xFFFFFFFF, "the floppy disk's place lies outside its turn"},
        {"unknown state", STATE, 4, "the floppy controller's state is unknown"},
        {"negative state", STATE, 0xFFFFFFFF, "the floppy controller's state is unknown"},
        {"waiting command wider than a word", WAITING, 0x10000,
         "the floppy command waiting for a disk is not one the controller can hold"},
        {"waiting command while a command runs", WAITING, 0x80,
         "the floppy command waiting for a disk is not one the controller can hold"},
        {"track 0x80000000", TRACK, 0x80000000, "the floppy head is on a track no drive reaches"},
        {"track past the highest", TRACK, uint32_t(FDC_TRACK_HIGHEST + 1), "the floppy head is on a track no drive reaches"},
        {"track past the lowest", TRACK, uint32_t(FDC_TRACK_LOWEST - 1), "the floppy head is on a track no drive reaches"},
        {"sector 0x80000000", SECTOR, 0x80000000, "the floppy sector register holds more than 16 bits"},
        {"sector past 16 bits", SECTOR, 0x10000, "the floppy sector register holds more than 16 bits"},
        {"sector count 0x80000000", COUNT, 0x80000000, "the DMA sector count holds more than 16 bits"},
        {"sector count past 16 bits", COUNT, 0x10000, "the DMA sector count holds more than 16 bits"},
    };
    ASSERT_TRUE(load_fdc(good));
    EXPECT_EQ(g_fdcDiskChangeFrames, 27);
    EXPECT_EQ(g_fdcRotation, FDC_TURN_CYCLES - 1);
    for (const PayloadFault& c : cases) {
        fdc_init();
        g_fdcTrack = 9;
        std::vector<uint32_t> v = good;
        v[size_t(c.index)] = c.value;
        const char* why = nullptr;
        EXPECT_FALSE(load_fdc(v, &why)) << c.name;
        EXPECT_STREQ(why, c.reason) << c.name;
        EXPECT_EQ(g_fdcState, FDC_IDLE) << c.name;
        EXPECT_EQ(g_fdcTrack, 9) << c.name << ": nothing changed";
        EXPECT_EQ(g_fdcCompletionTime, 0) << c.name;
    }

    // A load reads exactly its version's values: one value less cuts it short
    // and changes nothing; with more (a value more, or the newest version's
    // values under an older version) it stops at its own, and the snapshot
    // refuses the bytes left unread.
    for (uint32_t version = 1; version <= 6; ++version) {
        const size_t values[] = {0, 16, 17, 19, 20, 22, 23};
        const size_t n = values[version];
        std::vector<uint32_t> v = good;
        v.resize(n - 1);
        v[VERSION] = version;
        fdc_init();
        g_fdcTrack = 9;
        EXPECT_FALSE(load_fdc(v)) << version << ": a value short";
        EXPECT_TRUE(loadCutShort) << version;
        EXPECT_EQ(g_fdcTrack, 9) << version << ": nothing changed";
        EXPECT_EQ(g_fdcState, FDC_IDLE) << version;
        std::vector<size_t> longer = {n + 1};
        if (n < good.size()) longer.push_back(good.size());
        for (const size_t count : longer) {
            v = good;
            v.resize(count, 0);
            v[VERSION] = version;
            load_fdc(v);
            EXPECT_FALSE(loadCutShort) << version << ", " << count << " values";
            EXPECT_EQ(loadRead, long(4 * n)) << version << ", " << count << " values: the load stops at its layout";
        }
        v = good;
        v.resize(n);
        v[VERSION] = version;
        EXPECT_TRUE(load_fdc(v)) << version << ": its own length";
        EXPECT_EQ(loadRead, long(4 * n)) << version;
    }

    // The ends of the range: a seek leaves them, a step goes no further.
    struct Edge {
        int32_t track;
        uint32_t step;  // the step that would leave the range
    };
    for (const Edge& e : {Edge{FDC_TRACK_HIGHEST, 0x40}, Edge{FDC_TRACK_LOWEST, 0x60}}) {
        std::vector<uint32_t> v = good;
        v[STATE] = FDC_IDLE;
        v[TRACK] = uint32_t(e.track);
        v[7] = 0xA0;
        ASSERT_TRUE(load_fdc(v)) << e.track;
        command(e.step, T0);
        EXPECT_EQ(g_fdcTrack, e.track) << "the step stops at the end";
        finish_command();
        write_reg(3, 40);
        command(0x10, T0);
        EXPECT_EQ(g_fdcTrack, 40);
        EXPECT_EQ(g_fdcCompletionTime, T0 + (e.track - 40 > 0 ? e.track - 40 : 40 - e.track) * 48000 + 120000);
        finish_command();
    }
}

// A disk change under way and the disk's place in its turn are part of the
// state: after a load the sensor reads "protected" for the frames the change
// had left. A payload of an earlier version holds neither: no change under
// way, and the disk where it stands at power-on.
TEST_F(FloppyFdc, ADiskChangeUnderWaySurvivesASnapshot) {
    insert(raw_disk({2, 2, 9}, 15), "new.st", true);
    for (int frame = 0; frame < 5; ++frame) fdc_frame_end();
    ASSERT_EQ(g_fdcDiskChangeFrames, FDC_DISK_CHANGE_FRAMES - 5);
    const int32_t turn = g_fdcRotation;
    ASSERT_NE(turn, FDC_INDEX_CYCLES);
    const std::vector<uint32_t> saved = saved_fdc(5), older = saved_fdc(4);

    fdc_init();
    ASSERT_TRUE(load_fdc(saved));
    EXPECT_EQ(g_fdcDiskChangeFrames, FDC_DISK_CHANGE_FRAMES - 5);
    EXPECT_EQ(g_fdcRotation, turn);
    int frames = 0;
    for (; frames < 100 && (status() & 0x40); ++frames) fdc_frame_end();
    EXPECT_EQ(frames, FDC_DISK_CHANGE_FRAMES - 5) << "the change goes on where it was";

    g_fdcDiskChangeFrames = 9;
    ASSERT_TRUE(load_fdc(older));
    EXPECT_EQ(g_fdcDiskChangeFrames, 0);
    EXPECT_EQ(g_fdcRotation, FDC_INDEX_CYCLES);
    EXPECT_EQ(status() & 0x40, 0u);
}

// The line that Force Interrupt holds is part of the state; a payload of an
// earlier version holds none, so a status read releases the line after it.
TEST_F(FloppyFdc, TheHeldLineSurvivesASnapshot) {
    command(0xD8, T0);
    finish_command();
    ASSERT_FALSE(gpip_line_high());
    const std::vector<uint32_t> saved[] = {saved_fdc(4), saved_fdc(3)};
    for (const std::vector<uint32_t>& payload : saved) {
        const uint32_t version = payload[0];
        fdc_init();
        ASSERT_TRUE(load_fdc(payload)) << version;
        g_mfpGpipPins &= uint8_t(~(1u << GPIP_FDC_LINE));
        status();
        EXPECT_EQ(gpip_line_high(), version == 3) << version;
    }
}

// A command that waits for a disk, or for drive A, is part of the state:
// after a load, a disk put in or drive A selected still starts it, and the
// status keeps its form. A payload of an earlier version holds none: the load
// leaves nothing waiting.
TEST_F(FloppyFdc, ACommandWaitingForADiskSurvivesASnapshot) {
    const Geometry g{2, 1, 9};
    const Bytes img = raw_disk(g, 12);
    read_waiting_for_a_disk();
    ASSERT_EQ(status(), 0x81u);

    const std::vector<uint32_t> saved[] = {saved_fdc(3), saved_fdc(2)};
    for (const std::vector<uint32_t>& payload : saved) {
        const uint32_t version = payload[0];
        fdc_init();
        ASSERT_TRUE(load_fdc(payload)) << version;
        EXPECT_EQ(g_fdcStatus, 0x81) << version;
        if (version == 3) {
            EXPECT_EQ(status(), 0x81u) << "a Type II status, not the empty drive's sensor";
        }
        g_cpu.cycleCounter = T0 + 500;
        insert(img);
        if (version == 2) {
            EXPECT_EQ(g_fdcState, FDC_IDLE) << "nothing was waiting";
            g_driveA.Eject();
            continue;
        }
        expect_waiting_read_ran(img);
        g_driveA.Eject();
        std::memset(g_ramHost + 0x4000, 0, 512);
    }

    // One that waits for drive A to be selected: after a load, the port A
    // write that selects it starts the command once the selection has held,
    // whatever the version that saved it.
    for (uint32_t version : {5u, 6u}) {
        fdc_init();
        interrupts = 0;
        insert(img);
        std::memset(g_ramHost + 0x4000, 0, 512);
        g_ymRegs[14] = 0x03;  // drive B
        write_reg(2, 3);
        set_dma_address(0x4000);
        command(0x80, T0);
        const std::vector<uint32_t> waitingForDrive = saved_fdc(version);
        fdc_init();
        g_ymRegs[14] = 0x05;
        ASSERT_TRUE(load_fdc(waitingForDrive)) << version;
        EXPECT_EQ(g_ymRegs[14], 0x03);
        EXPECT_EQ(g_fdcState, FDC_IDLE);
        port_a(0x05, T0 + 500);
        EXPECT_EQ(g_fdcCompletionTime, T0 + 500 + FDC_SECTOR_CYCLES);
        expect_waiting_read_ran(img);
        g_driveA.Eject();
    }

    // Its start due, saved before it came: the load keeps the time and the
    // selection, and the command runs as it would have, as if written at the
    // selection. A frame end in between moves both by a frame.
    fdc_init();
    interrupts = 0;
    insert(img);
    std::memset(g_ramHost + 0x4000, 0, 512);
    port_a(0x03, 0);
    write_reg(2, 3);
    set_dma_address(0x4000);
    command(0x80, T0);
    port_a(0x05, CYCLES_PER_FRAME - 1000);
    fdc_frame_end();
    g_fdcCompletionTime -= CYCLES_PER_FRAME;  // as the frame end rebases it
    ASSERT_EQ(g_fdcCompletionTime, FDC_SECTOR_CYCLES - 1000);
    const std::vector<uint32_t> due = saved_fdc();
    fdc_init();
    ASSERT_TRUE(load_fdc(due));
    EXPECT_EQ(g_fdcCompletionTime, FDC_SECTOR_CYCLES - 1000);
    new_log();
    expect_waiting_read_ran(img);
    EXPECT_NE(log().find("Read sector 3, track 0, side 0 Adress $004000 (-1000)\n"), std::string::npos) << log();
    g_driveA.Eject();

    // A start due is one of version 6, within a sector's time of the selection.
    const char* reason = nullptr;
    for (const auto& [version, selected, loads] : {std::tuple{6u, 1000u, true}, std::tuple{5u, 1000u, false},
                                                  std::tuple{6u, 999u, false}, std::tuple{6u, 161001u, false}}) {
        fdc_init();
        std::vector<uint32_t> v = due;
        v[0] = version;
        v[1] = 161000;  // the completion time: the start
        v[22] = selected;
        v.resize(version == 6 ? 23 : 22);
        EXPECT_EQ(load_fdc(v, &reason), loads) << version << ", selected at " << selected;
        if (!loads) {
            EXPECT_STREQ(reason, "the floppy command waiting for a disk is not one the controller can hold");
            EXPECT_EQ(g_fdcState, FDC_IDLE) << "nothing changed";
        }
    }
    ym_drop_log();
    g_ymSelect = 0;

    // A waiting command that no controller could hold is refused.
    for (uint32_t waiting : {0x10000u, 0xFFFFFFFEu}) {
        fdc_init();
        const char* why = nullptr;
        EXPECT_FALSE(load_fdc({3, 0, 0, 1, 0, 1, 0, 0x81, 0, 0, 0x4000, 0xFFFFFFFF, 0, 0, 1, 0, 7, waiting, 0}, &why))
            << waiting;
        EXPECT_NE(why, nullptr);
        EXPECT_EQ(g_fdcStatus, 0) << "nothing changed";
    }
}

// The trace file is appended to only as a regular file of its name: a link
// there is refused and nothing is written through it, while the commands go
// on as without a log. A trace that could not be opened is over for the run.
TEST_F(FloppyFdc, TheLogIsNeverWrittenThroughALink) {
    const std::string target = dir.file("elsewhere.txt");
    ASSERT_TRUE(write_file(target, Bytes{'k', '\n'}));
    ASSERT_EQ(::symlink(target.c_str(), logPath.c_str()), 0);
    g_fdcTrack = 4;
    command(0x03, T0);
    EXPECT_EQ(g_fdcState, FDC_COMMAND);
    EXPECT_EQ(g_fdcTrack, 0);
    EXPECT_EQ(read_file(target), (Bytes{'k', '\n'}));
    struct stat st {};
    ASSERT_EQ(::lstat(logPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A link to nothing creates nothing at its far end.
    new_log();
    ASSERT_EQ(::symlink(target.c_str(), logPath.c_str()), 0);
    std::remove(target.c_str());
    command(0xD0, T0 + 8);
    EXPECT_FALSE(std::filesystem::exists(target));

    // The plain file of that name is not tried again in this run; a new run writes it.
    std::remove(logPath.c_str());
    command(0xD0, T0 + 16);
    EXPECT_FALSE(std::filesystem::exists(logPath));
    fdc_log_restart();
    command(0xD0, T0 + 24);
    EXPECT_EQ(log(), "Force Interrupt (data=$d0) (1024)\n");
}

// The descriptors of this process open on a file of that name (also on one
// removed since).
int descriptors_on(const std::string& path) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind(path, 0) == 0) ++n;
    }
    return n;
}

// Once the trace file holds its 8 MiB, or cannot be opened, no trace call
// reaches the file system for the rest of the run: a file put under its name
// afterwards is neither created, written nor held open, however many
// commands a program issues. Below the limit the lines are one stream's.
TEST_F(FloppyFdc, TheTraceTouchesNoFileOnceAtItsLimitOrUnopened) {
    constexpr long LIMIT = 8 * 1024 * 1024;
    const auto storm = [&](int commands) {
        for (int i = 0; i < commands; ++i) command(i % 2 ? 0xD0 : 0x03, T0 + 8 * i);
    };
    struct Case {
        const char* name;
        long sizeBefore;  // -1: no such file
        bool folderMissing;
    } cases[] = {
        {"reaches its limit during the run", LIMIT - 100, false},
        {"already at its limit", LIMIT, false},
        {"in a folder that is not there", -1, true},
    };
    for (const Case& c : cases) {
        new_log();
        const std::string folder = dir.file("trace");
        std::filesystem::remove_all(folder);
        if (!c.folderMissing) std::filesystem::create_directory(folder);
        const std::string path = folder + "/fdclog.txt";
        g_fdcLogPath = path.c_str();
        if (c.sizeBefore >= 0) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
            std::filesystem::resize_file(path, uintmax_t(c.sizeBefore));
        }
        storm(20);
        if (c.sizeBefore >= 0) {
            EXPECT_GE(long(std::filesystem::file_size(path)), LIMIT) << c.name;
            EXPECT_LT(long(std::filesystem::file_size(path)), LIMIT + 200) << c.name;
            std::filesystem::remove(path);
        } else {
            std::filesystem::create_directory(folder);
        }
        storm(1000);
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name << ": not created again";
        EXPECT_EQ(descriptors_on(folder), 0) << c.name;
        ASSERT_TRUE(write_file(path, Bytes{'u', 's', 'e', 'r', '\n'}));
        storm(1000);
        fdc_log_flush();
        EXPECT_EQ(read_file(path), (Bytes{'u', 's', 'e', 'r', '\n'})) << c.name << ": not written";
        EXPECT_EQ(descriptors_on(folder), 0) << c.name;
    }
    g_fdcLogPath = logPath.c_str();
    fdc_log_restart();
}

// The trace is an output like the others: it follows no link of another user
// in a shared folder (sticky, writable by all), among its folders as at its
// name, and opens no file there that is neither ours nor the folder owner's,
// nor one with other names (another user may have linked a file of ours
// there). Our own file is appended to, also through a link of ours on the
// way; the folder owner's is never appended to (they would read the lines):
// a new file of ours takes its place.
TEST_F(FloppyFdc, TheTraceOpensOnlyWhatAnOutputMayWrite) {
    if (!can_be_other_users()) GTEST_SKIP() << "files of other users need the superuser";
    const std::string shared = dir.file("shared"), owners = dir.file("owners"), mine = dir.file("mine");
    for (const std::string& f : {shared, owners, mine}) ASSERT_TRUE(std::filesystem::create_directory(f));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(owners.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::chmod(owners.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    const auto link = [](const std::string& to, const std::string& at, uid_t owner) {
        ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
        ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
    };
    link(mine, shared + "/sub", OTHER_USER);
    link(mine, shared + "/own", ::geteuid());
    const auto earlier = [](const std::string& path, uid_t owner) {
        ASSERT_TRUE(write_file(path, Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r', '\n'}));
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    };
    const std::string inShared = shared + "/fdclog.txt", inOwners = owners + "/fdclog.txt",
                      inMine = mine + "/fdclog.txt";
    const struct {
        const char* what;
        std::string path;
        std::function<void()> setUp;
        std::string file;  // what the earlier line is in
        bool appended;
        bool replaced = false;  // a new file of ours in its place
    } cases[] = {
        {"another user's file in a shared folder", inShared, [&] { earlier(inShared, OTHER_USER); }, inShared, false},
        {"the folder owner's file in a shared folder", inOwners, [&] { earlier(inOwners, OTHER_USER); }, inOwners,
         false, true},
        {"our own file in a shared folder", inShared, [&] { earlier(inShared, ::geteuid()); }, inShared, true},
        {"our own file with a second name in a shared folder", inShared,
         [&] {
             earlier(inMine, ::geteuid());
             ASSERT_EQ(::link(inMine.c_str(), inShared.c_str()), 0);
         },
         inMine, false},
        {"another user's link as its name", inShared,
         [&] {
             earlier(inMine, ::geteuid());
             link(inMine, inShared, OTHER_USER);
         },
         inMine, false},
        {"another user's link as a folder of its path", shared + "/sub/fdclog.txt",
         [&] { earlier(inMine, ::geteuid()); }, inMine, false},
        {"our own link as a folder of its path", shared + "/own/fdclog.txt", [&] { earlier(inMine, ::geteuid()); },
         inMine, true},
    };
    for (const auto& c : cases) {
        for (const std::string& f : {inShared, inOwners, inMine}) std::filesystem::remove(f);
        c.setUp();
        g_fdcLogPath = c.path.c_str();
        fdc_log_restart();
        command(0xD0, T0);
        fdc_log_flush();
        const Bytes got = read_file(c.file);
        const std::string line = "Force Interrupt (data=$d0) (1000)\n";
        const std::string expected = c.replaced ? line : c.appended ? "earlier\n" + line : "earlier\n";
        EXPECT_EQ(std::string(got.begin(), got.end()), expected) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
        if (c.replaced) {
            EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
        }
    }
    g_fdcLogPath = logPath.c_str();
    fdc_log_restart();
}

// Runs that share a working folder share its trace: each write takes the
// file as it is then, so together they keep it within its limit (one each
// would count only its own lines); a new run appends to what the earlier ones
// left, and every line that fits is whole.
TEST_F(FloppyFdc, RunsSharingTheTraceKeepItWithinItsLimit) {
    constexpr int64_t LIMIT = 64 * 1024;
    constexpr int RUNS = 4, FRAMES = 200, LINES = 20;  // each run writes twice the limit on its own
    struct LimitScope {
        int64_t saved = g_fdcLogLimit;
        ~LimitScope() { g_fdcLogLimit = saved; }
    } limit;
    g_fdcLogLimit = LIMIT;
    new_log();
    ASSERT_TRUE(write_file(logPath, Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r', '\n'}));
    std::vector<pid_t> runs;
    for (int run = 0; run < RUNS; ++run) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int frame = 0; frame < FRAMES; ++frame) {
                for (int line = 0; line < LINES; ++line) fdc_log("run %d frame %03d line %02d\n", run, frame, line);
                fdc_log_flush();
            }
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        runs.push_back(child);
    }
    for (const pid_t child : runs) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const Bytes got = read_file(logPath);
    const std::string text(got.begin(), got.end());
    EXPECT_EQ(int64_t(text.size()), LIMIT);
    EXPECT_EQ(text.rfind("earlier\n", 0), 0u) << "appended to";
    // Whole lines but the last, which the limit cut.
    size_t at = 8, lines = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
        int run = -1, frame = -1, line = -1;
        char tail = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "run %d frame %d line %d%c", &run, &frame, &line, &tail), 4)
            << text.substr(at, end - at);
        EXPECT_EQ(end - at, 23u) << text.substr(at, end - at);
    }
    EXPECT_GT(lines, 2000u);
    // Full: a new run writes nothing more.
    fdc_log_restart();
    command(0xD0, T0);
    fdc_log_flush();
    EXPECT_EQ(int64_t(std::filesystem::file_size(logPath)), LIMIT);
}
