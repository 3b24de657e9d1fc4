| What a snapshot must carry, all at once on the STE: a YM tone set once, a DMA
| sample playing in a loop, a loop that rewrites the instruction after its own
| store (the processor runs the opcode it had fetched before the write), and
| keyboard bytes that wait in the ACIA while the interrupts are masked. The
| loop's sum goes to colour 0 and to SUM; the bytes received to BYTES.
        .include "rom_header.inc"
        .include "keyboard_bytes.inc"
        .include "sound_setup.inc"
        .equ    SUM, 0x700
        .equ    LOOP, 0x1000            | the loop runs from RAM
        .equ    SAMPLE, 0x20000
        .equ    SAMPLE_END, SAMPLE + 1000
        .equ    DMA, 0xFFFF8900
main:
        keyboard_bytes_on
        lea     YM_SELECT, %a0          | the tone, once: 440 Hz on channel A
        ym      0, 0x1C
        ym      1, 0x01
        ym      8, 12
        ym      7, 0x3E

        lea     SAMPLE, %a0             | a sawtooth of 1000 bytes
        move.w  #1000 - 1, %d0
        moveq   #0, %d1
1:      move.b  %d1, (%a0)+
        addq.b  #5, %d1
        dbra    %d0, 1b
        lea     DMA, %a0                | looped, 12.5 kHz mono
        dma_frame SAMPLE, SAMPLE_END
        move.b  #0x81, 0x21(%a0)
        move.b  #0x03, 0x01(%a0)

        lea     loop(%pc), %a0          | the loop into RAM
        lea     LOOP.w, %a1
        move.w  #(loop_end - loop) / 2 - 1, %d0
2:      move.w  (%a0)+, (%a1)+
        dbra    %d0, 2b
        moveq   #0, %d3
        move.w  #0x0600, %d1            | flips addq.w #1,%d3 and addq.w #2,%d3
        move.w  #0x2500, %sr
        jmp     LOOP.w

| Each pass flips the instructions after the eors; the ones that run are the
| ones fetched before the eors' writes. Every 256 passes the interrupts are
| masked for a while, so a keyboard byte waits in the ACIA with its line low.
loop:   lea     LOOP + (flip1 - loop), %a2
        lea     LOOP + (flip2 - loop), %a3
        lea     LOOP + (flip3 - loop), %a4
        lea     LOOP + (flip4 - loop), %a5
        moveq   #0, %d4
3:      eor.w   %d1, (%a2)
flip1:  addq.w  #1, %d3
        eor.w   %d1, (%a3)
flip2:  addq.w  #1, %d3
        eor.w   %d1, (%a4)
flip3:  addq.w  #1, %d3
        eor.w   %d1, (%a5)
flip4:  addq.w  #1, %d3
        addq.b  #1, %d4
        bne.s   3b
        move.w  %d3, SUM.w
        move.w  %d3, PALETTE
        move.w  #0x2700, %sr
        move.w  #2000, %d5
4:      dbra    %d5, 4b
        move.w  #0x2500, %sr
        bra.s   3b
loop_end:
