| Stores every byte the keyboard processor sends, through the ACIA's receive
| interrupt, in a buffer: count at 0x5FE, bytes from 0x600.
        .include "rom_header.inc"
        .include "keyboard_bytes.inc"
main:
        keyboard_bytes_on
        move.w  #0x2500, %sr
1:      bra.s   1b
