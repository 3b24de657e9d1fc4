| Stores every byte the keyboard processor sends, through the ACIA's receive
| interrupt, in a buffer: count at 0x5FE, bytes from 0x600.
        .include "rom_header.inc"
        .equ    COUNT, 0x5FE
        .equ    BYTES, 0x600
main:
        clr.w   COUNT.w
        move.l  #acia, 0x118.w          | vector 0x46: MFP channel 6
        move.b  #0x03, 0xFFFFFC00       | master reset
        move.b  #0x96, 0xFFFFFC00       | receive interrupt on
        lea     MFP, %a0
        move.b  #0x48, VR(%a0)
        bset    #6, IERB(%a0)
        bset    #6, IMRB(%a0)
        move.w  #0x2500, %sr
1:      bra.s   1b

acia:   movem.l %d0/%a0, -(%sp)
        btst    #0, 0xFFFFFC00
        beq.s   2f
        move.w  COUNT.w, %d0
        lea     BYTES.w, %a0
        move.b  0xFFFFFC02, (%a0, %d0.w)
        addq.w  #1, COUNT.w
        and.w   #0xFF, COUNT.w
2:      bclr    #6, MFP + ISRB
        movem.l (%sp)+, %d0/%a0
        rte
