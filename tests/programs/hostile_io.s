| A guest that pokes the whole I/O area: for ever, a random byte or word read
| or write at a random address of 0xFF8000-0xFFFFFF. Any bus or address error
| starts the loop again with a fresh stack. 0x600 counts the accesses done.
        .include "rom_header.inc"
        .equ    COUNT,  0x600
        .equ    SEED,   0x604
main:   move.l  #0x2545F491, SEED.w
        clr.l   COUNT.w
        lea     8.w, %a0
        move.w  #62 - 1, %d0            | vectors 2-63 all recover
1:      move.l  #recover, (%a0)+
        dbra    %d0, 1b
loop:   move.l  #recover, 8.w           | a stray write may have hit them
        move.l  #recover, 12.w
        bsr     random
        move.l  %d0, %d2
        and.l   #0x7FFF, %d2
        or.l    #0xFFFF8000, %d2
        move.l  %d2, %a1
        move.l  %d0, %d3
        swap    %d3
        addq.l  #1, COUNT.w
        btst    #20, %d0
        bne.s   2f
        btst    #21, %d0                | byte access
        bne.s   1f
        move.b  %d3, (%a1)
        bra.s   loop
1:      tst.b   (%a1)
        bra.s   loop
2:      btst    #21, %d0                | word access (an odd address is an address error)
        bne.s   1f
        move.w  %d3, (%a1)
        bra.s   loop
1:      tst.w   (%a1)
        bra.s   loop

recover:
        move.w  #0x2700, %sr
        lea     STACK, %sp
        bra     loop

        .include "hostile_random.inc"
