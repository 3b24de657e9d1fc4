| A guest that jumps where no program can run: odd addresses, the I/O area,
| space where nothing answers, the empty cartridge, past the end of RAM, and
| returns through a forged exception frame. Whatever each jump ends in, the
| next one follows. 0x600 counts the jumps taken.
        .include "rom_header.inc"
        .equ    COUNT,  0x600
        .equ    CASE,   0x604
main:   clr.l   COUNT.w
        clr.w   CASE.w
        lea     8.w, %a0
        move.w  #62 - 1, %d0
1:      move.l  #recover, (%a0)+
        dbra    %d0, 1b
        bra.s   next

recover:
        move.w  #0x2700, %sr
        lea     STACK, %sp
next:   move.l  #recover, 8.w
        move.l  #recover, 12.w
        addq.l  #1, COUNT.w
        move.w  CASE.w, %d0
        addq.w  #1, %d0
        cmp.w   #TARGETS, %d0
        blo.s   1f
        moveq   #0, %d0
1:      move.w  %d0, CASE.w
        lsl.w   #2, %d0
        move.l  targets(%pc, %d0.w), %a0
        btst    #2, %d0                 | every other case returns through RTE
        beq.s   2f
        move.l  %a0, -(%sp)
        move.w  #0x2700, -(%sp)
        rte
2:      jmp     (%a0)

targets:
        .long   0xFC0001, 0x000001, 0x007FFF, 0xFF8800, 0xFF8A00, 0xFFFA00
        .long   0xFFFC00, 0xFF8240, 0xFF8000, 0x400000, 0xE00000, 0xFA0000
        .long   0xFFFFFE, 0x3FFFFE, 0xFFFFFF, 0x000008
        .equ    TARGETS, (. - targets) / 4
