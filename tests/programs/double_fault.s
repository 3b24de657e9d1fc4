| Reads a page where no device answers with the stack in space that takes no
| write: the bus error's own frame faults, and the 68000 halts (a double bus
| fault). The mark at 0x600 survives only if the machine is not reset.
        .include "rom_header.inc"
main:   move.l  #0x4D41524B, 0x600.w    | "MARK"
        move.l  #0x500000, %sp
        tst.b   0xFFFF8C00
        move.l  #0x4C495645, 0x600.w    | "LIVE": the read was answered
1:      bra.s   1b
