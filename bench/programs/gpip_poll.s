| The MFP benchmark's program: a ROM at 0xFC0000 that reads GPIP in a tight
| loop forever, as a TOS waits on its inputs, with the VBL interrupt counting
| frames.
        .equ    VBL_COUNT,  0x0600

        .include "rom_header.inc"
main:
        move.l  #vbl, 0x70.w
        clr.l   VBL_COUNT.w
        move.w  #0x2300, %sr            | VBL on
        lea     MFP, %a0
loop:   btst    #5, GPIP(%a0)
        bne.s   loop
        bra.s   loop

vbl:    addq.l  #1, VBL_COUNT.w
        rte
