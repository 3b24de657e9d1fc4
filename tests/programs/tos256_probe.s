| A TOS-like ROM of 256 KB based at 0xE00000. Like TOS it finds the machine's
| devices by reading them under a bus-error handler, then programs only the
| devices that answered and shows its desktop: a green screen with a black
| menu bar, one box per probe (blue: answered, red: bus error) and, drawn by
| the blitter where there is one, a white band. A bus or address error after
| the probes turns the screen red and stops.
        .equ    STACK,      0x8000
        .equ    SCREEN,     0x78000
        .equ    ANSWERED,   0x600       | word: bit n set when probe n answered
        .equ    FAULTS,     0x602       | word: bus errors taken by the probes
        .equ    FRAMES,     0x604       | long: vertical blanks on the desktop
        .equ    SAVED_SP,   0x608       | long: stack pointer of the probe
        .equ    DESKTOP,    0x60C       | word: 0x4F4B once the desktop is up
        .equ    FAULT_ADDR, 0x640       | long per probe: address in the frame
        .equ    FAULT_WORD, 0x680       | word per probe: first word of the frame
        .equ    PALETTE,    0xFFFF8240
        .equ    MFP,        0xFFFFFA00
        .equ    BLITTER,    0xFFFF8A00
        .equ    DMA_SOUND,  0xFFFF8900
        .equ    BIT_BLITTER, 6
        .equ    BIT_DMA_SOUND, 7

        .include "tos256_header.inc"
        clr.w   ANSWERED
        clr.w   FAULTS
        clr.l   FRAMES
        clr.w   DESKTOP

| ---- the probes: each reads one address in one width
        lea     probes, %a1
        moveq   #0, %d7                 | probe number
2:      move.l  (%a1)+, %a0
        move.w  (%a1)+, %d1             | 1 byte, 2 word, 4 long
        beq.s   3f
        bsr     probe
        beq.s   4f
        move.w  ANSWERED, %d2
        bset    %d7, %d2
        move.w  %d2, ANSWERED
4:      addq.w  #1, %d7
        bra.s   2b
3:
| ---- from here every bus or address error is a crash
        move.l  #crash, 8.w
        move.l  #crash, 12.w
        move.l  #vbl, 0x70.w

| ---- the devices every machine has
        clr.b   MFP + 0x07              | IERA
        clr.b   MFP + 0x09              | IERB
        move.l  #SCREEN, %d0
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF8203
        lsr.w   #8, %d0
        move.b  %d0, 0xFFFF8201
        clr.b   0xFFFF8260              | low resolution
        move.b  #2, 0xFFFF820A          | 50 Hz
        lea     PALETTE, %a0
        move.w  #0x070, (%a0)+          | 0 green desktop
        move.w  #0x000, (%a0)+          | 1 black menu bar
        move.w  #0x700, (%a0)+          | 2 red: bus error
        move.w  #0x007, (%a0)+          | 3 blue: answered
        move.w  #0x777, (%a0)+          | 4 white: the blitter's band

        lea     SCREEN, %a0             | clear the screen
        move.w  #32000 / 4 - 1, %d0
5:      clr.l   (%a0)+
        dbra    %d0, 5b
        lea     SCREEN, %a0             | menu bar: rows 0-9, plane 0
        move.w  #10 * 20 - 1, %d0
6:      move.w  #0xFFFF, (%a0)
        addq.l  #8, %a0
        dbra    %d0, 6b

| ---- one box per probe: rows 40-59, 16 pixels wide
        moveq   #0, %d7
7:      cmp.w   #PROBE_COUNT, %d7
        beq.s   10f
        lea     SCREEN + 40 * 160, %a0
        move.w  %d7, %d0
        lsl.w   #3, %d0
        add.w   %d0, %a0
        move.w  ANSWERED, %d2
        moveq   #20 - 1, %d0
8:      move.w  #0xFFFF, 2(%a0)         | plane 1: red or blue
        btst    %d7, %d2
        beq.s   9f
        move.w  #0xFFFF, (%a0)          | plane 0 as well: blue
9:      lea     160(%a0), %a0
        dbra    %d0, 8b
        addq.w  #1, %d7
        bra.s   7b
