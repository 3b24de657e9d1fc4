| STE DMA sound chaining three buffers of different lengths from the frame-end
| interrupt, as module players do: timer A counts frame ends (data 1), and at
| each one, the next frame having begun already, its handler writes the start
| and end of the frame after it. Mono at 12.5 kHz, looping, for 250 VBLs (5
| seconds), then the sound stops.
|   A: 100 bytes 1, 2, ... 100
|   B:  60 bytes -1, -2, ... -60
|   C: 150 bytes -1, 1, -2, 2, ... -75, 75
| No two bytes in a row are equal, also where one buffer follows another.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    BUF_A,      0x10000
        .equ    BUF_B,      0x10100
        .equ    BUF_C,      0x10200

        .equ    VBLS,       0x600       | long: VBLs seen
        .equ    ENDS,       0x604       | long: frame ends, timer A's interrupts
        .equ    NEXT,       0x608       | long: the table entry the handler writes next
        .equ    PLAYED,     0x60C       | long: ENDS when the sound is stopped
        .equ    DONE,       0x610       | long: 0x4F4B at the end

main:   lea     BUF_A, %a1
        moveq   #1, %d1
        moveq   #100 - 1, %d0
1:      move.b  %d1, (%a1)+
        addq.b  #1, %d1
        dbra    %d0, 1b
        lea     BUF_B, %a1
        moveq   #-1, %d1
        moveq   #60 - 1, %d0
1:      move.b  %d1, (%a1)+
        subq.b  #1, %d1
        dbra    %d0, 1b
        lea     BUF_C, %a1
        moveq   #1, %d1
        moveq   #75 - 1, %d0
1:      move.b  %d1, %d2
        neg.b   %d2
        move.b  %d2, (%a1)+
        move.b  %d1, (%a1)+
        addq.b  #1, %d1
        dbra    %d0, 1b

        frame_end_interrupt

        lea     SOUND, %a0
        lea     frames, %a1
        bsr     write_frame             | A, at once: the sound is stopped
        move.b  #0x81, 0x21(%a0)        | mono, 12.5 kHz
        move.b  #0x03, 0x01(%a0)        | play, loop: A begins
        bsr     write_frame             | B, for the frame after A
        move.l  %a1, NEXT.w
        move.w  #0x2300, %sr

        move.l  #250, %d0
        bsr     wait_vbl
        move.l  ENDS.w, PLAYED.w
        clr.b   0x01(%a0)
        move.l  #0x4F4B, DONE.w
        bra.s   .

        wait_vbl_routine

| The frame at (a1)+: its start and end, byte by byte; a0: SOUND.
write_frame:
        move.l  (%a1)+, %d1
        move.b  %d1, 0x07(%a0)
        lsr.l   #8, %d1
        move.b  %d1, 0x05(%a0)
        lsr.l   #8, %d1
        move.b  %d1, 0x03(%a0)
        move.l  (%a1)+, %d1
        move.b  %d1, 0x13(%a0)
        lsr.l   #8, %d1
        move.b  %d1, 0x11(%a0)
        lsr.l   #8, %d1
        move.b  %d1, 0x0F(%a0)
        cmpa.l  #frames_end, %a1
        bne.s   1f
        lea     frames, %a1
1:      rts

vbl:    addq.l  #1, VBLS.w
        rte

| A frame has ended and the next one plays: the one after it is written.
timer_a:
        movem.l %d1/%a0-%a1, -(%sp)
        addq.l  #1, ENDS.w
        lea     SOUND, %a0
        move.l  NEXT.w, %a1
        bsr     write_frame
        move.l  %a1, NEXT.w
        movem.l (%sp)+, %d1/%a0-%a1
        rte

frames: .long   BUF_A, BUF_A + 100
        .long   BUF_B, BUF_B + 60
        .long   BUF_C, BUF_C + 150
frames_end:
