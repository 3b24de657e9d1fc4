| Probes the hard-disk port as a TOS does, right after a floppy read: the
| controller's status is read once the read has completed, then a command
| byte goes to the hard-disk port with the DMA aimed at the buffer the read
| filled. Nothing is attached to the port, so nothing may answer or change.
|   RESULT     GPIP bit 5 after the status read (1: the line was released)
|   RESULT+2   GPIP bit 5 after the byte and the wait for an answer (1: none)
|   RESULT+4   bytes of the buffer that changed
|   RESULT+6   the floppy status read
|   RESULT+8   "DONE"
        .include "rom_header.inc"
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    BUFFER,     0x10000
        .equ    COPY,       0x11000
        .equ    RESULT,     0x600
main:
        clr.l   RESULT+8.w
        move.b  #14, YM_SELECT          | port A: drive A, side 0
        move.b  #0x05, YM_DATA
        move.l  #BUFFER, %d0
        moveq   #2, %d1                 | two sectors
        moveq   #1, %d2                 | from sector 1
        move.w  #0x90, %d3              | read sector, multiple
        bsr     start_read
        bsr     fdc_wait
        move.w  DMA_DATA, RESULT+6.w    | the status
        bsr     line_bit
        move.w  %d0, RESULT.w

        lea     BUFFER, %a0             | what the read left, to compare with later
        lea     COPY, %a1
        move.w  #1024 / 4 - 1, %d1
1:      move.l  (%a0)+, (%a1)+
        dbra    %d1, 1b

        move.l  #BUFFER, %d0            | the probe's transfer would land in the buffer
        bsr     set_dma
        move.w  #0x190, DMA_MODE
        move.w  #0x090, DMA_MODE
        move.w  #2, DMA_DATA
        move.w  #0x088, DMA_MODE        | the hard-disk port, first command byte
        move.w  #0x0000, DMA_DATA       | device 0: test unit ready
        move.l  #20000, %d7             | about 70 ms for the device to answer
2:      btst    #5, MFP + GPIP
        beq.s   3f
        subq.l  #1, %d7
        bne.s   2b
3:      bsr     line_bit
        move.w  %d0, RESULT+2.w
        move.w  #0x080, DMA_MODE        | the floppy controller again

        lea     BUFFER, %a0
        lea     COPY, %a1
        moveq   #0, %d2
        move.w  #1024 - 1, %d1
4:      cmpm.b  (%a0)+, (%a1)+
        beq.s   5f
        addq.w  #1, %d2
5:      dbra    %d1, 4b
        move.w  %d2, RESULT+4.w
        move.l  #0x444F4E45, RESULT+8.w
6:      bra.s   6b

        .include "fdc_calls.inc"
