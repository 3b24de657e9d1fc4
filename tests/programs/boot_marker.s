| A boot sector that leaves a mark: "BOOT" at 0x600 and a red background.
        .text
        .globl  _start
_start:
        bra.s   code
        .fill   0x1C, 1, 0              | the parameter block (filled in by the disk builder)
code:   move.l  #0x424F4F54, 0x600.w
        move.w  #0x700, 0xFFFF8240
        rts
