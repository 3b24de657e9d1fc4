| Sends eight 0x16 (joystick interrogation) to the keyboard processor by
| interrupt, one byte an interrupt (acia_irq.inc, ONE_BYTE), and takes the replies
| through the same handler; the keyboard is then left to the user.
| Results (acia_irq.inc): KBD_SENT, COUNT and the bytes with their HBL
| counts; STATE "DONE" once the eight are sent and 24 bytes are in.
        .include "rom_header.inc"
        .include "acia_irq.inc"
        .equ    STATE, 0x520
main:
        clr.l   STATE.w
        acia_irq_on
        st      ONE_BYTE.w
        keyboard_sends commands, commands_end
        move.w  #0x2500, %sr
1:      cmp.w   #24, COUNT.w
        blo.s   1b
        tst.b   KBD_TX_ON.w
        bne.s   1b
        move.l  #0x444F4E45, STATE.w    | "DONE"
2:      bra.s   2b

commands:
        .byte   0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16
commands_end:
        .even
