| Forty blitter transfers in HOG mode, each XORing 8,000 source words onto the
| same 8,000 destination words with the source one word further on each time,
| started back to back without polling the busy bit: in HOG mode the processor
| has no bus until a transfer ends, so each next set of register writes finds
| the blitter idle. Then stores a mark. The word at MARK is 1 from just
| before the first start to just after the last.
        .include "rom_header.inc"
        .equ    BLITTER, 0xFFFF8A00
        .equ    SOURCE,  0x100000       | 8,040 words: 0x1234 + 0x9E37 * i
        .equ    DEST,    0x120000       | 8,000 words, cleared
        .equ    DONE,    0x604
        .equ    MARK,    0x606
main:
        lea     SOURCE, %a1
        move.w  #0x1234, %d0
        move.w  #8040 - 1, %d1
1:      move.w  %d0, (%a1)+
        add.w   #0x9E37, %d0
        dbra    %d1, 1b
        lea     BLITTER, %a0
        lea     SOURCE, %a1
        moveq   #40 - 1, %d7
        move.w  #1, MARK.w
2:      move.w  #2, 0x20(%a0)           | source X and Y increments
        move.w  #2, 0x22(%a0)
        move.l  %a1, 0x24(%a0)          | source address
        move.w  #0xFFFF, 0x28(%a0)      | end masks: whole words
        move.w  #0xFFFF, 0x2A(%a0)
        move.w  #0xFFFF, 0x2C(%a0)
        move.w  #2, 0x2E(%a0)           | destination X and Y increments
        move.w  #2, 0x30(%a0)
        move.l  #DEST, 0x32(%a0)        | destination address
        move.w  #80, 0x36(%a0)          | 80 words a line
        move.w  #100, 0x38(%a0)         | 100 lines
        move.w  #0x0206, 0x3A(%a0)      | HOP 2 (source), operation 6 (XOR)
        clr.b   0x3D(%a0)               | no skew
        move.b  #0xC0, 0x3C(%a0)        | busy, HOG: start
        addq.l  #2, %a1
        dbra    %d7, 2b
        move.w  #2, MARK.w
        move.w  #0x4F4B, DONE.w         | "OK"
3:      bra.s   3b
