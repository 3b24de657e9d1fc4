| Draws one scene twice: with the processor (shift-and-mask code) on one
| screen, and with the blitter programmed as a TOS programs it on another;
| then shows the blitter's screen and stores a mark.
|
| The scene: patterned filled rectangles for every alignment of the left and
| of the right edge, widths from 1 pixel to five words, the four writing modes
| and 16 colours; patterned horizontal and vertical lines; and copies between
| overlapping rectangles with eight logic operations. The blitter draws a
| fill as one pass per plane with the pattern in its halftone RAM, in four
| directions (rows up or down, words left or right), and a copy with the skew
| and FXSR/NFSR of its edges, backwards when the destination lies after the
| source.
        .include "rom_header.inc"
        .equ    BLITTER, 0xFFFF8A00
        .equ    SCR_CPU, 0x40000
        .equ    SCR_BLT, 0x48000
        .equ    PARAMS,  0x1000
        .equ    SEED,    0x10F0
        .equ    STYLE,   0x1100         | a line style as a 16-line pattern
        .equ    TEMP,    0x2000         | pixels of a copy
        .equ    DONE,    0x600
        | the parameter block: a rectangle at (PX, PY), PW x PH pixels
        .equ    PX,      0
        .equ    PY,      2
        .equ    PW,      4
        .equ    PH,      6
        .equ    PCOL,    8              | fill colour 0-15
        .equ    PMODE,   10             | 0 replace, 1 transparent, 2 XOR, 3 reverse transparent
        .equ    PDIR,    12             | blitter fills: bit 0 bottom up, bit 1 right to left
        .equ    PSX,     14             | copies: the source's corner
        .equ    PSY,     16
        .equ    POP,     18             | copies: logic operation 0-15
        .equ    PPAT,    20             | long: 16 pattern words, one per screen line mod 16
        | scratch of the drawing routines
        .equ    PYCUR,   24
        .equ    PHCUR,   26
        .equ    PPATW,   28
        .equ    PRMASK,  30
        .equ    PWORDS,  32
        .equ    PSFIRST, 34
        .equ    PSLAST,  36
        .equ    PDFIRST, 38
        .equ    PDLAST,  40

main:
        lea     SCR_CPU, %a0
        bsr     clear_screen
        lea     SCR_BLT, %a0
        bsr     clear_screen
        lea     SCR_CPU, %a6
        moveq   #0, %d7
        bsr     scene
        lea     SCR_BLT, %a6
        moveq   #1, %d7
        bsr     scene
        move.l  #SCR_BLT, %d0           | show the blitter's screen
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF8203
        lsr.w   #8, %d0
        move.b  %d0, 0xFFFF8201
        lea     PALETTE, %a0
        lea     colours(%pc), %a1
        moveq   #15, %d0
1:      move.w  (%a1)+, (%a0)+
        dbra    %d0, 1b
        move.w  #0x4F4B, DONE.w         | "OK"
2:      bra.s   2b

clear_screen:
        move.w  #8000 - 1, %d0
1:      clr.l   (%a0)+
        dbra    %d0, 1b
        rts

| d0 := the next word of a 16-bit xorshift sequence; d1 is lost.
rand:
        move.w  SEED.w, %d0
        move.w  %d0, %d1
        lsl.w   #7, %d1
        eor.w   %d1, %d0
        move.w  %d0, %d1
        lsr.w   #8, %d1
        lsr.w   #1, %d1
        eor.w   %d1, %d0
        move.w  %d0, %d1
        lsl.w   #8, %d1
        eor.w   %d1, %d0
        move.w  %d0, SEED.w
        rts

| The scene on the screen at a6, with the processor (d7 = 0) or the blitter.
scene:
        move.w  #0xACE1, SEED.w
        lea     PARAMS.w, %a5
        | rectangles: every left edge alignment (d5) with every right one (d4)
        moveq   #0, %d5
r_left: moveq   #0, %d4
r_right:
        bsr     rand
        and.w   #15, %d0
        cmp.w   #14, %d0
        blo.s   1f
        subq.w  #8, %d0
