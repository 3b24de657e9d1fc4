| A guest that makes the 68000 fault while it takes an exception. The test
| puts a scenario number at 0x700 before the first instruction:
|   0-3  a bus error (a read where nothing answers) with the stack pointer
|        odd, in ROM, where nothing answers, or at the top of the I/O area
|   4-6  a TRAP with the stack pointer odd, in ROM or at address 0 (the frame
|        wraps to the top of the address space)
|   7    a bus error whose vector is odd, and an address error vector that
|        points where nothing answers
|   8    every exception vector in the I/O area, then an illegal instruction
| Most end in a double bus fault, which halts the processor.
        .include "rom_header.inc"
        .equ    SCENARIO, 0x700
main:   move.w  SCENARIO.w, %d0
        cmp.w   #STACKS, %d0
        bhs.s   vectors
        lsl.w   #2, %d0
        move.l  stacks(%pc, %d0.w), %a0
        move.w  SCENARIO.w, %d0
        move.l  %a0, %sp
        cmp.w   #4, %d0
        bhs.s   1f
        tst.b   0xFFFF8C00              | no device answers here
        bra.s   done
1:      trap    #0
done:   bra.s   done

stacks: .long   0x007001, 0xFC0100, 0x500000, 0xFFFFFE, 0x007001, 0xFC0100, 0x000000
        .equ    STACKS, (. - stacks) / 4

vectors:
        cmp.w   #7, %d0
        bne.s   1f
        move.l  #0xFC0001, 8.w          | bus error: an odd handler
        move.l  #0x500000, 12.w         | address error: a handler where nothing answers
        tst.b   0xFFFF8C00
        bra.s   done
1:      lea     8.w, %a0
        move.w  #254 - 1, %d1
2:      move.l  #0xFFFF8A00, (%a0)+
        dbra    %d1, 2b
        illegal
        bra.s   done
