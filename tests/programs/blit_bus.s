| What the blitter's transfers cost the processor. The word at MARK steps
| through the sequence; the test runs the program instruction by instruction
| and notes the cycle at which each mark appears:
|   1 -> 2   a HOG copy of 1,000 words (2 accesses, 8 cycles a word) starts
|   3 -> 4   the same start with nothing left to move
|   5 -> 6   the copy in shared mode, polled with btst until busy reads clear
|   7 -> 8   the copy in shared mode, restarted with tas until it reads clear,
|            with the MFP's channel 3 (GPIP 3, the done line) enabled
|   9 -> 10  a HOG copy while horizontal blanks are allowed
| It keeps GPIP as read while the polled copy runs and after it, what the
| done interrupt saw, and how many horizontal blanks were taken by the start
| of the last copy and by the first instruction after its hold.
        .include "rom_header.inc"
        .equ    BLITTER,   0xFFFF8A00
        .equ    IPRB,      0x0D
        .equ    SOURCE,    0x10000
        .equ    DEST,      0x100000
        .equ    MARK,      0x700
        .equ    GPIP_BUSY, 0x702        | GPIP read while the polled copy runs
        .equ    GPIP_DONE, 0x704        | and after it
        .equ    IRQ_COUNT, 0x706        | done interrupts taken
        .equ    IRQ_YLEFT, 0x708        | the Y count the interrupt saw
        .equ    IRQ_LAST,  0x70A        | the copy's last word when it came
        .equ    IRQ_MARK,  0x70C        | the mark when it came
        .equ    HBLS,      0x70E        | horizontal blanks taken
        .equ    HBLS_SEEN, 0x710        | of them, by the first instruction after the hold
        .equ    HBLS_BEFORE, 0x712      | and by the start of the copy
main:
        lea     SOURCE, %a1             | the source: 0x5000 + i
        move.w  #0x5000, %d0
        move.w  #1000 - 1, %d1
1:      move.w  %d0, (%a1)+
        addq.w  #1, %d0
        dbra    %d1, 1b
        lea     BLITTER, %a0

        bsr     arm
        move.w  #1, MARK.w
        move.b  #0xC0, 0x3C(%a0)        | busy, HOG
        move.w  #2, MARK.w
        move.w  #3, MARK.w
        move.b  #0xC0, 0x3C(%a0)        | Y count 0: nothing to move
        move.w  #4, MARK.w

        bsr     arm
        move.w  #5, MARK.w
        move.b  #0x80, 0x3C(%a0)        | busy, shared
        move.b  MFP+GPIP, GPIP_BUSY+1.w
1:      btst    #7, 0x3C(%a0)
        bne.s   1b
        move.b  MFP+GPIP, GPIP_DONE+1.w
        move.w  #6, MARK.w

        move.l  #done_interrupt, 0x10C.w | MFP vector 0x40 + channel 3
        move.b  #0x40, MFP+VR           | vectors from 0x40, automatic end of interrupt
        move.b  #0xF7, MFP+IPRB         | the end of the polled copy left channel 3 pending
        bset    #3, MFP+IERB
        bset    #3, MFP+IMRB
        move.w  #0x2500, %sr
        bsr     arm
        move.w  #7, MARK.w
        move.b  #0x80, 0x3C(%a0)        | busy, shared
1:      tas     0x3C(%a0)               | busy again: the bus back to the blitter
        bmi.s   1b
        move.w  #8, MARK.w
        move.w  #0x2700, %sr
        bclr    #3, MFP+IERB

        move.l  #hbl, 0x68.w
        bsr     arm
        clr.w   HBLS.w
        move.w  #9, MARK.w
        move.w  #0x2100, %sr            | a blank that came under mask 7 is taken here
        move.w  HBLS.w, HBLS_BEFORE.w
        move.b  #0xC0, 0x3C(%a0)        | busy, HOG: some 15 lines
        move.w  HBLS.w, HBLS_SEEN.w
        move.w  #0x2700, %sr
        move.w  #10, MARK.w
2:      bra.s   2b

        .include "blit_copy.inc"

done_interrupt:
        addq.w  #1, IRQ_COUNT.w
        move.w  BLITTER+0x38, IRQ_YLEFT.w
        move.w  DEST+2*999, IRQ_LAST.w
        move.w  MARK.w, IRQ_MARK.w
        rte

hbl:    addq.w  #1, HBLS.w
        rte
