| A Read Sector written while drive B is selected waits: with no drive there
| no index pulses come. Once the program selects drive A, which holds a disk,
| the read starts and completes with the sector's data.
|   RESULT     1 when no interrupt came in the 20 frames with drive B selected
|   RESULT+2   the status then
|   RESULT+4   1 when the interrupt came after drive A was selected
|   RESULT+6   the status after it
|   RESULT+8   frames from the selection to the interrupt
| Then it says "DONE" at STATE.
        .include "rom_header.inc"
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    RESULT,     0x600
        .equ    STATE,      0x620
        .equ    FRAMES,     0x624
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
        move.w  DMA_DATA, %d0           | the line let go

        move.b  #14, YM_SELECT
        move.b  #PORT_A_B, YM_DATA
        move.l  #BUFFER, %d0
        moveq   #1, %d1
        moveq   #1, %d2
        move.w  #0x80, %d3              | Read Sector 1
        bsr     start_read
        moveq   #20, %d2
        bsr     wait_line
        eori.w  #1, %d1
        move.w  %d1, RESULT.w
        move.w  #0x080, DMA_MODE
        move.w  DMA_DATA, RESULT+2.w

        move.l  FRAMES.w, %d4
        move.b  #14, YM_SELECT
        move.b  #PORT_A_A, YM_DATA
        move.l  #200, %d2
        bsr     wait_line
        move.w  %d1, RESULT+4.w
        move.l  FRAMES.w, %d0
        sub.l   %d4, %d0
        move.w  %d0, RESULT+8.w
        move.w  DMA_DATA, RESULT+6.w

        move.l  #0x444F4E45, STATE.w    | "DONE"
2:      stop    #0x2300
        bra.s   2b

| Waits d2 frames at most for the controller's interrupt line; d1: 1 when it
| came, else 0.
wait_line:
        add.l   FRAMES.w, %d2
1:      btst    #5, MFP + GPIP
        beq.s   2f
        cmp.l   FRAMES.w, %d2
        bhi.s   1b
        moveq   #0, %d1
        rts
2:      moveq   #1, %d1
        rts

vbl:    addq.l  #1, FRAMES.w
        rte

        .include "fdc_calls.inc"
