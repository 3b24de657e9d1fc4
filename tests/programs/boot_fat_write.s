| A boot sector for a FAT12 disk made by mtools: its code lies at 0x3E, after
| the DOS parameter block, and writes one sector through the DMA chip and the
| controller: TEXT padded with '#' to 512 bytes, to the track, side and
| sector that the test puts at WHERE. The status goes to 0x600, "DONE" to
| 0x604. It runs from wherever the boot ROM loaded it.
        .equ    SECTOR,     0x10000
        .equ    YM_SELECT,  0xFFFF8800
        .equ    YM_DATA,    0xFFFF8802
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    GPIP,       0xFFFFFA01
        .text
        .globl  _start
_start: bra.s   entry
        .fill   0x3C, 1, 0              | the parameter block stays mformat's
entry:  bra.s   code
WHERE:  .byte   0, 0, 1, 0              | track, side, sector (filled in by the test)
code:   movem.l %d0-%d7/%a0-%a6, -(%sp)
        lea     SECTOR, %a1
        lea     TEXT(%pc), %a0
        move.w  #512 - 1, %d1
1:      move.b  (%a0)+, %d0
        bne.s   2f
        subq.l  #1, %a0                 | at the end: '#' from here on
        moveq   #'#', %d0
2:      move.b  %d0, (%a1)+
        dbra    %d1, 1b

        lea     WHERE(%pc), %a2
        move.b  #14, YM_SELECT
        moveq   #0x05, %d0              | drive A, side 0 (the side bit is inverted)
        tst.b   1(%a2)
        beq.s   3f
        moveq   #0x04, %d0
3:      move.b  %d0, YM_DATA
        moveq   #0, %d0
        move.b  (%a2), %d0
        move.w  #0x86, DMA_MODE
        move.w  %d0, DMA_DATA           | seek target
        move.w  #0x80, DMA_MODE
        move.w  #0x13, DMA_DATA         | seek
        bsr.s   wait
        move.l  #SECTOR, %d0
        move.b  %d0, 0xFFFF860D
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF860B
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF8609
        move.w  #0x090, DMA_MODE        | towards the disk, one sector
        move.w  #0x190, DMA_MODE
        move.w  #1, DMA_DATA
        moveq   #0, %d0
        move.b  2(%a2), %d0
        move.w  #0x184, DMA_MODE
        move.w  %d0, DMA_DATA
        move.w  #0x180, DMA_MODE
        move.w  #0xA0, DMA_DATA         | write sector
        bsr.s   wait
        move.w  DMA_DATA, 0x600.w
        move.l  #0x444F4E45, 0x604.w
        movem.l (%sp)+, %d0-%d7/%a0-%a6
        rts

wait:   move.l  #4000000, %d7
1:      btst    #5, GPIP
        beq.s   2f
        subq.l  #1, %d7
        bne.s   1b
2:      rts

TEXT:   .ascii  "Written by a boot sector through the WD1772.\n\0"
        .even
