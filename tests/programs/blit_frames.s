| A long blitter transfer in shared mode, some fourteen frames of bus turns:
| a skewed source through the halftone pattern (the line number moving on
| each line) XORed with FXSR onto 40,000 lines of two words, so that
| every line's first word takes the most accesses a word can (the extra first
| source read, the source read, the destination read, the write) and the
| blitter's turns end overrun by every amount a word can leave. The processor
| polls the busy bit until it clears, then stores how many polls saw it set
| and a mark.
        .include "rom_header.inc"
        .equ    BLITTER, 0xFFFF8A00
        .equ    LINES,   40000
        .equ    SOURCE,  0x100000       | LINES + 2 words: a pattern
        .equ    DEST,    0x140000       | LINES x 2 words, cleared
        .equ    POLLS,   0x600
        .equ    DONE,    0x604
main:
        lea     SOURCE, %a1
        move.l  #0x12345678, %d0
        move.l  #0x9E3779B9, %d2
        move.w  #LINES / 2 + 1 - 1, %d1
1:      move.l  %d0, (%a1)+
        add.l   %d2, %d0
        dbra    %d1, 1b
        lea     BLITTER, %a0
        moveq   #16 - 1, %d1            | the halftone pattern
        move.w  #0xF00F, %d0
2:      move.w  %d0, (%a0)+
        rol.w   #3, %d0
        dbra    %d1, 2b
        lea     BLITTER, %a0
        move.w  #2, 0x20(%a0)           | source X increment
        move.w  #-2, 0x22(%a0)          | source Y increment: each line starts a word on
        move.l  #SOURCE, 0x24(%a0)
        move.w  #0x07FF, 0x28(%a0)      | end masks: the first word's left 5 pixels
        move.w  #0xFFFF, 0x2A(%a0)
        move.w  #0xFFE0, 0x2C(%a0)      | and the last word's right 5 stay
        move.w  #2, 0x2E(%a0)           | destination X and Y increments: the
        move.w  #2, 0x30(%a0)           | lines one after the other
        move.l  #DEST, 0x32(%a0)
        move.w  #2, 0x36(%a0)           | 2 words a line
        move.w  #LINES, 0x38(%a0)
        move.w  #0x0306, 0x3A(%a0)      | HOP 3 (source AND halftone), operation 6 (XOR)
        move.b  #0x85, 0x3D(%a0)        | FXSR, skew 5
        moveq   #0, %d1
        move.b  #0x89, 0x3C(%a0)        | busy, shared, line 9: start
3:      addq.l  #1, %d1
        btst    #7, 0x3C(%a0)
        bne.s   3b
        move.l  %d1, POLLS.w
        move.w  #0x444F, DONE.w         | "DO"
4:      bra.s   4b
