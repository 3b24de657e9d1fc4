| STE DMA sound's mode byte changed bit by bit, as a TOS's sound calls do
| (Devconnect sets the rate, Setmode mono or stereo, each a read-modify-write
| of $FF8921), then a 250 Hz stereo square played at the mode they leave.
| After each step the byte and the word read of the mode are kept:
|   1. write $81 (mono, 12.5 kHz)
|   2. rate 25 kHz: read, and.b #$FC, or.b #2, write
|   3. stereo: bclr #7
|   4. mono: bset #7
|   5. rate 12.5 kHz: and.b #$FC, or.b #1 on the register itself
|   6. stereo: and.b #$7F on the register itself
        .include "rom_header.inc"
        .include "sound_setup.inc"
        .equ    MODE_BYTE,  0xFFFF8921
        .equ    MODE_WORD,  0xFFFF8920
        .equ    BUFFER,     0x10000
        .equ    PAIRS,      25          | a half wave: 12.5 kHz / 25 / 2 = 250 Hz

        .equ    READS,      0x600       | 6 x (byte, pad, word): 4 bytes each
        .equ    DONE,       0x620       | long: 0x4F4B once the sound plays

main:   lea     BUFFER, %a1
        moveq   #2 * PAIRS - 1, %d0
1:      move.b  #64, (%a1)+
        dbra    %d0, 1b
        moveq   #2 * PAIRS - 1, %d0
1:      move.b  #-64, (%a1)+
        dbra    %d0, 1b
        lea     READS.w, %a1
        lea     MODE_BYTE, %a2

        move.b  #0x81, (%a2)            | 1
        bsr     keep
        move.b  (%a2), %d0              | 2
        andi.b  #0xFC, %d0
        ori.b   #0x02, %d0
        move.b  %d0, (%a2)
        bsr     keep
        bclr    #7, (%a2)               | 3
        bsr     keep
        bset    #7, (%a2)               | 4
        bsr     keep
        andi.b  #0xFC, (%a2)            | 5
        ori.b   #0x01, (%a2)
        bsr     keep
        andi.b  #0x7F, (%a2)            | 6
        bsr     keep

        lea     SOUND, %a0
        dma_frame BUFFER, BUFFER + 4 * PAIRS
        move.b  #0x03, 0x01(%a0)        | play, loop
        move.l  #0x4F4B, DONE.w
        bra.s   .

keep:   move.b  (%a2), (%a1)+
        clr.b   (%a1)+
        move.w  MODE_WORD, (%a1)+
        rts
