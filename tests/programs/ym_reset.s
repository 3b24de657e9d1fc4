| Sets a tone on channel A at full volume once. After a warm reset (RAM and
| its marker survive) it leaves the YM alone, so what the generator holds then
| is what the reset gave it.
        .include "rom_header.inc"
        .equ    MARKER, 0x600
main:
        cmpi.l  #0x594D5354, MARKER.w   | "YMST"
        beq.s   1f
        move.l  #0x594D5354, MARKER.w
        lea     YM_SELECT, %a0
        move.b  #0, (%a0)               | tone period 0x100
        move.b  #0, 2(%a0)
        move.b  #1, (%a0)
        move.b  #1, 2(%a0)
        move.b  #7, (%a0)               | tone A on, everything else off
        move.b  #0x3E, 2(%a0)
        move.b  #8, (%a0)
        move.b  #15, 2(%a0)
1:      bra.s   1b
