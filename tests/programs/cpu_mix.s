| A CPU-heavy loop over the main instruction families, for benchmarks.
        .include "rom_header.inc"
main:
        lea     0x10000, %a0
        moveq   #0, %d7
loop:   move.l  %d7, %d0
        mulu    #1234, %d0
        divu    #77, %d0
        move.w  %d0, (%a0)+
        movem.l %d0-%d3, -(%sp)
        movem.l (%sp)+, %d0-%d3
        add.l   %d0, %d1
        sub.w   %d1, %d2
        and.b   %d2, %d3
        or.l    %d3, %d4
        eor.w   %d4, %d5
        lsl.l   #3, %d5
        ror.w   #5, %d6
        asr.l   %d2, %d6
        cmp.l   %d5, %d6
        bne.s   1f
        addq.l  #1, %d7
1:      move.b  (%a0), %d1
        tst.w   %d1
        addq.l  #1, %d7
        cmp.l   #0x10000 + 0x8000, %a0
        blo.s   loop
        lea     0x10000, %a0
        bra.s   loop
