| Timer B counts display lines from 200, and once it is down to 120 or less
| the program puts it into delay mode (/200) with TBDR still holding 200: the
| counter goes on from the lines it had left, at 200 MFP ticks a count, and
| reloads from TBDR when that count runs out. Timer B's interrupt is masked,
| so its expiry only shows in IPRA; horizontal blanks time it.
| Results (words):
|   RESULT     the count read just before the switch
|   RESULT+2   the count read just after it
|   RESULT+4   horizontal blanks from the switch to the expiry
|   RESULT+6   the count read right after the expiry
|   STATE      "DONE" at the end
        .include "rom_header.inc"
        .equ    IPRA,       0x0B
        .equ    RESULT,     0x600
        .equ    LINES,      0x610
        .equ    STATE,      0x640
main:
        clr.l   STATE.w
        clr.l   LINES.w
        move.l  #hbl, 0x68.w
        move.b  #0x40, MFP+VR           | automatic end of interrupt
        clr.b   MFP+IMRA                | timer B masked: pending only
        move.b  #0x01, MFP+IERA         | timer B enabled
        clr.b   MFP+TBCR
        move.b  #200, MFP+TBDR
        move.b  #0x08, MFP+TBCR         | count display lines
        moveq   #0, %d0
        moveq   #0, %d1
        moveq   #0, %d2
1:      move.b  MFP+TBDR, %d0
        beq.s   1b
        cmp.b   #120, %d0
        bhi.s   1b
        move.w  #0x2100, %sr            | horizontal blanks counted from here
        move.b  #0x07, MFP+TBCR         | delay, /200
        clr.l   LINES.w
        move.b  MFP+TBDR, %d1
1:      btst    #0, MFP+IPRA
        beq.s   1b
        move.l  LINES.w, %d3
        move.b  MFP+TBDR, %d2
        move.w  #0x2700, %sr
        move.w  %d0, RESULT.w
        move.w  %d1, RESULT+2.w
        move.w  %d3, RESULT+4.w
        move.w  %d2, RESULT+6.w
        clr.b   MFP+TBCR
        move.l  #0x444F4E45, STATE.w    | "DONE"
9:      bra.s   9b

hbl:    addq.l  #1, LINES.w
        rte
