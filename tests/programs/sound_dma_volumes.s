| The same 250 Hz square (+100 and -100, 12.5 kHz) played in mono and as
| stereo pairs with L = R, at three volumes set through the microwire (left
| and right at 20, 10 and 5 of 20), each for 25 VBLs:
|   phase 1 mono at 20, 2 stereo at 20, 3 mono at 10, 4 stereo at 10,
|   5 mono at 5, 6 stereo at 5.
| PHASE holds the phase playing; 7 once the sound has stopped.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    MONO,       0x10000     | 50 bytes
        .equ    PAIRS,      0x10100     | 50 pairs
        .equ    HALF,       25

        .equ    VBLS,       0x600       | long: VBLs seen
        .equ    PHASE,      0x604       | byte

main:   lea     MONO, %a1
        lea     PAIRS, %a2
        moveq   #HALF - 1, %d0
1:      move.b  #100, (%a1)+
        move.b  #100, (%a2)+
        move.b  #100, (%a2)+
        dbra    %d0, 1b
        moveq   #HALF - 1, %d0
1:      move.b  #-100, (%a1)+
        move.b  #-100, (%a2)+
        move.b  #-100, (%a2)+
        dbra    %d0, 1b
        move.l  #vbl, 0x70.w
        move.w  #0x2300, %sr
        lea     SOUND, %a0
        move.w  #0x07FF, 0x24(%a0)      | microwire mask
        clr.b   PHASE.w
        lea     phases, %a3
        moveq   #0, %d0
next:   move.w  (%a3)+, %d1             | the volume, 0-20
        beq.s   stop
        move.w  %d1, %d2
        or.w    #0x0540, %d2            | left
        move.w  %d2, 0x22(%a0)
        or.w    #0x0500, %d1            | right
        move.w  %d1, 0x22(%a0)
        move.l  (%a3)+, %d1             | the mode, then the frame
        move.b  %d1, 0x21(%a0)
        move.l  (%a3)+, %d1
        bsr     set_start
        move.l  (%a3)+, %d1
        bsr     set_end
        addq.b  #1, PHASE.w
        move.b  #0x03, 0x01(%a0)        | play, loop
        add.l   #25, %d0
        bsr     wait_vbl
        clr.b   0x01(%a0)
        bra.s   next
stop:   addq.b  #1, PHASE.w
        bra.s   .

        wait_vbl_routine

set_start:
        move.b  %d1, 0x07(%a0)
        lsr.l   #8, %d1
        move.b  %d1, 0x05(%a0)
        lsr.l   #8, %d1
        move.b  %d1, 0x03(%a0)
        rts
set_end:
        move.b  %d1, 0x13(%a0)
        lsr.l   #8, %d1
        move.b  %d1, 0x11(%a0)
        lsr.l   #8, %d1
        move.b  %d1, 0x0F(%a0)
        rts

vbl:    addq.l  #1, VBLS.w
        rte

| Volume, mode, frame start and end.
phases: .word   20
        .long   0x81, MONO, MONO + 2 * HALF
        .word   20
        .long   0x01, PAIRS, PAIRS + 4 * HALF
        .word   10
        .long   0x81, MONO, MONO + 2 * HALF
        .word   10
        .long   0x01, PAIRS, PAIRS + 4 * HALF
        .word   5
        .long   0x81, MONO, MONO + 2 * HALF
        .word   5
        .long   0x01, PAIRS, PAIRS + 4 * HALF
        .word   0
