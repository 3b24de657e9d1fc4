| STE DMA sound started in stereo from a 64 KB buffer, without a loop, at the
| rate the mode register holds. The case is the word at CASE, put there before
| the first frame:
|   0 the mode is never written: it is as power-on left it,
|   1 the mode is set to 50 kHz, then a RESET instruction runs before the
|     sound starts.
| The frame counter then moves by two bytes a sample.
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    CASE,   0x600
        .equ    BUFFER, 0x10000
        .equ    END,    BUFFER + 0x10000
main:   lea     SOUND, %a0
        tst.w   CASE.w
        beq.s   1f
        move.b  #0x03, 0x21(%a0)        | 50 kHz stereo
        reset
1:      dma_frame BUFFER, END
        move.b  #0x01, 0x01(%a0)        | play once
        bra.s   .
