| STE DMA sound set once to loop 998 bytes of a sawtooth in stereo at 12.5 kHz,
| left at volume 10 and right at 20. Then, for ever: a logged write that
| changes nothing (the microwire mask), the next YM2149 volume level on
| channel A, and later a read of the frame counter, which brings the player up
| to its cycle. A stop inside a frame finds writes that neither player has
| taken yet and DMA samples already collected.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    BUFFER, 0x10000
        .equ    LENGTH, 998
        .equ    END,    BUFFER + LENGTH
main:   ramp    BUFFER, LENGTH, 7
        lea     SOUND, %a0
        move.w  #0x07FF, 0x24(%a0)      | microwire mask
        move.w  #0x054A, 0x22(%a0)      | left volume 10
        move.w  #0x0514, 0x22(%a0)      | right volume 20
        dma_frame BUFFER, END
        move.b  #0x01, 0x21(%a0)        | 12.5 kHz stereo
        move.b  #0x03, 0x01(%a0)        | play, loop
        lea     YM_SELECT, %a2
        move.b  #8, (%a2)               | channel A's volume from here on
        moveq   #0, %d3
loop:   move.w  #0x07FF, 0x24(%a0)
        addq.b  #1, %d3
        and.b   #15, %d3
        move.b  %d3, 2(%a2)
        move.w  #1500, %d0
2:      dbra    %d0, 2b
        move.b  0x09(%a0), %d2
        move.w  #300, %d0
3:      dbra    %d0, 3b
        bra.s   loop
