| STE DMA sound looping 50 mono bytes at 12.5 kHz (five frame ends in every
| emulated frame) under a VBL handler that does what a TOS's does: it reads
| GPIP 7 and the DMA play bit, undoes the XOR that puts the sound-active signal
| on the monitor-detect line, and calls the monitor-change vector (0x46E)
| whenever the monitor it finds is not the one it knew.
|
| Timer A counts the frame ends in event-count mode (data 1: an interrupt at
| each), and the GPIP 7 interrupt counts the line's active edges: falling
| (AER bit 7 = 0) for VBLs 1-50, rising for VBLs 51-100. Then the sound stops,
| a single pass plays with the GPIP 7 channel masked (its edge waits pending),
| and a last looped phase at 50 kHz keeps the most samples the timer A handler
| found played past a frame end.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    IPRA,       0x0B
        .equ    BUFFER,     0x10000
        .equ    LENGTH,     50
        .equ    SWV_VEC,    0x46E

        .equ    VBLS,       0x600       | long: VBLs seen
        .equ    CHANGES,    0x604       | long: monitor changes the VBL found
        .equ    TA_COUNT,   0x608       | long: timer A interrupts
        .equ    GP7_COUNT,  0x60C       | long: GPIP 7 interrupts
        .equ    MONITOR,    0x610       | byte: the monitor the VBL knows (0x80 colour)
        .equ    TA_AT_20,   0x614       | long: TA_COUNT at VBL 20
        .equ    TA_AT_70,   0x618       | long: TA_COUNT at VBL 70
        .equ    GP7_AT_50,  0x61C       | long: GP7_COUNT at VBL 50 (falling edges)
        .equ    GP7_AT_100, 0x620       | long: GP7_COUNT at VBL 100
        .equ    GPIP_PLAY,  0x624       | byte: GPIP read while playing
        .equ    GPIP_STOP,  0x625       | byte: GPIP read once stopped
        .equ    IPRA_ONCE,  0x626       | byte: IPRA after the single pass, GPIP 7 masked
        .equ    GPIP_ONCE,  0x627       | byte: GPIP after it
        .equ    PLAY_ONCE,  0x628       | byte: the DMA control after it
        .equ    LATE_MAX,   0x629       | byte: most samples past a frame end at timer A so far
        .equ    LATE_MOST,  0x62A       | byte: LATE_MAX in the 50 kHz phase
        .equ    DONE,       0x62C       | long: 0x4F4B at the end

main:   lea     BUFFER, %a1
        moveq   #LENGTH - 1, %d0
        moveq   #-100, %d1
1:      move.b  %d1, (%a1)+
        addq.b  #4, %d1
        dbra    %d0, 1b
        move.b  #0x80, MONITOR.w        | the TOS found a colour monitor at boot
        move.l  #monitor_changed, SWV_VEC.w
        move.l  #gpip7, 0x13C.w         | vector 0x4F
        | Falling edges on GPIP 7 and TAI; GPIP 7 (channel 15) and timer A (13).
        frame_end_interrupt 0x6F, 0xA0

        lea     SOUND, %a2
        move.l  %a2, %a0
        dma_frame BUFFER, BUFFER + LENGTH
        move.b  #0x81, 0x21(%a2)        | mono, 12.5 kHz
        move.b  #0x03, 0x01(%a2)        | play, loop
        move.w  #0x2300, %sr

        lea     MFP, %a0
        moveq   #20, %d0
        bsr     wait_vbl
        move.l  TA_COUNT.w, TA_AT_20.w
        moveq   #50, %d0
        bsr     wait_vbl
        move.l  GP7_COUNT.w, GP7_AT_50.w
        move.b  GPIP(%a0), GPIP_PLAY.w
        ori.b   #0x80, AER(%a0)         | GPIP 7's rising edges from here
        moveq   #70, %d0
        bsr     wait_vbl
        move.l  TA_COUNT.w, TA_AT_70.w
        moveq   #100, %d0
        bsr     wait_vbl
        move.l  GP7_COUNT.w, GP7_AT_100.w
        clr.b   0x01(%a2)               | stop
        move.b  GPIP(%a0), GPIP_STOP.w

        andi.b  #0x7F, IMRA(%a0)        | GPIP 7 masked: its edge waits
        move.b  #0x7F, IPRA(%a0)
        move.b  #0x01, 0x01(%a2)        | one pass, 4 ms
        moveq   #102, %d0
        bsr     wait_vbl
        move.b  IPRA(%a0), IPRA_ONCE.w
        move.b  GPIP(%a0), GPIP_ONCE.w
        move.b  0x01(%a2), PLAY_ONCE.w

        move.b  #0x83, 0x21(%a2)        | mono, 50 kHz: a frame end every 8000 cycles
        clr.b   LATE_MAX.w
        move.b  #0x03, 0x01(%a2)
        moveq   #110, %d0
        bsr     wait_vbl
        move.b  LATE_MAX.w, LATE_MOST.w | before the stop, which timer A counts too
        clr.b   0x01(%a2)
        move.l  #0x4F4B, DONE.w
        bra.s   .

        wait_vbl_routine

| As a TOS's VBL: the monitor is GPIP 7 with DMA sound's activity taken out.
vbl:    movem.l %d0-%d1/%a0, -(%sp)
        addq.l  #1, VBLS.w
        move.b  0xFFFFFA01, %d0
        move.b  0xFFFF8901, %d1
        lsl.b   #7, %d1                 | the play bit where GPIP 7 is
        eor.b   %d1, %d0
        andi.b  #0x80, %d0              | 0x80: colour
        cmp.b   MONITOR.w, %d0
        beq.s   1f
        move.b  %d0, MONITOR.w
        move.l  SWV_VEC.w, %a0          | a TOS switches resolution and calls it
        jsr     (%a0)
1:      movem.l (%sp)+, %d0-%d1/%a0
        rte

| A TOS's vector resets the machine; this one counts.
monitor_changed:
        addq.l  #1, CHANGES.w
        rts

| A frame end: counted, with how many samples have played since it.
timer_a:
        move.l  %d0, -(%sp)
        addq.l  #1, TA_COUNT.w
        move.b  0xFFFF890D, %d0         | the frame counter's low byte: start 0x00
        cmp.b   LATE_MAX.w, %d0
        bls.s   1f
        move.b  %d0, LATE_MAX.w
1:      move.l  (%sp)+, %d0
        rte

gpip7:  addq.l  #1, GP7_COUNT.w
        rte
