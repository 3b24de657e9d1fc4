| The command-storm benchmark's program: a ROM at 0xFC0000 that writes floppy
| commands in a loop as fast as it can (Force Interrupt, then Restore, each
| one a line of the controller's trace), counting them, with the VBL
| interrupt counting frames.
        .equ    VBL_COUNT,  0x0600
        .equ    COMMANDS,   0x0604
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606

        .include "rom_header.inc"
main:
        move.l  #vbl, 0x70.w
        clr.l   VBL_COUNT.w
        clr.l   COMMANDS.w
        move.w  #0x2300, %sr            | VBL on

        move.w  #0x080, DMA_MODE        | the command register
        lea     DMA_DATA, %a0
loop:   move.w  #0x0D0, (%a0)           | Force Interrupt: never refused
        move.w  #0x003, (%a0)           | Restore
        addq.l  #2, COMMANDS.w
        bra.s   loop

vbl:    addq.l  #1, VBL_COUNT.w
        rte