1:      lsl.w   #4, %d0                 | the left edge's word
        move.w  %d0, %d3
        move.w  %d0, %d2
        add.w   %d5, %d2
        move.w  %d2, PX(%a5)
        bsr     rand
        and.w   #3, %d0
        lsl.w   #4, %d0
        add.w   %d0, %d3
        add.w   %d4, %d3                | the right edge: 0-3 words on
        cmp.w   %d2, %d3
        bhs.s   2f
        add.w   #16, %d3
2:      sub.w   %d2, %d3
        addq.w  #1, %d3
        move.w  %d3, PW(%a5)
        bsr     rand
        bsr     random_y
        bsr     rand
        move.w  %d0, %d2
        and.w   #3, %d2
        lsr.w   #4, %d0
        and.w   #1, %d0
        add.w   %d0, %d2
        addq.w  #1, %d2
        move.w  %d2, PH(%a5)            | 1-5 lines
        bsr     rand
        bsr     random_look
        lsr.w   #8, %d0
        and.w   #7, %d0
        lsl.w   #5, %d0
        lea     patterns(%pc), %a0
        adda.w  %d0, %a0
        move.l  %a0, PPAT(%a5)
        bsr     fill
        addq.w  #1, %d4
        cmp.w   #16, %d4
        bne     r_right
        addq.w  #1, %d5
        cmp.w   #16, %d5
        bne     r_left

        | horizontal lines of 1-192 pixels in a line style
        moveq   #23, %d5
h_line: bsr     rand
        and.w   #127, %d0
        move.w  %d0, PX(%a5)
        bsr     rand
        move.w  %d0, %d2
        and.w   #63, %d2
        lsr.w   #8, %d0
        and.w   #127, %d0
        add.w   %d0, %d2
        addq.w  #1, %d2
        move.w  %d2, PW(%a5)
        move.w  #1, PH(%a5)
        bsr     rand
        bsr     random_y
        bsr     rand
        bsr     random_look
        lsr.w   #7, %d0
        and.w   #6, %d0
        lea     styles(%pc), %a0
        move.w  0(%a0,%d0.w), %d0
        lea     STYLE.w, %a0
        moveq   #15, %d1
1:      move.w  %d0, (%a0)+
        dbra    %d1, 1b
        move.l  #STYLE, PPAT(%a5)
        bsr     fill
        dbra    %d5, h_line

        | vertical lines at every alignment, 1-128 lines long, the line style
        | running down them
        moveq   #31, %d5
        moveq   #3, %d4
v_line: move.w  %d4, PX(%a5)
        add.w   #9, %d4
        move.w  #1, PW(%a5)
        bsr     rand
        move.w  %d0, %d2
        and.w   #63, %d2
        move.w  %d2, PY(%a5)
        lsr.w   #6, %d0
        and.w   #127, %d0
        addq.w  #1, %d0
        move.w  %d0, PH(%a5)
        bsr     rand
        bsr     random_look
        lsr.w   #7, %d0
        and.w   #6, %d0
        lea     styles(%pc), %a0
        move.w  0(%a0,%d0.w), %d0
        lea     STYLE.w, %a0
        moveq   #15, %d1
1:      lsl.w   #1, %d0                 | line j: all ones when bit 15 - j is set
        scs     %d2
        ext.w   %d2
        move.w  %d2, (%a0)+
        dbra    %d1, 1b
        move.l  #STYLE, PPAT(%a5)
        bsr     fill
        dbra    %d5, v_line

        | copies of up to 64 x 16 pixels to a place near by, every fourth on
        | its own lines
        moveq   #39, %d5
