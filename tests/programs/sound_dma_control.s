| A looping STE DMA sound whose control a player writes again while it plays:
| 300 mono bytes at 12.5 kHz, longer than the 250 samples of a machine frame.
| For 50 VBLs the VBL handler writes play and loop (3) again; then it writes
| play alone (1) once, and the frame in progress is the last. Timer A counts
| the frame ends, the single pass's end among them.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    SOUND,      0xFFFF8900
        .equ    AER,        0x03
        .equ    TACR,       0x19
        .equ    TADR,       0x1F
        .equ    BUFFER,     0x10000
        .equ    LENGTH,     300

        .equ    VBLS,       0x600       | long: VBLs seen
        .equ    ENDS,       0x604       | long: frame ends, timer A's interrupts
        .equ    CONTROL,    0x608       | byte: what the VBL writes to the control
        .equ    ENDS_AT_50, 0x60C       | long: ENDS at VBL 50, when 1 is written
        .equ    STOP_VBL,   0x610       | long: VBLS when the sound was found stopped
        .equ    ENDS_STOP,  0x614       | long: ENDS then
        .equ    ENDS_AFTER, 0x618       | long: ENDS 10 VBLs after that
        .equ    DONE,       0x61C       | long: 0x4F4B at the end

main:   lea     BUFFER, %a1
        move.w  #LENGTH - 1, %d0
        moveq   #0, %d1
1:      move.b  %d1, (%a1)+
        addq.b  #3, %d1
        dbra    %d0, 1b
        move.l  #vbl, 0x70.w
        move.l  #timer_a, 0x134.w       | vector 0x4D
        lea     MFP, %a0
        move.b  #0x40, VR(%a0)          | vectors at 0x40, automatic end of interrupt
        clr.b   TACR(%a0)
        move.b  #1, TADR(%a0)
        move.b  #0x08, TACR(%a0)        | timer A counts TAI's events
        andi.b  #0xEF, AER(%a0)         | on its falling edges
        ori.b   #0x20, IERA(%a0)
        ori.b   #0x20, IMRA(%a0)

        lea     SOUND, %a2
        move.l  %a2, %a0
        dma_frame BUFFER, BUFFER + LENGTH
        move.b  #0x81, 0x21(%a2)        | mono, 12.5 kHz
        move.b  #0x03, CONTROL.w
        move.b  #0x03, 0x01(%a2)        | play, loop
        move.w  #0x2300, %sr

        moveq   #50, %d0
        bsr     wait_vbl
        move.l  ENDS.w, ENDS_AT_50.w
        move.b  #0x01, CONTROL.w        | the next VBL writes play alone
1:      btst    #0, 0x01(%a2)
        bne.s   1b
        move.l  VBLS.w, STOP_VBL.w
        move.l  ENDS.w, ENDS_STOP.w
        move.l  VBLS.w, %d0
        add.l   #10, %d0
        bsr     wait_vbl
        move.l  ENDS.w, ENDS_AFTER.w
        move.l  #0x4F4B, DONE.w
        bra.s   .

        wait_vbl_routine

| Written once the sound has stopped, the control would start it again: the
| handler writes it only while the sound plays.
vbl:    addq.l  #1, VBLS.w
        btst    #0, 0xFFFF8901
        beq.s   1f
        move.b  CONTROL.w, 0xFFFF8901
1:      rte

timer_a:
        addq.l  #1, ENDS.w
        rte
