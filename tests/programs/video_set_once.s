| The picture state set once, in the middle of the third frame, and nothing
| more: the machine a snapshot saved right after the writes must go on
| showing. The case is the word at CASE, put there before the first frame:
|   0 the palette (black until then),
|   1 medium resolution,
|   2 the STE's video counter (the rest of the frame from 50 lines further),
|     its base's low byte (the next frames 32 bytes further on), line offset
|     and pixel offset,
|   3 the bottom border opened, once.
| Each 16-pixel column of the screen shows colour column & 15, also below the
| 200 lines, where only an open bottom border shows it. Whatever the case,
| the writes end at DONE (0xFC0400), where the debugger stops.
        .include "rom_header.inc"
        .equ    CASE, 0x600
        .equ    LINE, 0x602             | word: horizontal blanks since the VBL
        .equ    FRAMES, 0x604           | word: VBLs
        .equ    COUNTER, 0xFFFF8205     | high byte; mid at +2, low at +4
        .equ    BASE_LOW, 0xFFFF820D
        .equ    LINE_OFFSET, 0xFFFF820F
        .equ    PIXEL_OFFSET, 0xFFFF8265
        .equ    RESOLUTION, 0xFFFF8260
main:
        lea     SCREEN, %a0
        move.w  #250 - 1, %d0
1:      moveq   #0, %d1                 | the column's colour
        moveq   #20 - 1, %d2
2:      move.w  %d1, %d4
        moveq   #4 - 1, %d3
3:      lsr.w   #1, %d4                 | plane by plane: all ones for a set bit
        scs     %d5
        ext.w   %d5
        move.w  %d5, (%a0)+
        dbra    %d3, 3b
        addq.w  #1, %d1
        and.w   #15, %d1
        dbra    %d2, 2b
        dbra    %d0, 1b

        tst.w   CASE.w                  | the palette is the case itself in case 0
        beq.s   4f
        bsr     set_palette
4:      move.l  #hbl, 0x68.w
        move.l  #vbl, 0x70.w
        clr.w   LINE.w
        clr.w   FRAMES.w
        move.w  #0x2100, %sr
5:      cmp.w   #2, FRAMES.w
        blo.s   5b
        move.w  #150, %d0               | a display line ...
        cmp.w   #3, CASE.w
        bne.s   6f
        move.w  #262, %d0               | ... or the bottom border's window
6:      cmp.w   LINE.w, %d0
        bhi.s   6b

        move.w  CASE.w, %d0
        add.w   %d0, %d0
        move.w  cases(%pc, %d0.w), %d0
        jmp     cases(%pc, %d0.w)
cases:  .word   palette - cases, medium - cases, ste - cases, border - cases

palette:
        bsr     set_palette
        bra     done
medium:
        move.b  #1, RESOLUTION
        bra     done
ste:
        move.l  #SCREEN + 50 * 160, %d0
        move.b  %d0, COUNTER + 4
        lsr.w   #8, %d0
        move.b  %d0, COUNTER + 2
        swap    %d0
        move.b  %d0, COUNTER
        move.b  #0x20, BASE_LOW
        move.b  #4, LINE_OFFSET
        move.b  #3, PIXEL_OFFSET
        bra     done
border:
        clr.b   SYNC                    | 60 Hz inside the bottom border's window
        nop
        nop
        move.b  #2, SYNC                | and back to 50 Hz
        bra     done

        .org    0x400
done:   bra.s   done

set_palette:
        lea     colours(%pc), %a1
        lea     PALETTE, %a2
        moveq   #16 - 1, %d1
1:      move.w  (%a1)+, (%a2)+
        dbra    %d1, 1b
        rts
colours:
        .word   0x112, 0x700, 0x070, 0x007, 0x770, 0x077, 0x707, 0x777
        .word   0x300, 0x030, 0x003, 0x330, 0x033, 0x303, 0x555, 0x222

hbl:    addq.w  #1, LINE.w
        rte
vbl:    clr.w   LINE.w
        addq.w  #1, FRAMES.w
        rte