c_copy: bsr     rand
        move.w  %d0, %d2
        and.w   #63, %d2
        addq.w  #1, %d2
        move.w  %d2, PW(%a5)
        lsr.w   #6, %d0
        and.w   #15, %d0
        addq.w  #1, %d0
        move.w  %d0, PH(%a5)
        bsr     rand
        move.w  #320, %d1
        sub.w   %d2, %d1
        move.w  %d0, %d2
        and.w   #255, %d2
        bsr     clamp
        move.w  %d2, PSX(%a5)
        bsr     rand
        move.w  %d0, %d2
        and.w   #127, %d2
        lsr.w   #8, %d0
        and.w   #31, %d0
        add.w   %d0, %d2
        move.w  %d2, PSY(%a5)
        bsr     rand
        move.w  %d0, %d3
        moveq   #31, %d1
        and.w   %d0, %d1
        move.w  PSX(%a5), %d2
        add.w   %d1, %d2
        sub.w   #16, %d2
        move.w  #320, %d1
        sub.w   PW(%a5), %d1
        bsr     clamp
        move.w  %d2, PX(%a5)
        move.w  PSY(%a5), %d2
        moveq   #3, %d1
        and.w   %d5, %d1
        beq.s   4f
        move.w  %d3, %d1
        lsr.w   #5, %d1
        and.w   #7, %d1
        add.w   %d1, %d2
        subq.w  #4, %d2
4:      move.w  #200, %d1
        sub.w   PH(%a5), %d1
        bsr     clamp
        move.w  %d2, PY(%a5)
        lsr.w   #8, %d3
        and.w   #7, %d3
        lea     copy_ops(%pc), %a0
        move.b  0(%a0,%d3.w), %d3
        and.w   #15, %d3
        move.w  %d3, POP(%a5)
        bsr     copy
        dbra    %d5, c_copy
        rts

| d2 := d2 kept within 0-d1.
clamp:  tst.w   %d2
        bpl.s   1f
        moveq   #0, %d2
1:      cmp.w   %d1, %d2
        ble.s   2f
        move.w  %d1, %d2
2:      rts

| PY := 0-190 from the random word d0.
random_y:
        move.w  %d0, %d2
        and.w   #127, %d2
        lsr.w   #8, %d0
        and.w   #63, %d0
        add.w   %d0, %d2
        move.w  %d2, PY(%a5)
        rts

| Colour, writing mode and blitter direction from the random word d0 (kept).
random_look:
        move.w  %d0, %d2
        and.w   #15, %d2
        move.w  %d2, PCOL(%a5)
        move.w  %d0, %d2
        lsr.w   #4, %d2
        and.w   #3, %d2
        move.w  %d2, PMODE(%a5)
        move.w  %d0, %d2
        lsr.w   #6, %d2
        and.w   #3, %d2
        move.w  %d2, PDIR(%a5)
        rts

styles: .word   0xFFFF, 0xAAAA, 0xF0F0, 0xFF18
copy_ops:
        .byte   3, 6, 7, 1, 4, 13, 12, 10

fill:   tst.w   %d7
        bne     fill_blitter
        bra     fill_cpu
copy:   tst.w   %d7
        bne     copy_blitter
        bra     copy_cpu

| ---- the processor ---------------------------------------------------------

| A patterned fill, word by word: each plane's word becomes
| d ^ ((d ^ new) & mask), new = (d & A) ^ B, with A and B from the pattern
| word, the writing mode and the plane's colour bit.
fill_cpu:
        movem.l %d2-%d7/%a0-%a3, -(%sp)
        move.w  PX(%a5), %d0
        move.w  %d0, %d1
        add.w   PW(%a5), %d1
        subq.w  #1, %d1                 | the right edge
        moveq   #15, %d3
        and.w   %d0, %d3
        moveq   #-1, %d2
        lsr.w   %d3, %d2                | left mask
        moveq   #15, %d3
        and.w   %d1, %d3
        eor.w   #15, %d3
        moveq   #-1, %d4
        lsl.w   %d3, %d4
        move.w  %d4, PRMASK(%a5)        | right mask
        lsr.w   #4, %d0
        lsr.w   #4, %d1
        sub.w   %d0, %d1
        move.w  %d1, PWORDS(%a5)        | words - 1
        move.w  PY(%a5), %d1
        mulu.w  #160, %d1
        lea     0(%a6,%d1.l), %a0
        lsl.w   #3, %d0
        adda.w  %d0, %a0                | the first word of the first line
        move.w  PY(%a5), PYCUR(%a5)
        move.w  PH(%a5), PHCUR(%a5)
