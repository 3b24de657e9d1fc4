| A looping STE DMA sound whose control a player writes again while it plays:
| 300 mono bytes at 12.5 kHz, longer than the 250 samples of a machine frame.
| For 50 VBLs the VBL handler writes play and loop (3) again; then it writes
| play alone (1) once, and the frame in progress is the last. Timer A counts
| the frame ends, the single pass's end among them.
        .include "rom_header.inc"
        .include "sound_setup.inc"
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

main:   ramp    BUFFER, LENGTH, 3
        frame_end_interrupt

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
