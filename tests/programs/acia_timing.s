| The serial rates, measured in HBLs (512 cycles each, counted with nothing
| else interrupting) by a program that polls both ACIAs:
|   1. MIDI: 100 bytes written as soon as the transmit register is empty; from
|      the first write until the register is empty after the last (99
|      characters): MIDI_LINES
|   2. the keyboard: eight 0x16 sent the same way, the 24 reply bytes read as
|      they come; from the first reply byte to the 24th (23 characters):
|      KEYBOARD_LINES, with the replies at BYTES
| STATE "DONE" at the end.
        .include "rom_header.inc"
        .equ    ACIA_CONTROL, 0xFFFFFC00
        .equ    ACIA_DATA,    0xFFFFFC02
        .equ    MIDI_CONTROL, 0xFFFFFC04
        .equ    MIDI_DATA,    0xFFFFFC06
        .equ    HBLS,         0x500
        .equ    STATE,        0x504
        .equ    MIDI_LINES,   0x508
        .equ    KEYBOARD_LINES, 0x50C
        .equ    BYTES,        0x600
main:
        clr.l   HBLS.w
        clr.l   STATE.w
        move.l  #hbl, 0x68.w
        move.b  #0x03, ACIA_CONTROL
        move.b  #0x16, ACIA_CONTROL     | no interrupts: polled
        move.b  #0x03, MIDI_CONTROL
        move.b  #0x15, MIDI_CONTROL
        move.w  #0x2100, %sr

        move.w  #100 - 1, %d1
        move.l  HBLS.w, %d2
1:      btst    #1, MIDI_CONTROL
        beq.s   1b
        move.b  %d1, MIDI_DATA
        dbra    %d1, 1b
2:      btst    #1, MIDI_CONTROL
        beq.s   2b
        move.l  HBLS.w, %d0
        sub.l   %d2, %d0
        move.l  %d0, MIDI_LINES.w

        lea     BYTES.w, %a0
        moveq   #8, %d1                 | commands to send
        moveq   #24, %d3                | bytes to read
3:      btst    #0, ACIA_CONTROL
        beq.s   4f
        move.b  ACIA_DATA, (%a0)+
        cmp.w   #24, %d3
        bne.s   5f
        move.l  HBLS.w, %d2             | the first reply byte
5:      subq.w  #1, %d3
        beq.s   6f
4:      tst.w   %d1
        beq.s   3b
        btst    #1, ACIA_CONTROL
        beq.s   3b
        move.b  #0x16, ACIA_DATA
        subq.w  #1, %d1
        bra.s   3b
6:      move.l  HBLS.w, %d0
        sub.l   %d2, %d0
        move.l  %d0, KEYBOARD_LINES.w
        move.l  #0x444F4E45, STATE.w    | "DONE"
7:      bra.s   7b

hbl:    addq.l  #1, HBLS.w
        rte
