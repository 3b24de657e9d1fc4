| A steady 440 Hz tone on YM2149 channel A: period 284 at 125 kHz.
        .include "rom_header.inc"
        .include "sound_setup.inc"
main:
        lea     YM_SELECT, %a0
        ym      0, 0x1C
        ym      1, 0x01
        ym      8, 15
        ym      7, 0x3E                 | tone A only
1:      bra.s   1b
