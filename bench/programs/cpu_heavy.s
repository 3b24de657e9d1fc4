| The whole-machine benchmark's program: a ROM at 0xFC0000 that runs a loop of
| the common instruction forms forever, with the video on (a patterned screen
| in 16 colours) and the VBL interrupt counting frames.
        .equ    DATA,       0x10000
        .equ    VBL_COUNT,  0x0600

        .include "rom_header.inc"
main:
        move.l  #vbl, 0x70.w
        lea     PALETTE, %a0
        lea     palette(%pc), %a1
        moveq   #8 - 1, %d0
3:      move.l  (%a1)+, (%a0)+
        dbra    %d0, 3b
        lea     SCREEN, %a0             | every colour on every line
        move.w  #32000 / 4 - 1, %d0
        move.l  #0x0F0F33CC, %d1
4:      move.l  %d1, (%a0)+
        rol.l   #3, %d1
        dbra    %d0, 4b
        clr.l   VBL_COUNT.w
        move.w  #0x2300, %sr            | VBL on

        lea     DATA, %a5
        moveq   #0, %d7
loop:   lea     (%a5), %a0
        lea     256(%a5), %a1
        moveq   #16 - 1, %d6
5:      move.l  (%a0)+, %d0             | (An)+
        add.l   %d7, %d0
        move.l  %d0, -(%a1)             | -(An)
        move.w  8(%a0), %d1             | d16(An)
        sub.w   %d1, %d2
        move.w  %d2, 12(%a1)
        cmp.w   %d1, %d2
        bcs.s   6f
        addq.w  #1, %d3
6:      lsl.l   #2, %d0
        asr.w   #1, %d1
        mulu    %d1, %d0
        btst    #3, %d0
        beq.s   7f
        bchg    #1, %d4
7:      jsr     mix
        dbra    %d6, 5b
        movem.l %d0-%d4/%a0-%a1, -(%sp)
        movem.l (%sp)+, %d0-%d4/%a0-%a1
        addq.l  #1, %d7
        bra.s   loop

mix:    add.l   %d0, %d5
        ror.l   #5, %d5
        cmp.l   %d4, %d5
        rts

vbl:    addq.l  #1, VBL_COUNT.w
        rte

        .even
palette:
        .word   0x000, 0x700, 0x070, 0x007, 0x770, 0x707, 0x077, 0x777
        .word   0x333, 0x600, 0x060, 0x006, 0x660, 0x606, 0x066, 0x555
