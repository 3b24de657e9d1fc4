| Sends 100 bytes out of the MIDI port by interrupt, one byte an interrupt
| (acia_irq.inc, ONE_BYTE: control 0xB5, and 0x95 once the last has gone into the
| transmit register), while the keyboard's bytes come through the same
| handler. The main loop reads the MIDI status all the while.
| Results (acia_irq.inc): MIDI_SENT, MIDI_LOG, COUNT and the keyboard bytes;
|   MIDI_SEEN   the OR of every MIDI status the main loop read (low byte),
|               and their AND (high byte)
|   STATE       "DONE" once all are sent
        .include "rom_header.inc"
        .include "acia_irq.inc"
        .equ    STATE, 0x520
        .equ    MIDI_SEEN, 0x524
main:
        acia_irq_on
        st      ONE_BYTE.w
        move.w  #0xFF00, MIDI_SEEN.w
        move.w  #0x2500, %sr
        move.l  #40000, %d1             | a while first, for a key to come meanwhile
1:      subq.l  #1, %d1
        bne.s   1b
        midi_sends notes, notes_end
2:      bsr.s   midi_look
        tst.b   MIDI_TX_ON.w
        bne.s   2b
        move.l  #0x444F4E45, STATE.w    | "DONE"
3:      bsr.s   midi_look
        bra.s   3b

midi_look:
        move.b  MIDI_CONTROL, %d0
        or.b    %d0, MIDI_SEEN + 1.w
        and.b   %d0, MIDI_SEEN.w
        rts

notes:
        .rept   25
        .byte   0x90, 0x3C, 0x64, 0x80
        .endr
notes_end:
        .even
