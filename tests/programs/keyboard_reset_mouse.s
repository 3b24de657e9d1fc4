| The keyboard processor's reset and its mouse modes, the bytes it sends
| collected through the ACIA's receive interrupt (keyboard_bytes.inc):
|   1. pauses the output (0x13) for 20 frames while keys are typed, which
|      wait in the processor, and resets it (0x80 0x01)
|   2. turns the mouse off (0x12), sets a mouse mode and asks whether the
|      mouse is on (0x92), for each mode: absolute (0x09 with maxima 319 and
|      199), relative (0x08), keycode (0x0A 1 1); then off alone
| Results:
|   COUNT, BYTES  the bytes received
|   RESET_COUNT   the bytes received when the reset was sent
|   STATE         "PAUS" during the pause, "DONE" at the end
        .equ    STATE,        0x580
        .equ    FRAMES,       0x584
        .equ    RESET_COUNT,  0x586
        .include "rom_header.inc"
        .include "keyboard_bytes.inc"
        .include "keyboard_send.inc"
main:
        clr.l   STATE.w
        keyboard_bytes_on
        frames_on

        moveq   #0x13, %d0
        bsr     send
        move.l  #0x50415553, STATE.w    | "PAUS"
        moveq   #20, %d1
        bsr     wait_frames
        move.w  COUNT.w, RESET_COUNT.w
        lea     reset(%pc), %a1
        bsr     send_list
        moveq   #10, %d1
        bsr     wait_frames

        lea     modes(%pc), %a1
        bsr     send_list
        moveq   #10, %d1
        bsr     wait_frames
        move.l  #0x444F4E45, STATE.w    | "DONE"
1:      bra.s   1b

reset:  .byte   2, 0x80, 0x01
modes:  .byte   (modes_end - modes) - 1
        .byte   0x12, 0x09, 0x01, 0x3F, 0x00, 0xC7, 0x92
        .byte   0x12, 0x08, 0x92
        .byte   0x12, 0x0A, 0x01, 0x01, 0x92
        .byte   0x12, 0x92
modes_end:
        .even
