| Leaves the mouse in relative mode for its first RELATIVE_FRAMES frames (a
| click there sends packets), then sets absolute mode (0x09, maxima 319 and
| 199) and joystick interrogation (0x15) and from then on asks, once a frame,
| for the mouse position (0x0D) and the joystick (0x16). Every byte the
| keyboard processor sends is stored through the ACIA's receive interrupt
| (keyboard_bytes.inc).
| Results:
|   COUNT, BYTES  the bytes received
|   STATE         "ABSO" once absolute mode is set
        .equ    STATE,          0x580
        .equ    FRAMES,         0x584
        .equ    RELATIVE_FRAMES, 8
        .include "rom_header.inc"
        .include "keyboard_bytes.inc"
        .include "keyboard_send.inc"
main:
        clr.l   STATE.w
        keyboard_bytes_on
        frames_on
        moveq   #RELATIVE_FRAMES, %d1
        bsr     wait_frames
        lea     absolute(%pc), %a1
        bsr     send_list
        move.l  #0x4142534F, STATE.w    | "ABSO"
2:      moveq   #0x0D, %d0
        bsr     send
        moveq   #0x16, %d0
        bsr     send
        moveq   #1, %d1
        bsr     wait_frames
        bra.s   2b

absolute:
        .byte   (absolute_end - absolute) - 1
        .byte   0x09, 0x01, 0x3F, 0x00, 0xC7, 0x15
absolute_end:
        .even
