| A looping STE DMA sound switched between mono and stereo at every VBL, as
| a player that changes its mode between two sounds does. At 6.25 kHz a frame
| of the machine plays 125 samples: after a mono frame the counter stands
| between the two bytes of a word, so every other switch falls there. The VBL
| handler also reads the frame counter and counts the reads that find it
| outside the 202-byte buffer; timer A counts the frame ends. 100 VBLs, then
| the sound stops.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    BUFFER,     0x10000
        .equ    LENGTH,     202

        .equ    VBLS,       0x600       | long: VBLs seen
        .equ    ENDS,       0x604       | long: frame ends, timer A's interrupts
        .equ    OUTSIDE,    0x608       | long: VBLs that found the counter outside the buffer
        .equ    MODE,       0x60C       | byte: the mode the next VBL writes
        .equ    PLAYED,     0x610       | long: ENDS when the sound is stopped
        .equ    DONE,       0x614       | long: 0x4F4B at the end

main:   ramp    BUFFER, LENGTH, 5
        frame_end_interrupt

        lea     SOUND, %a0
        dma_frame BUFFER, BUFFER + LENGTH
        move.b  #0x80, 0x21(%a0)        | mono, 6.25 kHz
        clr.b   MODE.w                  | stereo next
        move.b  #0x03, 0x01(%a0)        | play, loop
        move.w  #0x2300, %sr

        moveq   #100, %d0
        bsr     wait_vbl
        move.l  ENDS.w, PLAYED.w
        clr.b   0x01(%a0)
        move.l  #0x4F4B, DONE.w
        bra.s   .

        wait_vbl_routine

vbl:    movem.l %d0-%d1/%a0, -(%sp)
        addq.l  #1, VBLS.w
        lea     SOUND, %a0
        moveq   #0, %d0                 | the counter
        move.b  0x09(%a0), %d0
        swap    %d0
        move.b  0x0B(%a0), %d1
        lsl.w   #8, %d1
        move.b  0x0D(%a0), %d1
        move.w  %d1, %d0
        cmp.l   #BUFFER, %d0
        blo.s   1f
        cmp.l   #BUFFER + LENGTH, %d0
        blo.s   2f
1:      addq.l  #1, OUTSIDE.w
2:      move.b  MODE.w, 0x21(%a0)
        eori.b  #0x80, MODE.w
        movem.l (%sp)+, %d0-%d1/%a0
        rte

timer_a:
        addq.l  #1, ENDS.w
        rte