10:

| ---- the STE's chips, only where they answered
        move.w  ANSWERED, %d2
        btst    #BIT_DMA_SOUND, %d2
        beq.s   11f
        clr.b   DMA_SOUND + 0x01        | DMA sound stopped
11:     btst    #BIT_BLITTER, %d2
        beq.s   12f
        lea     BLITTER, %a0            | plane 2 of rows 100-109: ones
        move.w  #0xFFFF, 0x28(%a0)      | end masks
        move.w  #0xFFFF, 0x2A(%a0)
        move.w  #0xFFFF, 0x2C(%a0)
        move.w  #8, 0x2E(%a0)           | destination: next word of plane 2
        move.w  #8, 0x30(%a0)           | and on to the next line
        move.l  #SCREEN + 100 * 160 + 4, 0x32(%a0)
        move.w  #20, 0x36(%a0)          | 20 words a line
        move.w  #10, 0x38(%a0)          | 10 lines
        move.b  #0, 0x3A(%a0)           | HOP: all ones
        move.b  #15, 0x3B(%a0)          | OP: all ones
        move.b  #0, 0x3D(%a0)           | no skew
        move.b  #0x80, 0x3C(%a0)        | start
13:     tst.b   0x3C(%a0)               | wait for the transfer
        bmi.s   13b
12:
        move.w  #0x4F4B, DESKTOP
        move.w  #0x2300, %sr            | VBL on
14:     stop    #0x2300
        bra.s   14b

| probe: reads A0 in the width D1; Z clear when the read was answered, Z set
| when a bus error ended it (the frame's address and first word are kept).
probe:  move.l  %sp, SAVED_SP
        move.l  #probe_fault, 8.w
        cmp.w   #1, %d1
        bne.s   1f
        tst.b   (%a0)
        bra.s   3f
1:      cmp.w   #2, %d1
        bne.s   2f
        tst.w   (%a0)
        bra.s   3f
2:      tst.l   (%a0)
3:      moveq   #1, %d0
        rts
probe_fault:
        move.w  %d7, %d0
        lsl.w   #2, %d0
        lea     FAULT_ADDR, %a2
        move.l  2(%sp), (%a2, %d0.w)
        lsr.w   #1, %d0
        lea     FAULT_WORD, %a2
        move.w  (%sp), (%a2, %d0.w)
        addq.w  #1, FAULTS
        movea.l SAVED_SP, %sp
        moveq   #0, %d0
        rts

vbl:    addq.l  #1, FRAMES
rte_only:
        rte

crash:  move.w  #0x2700, %sr
        move.w  #0x700, PALETTE
1:      stop    #0x2700
        bra.s   1b

| address, width; the order gives the probe numbers (bits of ANSWERED)
probes: .long   0xFFFF8240              | 0 shifter palette
        .word   2
        .long   0xFFFFFA01              | 1 MFP
        .word   1
        .long   0xFFFF8C00              | 2 serial controller (not on these machines)
        .word   1
        .long   0xFFFF8E00              | 3 VME (not on these machines)
        .word   2
        .long   0xFFFF9200              | 4 joypad ports
        .word   2
        .long   0xFFFFFE00              | 5 nothing
        .word   4
        .long   0xFFFF8A00              | 6 blitter: the STE
        .word   2
        .long   0xFFFF8901              | 7 DMA sound: the STE
        .word   1
        .long   0x00FC0000              | 8 the 192 KB ROM space, empty here
        .word   2
        .long   0x00D00000              | 9 nothing above RAM
        .word   4
        .long   0x00FA0000              | 10 cartridge window
        .word   2
        .long   0x00300000              | 11 RAM space above a 2 MB RAM
        .word   2
        .long   0xFFFF8400              | 12 nothing
        .word   1
        .long   0xFFFF8805              | 13 YM page, between its registers
        .word   1
        .long   0xFFFFFA40              | 14 MFP page, above its registers
        .word   1
        .long   0xFFFF8000              | 15 memory controller page, not its register
        .word   1
        .long   0
        .word   0
        .equ    PROBE_COUNT, 16

        .org    0x40000, 0xFF
