| Runs half of its time traced: a MOVE to SR sets the trace bit (the rest of
| the slice set aside for the check point after each instruction), an ANDI to
| SR clears it again, and the trace handler counts every traced instruction,
| while the HBL and the VBL come in between. The VBL shows the count as the
| background colour.
        .include "rom_header.inc"
        .equ    TRACED, 0x500           | long: trace exceptions taken
        .equ    LINES, 0x504            | long: HBLs taken
main:
        move.l  #trace, 0x24.w
        move.l  #hbl, 0x68.w
        move.l  #vbl, 0x70.w
        clr.l   TRACED.w
        clr.l   LINES.w
        move.w  #0x2100, %sr
loop:   move.w  #0xA100, %sr            | traced from the next instruction on
        moveq   #20, %d0
1:      addq.l  #1, %d1
        dbra    %d0, 1b
        andi.w  #0x7FFF, %sr            | untraced
        moveq   #30, %d0
2:      addq.l  #3, %d2
        dbra    %d0, 2b
        bra.s   loop

trace:  addq.l  #1, TRACED.w
        rte
hbl:    addq.l  #1, LINES.w
        rte
vbl:    move.w  TRACED + 2.w, PALETTE
        rte
