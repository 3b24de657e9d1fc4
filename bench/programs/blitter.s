| The blitter benchmark's program: a ROM at 0xFC0000 that draws most of a
| low-resolution screen with the blitter forever, plane by plane as a TOS
| does, each plane a HOG transfer of 180 lines of 19 words. MODE (set by the
| benchmark before the first frame) chooses the drawing: 0 a fill through the
| halftone with both edges masked, 1 a copy from 37 pixels to the left and 3
| lines up (skew 5, FXSR). PLANES counts the planes drawn.
        .equ    BLITTER,    0xFFFF8A00
        .equ    MODE,       0x0600
        .equ    PLANES,     0x0604
        .equ    WORDS,      19
        .equ    LINES,      180

        .include "rom_header.inc"
main:
        lea     SCREEN, %a0             | a pattern on the screen
        move.w  #32000 / 4 - 1, %d0
        move.l  #0x0F0F33CC, %d1
3:      move.l  %d1, (%a0)+
        rol.l   #3, %d1
        dbra    %d0, 3b
        lea     BLITTER, %a0
        moveq   #16 - 1, %d0            | the halftone pattern
        move.w  #0xA5A5, %d1
4:      move.w  %d1, (%a0)+
        add.w   #0x1111, %d1
        dbra    %d0, 4b
        lea     BLITTER, %a0
        clr.l   PLANES.w
        move.w  #0x0107, %d5            | HOP 1 (halftone), operation 7 (OR)
        moveq   #0, %d6                 | no skew
        tst.w   MODE.w
        beq.s   5f
        move.w  #0x0203, %d5            | HOP 2 (source), operation 3 (copy)
        move.b  #0x85, %d6              | FXSR, skew 5
5:      moveq   #0, %d7                 | the plane
loop:   move.w  #8, 0x20(%a0)           | source X and Y increments
        move.w  #160 - (WORDS - 1) * 8, 0x22(%a0)
        move.l  #SCREEN, %d0
        add.l   %d7, %d0
        add.l   %d7, %d0
        move.l  %d0, 0x24(%a0)          | source address
        add.l   #3 * 160 + 16, %d0
        move.w  #0x07FF, 0x28(%a0)      | end masks
        move.w  #0xFFFF, 0x2A(%a0)
        move.w  #0xFFE0, 0x2C(%a0)
        move.w  #8, 0x2E(%a0)           | destination X and Y increments
        move.w  #160 - (WORDS - 1) * 8, 0x30(%a0)
        move.l  %d0, 0x32(%a0)          | destination address
        move.w  #WORDS, 0x36(%a0)
        move.w  #LINES, 0x38(%a0)
        move.w  %d5, 0x3A(%a0)
        move.b  %d6, 0x3D(%a0)
        move.b  %d7, %d0
        or.b    #0xC0, %d0              | busy, HOG, the plane's line number
        move.b  %d0, 0x3C(%a0)          | start: the processor waits for the end
        addq.l  #1, PLANES.w
        addq.w  #1, %d7
        and.w   #3, %d7
        bra.s   loop

