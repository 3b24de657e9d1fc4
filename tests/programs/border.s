| Opens the bottom border: on line 262 a switch to 60 Hz and back. The screen
| memory below the normal 200 lines holds white, which shows only when the
| border is open.
        .include "rom_header.inc"
        .equ    LINE, 0x500             | word: horizontal blanks since the VBL
main:
        lea     SCREEN + 32000, %a0
        move.w  #50 * 160 / 8 - 1, %d0
1:      move.l  #0xFFFF0000, (%a0)+     | planes 0 and 1 ...
        clr.l   (%a0)+                  | ... 2 and 3: colour 1
        dbra    %d0, 1b
        move.w  #0x000, PALETTE
        move.w  #0x777, PALETTE + 2
        move.l  #hbl, 0x68.w
        move.l  #vbl, 0x70.w
        clr.w   LINE.w
        move.w  #0x2100, %sr
frame:  cmp.w   #262, LINE.w
        blo.s   frame
        clr.b   SYNC                    | 60 Hz inside the bottom-border window
        nop
        nop
        move.b  #2, SYNC                | and back to 50 Hz
2:      cmp.w   #262, LINE.w            | wait for the next frame's VBL
        bhs.s   2b
        bra.s   frame

hbl:    addq.w  #1, LINE.w
        rte
vbl:    clr.w   LINE.w
        rte
