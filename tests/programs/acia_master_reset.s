| Holds the keyboard ACIA in master reset (control 0x03) from frame 10 to
| frame 40 while keys come, then lets it go with control 0x96, and keeps every
| byte received (keyboard_bytes.inc).
| Results:
|   COUNT, BYTES  the bytes received
|   HELD_COUNT    the bytes received before the hold
|   AFTER_STATUS  the ACIA's status read right after control 0x96
|   AFTER_IPRB    IPRB then (bit 6: a request pending)
|   AFTER_COUNT   the bytes received by the first frame after the hold
|   STATE         "HELD" during the hold, "FREE" after it
        .equ    STATE, 0x580
        .equ    FRAMES, 0x584
        .equ    HELD_COUNT, 0x586
        .equ    AFTER_STATUS, 0x588
        .equ    AFTER_IPRB, 0x58A
        .equ    AFTER_COUNT, 0x58C
        .equ    IPRB, 0x0D
        .include "rom_header.inc"
        .include "keyboard_bytes.inc"
        .include "keyboard_send.inc"
main:
        clr.l   STATE.w
        keyboard_bytes_on
        frames_on
        moveq   #10, %d1
        bsr     wait_frames
        move.w  COUNT.w, HELD_COUNT.w
        move.b  #0x03, 0xFFFFFC00       | master reset, held
        move.l  #0x48454C44, STATE.w    | "HELD"
        moveq   #30, %d1
        bsr     wait_frames
        move.w  #0x2700, %sr            | what the release leaves, seen at once
        move.b  #0x96, 0xFFFFFC00
        move.b  0xFFFFFC00, AFTER_STATUS + 1.w
        move.b  MFP + IPRB, AFTER_IPRB + 1.w
        move.l  #0x46524545, STATE.w    | "FREE"
        move.w  #0x2300, %sr
        moveq   #1, %d1
        bsr     wait_frames
        move.w  COUNT.w, AFTER_COUNT.w
1:      bra.s   1b
