| Waits for its interrupts with STOP: after each one the main loop counts and
| stops again. The HBL and timer C count what they see, and the VBL shows the
| main loop's count of the frame as the background colour.
        .include "rom_header.inc"
        .equ    LINES, 0x500            | long: HBLs taken
        .equ    TICKS, 0x504            | long: timer C interrupts taken
        .equ    TCDCR, 0x1D
        .equ    TCDR, 0x23
main:
        move.l  #hbl, 0x68.w
        move.l  #vbl, 0x70.w
        move.l  #timer_c, 0x114.w       | vector 0x45: MFP channel 5
        lea     MFP, %a0
        move.b  #0x40, VR(%a0)          | vectors from 0x40, automatic end of interrupt
        move.b  #37, TCDR(%a0)
        move.b  #0x20, TCDCR(%a0)       | timer C: prescale 10, every 370 MFP clocks
        bset    #5, IERB(%a0)
        bset    #5, IMRB(%a0)
        clr.l   LINES.w
        clr.l   TICKS.w
        moveq   #0, %d3
loop:   stop    #0x2100
        addq.w  #1, %d3
        bra.s   loop

hbl:    addq.l  #1, LINES.w
        rte
timer_c:
        addq.l  #1, TICKS.w
        rte
vbl:    move.w  %d3, PALETTE
        moveq   #0, %d3
        rte
