| Reads the floppy controller's status and interrupt line as a program does,
| through $FF8604 and the MFP's GPIP, where the WD1772 keeps what it shows:
|   RESULT     GPIP bit 5 after Force Interrupt $D8 and two status reads (0: active)
|   RESULT+2   ... right after a Restore written while it holds (0)
|   RESULT+4   ... once that Restore has completed (0)
|   RESULT+6   ... right after Force Interrupt $D0 (1: released)
|   RESULT+8   ... after the next Restore's interrupt and a status read (1)
|   RESULT+10  the status once the motor stopped after that Restore (head on track 0)
|   RESULT+12  the status once the motor stopped after a seek to track 5
|   RESULT+14  the final status of a sector read on track 0
|   RESULT+16  the status once the motor stopped after that read
| Then it says "DONE" at STATE and reads the status into SAMPLE for ever.
        .include "rom_header.inc"
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    RESULT,     0x600
        .equ    STATE,      0x620
        .equ    SAMPLE,     0x624
        .equ    BUFFER,     0x10000
main:
        clr.l   STATE.w
        move.b  #14, YM_SELECT          | port A: drive A, side 0
        move.b  #0x05, YM_DATA
        move.w  #0x080, DMA_MODE        | command and status

        move.w  #0xD8, DMA_DATA         | Force Interrupt, immediate
        bsr     fdc_wait
        move.w  DMA_DATA, %d0
        move.w  DMA_DATA, %d0
        bsr     line_bit
        move.w  %d0, RESULT.w
        move.w  #0x03, DMA_DATA         | Restore
        bsr     line_bit
        move.w  %d0, RESULT+2.w
        moveq   #0, %d1                 | busy
        bsr     wait_status_clear
        bsr     line_bit
        move.w  %d0, RESULT+4.w
        move.w  #0xD0, DMA_DATA         | Force Interrupt, no condition
        bsr     line_bit
        move.w  %d0, RESULT+6.w

        move.w  #0x03, DMA_DATA         | Restore, the motor still running
        bsr     fdc_wait
        move.w  DMA_DATA, %d0
        bsr     line_bit
        move.w  %d0, RESULT+8.w
        moveq   #7, %d1                 | motor on
        bsr     wait_status_clear
        move.w  %d0, RESULT+10.w

        move.w  #0x086, DMA_MODE        | the data register: the seek's target
        move.w  #5, DMA_DATA
        move.w  #0x080, DMA_MODE
        move.w  #0x13, DMA_DATA         | Seek
        bsr     fdc_wait
        moveq   #7, %d1                 | motor on
        bsr     wait_status_clear
        move.w  %d0, RESULT+12.w

        move.w  #0x03, DMA_DATA         | back to track 0
        bsr     fdc_wait
        move.l  #BUFFER, %d0
        moveq   #1, %d1                 | one sector
        moveq   #1, %d2                 | sector 1
        move.w  #0x80, %d3              | Read Sector
        bsr     start_read
        bsr     fdc_wait
        move.w  DMA_DATA, RESULT+14.w
        moveq   #7, %d1                 | motor on
        bsr     wait_status_clear
        move.w  %d0, RESULT+16.w

        move.l  #0x444F4E45, STATE.w    | "DONE"
1:      move.w  DMA_DATA, SAMPLE.w
        bra.s   1b

        .include "fdc_calls.inc"
