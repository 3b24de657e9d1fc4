| Sets the YM2149 once and idles: tones on channels A and B, noise on B, the
| envelope (a triangle, 13 frames a ramp) on C, both ports as outputs with a
| byte each. A reset sets the mixer and the volumes otherwise.
        .include "rom_header.inc"
        .include "sound_setup.inc"
main:   lea     YM_SELECT, %a0
        ym      0, 0x1C
        ym      1, 0x01
        ym      2, 0xFD
        ym      3, 0x00
        ym      6, 0x09
        ym      8, 0x0F
        ym      9, 0x0C
        ym      10, 0x10
        ym      11, 0x00
        ym      12, 0x08
        ym      13, 0x0E
        ym      14, 0x05                | drive A, side 0
        ym      7, 0xEC                 | ports out; tones A, B; noise B
        ym      15, 0x5A
1:      bra.s   1b
