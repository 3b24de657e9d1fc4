| Output to the serial port in the style of a TOS's driver, with nothing
| plugged in: a Bconout-like routine fills a ring of 256 bytes, and the
| transmit-buffer-empty interrupt (MFP channel 10) moves the next byte into
| UDR. COUNT bytes, more than the ring holds, then the ring is let run empty,
| the transmitter is disabled and its end of transmission awaited.
|   1. 9600 baud as a TOS sets it up at boot: timer D /4 with data 2 and its
|      interrupt off, UCR 0x88 (divide by 16, 8 bits, 1 stop bit)
|   2. the same with timer D stopped: every byte leaves at once
| Time is counted in display lines by the HBL interrupt.
| Results, a block for each: the line count at the first byte and at the end
| of the transmission (longs), then the channel-10 interrupts taken (word).
|   RESULT_9600, RESULT_STOPPED
|   STATE         "DONE" at the end
        .include "rom_header.inc"
        .equ    TCDCR,          0x1D
        .equ    TDDR,           0x25
        .equ    UCR,            0x29
        .equ    RSR,            0x2B
        .equ    TSR,            0x2D
        .equ    UDR,            0x2F
        .equ    COUNT,          300
        .equ    LINES,          0x600
        .equ    HEAD,           0x604
        .equ    TAIL,           0x606
        .equ    TX_IRQS,        0x608
        .equ    RESULT_9600,    0x610
        .equ    RESULT_STOPPED, 0x620
        .equ    STATE,          0x640
        .equ    RING,           0x700
main:
        lea     MFP, %a5
        clr.l   STATE.w
        clr.l   LINES.w
        move.l  #hbl, 0x68.w
        move.l  #transmit_empty, 0x128.w | vector 0x4A: channel 10
        move.b  #0x48, VR(%a5)          | vectors from 0x40, software end of interrupt
        clr.b   IERA(%a5)
        clr.b   IERB(%a5)               | timer D's interrupt stays off
        bset    #2, IERA(%a5)
        bset    #2, IMRA(%a5)
        move.w  #0x2100, %sr            | the HBL and the MFP

| 1. 9600 baud.
        and.b   #0xF0, TCDCR(%a5)
        move.b  #2, TDDR(%a5)
        or.b    #0x01, TCDCR(%a5)
        move.b  #0x88, UCR(%a5)
        move.b  #0x01, RSR(%a5)
        move.b  #0x01, TSR(%a5)
        lea     RESULT_9600.w, %a4
        bsr.s   send_all

| 2. Timer D stopped.
        and.b   #0xF0, TCDCR(%a5)
        move.b  #0x01, TSR(%a5)
        lea     RESULT_STOPPED.w, %a4
        bsr.s   send_all

        move.l  #0x444F4E45, STATE.w    | "DONE"
9:      bra.s   9b

| a4: the result block.
send_all:
        clr.w   TX_IRQS.w
        clr.w   HEAD.w
        clr.w   TAIL.w
        move.l  LINES.w, (%a4)
        move.w  #COUNT - 1, %d7
        moveq   #0, %d6
1:      move.b  %d6, %d0
        bsr.s   bconout
        addq.b  #1, %d6
        dbra    %d7, 1b
2:      move.w  HEAD.w, %d0             | the ring runs empty...
        cmp.w   TAIL.w, %d0
        bne.s   2b
        btst    #7, TSR(%a5)            | ...and the last byte leaves the buffer
        beq.s   2b
        bclr    #0, TSR(%a5)
3:      btst    #4, TSR(%a5)            | its character has gone
        beq.s   3b
        move.l  LINES.w, 4(%a4)
        move.w  TX_IRQS.w, 8(%a4)
        rts

| d0: the byte. Waits while the ring is full; with nothing waiting and the
| transmit buffer empty the byte goes straight to UDR.
bconout:
        movem.l %d1-%d2/%a0, -(%sp)
1:      move.w  TAIL.w, %d1
        addq.w  #1, %d1
        and.w   #0xFF, %d1
        cmp.w   HEAD.w, %d1
        beq.s   1b
        move.w  %sr, -(%sp)
        ori.w   #0x0700, %sr
        move.w  HEAD.w, %d2
        cmp.w   TAIL.w, %d2
        bne.s   2f
        btst    #7, TSR(%a5)
        beq.s   2f
        move.b  %d0, UDR(%a5)
        bra.s   3f
2:      lea     RING.w, %a0
        move.w  TAIL.w, %d2
        move.b  %d0, (%a0, %d2.w)
        move.w  %d1, TAIL.w
3:      move.w  (%sp)+, %sr
        movem.l (%sp)+, %d1-%d2/%a0
        rts

transmit_empty:
        movem.l %d0/%a0, -(%sp)
        addq.w  #1, TX_IRQS.w
        move.w  HEAD.w, %d0
        cmp.w   TAIL.w, %d0
        beq.s   1f
        lea     RING.w, %a0
        move.b  (%a0, %d0.w), UDR(%a5)
        addq.w  #1, %d0
        and.w   #0xFF, %d0
        move.w  %d0, HEAD.w
1:      bclr    #2, ISRA(%a5)
        movem.l (%sp)+, %d0/%a0
        rte

hbl:
        addq.l  #1, LINES.w
        rte
