| A guest that programs every DMA master with random addresses and counts, for
| ever: the blitter (restarted while it is busy), DMA sound (frames that end
| before they start, odd, past RAM) and the floppy DMA (sector counts up to
| 255, every controller command, both directions). On an STFM the STE pages
| end in bus errors, which start the loop again. 0x600 counts the rounds.
        .include "rom_header.inc"
        .equ    COUNT,  0x600
        .equ    SEED,   0x604
        .equ    BLITTER, 0xFFFF8A00
        .equ    SOUND,   0xFFFF8900
        .equ    FDC_DMA, 0xFFFF8600

| Three bytes of one random number, lowest first, into the byte registers at
| these offsets from A2 (the three bytes of a DMA address).
        .macro  random_bytes first, second, third
        bsr     random
        move.b  %d0, \first(%a2)
        lsr.l   #8, %d0
        move.b  %d0, \second(%a2)
        lsr.l   #8, %d0
        move.b  %d0, \third(%a2)
        .endm

main:   move.l  #0x9E3779B9, SEED.w
        clr.l   COUNT.w
        lea     8.w, %a0
        move.w  #62 - 1, %d0
1:      move.l  #recover, (%a0)+
        dbra    %d0, 1b
loop:   move.l  #recover, 8.w
        move.l  #recover, 12.w
        addq.l  #1, COUNT.w
        bsr     random
        and.w   #3, %d0
        beq     sound
        subq.w  #1, %d0
        beq     floppy

| The blitter: every register from the halftone RAM to the counts at random,
| then the start bit with random hog, smudge and line number.
blit:   lea     BLITTER, %a2
        moveq   #0x3C / 2 - 1, %d4
1:      bsr     random
        move.w  %d0, (%a2)+
        dbra    %d4, 1b
        bsr     random
        and.w   #0x1F, %d0              | a count of 0, of 1, or small
        bne.s   2f
        move.w  #1, BLITTER + 0x36      | x count
2:      bsr     random
        or.w    #0x8000, %d0            | busy: start (or restart)
        move.w  %d0, BLITTER + 0x3C
        bra     loop

| DMA sound: random frame start and end, mode and control (play, loop).
sound:  lea     SOUND, %a2
        random_bytes 0x03, 0x05, 0x07
        random_bytes 0x0F, 0x11, 0x13
        bsr     random
        move.b  %d0, 0x21(%a2)
        lsr.w   #8, %d0
        and.b   #3, %d0
        move.b  %d0, 0x01(%a2)
        bra     loop

| The floppy DMA: a random address, a random sector count and a random
| controller command, with the transfer direction at random.
floppy: lea     FDC_DMA, %a2
        random_bytes 0x0D, 0x0B, 0x09
        bsr     random
        move.w  %d0, %d5
        and.w   #0x0100, %d5            | direction: write to the disk
        move.w  %d5, %d1
        or.w    #0x0090, %d1            | the sector count register
        move.w  %d1, 0x06(%a2)
        move.w  %d0, %d1
        lsr.w   #8, %d1
        move.w  %d1, 0x04(%a2)
        move.w  %d5, %d1
        or.w    #0x0080, %d1            | the command register
        move.w  %d1, 0x06(%a2)
        bsr     random
        and.w   #0xF0, %d0              | every command family
        move.w  %d0, 0x04(%a2)
        bra     loop

recover:
        move.w  #0x2700, %sr
        lea     STACK, %sp
        bra     loop

        .include "hostile_random.inc"
