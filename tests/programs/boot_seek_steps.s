| A boot sector that keeps drive A seeking: every ten frames one track further
| (1 to 40, then 1 again), the track it is at kept in RAM. What it has done
| shows in the floppy controller's trace, and a machine resumed from a
| snapshot goes on with the next track, without booting again. It needs
| Orvex's boot ROM, which counts the frames and has drive A selected.
        .equ    FRAMES,     0x400       | the boot ROM's count of vertical blanks
        .equ    TRACK,      0x700       | word: the last track sought
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .text
        .globl  _start
_start:
        bra.s   code
        .fill   0x1C, 1, 0              | the parameter block (filled in by the disk builder)
code:   clr.w   TRACK.w
next:   move.l  FRAMES.w, %d1
        add.l   #10, %d1
1:      cmp.l   FRAMES.w, %d1
        bhi.s   1b
        move.w  TRACK.w, %d0
        addq.w  #1, %d0
        cmp.w   #40, %d0
        bls.s   2f
        moveq   #1, %d0
2:      move.w  %d0, TRACK.w
        move.w  #0x86, DMA_MODE         | the data register: the track to seek
        move.w  %d0, DMA_DATA
        move.w  #0x80, DMA_MODE         | the command register
        move.w  #0x13, DMA_DATA         | seek, 3 ms a step
        bra.s   next
