| The YM2149 heard as it is written. Channel A, B and C start silent (all
| tones and noises off, every volume at level 0); then, each part starting
| just after a vertical blank and noting the frame it wrote in:
|   1. a note: tone A (period 0x100) at level 15, written 0.3 frame in, held
|      over two frame ends and ended 0.6 frame into its frame
|   2. a plain volume step: channel B to level 12 half a frame in, held
|   3. sample playback through channel C's volume register: a 4-bit wave, a
|      byte about every 1,300 cycles, for some 17 frames
| with 60 frames of the last state between the parts.
| Marks (words) set by each part's write: NOTE_ON, NOTE_OFF, STEP to the
| horizontal blanks counted since the frame's vertical blank (+1, so never 0),
| SAMPLE_ON (the first byte) and SAMPLE_OFF (after the last) to 1; STATE
| "DONE" at the end.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    NOTE_ON,    0x600
        .equ    NOTE_OFF,   0x602
        .equ    STEP,       0x604
        .equ    SAMPLE_ON,  0x606
        .equ    SAMPLE_OFF, 0x608
        .equ    STATE,      0x640
        .equ    LINES,      0x644
        .equ    FRAMES,     0x646
        .equ    WRITES,     2000

main:
        lea     NOTE_ON.w, %a1
        moveq   #5 - 1, %d0
1:      clr.w   (%a1)+
        dbra    %d0, 1b
        clr.l   STATE.w
        move.l  #vbl, 0x70.w
        move.l  #hbl, 0x68.w
        move.w  #0x2300, %sr
        lea     YM_SELECT, %a0
        ym      7, 0x3F
        ym      8, 0
        ym      9, 0
        ym      10, 0
        ym      0, 0                    | tone A's period 0: its output held high
        ym      1, 0
        moveq   #10, %d2
        bsr     wait_frames

        bsr     wait_vbl                | 1. the note
        moveq   #94, %d0                | 0.3 frame
        bsr     wait_lines
        ym      1, 1                    | period 0x100
        ym      7, 0x3E
        ym      8, 15
        move.w  %d1, NOTE_ON.w
        moveq   #2, %d2
        bsr     wait_frames
        move.w  #188, %d0               | 0.6 frame
        bsr     wait_lines
        ym      7, 0x3F
        ym      8, 0
        move.w  %d1, NOTE_OFF.w
        moveq   #60, %d2
        bsr     wait_frames

        bsr     wait_vbl                | 2. the volume step
        move.w  #156, %d0               | half a frame
        bsr     wait_lines
        ym      9, 12
        move.w  %d1, STEP.w
        moveq   #60, %d2
        bsr     wait_frames
        ym      9, 0
        moveq   #60, %d2
        bsr     wait_frames

        bsr     wait_vbl                | 3. the sample
        lea     wave, %a1
        move.b  #10, (%a0)              | channel C's volume
        move.w  #1, SAMPLE_ON.w
        move.w  #WRITES - 1, %d7
2:      move.w  %d7, %d0
        not.w   %d0
        and.w   #255, %d0
        move.b  0(%a1,%d0.w), 2(%a0)
        move.w  #120 - 1, %d1
1:      dbra    %d1, 1b
        dbra    %d7, 2b
        move.w  #1, SAMPLE_OFF.w
        moveq   #2, %d2
        bsr     wait_frames

        move.l  #0x444F4E45, STATE.w    | "DONE"
9:      bra.s   9b

| d2: frames to wait.
wait_frames:
        bsr.s   wait_vbl
        subq.w  #1, %d2
        bne.s   wait_frames
        rts

| Waits for the next vertical blank (a STOP would go on at a masked
| horizontal blank).
wait_vbl:
        move.w  FRAMES.w, %d3
1:      cmp.w   FRAMES.w, %d3
        beq.s   1b
        rts

| Counts d0 horizontal blanks from the frame's vertical blank, then masks
| them again; d1: the count + 1.
wait_lines:
        move.w  #0x2100, %sr
1:      cmp.w   LINES.w, %d0
        bhi.s   1b
        move.w  #0x2300, %sr
        move.w  LINES.w, %d1
        addq.w  #1, %d1
        rts

vbl:    addq.w  #1, FRAMES.w
        clr.w   LINES.w
        rte

hbl:    addq.w  #1, LINES.w
        rte

| The 4-bit wave: a swing whose depth rises and falls over the table.
wave:
        .byte   8, 8, 9, 10, 11, 11, 12, 12, 12, 12, 11, 11, 10, 9, 8, 7
        .byte   6, 4, 4, 3, 2, 2, 2, 2, 3, 3, 4, 6, 7, 8, 10, 11
        .byte   12, 13, 14, 14, 14, 14, 13, 12, 11, 10, 9, 7, 5, 4, 3, 2
        .byte   1, 0, 0, 0, 1, 2, 3, 4, 6, 8, 9, 11, 12, 13, 14, 15
        .byte   15, 15, 14, 13, 12, 11, 9, 8, 6, 4, 3, 2, 1, 0, 0, 0
        .byte   1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13, 14, 14, 14, 14, 13
        .byte   12, 11, 10, 8, 7, 6, 4, 3, 3, 2, 2, 2, 2, 3, 4, 4
        .byte   6, 7, 8, 9, 10, 11, 11, 12, 12, 12, 12, 11, 11, 10, 9, 8
        .byte   8, 7, 6, 5, 5, 5, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8
        .byte   8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 8, 8, 8, 7, 7, 7
        .byte   7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8
        .byte   8, 8, 8, 8, 8, 8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 7
        .byte   8, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8
        .byte   8, 8, 8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7
        .byte   7, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9
        .byte   8, 8, 7, 7, 6, 6, 5, 5, 5, 4, 4, 5, 5, 5, 6, 7
