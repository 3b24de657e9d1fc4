| A read issued for drive B while a VBL handler does what a TOS's floppy VBL
| routine does whenever flock ($43E) is 0: it selects drive A through port A,
| reads the controller's status and puts port A back, a few microseconds
| later (a TOS does it every 8th VBL; this one every VBL). Drive A selected
| for an instant must not start the read: it goes on waiting for 100 frames,
| with the buffer as it was. Then the program selects drive A for good, and
| the read ends with drive A's sector 1. With flock set (no VBL selection), a
| read issued with drive A selected, and one issued with drive B selected and
| then drive A, both end within a frame or two.
|   RESULT     1 when the read for drive B ended during the 100 frames
|   RESULT+2   the status after them          RESULT+4: the VBL's status reads
|   RESULT+6   1 when it ended once drive A was selected for good
|   RESULT+8   the status then                RESULT+10: frames it took
|   RESULT+12  flock set, drive A selected, sector 2: 1 when it ended
|   RESULT+14  the status then                RESULT+16: frames it took
|   RESULT+18  flock set, issued for drive B, sector 3, then drive A
|              selected: 1 when it ended
|   RESULT+20  the status then                RESULT+22: frames from the selection
|   RESULT+24  1 when the buffer still held $5A after the 100 frames
| Then it says "DONE" at STATE.
        .include "rom_header.inc"
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    FLOCK,      0x43E
        .equ    RESULT,     0x600
        .equ    STATE,      0x640
        .equ    FRAMES,     0x644
        .equ    STATUS_READS, 0x648
        .equ    BUFFER,     0x12000
        .equ    BUFFER2,    0x13000
        .equ    BUFFER3,    0x14000
        .equ    PORT_A_A,   0x05        | drive A, side 0 (all active low)
        .equ    PORT_A_B,   0x03        | drive B, side 0

main:
        clr.l   STATE.w
        clr.l   FRAMES.w
        clr.w   STATUS_READS.w
        clr.w   FLOCK.w
        move.l  #vbl, 0x70.w
        move.b  #7, YM_SELECT
        move.b  #0x7F, YM_DATA          | port A output
        move.w  #0x080, DMA_MODE
        lea     BUFFER, %a0
        move.w  #512 - 1, %d0
1:      move.b  #0x5A, (%a0)+
        dbra    %d0, 1b
        move.w  #0x2300, %sr

        moveq   #PORT_A_B, %d0          | a read for drive B under the VBL's selections
        bsr     select
        move.w  #1, FLOCK.w             | as a TOS holds it while it writes the registers
        move.l  #BUFFER, %d0
        moveq   #1, %d1
        moveq   #1, %d2
        move.w  #0x80, %d3
        bsr     start_read
        clr.w   FLOCK.w
        moveq   #100, %d2
        bsr     wait_idle
        move.w  %d1, RESULT.w
        move.w  %d0, RESULT+2.w
        move.w  STATUS_READS.w, RESULT+4.w
        moveq   #1, %d1                 | the buffer as it was?
        lea     BUFFER, %a0
        move.w  #512 - 1, %d0
2:      cmpi.b  #0x5A, (%a0)+
        beq.s   3f
        moveq   #0, %d1
3:      dbra    %d0, 2b
        move.w  %d1, RESULT+24.w

        lea     RESULT+6.w, %a1         | drive A for good
        bsr     select_a_and_keep

        move.w  #1, FLOCK.w             | the program's own access, as a TOS's does
        move.l  FRAMES.w, %d4
        move.l  #BUFFER2, %d0
        moveq   #1, %d1
        moveq   #2, %d2
        move.w  #0x80, %d3
        bsr     start_read
        lea     RESULT+12.w, %a1
        bsr     keep_idle

        moveq   #PORT_A_B, %d0          | issued for drive B, then drive A
        bsr     select
        move.l  #BUFFER3, %d0
        moveq   #1, %d1
        moveq   #3, %d2
        move.w  #0x80, %d3
        bsr     start_read
        moveq   #5, %d2
        bsr     wait_frames
        lea     RESULT+18.w, %a1
        bsr     select_a_and_keep

        move.l  #0x444F4E45, STATE.w    | "DONE"
4:      stop    #0x2300
        bra.s   4b

| Reads the status until the controller is no longer busy, for d2 frames at
| most. d0: the last status; d1: 1 when it ended, else 0.
wait_idle:
        add.l   FRAMES.w, %d2
1:      move.w  #0x080, DMA_MODE
        move.w  DMA_DATA, %d0
        btst    #0, %d0
        beq.s   2f
        cmp.l   FRAMES.w, %d2
        bhi.s   1b
        moveq   #0, %d1
        rts
2:      moveq   #1, %d1
        rts

| Selects drive A, then keeps what keep_idle does, the frames counted from
| the selection.
select_a_and_keep:
        move.l  FRAMES.w, %d4
        moveq   #PORT_A_A, %d0
        bsr     select
| Waits for the controller, 50 frames at most, and keeps at (a1): 1 when it
| ended, the status, the frames since d4.
keep_idle:
        moveq   #50, %d2
        bsr     wait_idle
        move.w  %d1, (%a1)+
        move.w  %d0, (%a1)+
        move.l  FRAMES.w, %d0
        sub.l   %d4, %d0
        move.w  %d0, (%a1)
        rts

| Waits d2 frames.
wait_frames:
        add.l   FRAMES.w, %d2
1:      cmp.l   FRAMES.w, %d2
        bhi.s   1b
        rts

| The TOS's floppy VBL, as far as the drives see it: with flock clear, drive
| A selected, the status read, port A put back.
vbl:    addq.l  #1, FRAMES.w
        tst.w   FLOCK.w
        bne.s   1f
        movem.l %d0-%d1, -(%sp)
        move.b  #14, YM_SELECT
        move.b  YM_SELECT, %d1          | port A as the program left it
        move.b  %d1, %d0
        andi.b  #0xFD, %d0              | drive A (bit 1 low)
        ori.b   #0x04, %d0              | drive B off (bit 2 high)
        move.b  %d0, YM_DATA
        move.w  #0x080, DMA_MODE
        move.w  DMA_DATA, %d0
        move.b  %d1, YM_DATA
        addq.w  #1, STATUS_READS.w
        movem.l (%sp)+, %d0-%d1
1:      rte

        .include "fdc_calls.inc"
