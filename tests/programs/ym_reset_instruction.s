| A tone on the YM2149 (channel A, period 0x100, level 15) for five VBLs,
| then, about half a frame after the next VBL, a RESET instruction, as a game
| that ends by resetting the machine does; the program goes on after it.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    VBLS,       0x600       | long: VBLs seen
        .equ    RESET_VBL,  0x604       | long: VBLS at the RESET
        .equ    DONE,       0x608       | long: 0x4F4B after the RESET

main:   move.l  #vbl, 0x70.w
        move.w  #0x2300, %sr
        lea     YM_SELECT, %a0
        ym      0, 0
        ym      1, 1
        ym      7, 0x3E
        ym      8, 15
        moveq   #5, %d0
        bsr     wait_vbl
        moveq   #6, %d0
        bsr     wait_vbl
        move.w  #8000, %d0              | some 96,000 cycles
1:      dbra    %d0, 1b
        move.l  VBLS.w, RESET_VBL.w
        reset
        move.l  #0x4F4B, DONE.w
        bra.s   .

        wait_vbl_routine

vbl:    addq.l  #1, VBLS.w
        rte
