| A program taking the keyboard over as games do, while a byte waits unread:
| the ACIAs set up as the TOS leaves them, channel 6 enabled and unmasked, the
| interrupts masked while keys arrive; then the pending request cleared, a
| master reset and receive interrupts on, its own handler at $118, and the
| interrupts on. Every MIDI status read along the way is kept.
| Results:
|   STATE      "WAIT" while it waits, masked, for a byte; "OWN " once it has
|              taken the keyboard over
|   MIDI_SEEN  the OR of every MIDI status it read (low byte)
|   COUNT      bytes its own handler received, at BYTES
        .include "rom_header.inc"
        .equ    ACIA_CONTROL, 0xFFFFFC00
        .equ    ACIA_DATA,    0xFFFFFC02
        .equ    MIDI_CONTROL, 0xFFFFFC04
        .equ    IPRB,         0x0D
        .equ    STATE,        0x640
        .equ    MIDI_SEEN,    0x644
        .equ    COUNT,        0x646
        .equ    BYTES,        0x660
main:
        clr.l   STATE.w
        clr.w   MIDI_SEEN.w
        clr.w   COUNT.w
        move.b  #0x03, ACIA_CONTROL     | as the TOS sets them up
        move.b  #0x96, ACIA_CONTROL
        move.b  #0x03, MIDI_CONTROL
        move.b  #0x15, MIDI_CONTROL
        lea     MFP, %a0
        move.b  #0x48, VR(%a0)
        bset    #6, IERB(%a0)
        bset    #6, IMRB(%a0)
        move.l  #0x57414954, STATE.w    | "WAIT"
1:      bsr.s   midi_look
        btst    #0, ACIA_CONTROL
        beq.s   1b
        move.l  #60000, %d1             | masked a while longer: about 7 frames
2:      bsr.s   midi_look
        subq.l  #1, %d1
        bne.s   2b
        move.b  #0xBF, IPRB(%a0)        | the request that waited is dropped
        move.b  #0x03, ACIA_CONTROL
        move.b  #0x96, ACIA_CONTROL
        move.l  #own_acia, 0x118.w
        move.l  #0x4F574E20, STATE.w    | "OWN "
        move.w  #0x2500, %sr
3:      bsr.s   midi_look
        bra.s   3b

midi_look:
        move.b  MIDI_CONTROL, %d0
        or.b    %d0, MIDI_SEEN + 1.w
        rts

own_acia:
        movem.l %d0/%a0, -(%sp)
        bsr.s   midi_look
        btst    #0, ACIA_CONTROL
        beq.s   4f
        move.w  COUNT.w, %d0
        lea     BYTES.w, %a0
        move.b  ACIA_DATA, (%a0, %d0.w)
        addq.w  #1, COUNT.w
        and.w   #0x1F, COUNT.w
4:      bclr    #6, MFP + ISRB
        movem.l (%sp)+, %d0/%a0
        rte
