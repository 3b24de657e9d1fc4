| Rewrites the instruction after the one that writes, from RAM: the 68000
| runs the opcode it fetched before the write, not the one written. A MOVE
| and an EOR do it, each followed by an ADDQ whose register shows which opcode
| ran (the one fetched counts in D2 and D4, the one written in D3 and D4 by
| 5), and each puts the old opcode back. The HBL keeps the slices short.
        .include "rom_header.inc"
        .equ    CODE, 0x1000
main:
        lea     code(%pc), %a0
        lea     CODE.w, %a1
        move.w  #(code_end - code) / 2 - 1, %d0
1:      move.w  (%a0)+, (%a1)+
        dbra    %d0, 1b
        move.l  #hbl, 0x68.w
        move.l  #vbl, 0x70.w
        move.w  #0x5243, %d6            | addq.w #1,d3
        move.w  #0x5242, %d7            | addq.w #1,d2
        move.w  #0x0800, %d5            | addq.w #1,d4 to addq.w #5,d4 and back
        moveq   #0, %d2
        moveq   #0, %d3
        moveq   #0, %d4
        move.w  #0x2100, %sr
        jmp     CODE.w

code:   lea     p1(%pc), %a0
        lea     p2(%pc), %a1
loop:   move.w  %d6, (%a0)
p1:     addq.w  #1, %d2
        move.w  %d7, (%a0)
        eor.w   %d5, (%a1)
p2:     addq.w  #1, %d4
        eor.w   %d5, (%a1)
        bra.s   loop
code_end:

hbl:    rte
vbl:    move.w  %d3, PALETTE
        rte
