// The region lists, RAM sizes, the I/O dispatch (wait states, bus errors, STE
// gating) and the I/O reset, seen through the 68000's own accesses.
#include "machine/io_bus.h"
#include "machine/machine.h"
#include "mfp/mfp.h"
#include "sound/sound.h"
#include "tests/cpu_fixture.h"
#include "ui/settings.h"
#include "video/video.h"

namespace {

class MachineMemory : public CpuFixture {
protected:
    void SetUp() override {
        CpuFixture::SetUp();
        g_machineType = MACHINE_STFM;
        poke_long(2 * 4, 0x2000);  // bus error handler
        poke_long(3 * 4, 0x2100);  // address error handler
        for (uint32_t a = 0x2000; a < 0x2200; a += 4) code({0x0000, 0x0000}, a);
    }
    bool took(uint32_t handler) const { return (g_cpu.pc & ~0xFFu) == handler; }
};

// MOVE.B abs.L,D0 and MOVE.B D0,abs.L.
std::vector<uint16_t> read_byte(uint32_t a) { return {0x1039, uint16_t(a >> 16), uint16_t(a)}; }
std::vector<uint16_t> write_byte(uint32_t a) { return {0x13C0, uint16_t(a >> 16), uint16_t(a)}; }

TEST_F(MachineMemory, RamSizeBoundsReadsButNotWrites) {
    machine_set_ram_size(0);
    EXPECT_EQ(g_ramSize, 0x80000u);
    poke_byte(0x080000, 0x42);
    code(read_byte(0x080000));
    run(4);
    EXPECT_EQ(D(0) & 0xFF, 0xFFu) << "beyond RAM reads all ones";
    code(write_byte(0x080000), CODE + 6);
    D(0) = 0x33;
    run(4);
    EXPECT_FALSE(took(0x2000)) << "writes up to 4 MB are stored";
    EXPECT_EQ(peek_byte(0x080000), 0x33);

    machine_set_ram_size(3);
    EXPECT_EQ(g_ramSize, 0x200000u);
    machine_set_ram_size(5);
    EXPECT_EQ(g_ramSize, 0x100000u);
    EXPECT_EQ(g_writeByteList[1].high, 0x3FFFFFu);
}

TEST_F(MachineMemory, WritesOutsideRamAreBusErrors) {
    for (uint32_t address : {0xFC0000u, 0xFF0000u, 0x000005u}) {
        SetUp();
        code(write_byte(address));
        run(4);
        EXPECT_TRUE(took(0x2000)) << std::hex << address;
    }
    SetUp();
    memory_aim_screen_window(0);
    code(write_byte(5));
    D(0) = 9;
    run(4);
    EXPECT_FALSE(took(0x2000)) << "the screen window covers address 5";
    EXPECT_EQ(peek_byte(5), 9);
}

TEST_F(MachineMemory, ScreenWindowNeverPassesTheEndOfRam) {
    memory_aim_screen_window(0x3F8000);
    EXPECT_EQ(g_writeByteList[0].low, 0x3F8000u);
    EXPECT_EQ(g_writeByteList[0].high, 0x3FFFFFu);
}

// RAM writes go straight to memory except where the screen window lies: each
// write there is logged as well, wherever the window was moved to, and a long
// that starts outside it is not.
TEST_F(MachineMemory, ScreenWindowWritesAreLoggedWhereverTheWindowMoves) {
    struct Case {
        uint32_t window, address;
        uint16_t opcode;  // MOVE.B, MOVE.W or MOVE.L D0,(A0)
        bool logged;
    };
    const Case cases[] = {
        {0x78000, 0x78000, 0x1080, true},  {0x78000, 0x87FFE, 0x3080, true},  {0x78000, 0x80000, 0x2080, true},
        {0x78000, 0x77FFE, 0x3080, false}, {0x78000, 0x88000, 0x1080, false}, {0x78000, 0x90000, 0x2080, false},
        {0x90000, 0x90000, 0x2080, true},  {0x90000, 0x9FFFF, 0x1080, true},  {0x90000, 0x78000, 0x3080, false},
        {0x90000, 0x8FFFE, 0x2080, false}, {0x90001, 0x90000, 0x3080, false}, {0x90001, 0x90002, 0x3080, true},
    };
    for (const Case& c : cases) {
        SetUp();
        memory_aim_screen_window(0x78000);
        memory_aim_screen_window(c.window);
        video_clear_log();
        code({c.opcode});
        A(0) = c.address;
        D(0) = 0x11223344;
        run(4);
        const bool logged = g_videoLogWrite != g_videoEventLog;
        EXPECT_EQ(logged, c.logged) << std::hex << c.window << " " << c.address << " " << c.opcode;
        const uint32_t stored = c.opcode == 0x1080 ? peek_byte(c.address) : c.opcode == 0x3080 ? peek_word(c.address) : peek_long(c.address);
        const uint32_t want = c.opcode == 0x1080 ? 0x44 : c.opcode == 0x3080 ? 0x3344 : 0x11223344;
        EXPECT_EQ(stored, want) << std::hex << c.window << " " << c.address << " " << c.opcode;
    }
}

TEST_F(MachineMemory, SignExtendedShortAddressesReachTheIoArea) {
    code({0x1038, 0x8240});  // MOVE.B $8240.W,D0: 0xFFFF8240, the shifter's colour 0
    g_shifterRegs[0x40] = 0x07;
    run(4);
    EXPECT_EQ(D(0) & 0xFF, 0x07u);
}

// TST.B, TST.W and TST.L of an absolute long address.
std::vector<uint16_t> read_of(uint32_t a, int width) {
    const uint16_t op = width == 1 ? 0x4A39 : width == 2 ? 0x4A79 : 0x4AB9;
    return {op, uint16_t(a >> 16), uint16_t(a)};
}

// Where no chip or memory answers, a read ends in a bus error as a write does:
// pages without a device, and the space above RAM outside the ROM and
// cartridge windows. The frame names the address; the cost is that of the
// bus error a handler requests (the STFM's DMA-sound page).
TEST_F(MachineMemory, ReadsThatNoDeviceAnswersAreBusErrors) {
    code(read_of(0xFF8901, 1));
    const int32_t handlerFault = run(4);
    struct Case {
        uint32_t address;
        int width;
    };
    const Case cases[] = {
        {0xFF8C00, 1}, {0xFF8E00, 2}, {0xFF9200, 2}, {0xFFFE00, 4}, {0xFF8400, 1}, {0xFF8501, 1},
        {0x400000, 2}, {0xD00000, 4}, {0xF00001, 1}, {0xFF7FFE, 2}, {0xFF7FFE, 4}, {0xFEFFFE, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        code(read_of(c.address, c.width));
        const int32_t cycles = run(4);
        EXPECT_TRUE(took(0x2000)) << std::hex << c.address << " width " << c.width;
        // A long from the end of the ROM faults on its low word.
        const uint32_t faulting = c.address == 0xFEFFFE ? 0xFF0000 : c.address;
        EXPECT_EQ(peek_long(A(7) + 2), faulting) << std::hex << c.address;
        EXPECT_EQ(peek_word(A(7)) & 0x1F, 0x15) << "read, supervisor data: " << std::hex << c.address;
        if (c.width == 1) {
            EXPECT_EQ(cycles, handlerFault) << std::hex << c.address;
        }
    }
    for (const uint32_t address : {0xFF8C00u, 0xD00000u}) {
        SetUp();
        code(write_byte(address));
        run(4);
        EXPECT_TRUE(took(0x2000)) << "and writes there fault as before: " << std::hex << address;
        EXPECT_EQ(peek_word(A(7)) & 0x1F, 0x05) << "write, supervisor data: " << std::hex << address;
    }
}

// Every device page still answers, including the addresses of a page where
// it has no register (ones), and RAM space above the RAM size reads as ones.
TEST_F(MachineMemory, DevicesAndMemoryStillAnswerReads) {
    struct Case {
        uint32_t address;
        int width;
        uint32_t machine;
    };
    const Case cases[] = {
        {0x300000, 2, MACHINE_STFM}, {0xFA0000, 4, MACHINE_STFM}, {0xFC0000, 2, MACHINE_STFM},
        {0xFEFFFC, 4, MACHINE_STFM}, {0xFF8000, 1, MACHINE_STFM}, {0xFF8001, 1, MACHINE_STFM},
        {0xFF80FE, 2, MACHINE_STFM}, {0xFF8200, 1, MACHINE_STFM}, {0xFF8240, 2, MACHINE_STFM},
        {0xFF82FE, 2, MACHINE_STFM}, {0xFF8600, 1, MACHINE_STFM}, {0xFF8604, 2, MACHINE_STFM},
        {0xFF86FF, 1, MACHINE_STFM}, {0xFF8800, 1, MACHINE_STFM}, {0xFF8805, 1, MACHINE_STFM},
        {0xFF88FE, 2, MACHINE_STFM}, {0xFFFA01, 1, MACHINE_STFM}, {0xFFFA40, 1, MACHINE_STFM},
        {0xFFFAFC, 4, MACHINE_STFM}, {0xFFFC00, 1, MACHINE_STFM}, {0xFFFC02, 2, MACHINE_STFM},
        {0xFFFCFF, 1, MACHINE_STFM}, {0xFF8901, 1, MACHINE_STE},  {0xFF8920, 1, MACHINE_STE},
        {0xFF8922, 2, MACHINE_STE},  {0xFF8924, 2, MACHINE_STE},  {0xFF8A00, 1, MACHINE_STE},
        {0xFF8A3C, 4, MACHINE_STE},  {0xFF8AFF, 1, MACHINE_STE},  {0xFF9200, 2, MACHINE_STE},
        {0xFF9202, 2, MACHINE_STE},  {0xFF92FF, 1, MACHINE_STE},
    };
    for (const Case& c : cases) {
        SetUp();
        g_machineType = c.machine;
        code(read_of(c.address, c.width));
        run(4);
        EXPECT_FALSE(took(0x2000)) << std::hex << c.address << " width " << c.width;
        EXPECT_EQ(g_cpu.pc, CODE + 6) << std::hex << c.address;
    }
}

// The STE's sound page answers $FF8900-$FF8925, the registers it decodes; the
// rest of the page ends in a bus error, as the whole page does on an STFM (a
// TOS reads the Falcon's $FF8943 there to tell the two apart).
TEST_F(MachineMemory, TheSteSoundPageAnswersOnlyItsRegisters) {
    struct Case {
        uint32_t address;
        int width;
        bool write;
        bool answers;
    };
    const Case cases[] = {
        {0xFF8900, 2, false, true}, {0xFF8901, 1, true, true},  {0xFF8915, 1, false, true},
        {0xFF8920, 2, false, true}, {0xFF8924, 2, true, true},  {0xFF8925, 1, false, true},
        {0xFF8922, 4, false, true}, {0xFF8943, 1, false, false}, {0xFF8943, 1, true, false},
        {0xFF8926, 2, false, false}, {0xFF8926, 1, true, false}, {0xFF8924, 4, false, false},
        {0xFF8980, 2, true, false}, {0xFF89FF, 1, false, false},
    };
    for (const Case& c : cases) {
        for (const uint32_t machine : {MACHINE_STE, MACHINE_STFM}) {
            SetUp();
            g_machineType = machine;
            const uint16_t moveToD0 = c.width == 1 ? 0x1039 : c.width == 2 ? 0x3039 : 0x2039;
            const uint16_t moveFromD0 = c.width == 1 ? 0x13C0 : c.width == 2 ? 0x33C0 : 0x23C0;
            code({c.write ? moveFromD0 : moveToD0, uint16_t(c.address >> 16), uint16_t(c.address)});
            run(4);
            const bool answers = machine == MACHINE_STE && c.answers;
            EXPECT_EQ(took(0x2000), !answers) << std::hex << c.address << " width " << c.width
                                               << (c.write ? " write" : " read")
                                               << (machine == MACHINE_STE ? " STE" : " STFM");
            if (!answers) {
                EXPECT_EQ(peek_long(A(7) + 2), c.address) << std::hex << c.address << " named in the frame";
            }
        }
    }
}

TEST_F(MachineMemory, SteGating) {
    // DMA sound page: a bus error on the STFM for reads and writes.
    code(read_byte(0xFF8901));
    run(4);
    EXPECT_TRUE(took(0x2000));
    SetUp();
    g_machineType = MACHINE_STE;
    code(read_byte(0xFF8901));
    run(4);
    EXPECT_FALSE(took(0x2000));

    // Blitter page: on the STE writes are stored and reads give them back; on the
    // STFM every access is a bus error.
    SetUp();
    code({0x3039, 0x00FF, 0x8A3C});  // MOVE.W $FF8A3C,D0
    run(4);
    EXPECT_TRUE(took(0x2000));
    SetUp();
    g_machineType = MACHINE_STE;
    code({0x23C0, 0x00FF, 0x8A3A});  // MOVE.L D0,$FF8A3A
    D(0) = 0x12345678;
    run(4);
    EXPECT_EQ(g_blitterRegs[0x3A], 0x12);
    EXPECT_EQ(g_blitterRegs[0x3D], 0x78);
    code({0x3239, 0x00FF, 0x8A3A}, CODE + 6);  // MOVE.W $FF8A3A,D1
    run(4);
    EXPECT_EQ(D(1) & 0xFFFF, 0x1234u);
    SetUp();
    code(write_byte(0xFF8A3C));
    run(4);
    EXPECT_TRUE(took(0x2000)) << "the STFM faults blitter writes";

    // Extended joystick ports: on the STE nothing is pressed (all ones) and
    // writes are dropped; the STFM has no such page.
    SetUp();
    g_machineType = MACHINE_STE;
    code({0x33C0, 0x00FF, 0x9202, 0x3239, 0x00FF, 0x9202});  // MOVE.W D0,$FF9202; MOVE.W $FF9202,D1
    D(1) = 0;
    run(4);
    run(4);
    EXPECT_FALSE(took(0x2000));
    EXPECT_EQ(D(1) & 0xFFFF, 0xFFFFu);
    SetUp();
    code(write_byte(0xFF9202));
    run(4);
    EXPECT_TRUE(took(0x2000)) << "the STFM faults joypad writes";
}

TEST_F(MachineMemory, MfpPageCostsFourWaitCycles) {
    code(read_byte(0x000100));
    const int32_t ram = run(4);
    SetUp();
    code(read_byte(0xFFFA01));
    EXPECT_EQ(run(4), ram + 4);
    SetUp();
    code(read_byte(0xFFFA40));
    EXPECT_EQ(run(4), ram + 4) << "also where no register is";
    EXPECT_EQ(D(0) & 0xFF, 0xFFu);
}

TEST_F(MachineMemory, YmPageWaitStates) {
    // MOVEP.L D0,0(A0) at $FF8800: four byte writes, one first access: 4 more.
    code({0x01C8, 0x0000});
    A(0) = 0xFF8800;
    EXPECT_EQ(run(4), 24 + 4);
    EXPECT_EQ(g_instructionEnd.lastCycles, 24);
    // A long write (two word writes) pays 4 once.
    SetUp();
    code({0x23C0, 0x00FF, 0x8800});
    const int32_t withYm = run(4);
    SetUp();
    code({0x23C0, 0x0000, 0x3000});
    EXPECT_EQ(withYm, run(4) + 4);
}

TEST_F(MachineMemory, RegisterMapWidths) {
    struct Case {
        std::vector<uint16_t> words;
        uint32_t want;
        const char* what;
    };
    g_aciaRegs[0] = 0x81;
    g_aciaRegs[2] = 0x55;
    const Case cases[] = {
        {{0x1039, 0x00FF, 0x8604}, 0xFF, "byte read of $FF8604"},
        {{0x3039, 0x00FF, 0xFC02}, 0xFFFF, "word read of $FFFC02"},
        {{0x1039, 0x00FF, 0x8805}, 0xFF, "byte read of $FF8805"},
        {{0x1039, 0x00FF, 0x8200}, 0xFF, "byte read of $FF8200"},
    };
    for (const Case& c : cases) {
        SetUp();
        code(c.words);
        run(4);
        EXPECT_EQ(D(0) & (c.want > 0xFF ? 0xFFFF : 0xFF), c.want) << c.what;
    }
    EXPECT_EQ(g_aciaRegs[0], 0x81) << "a word read of the keyboard data leaves the status";
}

TEST_F(MachineMemory, ResetInstructionResetsTheChips) {
    g_mfpRegs[MFP_IERA] = 0;
    g_mfpRegs[MFP_VR] = 0x40;
    g_mfpRegs[MFP_GPIP] = 0x5A;
    g_ymRegs[7] = 0;
    g_ymRegs[14] = 0x27;
    g_shifterRegs[0x01] = 0x12;
    io_reset();
    EXPECT_EQ(g_mfpRegs[MFP_IERA], 0xFF);
    EXPECT_EQ(g_mfpRegs[MFP_VR], 8);
    EXPECT_EQ(g_mfpRegs[MFP_GPIP], 0x5A);
    EXPECT_EQ(g_ymRegs[7], 0xFF);
    EXPECT_EQ(g_ymRegs[14], 0x27);
    EXPECT_EQ(g_shifterRegs[0x0A], 2);
    EXPECT_EQ(g_shifterRegs[0x01], 0x12);
    EXPECT_EQ(g_timerANext, -1);
}

}  // namespace
