| Notices a disk change as a TOS does: every 8th vertical blank, while no
| disk operation runs, it reads the controller's status and latches bit 6
| (the write-protect sensor, which reads "protected" while a disk goes in or
| out). Each disk operation ends with a Force Interrupt, which leaves the
| status in the Type I form that shows the sensor.
| It reads drive A's boot sector and FAT (FAT12), says "REDY" and waits for
| the test to set GO. Then it writes a file's first sector: when the latch
| says the disk may have changed it reads the boot sector and FAT again, then
| takes the first free cluster of the FAT, writes SECTOR_TEXT padded with '#'
| to its first sector, marks the cluster as the file's end in every FAT copy,
| writes the FAT back and says "DONE". The screen is green while the disk is
| known and red once the latch is set.
        .include "rom_header.inc"
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    STATE,      0x600       | "REDY", then "DONE"
        .equ    VBLS,       0x604       | vertical blanks (long)
        .equ    SETS,       0x608       | samples that found bit 6 set
        .equ    LAST,       0x60A       | the last sampled status
        .equ    SAMPLES,    0x60C       | samples taken
        .equ    LATCH,      0x60E       | non-zero: the disk may have changed
        .equ    GO,         0x610       | set by the test
        .equ    WRITTEN,    0x612       | the cluster written
        .equ    REREAD,     0x614       | times the boot sector and FAT were read again
        .equ    FLOCK,      0x616       | non-zero while a disk operation runs
        .equ    LASTSTAT,   0x618       | status of the last sector command
        .equ    SPT,        0x620       | from the boot sector: sectors per track,
        .equ    HEADS,      0x622       | sides,
        .equ    RESERVED,   0x624       | reserved sectors,
        .equ    NFATS,      0x626       | FAT copies,
        .equ    SPF,        0x628       | sectors per FAT,
        .equ    SPC,        0x62A       | sectors per cluster,
        .equ    DATASTART,  0x62C       | first sector of cluster 2
        .equ    BOOT,       0x10000
        .equ    FAT,        0x10200     | up to 9 sectors
        .equ    DATA,       0x12000

main:
        lea     STATE.w, %a0
        moveq   #0x40 / 4 - 1, %d0
1:      clr.l   (%a0)+
        dbra    %d0, 1b
        move.l  #vbl, 0x70.w
        move.b  #14, YM_SELECT          | port A: drive A, side 0
        move.b  #0x05, YM_DATA
        move.w  #0x2300, %sr
        move.l  VBLS.w, %d0             | a second for the power-on insert to settle
        add.l   #50, %d0
2:      cmp.l   VBLS.w, %d0
        bhi.s   2b
        bsr     load_media
        move.l  #0x52454459, STATE.w    | "REDY"
3:      tst.w   GO.w
        beq.s   3b

        tst.b   LATCH.w
        beq.s   4f
        addq.w  #1, REREAD.w
        bsr     load_media
4:      bsr     free_cluster
        move.w  %d0, WRITTEN.w
        bsr     fat_mark_end
        lea     DATA, %a0               | the file's text
        lea     SECTOR_TEXT(%pc), %a1
        move.w  #512 - 1, %d1
5:      move.b  (%a1)+, %d2
        bne.s   6f
        subq.l  #1, %a1
        moveq   #'#', %d2
6:      move.b  %d2, (%a0)+
        dbra    %d1, 5b
        moveq   #0, %d0
        move.w  WRITTEN.w, %d0
        subq.w  #2, %d0
        mulu    SPC.w, %d0
        add.w   DATASTART.w, %d0
        lea     DATA, %a0
        move.w  #0x100, %d5
        bsr     sector_io
        moveq   #0, %d4                 | every FAT copy
7:      moveq   #0, %d3
8:      move.w  %d4, %d0
        mulu    SPF.w, %d0
        add.w   RESERVED.w, %d0
        add.w   %d3, %d0
        move.w  %d3, %d1
        mulu    #512, %d1
        lea     FAT, %a0
        add.l   %d1, %a0
        move.w  #0x100, %d5
        bsr     sector_io
        addq.w  #1, %d3
        cmp.w   SPF.w, %d3
        blo.s   8b
        addq.w  #1, %d4
        cmp.w   NFATS.w, %d4
        blo.s   7b
        move.l  #0x444F4E45, STATE.w    | "DONE"
9:      bra.s   9b

| The boot sector's parameters and the first FAT; the disk is then known.
load_media:
        moveq   #0, %d0
        lea     BOOT, %a0
        moveq   #0, %d5
        move.w  #9, SPT.w               | until the boot sector says
        move.w  #2, HEADS.w
        bsr     sector_io
        lea     BOOT, %a0
        move.w  0x18(%a0), %d0
        bsr     swap16
        move.w  %d0, SPT.w
        move.w  0x1A(%a0), %d0
        bsr     swap16
        move.w  %d0, HEADS.w
        move.w  0x0E(%a0), %d0
        bsr     swap16
        move.w  %d0, RESERVED.w
        moveq   #0, %d0
        move.b  0x10(%a0), %d0
        move.w  %d0, NFATS.w
        move.w  0x16(%a0), %d0
        bsr     swap16
        cmp.w   #9, %d0
        bls.s   1f
        moveq   #9, %d0
