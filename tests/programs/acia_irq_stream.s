| Both ACIAs sending by interrupt for about thirty frames (acia_irq.inc, its
| handler going round until the line is high): the keyboard a command stream
| whose replies come as fast as the commands go (0x16, 0x08, 0x08 over and
| over), MIDI byte after byte.
| What a snapshot of the transmitters must carry, at any frame end.
| Results (acia_irq.inc): the counts, the bytes with their HBL counts, the
| MIDI log.
        .include "rom_header.inc"
        .include "acia_irq.inc"
main:
        acia_irq_on
        keyboard_sends commands, commands_end
        midi_sends notes, notes_end
        move.w  #0x2100, %sr
1:      bra.s   1b

commands:
        .rept   200
        .byte   0x16, 0x08, 0x08
        .endr
commands_end:
notes:
        .rept   500
        .byte   0x90, 0x3C, 0x64, 0x80
        .endr
notes_end:
        .even
