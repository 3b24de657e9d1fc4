| Counts the floppy drives as a TOS does: it selects each drive through port A
| of the YM2149, sends Restore and waits for the interrupt line, for 200
| frames at most (then Force Interrupt ends the command). A drive is there
| when the Restore ended and its status shows the head on track 0. Then,
| with drive B selected, it writes a sector and reads one back, each given
| 50 frames before Force Interrupt, and reads a sector of drive A.
|   RESULT     drives found
|   RESULT+2   drive B: the status after its Restore   RESULT+4: 1 when it timed out
|   RESULT+6   drive A: the same                       RESULT+8: the same
|   RESULT+10  drive B's Write Sector timed out (1)    RESULT+12: the status after it
|   RESULT+14  drive B's Read Sector timed out (1)     RESULT+16: the status after it
|   RESULT+18  the status with drive A selected again, once the controller is idle
|   RESULT+20  the final status of a Read Sector of drive A
| Last, a Read Sector written with drive B selected, given 20 frames, then
| drive A selected while it waits, and 200 frames more:
|   RESULT+22  1 when it had not ended before drive A was selected
|   RESULT+24  the status then
|   RESULT+26  1 when it ended once drive A was selected
|   RESULT+28  the status after it
|   RESULT+30  frames from the selection to its end
| Then it says "DONE" at STATE.
        .include "rom_header.inc"
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    RESULT,     0x600
        .equ    STATE,      0x620
        .equ    FRAMES,     0x624
        .equ    SOURCE,     0x10000
        .equ    BUFFER,     0x12000
        .equ    PORT_A_A,   0x05        | drive A, side 0 (all active low)
        .equ    PORT_A_B,   0x03        | drive B, side 0

main:
        clr.l   STATE.w
        clr.l   FRAMES.w
        move.l  #vbl, 0x70.w
        move.w  #0x2300, %sr
        move.b  #7, YM_SELECT
        move.b  #0x7F, YM_DATA          | port A output
        move.w  #0x080, DMA_MODE

        lea     BUFFER, %a0             | what a read through drive B must leave
        move.w  #512 - 1, %d0
1:      move.b  #0x5A, (%a0)+
        dbra    %d0, 1b

        moveq   #0, %d6                 | drives found
        moveq   #PORT_A_B, %d0
        bsr     select
        bsr     restore
        move.w  %d0, RESULT+2.w
        move.w  %d1, RESULT+4.w
        bsr     count_drive
        moveq   #PORT_A_A, %d0
        bsr     select
        bsr     restore
        move.w  %d0, RESULT+6.w
        move.w  %d1, RESULT+8.w
        bsr     count_drive
        move.w  %d6, RESULT.w

        moveq   #PORT_A_B, %d0          | a write and a read through drive B
        bsr     select
        lea     SOURCE, %a0
        move.w  #512 - 1, %d0
2:      move.b  #0xA5, (%a0)+
        dbra    %d0, 2b
        move.l  #SOURCE, %d0
        bsr     set_dma
        move.w  #0x090, DMA_MODE        | towards the disk
        move.w  #0x190, DMA_MODE
        move.w  #1, DMA_DATA
        move.w  #0x184, DMA_MODE
        move.w  #1, DMA_DATA            | sector 1
        move.w  #0x180, DMA_MODE
        move.w  #0xA0, DMA_DATA         | Write Sector
        move.w  #0x080, DMA_MODE
        moveq   #50, %d2
        bsr     wait_frames
        move.w  %d1, RESULT+10.w
        move.w  DMA_DATA, RESULT+12.w

        move.l  #BUFFER, %d0
        moveq   #1, %d1
        moveq   #1, %d2
        move.w  #0x80, %d3              | Read Sector
        bsr     start_read
        moveq   #50, %d2
        bsr     wait_frames
        move.w  %d1, RESULT+14.w
        move.w  DMA_DATA, RESULT+16.w

        moveq   #PORT_A_A, %d0
        bsr     select
        move.w  DMA_DATA, RESULT+18.w
        move.l  #BUFFER + 0x1000, %d0   | drive A's sector 1
        moveq   #1, %d1
        moveq   #1, %d2
        move.w  #0x80, %d3
        bsr     start_read
        move.l  #200, %d2
        bsr     wait_frames
        move.w  DMA_DATA, RESULT+20.w

        moveq   #PORT_A_B, %d0          | a read that waits for drive A
        bsr     select
        move.l  #BUFFER + 0x2000, %d0
        moveq   #1, %d1
        moveq   #1, %d2
        move.w  #0x80, %d3
        bsr     start_read
        moveq   #20, %d2
        bsr     wait_line
        move.w  %d1, RESULT+22.w
        move.w  #0x080, DMA_MODE
        move.w  DMA_DATA, RESULT+24.w
        move.l  FRAMES.w, %d4
        moveq   #PORT_A_A, %d0
        bsr     select
        move.l  #200, %d2
        bsr     wait_line
        eori.w  #1, %d1
        move.w  %d1, RESULT+26.w
        move.l  FRAMES.w, %d0
        sub.l   %d4, %d0
        move.w  %d0, RESULT+30.w
        move.w  DMA_DATA, RESULT+28.w

        move.l  #0x444F4E45, STATE.w    | "DONE"
2:      stop    #0x2300
        bra.s   2b

| Restore, 200 frames at most; d0 the status after it, d1 1 when it timed out.
restore:
        move.w  #0x03, DMA_DATA
        move.l  #200, %d2
        bsr     wait_frames
        move.w  DMA_DATA, %d0
        rts

| d6 + 1 when the last Restore ended on track 0 (d0 its status, d1 its time-out).
count_drive:
        tst.w   %d1
        bne.s   1f
        btst    #2, %d0
        beq.s   1f
        addq.w  #1, %d6
1:      rts

| Waits d2 frames at most for the interrupt line; after that Force Interrupt
| ends the command. d1: 1 when it timed out, else 0.
wait_frames:
        bsr.s   wait_line
        tst.w   %d1
        beq.s   1f
        move.w  #0x080, DMA_MODE
        move.w  #0xD0, DMA_DATA
1:      rts

| Waits d2 frames at most for the interrupt line. d1: 1 when it timed out,
| else 0.
wait_line:
        add.l   FRAMES.w, %d2
1:      btst    #5, MFP + GPIP
        beq.s   2f
        cmp.l   FRAMES.w, %d2
        bhi.s   1b
        moveq   #1, %d1
        rts
2:      moveq   #0, %d1
        rts

vbl:    addq.l  #1, FRAMES.w
        rte

        .include "fdc_calls.inc"