f_line: move.w  PYCUR(%a5), %d0
        and.w   #15, %d0
        add.w   %d0, %d0
        move.l  PPAT(%a5), %a2
        move.w  0(%a2,%d0.w), PPATW(%a5)
        moveq   #0, %d7                 | plane
f_plane:
        move.w  PPATW(%a5), %d5         | B = P
        move.w  PMODE(%a5), %d1
        beq.s   m_replace
        subq.w  #1, %d1
        beq.s   m_trans
        subq.w  #1, %d1
        beq.s   m_xor
        move.w  %d5, %d4                | reverse transparent: A = P, B = ~P
        not.w   %d5
        bra.s   m_colour
m_replace:
        moveq   #0, %d4                 | A = 0
        bra.s   m_colour
m_trans:
        move.w  %d5, %d4                | A = ~P
        not.w   %d4
        bra.s   m_colour
m_xor:  moveq   #-1, %d4                | every plane inverts where P is set
        bra.s   m_words
m_colour:
        btst    %d7, PCOL+1(%a5)
        bne.s   m_words
        moveq   #0, %d5                 | colour bit clear: B = 0
m_words:
        move.w  %d7, %d1
        add.w   %d1, %d1
        lea     0(%a0,%d1.w), %a1
        move.w  PWORDS(%a5), %d6
        move.w  %d2, %d1                | the first word: left mask
f_word: tst.w   %d6
        bne.s   1f
        and.w   PRMASK(%a5), %d1        | the last word: right mask
1:      move.w  (%a1), %d0
        move.w  %d0, %d3
        and.w   %d4, %d3
        eor.w   %d5, %d3
        eor.w   %d0, %d3
        and.w   %d1, %d3
        eor.w   %d3, %d0
        move.w  %d0, (%a1)
        addq.l  #8, %a1
        moveq   #-1, %d1
        dbra    %d6, f_word
        addq.w  #1, %d7
        cmp.w   #4, %d7
        bne     f_plane
        lea     160(%a0), %a0
        addq.w  #1, PYCUR(%a5)
        subq.w  #1, PHCUR(%a5)
        bne     f_line
        movem.l (%sp)+, %d2-%d7/%a0-%a3
        rts

| A copy pixel by pixel: the source's pixels into TEMP first, so that
| overlapping rectangles copy whole, then each destination pixel's planes
| through the logic operation.
copy_cpu:
        movem.l %d2-%d7/%a0-%a3, -(%sp)
        lea     TEMP, %a1
        move.w  PSY(%a5), %d3
        move.w  PH(%a5), %d6
        subq.w  #1, %d6
1:      move.w  PSX(%a5), %d2
        move.w  PW(%a5), %d5
        subq.w  #1, %d5
2:      bsr     get_pixel
        move.b  %d0, (%a1)+
        addq.w  #1, %d2
        dbra    %d5, 2b
        addq.w  #1, %d3
        dbra    %d6, 1b
        lea     TEMP, %a1
        move.w  PY(%a5), %d3
        move.w  PH(%a5), %d6
        subq.w  #1, %d6
3:      move.w  PX(%a5), %d2
        move.w  PW(%a5), %d5
        subq.w  #1, %d5
4:      move.b  (%a1)+, %d0
        bsr     put_pixel
        addq.w  #1, %d2
        dbra    %d5, 4b
        addq.w  #1, %d3
        dbra    %d6, 3b
        movem.l (%sp)+, %d2-%d7/%a0-%a3
        rts

| a0 := the plane-0 byte of pixel (d2, d3); d1 := its bit number (modulo 8).
pixel_address:
        move.w  %d3, %d1
        mulu.w  #160, %d1
        lea     0(%a6,%d1.l), %a0
        move.w  %d2, %d1
        lsr.w   #4, %d1
        lsl.w   #3, %d1
        adda.w  %d1, %a0
        btst    #3, %d2                 | pixels 8-15 of a word are in its low byte
        beq.s   1f
        addq.l  #1, %a0
1:      move.w  %d2, %d1
        not.w   %d1
        rts

