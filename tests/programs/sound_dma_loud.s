| Full-scale STE DMA sound in stereo (a 250 Hz square of +127 and -128 pairs,
| L = R) with its volumes set through the microwire, in three steps of 50
| frames each, counted by the VBL:
|   1. a TOS's encoding (each command shifted left one, mask $0FFE): left and
|      right at 10 of 20 (the chip's -20 dB, taken linearly: half), the YM
|      silent;
|   2. the common encoding (the command in the low 11 bits, mask $07FF): left
|      and right at 0 dB (20), the YM silent;
|   3. the same DMA sound with the YM at full level: its three tones at level 15.
| Then the DMA sound stops and the YM plays on alone.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    BUFFER,     0x10000
        .equ    PAIRS,      25              | of each level: 50 stereo samples, 250 Hz at 12.5 kHz
        .equ    VBLS,       0x600           | long: VBLs seen

main:   lea     BUFFER, %a1
        moveq   #2 * PAIRS - 1, %d0
1:      move.b  #127, (%a1)+
        dbra    %d0, 1b
        moveq   #2 * PAIRS - 1, %d0
1:      move.b  #-128, (%a1)+
        dbra    %d0, 1b
        move.l  #vbl, 0x70.w
        lea     YM_SELECT, %a0
        ym      7, 0x38                     | the three tones on, no noise
        ym      8, 0
        ym      9, 0
        ym      10, 0
        ym      0, 0xC4                     | A: period 452 (277 Hz)
        ym      1, 0x01
        ym      2, 0x1C                     | B: period 284 (440 Hz)
        ym      3, 0x01
        ym      4, 0xBE                     | C: period 190 (658 Hz)
        ym      5, 0x00

        lea     SOUND, %a0
        move.w  #0x0FFE, 0x24(%a0)          | a TOS's mask
        move.w  #(0x0540 + 10) << 1, 0x22(%a0)  | left 10
        move.w  #0x0FFE, 0x24(%a0)
        move.w  #(0x0500 + 10) << 1, 0x22(%a0)  | right 10
        dma_frame BUFFER, BUFFER + 4 * PAIRS
        move.b  #0x01, 0x21(%a0)            | stereo, 12.5 kHz
        move.b  #0x03, 0x01(%a0)            | play, loop
        move.w  #0x2300, %sr

        moveq   #50, %d0
        bsr     wait_vbl
        move.w  #0x07FF, 0x24(%a0)          | the common mask
        move.w  #0x0554, 0x22(%a0)          | left 20
        move.w  #0x0514, 0x22(%a0)          | right 20

        moveq   #100, %d0
        bsr     wait_vbl
        lea     YM_SELECT, %a0
        ym      8, 15
        ym      9, 15
        ym      10, 15

        move.l  #200, %d0
        bsr     wait_vbl
        lea     SOUND, %a0
        clr.b   0x01(%a0)
        bra.s   .

        wait_vbl_routine

vbl:    addq.l  #1, VBLS.w
        rte
