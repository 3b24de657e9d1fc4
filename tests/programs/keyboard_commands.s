| Talks to the keyboard processor as a program does, the bytes it sends back
| collected through the ACIA's receive interrupt (keyboard_bytes.inc):
|   1. sets the clock to 28 February 2026, 23:59:58 (0x1B), waits 175 frames
|      (about 3.5 seconds) and reads it (0x1C)
|   2. pauses the output (0x13) for 25 frames, STATE "PAUS" meanwhile (keys
|      typed then wait in the processor), and resumes it (0x11)
|   3. asks for the mouse mode (0x88), turns the mouse off (0x12) and asks
|      whether it is on (0x92)
| Results:
|   COUNT, BYTES  the bytes received (keyboard_bytes.inc)
|   HELD          the bytes received when the output was resumed
|   STATE         "PAUS" during the pause, "DONE" at the end
        .include "rom_header.inc"
        .include "keyboard_bytes.inc"
        .equ    ACIA_CONTROL, 0xFFFFFC00
        .equ    ACIA_DATA,    0xFFFFFC02
        .equ    STATE,        0x700
        .equ    HELD,         0x704
        .equ    FRAMES,       0x706
main:
        clr.l   STATE.w
        clr.w   HELD.w
        clr.w   FRAMES.w
        keyboard_bytes_on
        move.l  #vbl, 0x70.w
        move.w  #0x2300, %sr

        lea     clock_setting(%pc), %a1
        moveq   #7 - 1, %d1
1:      move.b  (%a1)+, %d0
        bsr.s   send
        dbra    %d1, 1b
        move.w  #175, %d1
        bsr.s   wait_frames
        moveq   #0x1C, %d0
        bsr.s   send
        moveq   #10, %d1
        bsr.s   wait_frames

        moveq   #0x13, %d0
        bsr.s   send
        move.l  #0x50415553, STATE.w    | "PAUS"
        moveq   #25, %d1
        bsr.s   wait_frames
        move.w  COUNT.w, HELD.w
        moveq   #0x11, %d0
        bsr.s   send
        moveq   #10, %d1
        bsr.s   wait_frames

        move.b  #0x88, %d0
        bsr.s   send
        moveq   #0x12, %d0
        bsr.s   send
        move.b  #0x92, %d0
        bsr.s   send
        moveq   #10, %d1
        bsr.s   wait_frames
        move.l  #0x444F4E45, STATE.w    | "DONE"
2:      bra.s   2b

| d0: the byte, sent once the transmit register is empty.
send:
        btst    #1, ACIA_CONTROL
        beq.s   send
        move.b  %d0, ACIA_DATA
        rts

| d1: the frames to wait.
wait_frames:
        add.w   FRAMES.w, %d1
3:      cmp.w   FRAMES.w, %d1
        bne.s   3b
        rts

vbl:
        addq.w  #1, FRAMES.w
        rte

clock_setting:
        .byte   0x1B, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58
        .even
