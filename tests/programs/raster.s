| Timer B in event-count mode interrupts on every display line and flips the
| background between black and white: raster bars.
        .include "rom_header.inc"
main:
        move.l  #timer_b, 0x120.w       | vector 0x48: MFP channel 8
        lea     MFP, %a0
        move.b  #0x48, VR(%a0)          | vectors from 0x40, software end of interrupt
        move.b  #1, TBDR(%a0)
        move.b  #8, TBCR(%a0)           | count display lines
        bset    #0, IERA(%a0)
        bset    #0, IMRA(%a0)
        clr.w   PALETTE
        move.w  #0x2500, %sr
1:      bra.s   1b

timer_b:
        eori.w  #0x777, PALETTE
        bclr    #0, MFP + ISRA
        rte
