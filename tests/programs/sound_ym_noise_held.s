| Sets the YM2149 once and idles, its noise period never written: a tone on
| channel A with the noise mixed in, which holds high until its period is
| written, so the tone sounds alone.
        .include "rom_header.inc"
        .include "sound_setup.inc"
main:   lea     YM_SELECT, %a0
        ym      0, 0x1C
        ym      1, 0x01
        ym      8, 0x0F
        ym      7, 0xF6                 | ports out; tone A, noise A
1:      bra.s   1b