| d0 := the colour of pixel (d2, d3).
get_pixel:
        bsr.s   pixel_address
        moveq   #0, %d0
        btst    %d1, (%a0)
        beq.s   1f
        bset    #0, %d0
1:      btst    %d1, 2(%a0)
        beq.s   2f
        bset    #1, %d0
2:      btst    %d1, 4(%a0)
        beq.s   3f
        bset    #2, %d0
3:      btst    %d1, 6(%a0)
        beq.s   4f
        bset    #3, %d0
4:      rts

| Pixel (d2, d3) with colour d0 through operation POP: each plane's bit
| becomes bit ((s ? 0 : 2) + (d ? 0 : 1)) of the operation.
put_pixel:
        movem.l %d4/%d5, -(%sp)
        move.w  %d0, %d5
        bsr.s   pixel_address
        moveq   #3, %d4
1:      moveq   #2, %d0
        lsr.b   #1, %d5
        bcc.s   2f
        moveq   #0, %d0
2:      btst    %d1, (%a0)
        bne.s   3f
        addq.w  #1, %d0
3:      btst    %d0, POP+1(%a5)
        beq.s   4f
        bset    %d1, (%a0)
        bra.s   5f
4:      bclr    %d1, (%a0)
5:      addq.l  #2, %a0
        dbra    %d4, 1b
        movem.l (%sp)+, %d4/%d5
        rts

| ---- the blitter, as a TOS programs it ----------------------------------------

| One pass per plane, started with busy and hog and the first line's number,
| waited for by restarting it until the busy bit reads clear.
| a0: plane 0's first destination word, a1 its first source word, d5 the
| words per line, d6 the byte for $FF8A3C.
passes:
        moveq   #3, %d7
1:      bsr     plane_op
        move.b  %d0, 0x3B(%a4)
        move.l  %a1, 0x24(%a4)
        move.l  %a0, 0x32(%a4)
        move.w  %d5, 0x36(%a4)
        move.w  PH(%a5), 0x38(%a4)
        move.b  %d6, 0x3C(%a4)
2:      bset    #7, 0x3C(%a4)
        nop
        bne.s   2b
        addq.l  #2, %a0
        addq.l  #2, %a1
        dbra    %d7, 1b
        rts

| d0 := the operation of plane 3 - d7: for a fill from the writing mode and
| the plane's colour bit (the halftone is the source), for a copy POP.
plane_op:
        move.w  POP(%a5), %d0
        tst.w   PMODE(%a5)
        bmi.s   2f
        move.w  PMODE(%a5), %d0
        add.w   %d0, %d0
        moveq   #3, %d1
        sub.w   %d7, %d1
        btst    %d1, PCOL+1(%a5)
        beq.s   1f
        addq.w  #1, %d0
1:      move.b  fill_ops(%pc,%d0.w), %d0
2:      rts
fill_ops:
        .byte   0, 3, 4, 7, 6, 6, 1, 13

fill_blitter:
        movem.l %d2-%d7/%a0-%a4, -(%sp)
        lea     BLITTER, %a4
        move.l  PPAT(%a5), %a2
        move.l  %a4, %a1
        moveq   #7, %d0
1:      move.l  (%a2)+, (%a1)+          | the pattern into the halftone RAM
        dbra    %d0, 1b
        move.w  PX(%a5), %d0
        move.w  %d0, %d1
        add.w   PW(%a5), %d1
        subq.w  #1, %d1
        moveq   #15, %d3
        and.w   %d0, %d3
        moveq   #-1, %d2
        lsr.w   %d3, %d2                | left mask
        moveq   #15, %d3
        and.w   %d1, %d3
        eor.w   #15, %d3
        moveq   #-1, %d4
        lsl.w   %d3, %d4                | right mask
        lsr.w   #4, %d0
        lsr.w   #4, %d1
        move.w  %d1, %d5
        sub.w   %d0, %d5                | words - 1
        bne.s   2f
        and.w   %d4, %d2                | one word: both edges in end mask 1
        move.w  %d2, %d4
