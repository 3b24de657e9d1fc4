| Starts a blitter fill of 100,000 words in shared mode, some five frames of
| bus turns, and polls the busy bit until it clears; then stores how many polls
| saw it set and a mark.
        .include "rom_header.inc"
        .equ    BLITTER, 0xFFFF8A00
        .equ    DEST,    0x100000
        .equ    POLLS,   0x600
        .equ    DONE,    0x604
main:
        lea     BLITTER, %a0
        move.w  #2, 0x20(%a0)           | source X and Y increments
        move.w  #2, 0x22(%a0)
        move.l  #0x10000, 0x24(%a0)     | source address
        move.w  #2, 0x2E(%a0)           | destination X and Y increments
        move.w  #2, 0x30(%a0)
        move.l  #DEST, 0x32(%a0)        | destination address
        move.w  #1000, 0x36(%a0)        | words per line
        move.w  #100, 0x38(%a0)         | lines
        move.w  #0xFFFF, 0x28(%a0)      | end masks: whole words
        move.w  #0xFFFF, 0x2A(%a0)
        move.w  #0xFFFF, 0x2C(%a0)
        move.w  #0x000F, 0x3A(%a0)      | HOP 0, operation 15: all ones, a write a word
        moveq   #0, %d1
        move.b  #0x80, 0x3C(%a0)        | busy: start
1:      addq.l  #1, %d1
        btst    #7, 0x3C(%a0)
        bne.s   1b
        move.l  %d1, POLLS.w
        move.w  #0x444F, DONE.w         | "DO"
2:      bra.s   2b
