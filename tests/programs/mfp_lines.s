| The MFP's input lines and its interrupt acknowledge, as a program sees them
| on the STE:
|   1. GPIP written with 0 while a shared-mode blitter transfer runs: the done
|      line (bit 3) still reads 1, and the transfer's end brings one done
|      interrupt
|   2. timers A and D expiring during one HOG transfer, D twice: once the
|      processor has the bus again they are served by priority, A then D,
|      each once
|   3. a Restore completing while Force Interrupt $D8 holds the controller's
|      interrupt line: the line does not move, so no request
| Results:
|   GPIP_WRITTEN  GPIP read right after the write of 0
|   DONE_COUNT    done interrupts taken
|   SERVED        the channels served after the HOG transfer, a byte each in
|                 order (bit 7 set: the blitter was still busy), then 0
|   FDC_HELD      IPRB after $D8 (bit 7: its interrupt)
|   FDC_RESTORE   IPRB once the Restore under the hold has completed
|   STATE         "DONE" at the end
        .include "rom_header.inc"
        .equ    BLITTER,      0xFFFF8A00
        .equ    IPRB,         0x0D
        .equ    TACR,         0x19
        .equ    TCDCR,        0x1D
        .equ    TADR,         0x1F
        .equ    TDDR,         0x25
        .equ    DMA_DATA,     0xFFFF8604
        .equ    DMA_MODE,     0xFFFF8606
        .equ    SOURCE,       0x10000
        .equ    DEST,         0x100000
        .equ    GPIP_WRITTEN, 0x600
        .equ    DONE_COUNT,   0x602
        .equ    FDC_HELD,     0x604
        .equ    FDC_RESTORE,  0x606
        .equ    LOG_AT,       0x608
        .equ    SERVED,       0x610
        .equ    STATE,        0x640
main:
        clr.l   STATE.w
        clr.w   DONE_COUNT.w
        move.l  #SERVED, LOG_AT.w
        lea     BLITTER, %a0
        move.b  #0x40, MFP+VR           | vectors from 0x40, automatic end of interrupt
        clr.b   MFP+IERA
        clr.b   MFP+IERB

| 1. The latch is not the pin.
        move.l  #done_interrupt, 0x10C.w | channel 3
        bset    #3, MFP+IERB
        bset    #3, MFP+IMRB
        move.w  #0x2500, %sr
        bsr     arm
        move.b  #0x80, 0x3C(%a0)        | busy, shared
        clr.b   MFP+GPIP
        move.b  MFP+GPIP, GPIP_WRITTEN+1.w
1:      btst    #7, 0x3C(%a0)
        bne.s   1b
        nop
        nop
        move.w  #0x2700, %sr
        bclr    #3, MFP+IERB
        bclr    #3, MFP+IMRB

| 2. Two timers during one hold.
        move.l  #timer_a, 0x134.w       | channel 13
        move.l  #timer_d, 0x110.w       | channel 4
        move.b  #0x20, MFP+IERA
        move.b  #0x20, MFP+IMRA
        move.b  #0x10, MFP+IERB
        move.b  #0x10, MFP+IMRB
        bsr     arm
        move.w  #200, 0x38(%a0)         | 200 lines of 100 words: 160,000 cycles
        move.b  #150, MFP+TADR          | 150 x 200 ticks: about 97,900 cycles
        move.b  #100, MFP+TDDR          | 100 x 200 ticks: about 65,280 cycles
        move.w  #0x2500, %sr
        move.b  #0x07, MFP+TACR
        move.b  #0x07, MFP+TCDCR
        move.b  #0xC0, 0x3C(%a0)        | busy, HOG
        move.w  #200, %d0
1:      dbra    %d0, 1b
        move.w  #0x2700, %sr
        clr.b   MFP+TACR
        clr.b   MFP+TCDCR
        movea.l LOG_AT.w, %a1
        clr.b   (%a1)
        clr.b   MFP+IERA
        clr.b   MFP+IERB

| 3. INTRQ held by $D8.
        move.b  #0x80, MFP+IERB         | the controller's channel, masked: its
        clr.b   MFP+IMRB                | requests stay visible in IPRB
        move.b  #14, YM_SELECT          | port A: drive A, side 0
        move.b  #0x05, YM_DATA
        move.w  #0x080, DMA_MODE        | command and status
        move.w  #0xD8, DMA_DATA         | Force Interrupt, immediate
        move.l  #4000000, %d7
1:      btst    #5, MFP+GPIP
        beq.s   2f
        subq.l  #1, %d7
        bne.s   1b
2:      move.b  MFP+IPRB, FDC_HELD+1.w
        move.b  #0x7F, MFP+IPRB
        move.w  #0x03, DMA_DATA         | Restore
        move.l  #4000000, %d7
1:      move.w  DMA_DATA, %d0
        btst    #0, %d0                 | busy
        beq.s   2f
        subq.l  #1, %d7
        bne.s   1b
2:      move.b  MFP+IPRB, FDC_RESTORE+1.w
        move.w  #0xD0, DMA_DATA         | Force Interrupt, no condition: released

        move.l  #0x444F4E45, STATE.w    | "DONE"
9:      bra.s   9b

        .include "blit_copy.inc"

done_interrupt:
        addq.w  #1, DONE_COUNT.w
        rte

| Each timer notes its channel and stops itself; a second expiry of it that
| was already pending would still be served.
timer_a:
        move.l  %d0, -(%sp)
        moveq   #13, %d0
        bsr.s   note_served
        clr.b   MFP+TACR
        move.l  (%sp)+, %d0
        rte

timer_d:
        move.l  %d0, -(%sp)
        moveq   #4, %d0
        bsr.s   note_served
        and.b   #0xF0, MFP+TCDCR
        move.l  (%sp)+, %d0
        rte

| d0: the channel, noted at LOG_AT with bit 7 set while the blitter is busy.
note_served:
        move.l  %a1, -(%sp)
        movea.l LOG_AT.w, %a1
        btst    #7, BLITTER+0x3C
        beq.s   1f
        bset    #7, %d0
1:      move.b  %d0, (%a1)+
        move.l  %a1, LOG_AT.w
        movea.l (%sp)+, %a1
        rts
