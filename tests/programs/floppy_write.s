| Writes to drive A through the DMA chip and the controller as a program does:
| one multiple-sector Write Sector puts three sectors (bytes i x 7 + 3 of
| DATA) on sectors 2-4 of track 0, side 0; a Write Track then formats track
| 1 of side 0 with nine interleaved sectors whose byte k is
| (sector x 16 + k) AND 0x7F. The two final statuses go to RESULT and
| RESULT+2, then "DONE" to RESULT+4.
        .include "rom_header.inc"
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    DATA,       0x10000
        .equ    TRACK,      0x20000
        .equ    RESULT,     0x600
main:
        clr.l   RESULT+4.w
        lea     DATA, %a0
        moveq   #3, %d0
        move.w  #3 * 512 - 1, %d1
1:      move.b  %d0, (%a0)+
        addq.b  #7, %d0
        dbra    %d1, 1b
        bsr     build_track

        move.b  #14, YM_SELECT          | port A: drive A, side 0
        move.b  #0x05, YM_DATA
        move.w  #0x80, DMA_MODE
        move.w  #0x01, DMA_DATA         | restore
        bsr     fdc_wait

        move.l  #DATA, %d0
        bsr     set_dma
        moveq   #3, %d0
        bsr     set_count
        move.w  #0x184, DMA_MODE
        move.w  #2, DMA_DATA            | from sector 2
        move.w  #0x180, DMA_MODE
        move.w  #0xB0, DMA_DATA         | write sector, multiple
        bsr     fdc_wait
        move.w  DMA_DATA, RESULT.w

        move.w  #0x186, DMA_MODE
        move.w  #1, DMA_DATA            | seek target: track 1
        move.w  #0x180, DMA_MODE
        move.w  #0x13, DMA_DATA         | seek
        bsr     fdc_wait
        move.l  #TRACK, %d0
        bsr     set_dma
        moveq   #13, %d0                | 6,656 bytes: more than a track
        bsr     set_count
        move.w  #0x180, DMA_MODE
        move.w  #0xF0, DMA_DATA         | write track
        bsr     fdc_wait
        move.w  DMA_DATA, RESULT+2.w
        move.l  #0x444F4E45, RESULT+4.w
2:      bra.s   2b

| d0: the sector count, towards the disk (toggling the direction empties the DMA).
set_count:
        move.w  #0x090, DMA_MODE
        move.w  #0x190, DMA_MODE
        move.w  %d0, DMA_DATA
        rts

        .include "fdc_calls.inc"

| The track at TRACK: gaps of 0x4E; per sector an ID field and a data field,
| each behind three 0xF5 (sync) and closed by 0xF7 (the CRC bytes).
build_track:
        lea     TRACK, %a0
        moveq   #0x4E, %d0
        moveq   #60 - 1, %d1
        bsr     fill
        lea     order(%pc), %a2
        moveq   #9 - 1, %d6
3:      moveq   #0, %d5
        move.b  (%a2)+, %d5
        moveq   #0, %d0
        moveq   #12 - 1, %d1
        bsr     fill
        moveq   #0xF5 - 256, %d0
        moveq   #3 - 1, %d1
        bsr     fill
        move.b  #0xFE, (%a0)+           | ID: track 1, side 0, the sector, 512 bytes
        move.b  #1, (%a0)+
        clr.b   (%a0)+
        move.b  %d5, (%a0)+
        move.b  #2, (%a0)+
        move.b  #0xF7, (%a0)+
        moveq   #0x4E, %d0
        moveq   #22 - 1, %d1
        bsr     fill
        moveq   #0, %d0
        moveq   #12 - 1, %d1
        bsr     fill
        moveq   #0xF5 - 256, %d0
        moveq   #3 - 1, %d1
        bsr     fill
        move.b  #0xFB, (%a0)+           | data
        move.w  %d5, %d0
        lsl.w   #4, %d0
        move.w  #512 - 1, %d1
4:      move.b  %d0, %d2
        and.b   #0x7F, %d2
        move.b  %d2, (%a0)+
        addq.w  #1, %d0
        dbra    %d1, 4b
        move.b  #0xF7, (%a0)+
        moveq   #0x4E, %d0
        moveq   #40 - 1, %d1
        bsr     fill
        dbra    %d6, 3b
        moveq   #0x4E, %d0
        move.w  #700 - 1, %d1           | on past the track's end
        bsr     fill
        rts

fill:   move.b  %d0, (%a0)+
        dbra    %d1, fill
        rts

order:  .byte   1, 6, 2, 7, 3, 8, 4, 9, 5
        .even