2:      move.w  #0xFFFF, 0x2A(%a4)
        lsl.w   #3, %d5
        move.w  PY(%a5), %d3
        btst    #1, PDIR+1(%a5)
        bne.s   3f
        move.w  %d2, 0x28(%a4)          | left to right
        move.w  %d4, 0x2C(%a4)
        move.w  #8, 0x2E(%a4)
        move.w  #160, %d6
        sub.w   %d5, %d6
        lsl.w   #3, %d0
        bra.s   4f
3:      move.w  %d4, 0x28(%a4)          | right to left: the right edge first
        move.w  %d2, 0x2C(%a4)
        move.w  #-8, 0x2E(%a4)
        move.w  #160, %d6
        add.w   %d5, %d6
        lsl.w   #3, %d1
        move.w  %d1, %d0
4:      btst    #0, PDIR+1(%a5)
        beq.s   5f
        add.w   PH(%a5), %d3            | bottom up: from the last line
        subq.w  #1, %d3
        sub.w   #320, %d6
5:      move.w  %d6, 0x30(%a4)
        move.w  %d3, %d1
        mulu.w  #160, %d1
        lea     0(%a6,%d1.l), %a0
        adda.w  %d0, %a0
        move.l  %a0, %a1
        moveq   #15, %d6
        and.w   %d3, %d6
        or.w    #0xC0, %d6              | busy, hog, the first line's number
        move.b  #1, 0x3A(%a4)           | halftone only
        clr.b   0x3D(%a4)
        lsr.w   #3, %d5
        addq.w  #1, %d5
        bsr     passes
        movem.l (%sp)+, %d2-%d7/%a0-%a4
        rts

copy_blitter:
        movem.l %d2-%d7/%a0-%a4, -(%sp)
        lea     BLITTER, %a4
        move.w  PMODE(%a5), -(%sp)
        move.w  #-1, PMODE(%a5)         | plane_op: the copy's operation
        move.w  PSX(%a5), %d0
        move.w  %d0, %d1
        add.w   PW(%a5), %d1
        subq.w  #1, %d1
        moveq   #15, %d6
        and.w   %d0, %d6                | sx & 15
        lsr.w   #4, %d0
        lsr.w   #4, %d1
        move.w  %d1, %d4
        sub.w   %d0, %d4                | source words - 1
        lsl.w   #3, %d0
        lsl.w   #3, %d1
        move.w  %d0, PSFIRST(%a5)
        move.w  %d1, PSLAST(%a5)
        move.w  PX(%a5), %d0
        move.w  %d0, %d1
        add.w   PW(%a5), %d1
        subq.w  #1, %d1
        moveq   #15, %d7
        and.w   %d0, %d7                | dx & 15
        moveq   #-1, %d2
        lsr.w   %d7, %d2                | left mask
        moveq   #15, %d3
        and.w   %d1, %d3
        eor.w   #15, %d3
        moveq   #-1, %d5
        lsl.w   %d3, %d5
        move.w  %d5, %d3                | right mask
        lsr.w   #4, %d0
        lsr.w   #4, %d1
        move.w  %d1, %d5
        sub.w   %d0, %d5                | destination words - 1
        bne.s   1f
        and.w   %d3, %d2
        move.w  %d2, %d3
1:      lsl.w   #3, %d0
        lsl.w   #3, %d1
        move.w  %d0, PDFIRST(%a5)
        move.w  %d1, PDLAST(%a5)
        move.w  %d7, %d0
        sub.w   %d6, %d0
        and.w   #15, %d0                | skew
        moveq   #0, %d1                 | c: the source's edge lies further right in its word
        cmp.w   %d7, %d6
        bls.s   2f
        moveq   #1, %d1
2:      move.w  %d5, %d6                | e = (D - 1) + c - (S - 1), 0 or 1
        add.w   %d1, %d6
        sub.w   %d4, %d6
        move.w  PY(%a5), %d7
        cmp.w   PSY(%a5), %d7
        bhi     c_back
        bne.s   c_fore
        move.w  PX(%a5), %d7
        cmp.w   PSX(%a5), %d7
        bhi     c_back
