| A steady 440 Hz tone on YM2149 channel A: period 284 at 125 kHz.
        .include "rom_header.inc"
main:
        lea     YM_SELECT, %a0
        move.b  #0, (%a0)
        move.b  #0x1C, 2(%a0)
        move.b  #1, (%a0)
        move.b  #0x01, 2(%a0)
        move.b  #8, (%a0)
        move.b  #15, 2(%a0)
        move.b  #7, (%a0)
        move.b  #0x3E, 2(%a0)           | tone A only
1:      bra.s   1b