1:      move.w  %d0, SPF.w
        moveq   #0, %d0
        move.b  0x0D(%a0), %d0
        move.w  %d0, SPC.w
        moveq   #0, %d0                 | data start: reserved + FATs + root folder
        move.b  0x12(%a0), %d0
        lsl.w   #8, %d0
        move.b  0x11(%a0), %d0
        lsr.w   #4, %d0                 | 16 entries a sector
        move.w  NFATS.w, %d1
        mulu    SPF.w, %d1
        add.w   %d1, %d0
        add.w   RESERVED.w, %d0
        move.w  %d0, DATASTART.w
        moveq   #0, %d3
2:      move.w  RESERVED.w, %d0
        add.w   %d3, %d0
        move.w  %d3, %d1
        mulu    #512, %d1
        lea     FAT, %a0
        add.l   %d1, %a0
        moveq   #0, %d5
        bsr     sector_io
        addq.w  #1, %d3
        cmp.w   SPF.w, %d3
        blo.s   2b
        clr.b   LATCH.w
        rts

| d0.w: little-endian word read big-endian; gives its value.
swap16: ror.w   #8, %d0
        rts

| d0: the first free cluster of the FAT (2 when none is found).
free_cluster:
        moveq   #2, %d0
1:      bsr     fat_entry
        tst.w   %d1
        beq.s   2f
        addq.w  #1, %d0
        cmp.w   #2000, %d0
        blo.s   1b
        moveq   #2, %d0
2:      rts

| d0: cluster; a1: where its FAT12 entry starts (d2 is used).
fat_address:
        move.l  %d0, %d2
        mulu    #3, %d2
        lsr.l   #1, %d2
        lea     FAT, %a1
        add.l   %d2, %a1
        rts

| d0: cluster; d1: its FAT12 entry. a1 and d2 are used.
fat_entry:
        bsr.s   fat_address
        moveq   #0, %d1
        move.b  1(%a1), %d1
        lsl.w   #8, %d1
        move.b  (%a1), %d1
        btst    #0, %d0
        beq.s   1f
        lsr.w   #4, %d1
        rts
1:      and.w   #0x0FFF, %d1
        rts

| d0: cluster whose entry becomes 0xFFF (the end of a file).
fat_mark_end:
        bsr.s   fat_address
        btst    #0, %d0
        beq.s   1f
        or.b    #0xF0, (%a1)
        move.b  #0xFF, 1(%a1)
        rts
1:      move.b  #0xFF, (%a1)
        or.b    #0x0F, 1(%a1)
        rts

| One sector: d0.w its number from the start of the disk, a0 the buffer, d5
| 0 to read or 0x100 to write. The status goes to LASTSTAT.
sector_io:
        movem.l %d0-%d4/%a0, -(%sp)
        move.w  #1, FLOCK.w
        move.w  SPT.w, %d2
        mulu    HEADS.w, %d2
        and.l   #0xFFFF, %d0
        divu    %d2, %d0                | d0.w track, high word the sector on the cylinder
        move.l  %d0, %d3
        swap    %d3
        and.l   #0xFFFF, %d3
        divu    SPT.w, %d3              | d3.w side, high word the sector - 1
        move.b  #14, YM_SELECT
        moveq   #0x05, %d4              | the side bit is inverted
        tst.w   %d3
        beq.s   1f
        moveq   #0x04, %d4
1:      move.b  %d4, YM_DATA
        move.w  #0x86, DMA_MODE
        move.w  %d0, DMA_DATA           | seek target
        move.w  #0x80, DMA_MODE
        move.w  #0x13, DMA_DATA         | seek
        bsr     fdc_wait
        move.w  DMA_DATA, %d4
        move.l  %a0, %d0
        move.b  %d0, 0xFFFF860D
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF860B
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF8609
        move.w  %d5, %d0                | toggling the direction empties the DMA
        eor.w   #0x190, %d0
        move.w  %d0, DMA_MODE
        move.w  %d5, %d0
        or.w    #0x090, %d0
        move.w  %d0, DMA_MODE
        move.w  #1, DMA_DATA            | one sector
        move.w  %d5, %d0
        or.w    #0x084, %d0
        move.w  %d0, DMA_MODE
        swap    %d3
        addq.w  #1, %d3
        move.w  %d3, DMA_DATA           | the sector
        move.w  %d5, %d0
        or.w    #0x080, %d0
        move.w  %d0, DMA_MODE
        move.w  #0x80, %d0              | read sector, or write sector
        tst.w   %d5
        beq.s   2f
        move.w  #0xA0, %d0
2:      move.w  %d0, DMA_DATA
        bsr     fdc_wait
        move.w  DMA_DATA, LASTSTAT.w
        move.w  #0x80, DMA_MODE         | back to the Type I status
        move.w  #0xD0, DMA_DATA
        clr.w   FLOCK.w
        movem.l (%sp)+, %d0-%d4/%a0
        rts

        .include "fdc_calls.inc"

vbl:    move.l  %d0, -(%sp)
        addq.l  #1, VBLS.w
        tst.w   FLOCK.w
        bne.s   1f
        move.l  VBLS.w, %d0
        and.w   #7, %d0
        bne.s   1f
        move.w  #0x80, DMA_MODE
        move.w  DMA_DATA, %d0
        move.w  %d0, LAST.w
        addq.w  #1, SAMPLES.w
        btst    #6, %d0
        beq.s   1f
        addq.w  #1, SETS.w
        st      LATCH.w
1:      move.w  #0x070, %d0             | the screen: green while the disk is known,
        tst.b   LATCH.w                 | red once it may have changed
        beq.s   2f
        move.w  #0x700, %d0
2:      move.w  %d0, PALETTE
        move.l  (%sp)+, %d0
        rte

SECTOR_TEXT:
        .ascii  "Written after a disk change.\n\0"
        .even
