// The scheduler, the MFP, the ACIA and the keyboard processor together with
// the 68000: a program programs timer C, asks the keyboard processor for the
// time of day and takes both interrupts with software end of interrupt.
#include <gtest/gtest.h>

#include <ctime>

#include "cpu_fixture.h"
#include "host_clock_support.h"
#include "machine/machine.h"
#include "machine/scheduler.h"
#include "mfp/mfp.h"

namespace {

class SchedulerMachine : public CpuFixture {
protected:
    void SetUp() override {
        CpuFixture::SetUp();
        mfp_init();
        acia_init();
        sched_init();
        savedClock = g_ikbdHostClock;
        g_ikbdHostClock = fixed_host_clock<2026, 12, 14, 14, 43, 8>;
        ikbd_init();  // its clock set from the host's
    }
    void TearDown() override { g_ikbdHostClock = savedClock; }
    IkbdHostClock savedClock = nullptr;
};

TEST_F(SchedulerMachine, TimerAndKeyboardInterruptsReachTheProgram) {
    code({
        0x41F8, 0x3000,          // lea     $3000.w,a0
        0x11FC, 0x0048, 0xFA17,  // move.b  #$48,$fffa17.w     VR: base $40, software end
        0x11FC, 0x0060, 0xFA09,  // move.b  #$60,$fffa09.w     IERB: keyboard ACIA, timer C
        0x11FC, 0x0060, 0xFA15,  // move.b  #$60,$fffa15.w     IMRB
        0x11FC, 0x00C0, 0xFA23,  // move.b  #192,$fffa23.w     TCDR
        0x11FC, 0x0050, 0xFA1D,  // move.b  #$50,$fffa1d.w     TCDCR: timer C, prescale 64
        0x11FC, 0x0096, 0xFC00,  // move.b  #$96,$fffc00.w     keyboard ACIA: receive interrupts
        0x11FC, 0x001C, 0xFC02,  // move.b  #$1c,$fffc02.w     keyboard: time of day
        0x46FC, 0x2300,          // move.w  #$2300,sr
        0x60FE,                  // bra.s   *
    });
    code({0x4E73}, HANDLER);  // VBL: rte
    poke_long(0x45 * 4, 0x2000);
    code({0x5287, 0x08B8, 0x0005, 0xFA11, 0x4E73}, 0x2000);  // addq.l #1,d7; bclr #5,$fffa11.w; rte
    poke_long(0x46 * 4, 0x2100);
    code({0x10F8, 0xFC02, 0x08B8, 0x0006, 0xFA11, 0x4E73}, 0x2100);  // move.b $fffc02.w,(a0)+; bclr #6; rte

    for (int frame = 0; frame < 4; ++frame) ASSERT_TRUE(machine_run_frame()) << "frame " << frame;

    // 40106 cycles per expiry: 15 of them in 4 frames of 160256 cycles.
    EXPECT_EQ(D(7), 15u);
    const uint8_t expected[7] = {0xFC, 0x26, 0x12, 0x14, 0x14, 0x43, 0x08};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(peek_byte(0x3000 + i), expected[i]) << "byte " << i;
    EXPECT_EQ(A(0), 0x3007u);
    EXPECT_EQ(g_mfpRegs[MFP_ISRB], 0);
    EXPECT_EQ(g_mfpRegs[MFP_IPRB], 0);
    EXPECT_EQ(acia_read_kbd_status(0xFFFC00, nullptr, 0), 0x02u);  // the last data read emptied the register
    EXPECT_FALSE(ikbd_queue_has_data());
}

}  // namespace