c_fore: tst.w   %d1                     | FXSR = c, NFSR = e
        beq.s   3f
        bset    #7, %d0
3:      tst.w   %d6
        beq.s   4f
        bset    #6, %d0
4:      move.b  %d0, 0x3D(%a4)
        move.w  %d2, 0x28(%a4)
        move.w  %d3, 0x2C(%a4)
        move.w  #8, 0x20(%a4)
        move.w  #8, 0x2E(%a4)
        lsl.w   #3, %d4
        move.w  #160, %d0
        sub.w   %d4, %d0
        move.w  %d0, 0x22(%a4)
        lsl.w   #3, %d5
        move.w  #160, %d0
        sub.w   %d5, %d0
        move.w  %d0, 0x30(%a4)
        move.w  PSY(%a5), %d0
        mulu.w  #160, %d0
        add.w   PSFIRST(%a5), %d0
        lea     0(%a6,%d0.l), %a1
        move.w  PY(%a5), %d0
        mulu.w  #160, %d0
        add.w   PDFIRST(%a5), %d0
        lea     0(%a6,%d0.l), %a0
        bra     c_go
c_back: tst.w   %d6                     | FXSR = !e, NFSR = !c
        bne.s   3f
        bset    #7, %d0
3:      tst.w   %d1
        bne.s   4f
        bset    #6, %d0
4:      move.b  %d0, 0x3D(%a4)
        move.w  %d3, 0x28(%a4)          | the right edge first
        move.w  %d2, 0x2C(%a4)
        move.w  #-8, 0x20(%a4)
        move.w  #-8, 0x2E(%a4)
        lsl.w   #3, %d4
        move.w  #-160, %d0
        add.w   %d4, %d0
        move.w  %d0, 0x22(%a4)
        lsl.w   #3, %d5
        move.w  #-160, %d0
        add.w   %d5, %d0
        move.w  %d0, 0x30(%a4)
        move.w  PSY(%a5), %d0
        add.w   PH(%a5), %d0
        subq.w  #1, %d0
        mulu.w  #160, %d0
        add.w   PSLAST(%a5), %d0
        lea     0(%a6,%d0.l), %a1
        move.w  PY(%a5), %d0
        add.w   PH(%a5), %d0
        subq.w  #1, %d0
        mulu.w  #160, %d0
        add.w   PDLAST(%a5), %d0
        lea     0(%a6,%d0.l), %a0
c_go:   move.w  #0xFFFF, 0x2A(%a4)
        move.b  #2, 0x3A(%a4)           | source only
        lsr.w   #3, %d5
        addq.w  #1, %d5
        move.w  #0xC0, %d6
        bsr     passes
        move.w  (%sp)+, PMODE(%a5)
        movem.l (%sp)+, %d2-%d7/%a0-%a4
        rts

patterns:
        .rept   16
        .word   0xFFFF
        .endr
        .rept   8
        .word   0xAAAA, 0x5555
        .endr
        .rept   2
        .word   0x8080, 0x4040, 0x2020, 0x1010, 0x0808, 0x0404, 0x0202, 0x0101
        .endr
        .rept   4
        .word   0xFFFF, 0x0000, 0x0000, 0x0000
        .endr
        .rept   16
        .word   0xF0F0
        .endr
        .rept   2
        .word   0xFFFF, 0x8080, 0x8080, 0x8080, 0xFFFF, 0x0808, 0x0808, 0x0808
        .endr
        .rept   4
        .word   0x8888, 0x0000, 0x2222, 0x0000
        .endr
        .word   0x1234, 0xFEDC, 0x0F0F, 0x3C3C, 0x8001, 0x7FFE, 0x5A5A, 0xC003
        .word   0x0660, 0x9999, 0xE007, 0x1818, 0xA5A5, 0x00FF, 0xFF00, 0x4242
colours:
        .word   0x000, 0x700, 0x070, 0x770, 0x007, 0x707, 0x077, 0x555
        .word   0x333, 0x733, 0x373, 0x773, 0x337, 0x737, 0x377, 0x777
