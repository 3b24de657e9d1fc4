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
        .equ    STATE,        0x700
        .equ    HELD,         0x704
        .equ    FRAMES,       0x706
        .include "rom_header.inc"
        .include "keyboard_bytes.inc"
        .include "keyboard_send.inc"
main:
        clr.l   STATE.w
        clr.w   HELD.w
        keyboard_bytes_on
        frames_on

        lea     clock_setting(%pc), %a1
        bsr     send_list
        move.w  #175, %d1
        bsr     wait_frames
        moveq   #0x1C, %d0
        bsr     send
        moveq   #10, %d1
        bsr     wait_frames

        moveq   #0x13, %d0
        bsr     send
        move.l  #0x50415553, STATE.w    | "PAUS"
        moveq   #25, %d1
        bsr     wait_frames
        move.w  COUNT.w, HELD.w
        moveq   #0x11, %d0
        bsr     send
        moveq   #10, %d1
        bsr     wait_frames

        move.b  #0x88, %d0
        bsr     send
        moveq   #0x12, %d0
        bsr     send
        move.b  #0x92, %d0
        bsr     send
        moveq   #10, %d1
        bsr     wait_frames
        move.l  #0x444F4E45, STATE.w    | "DONE"
2:      bra.s   2b

clock_setting:
        .byte   (clock_setting_end - clock_setting) - 1
        .byte   0x1B, 0x26, 0x02, 0x28, 0x23, 0x59, 0x58
clock_setting_end:
        .even
