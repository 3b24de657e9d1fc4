| A guest that runs every opcode word, 0x0000 to 0xFFFF, once: each is
| placed at CODE with ILLEGAL after it and around it, started in supervisor
| mode with the vertical blank allowed (it ends an instruction that loops),
| the data registers and the scratch RAM the address registers point at
| holding 0x7800, a usable stack address whatever a word loads into A7 from
| them. Whatever exception a word ends in, the next word follows. A word
| that halts the processor (its exception frame lands where nothing answers)
| is passed over after the reset that the test makes.
| 0x600 holds the word running, 0x604 counts the rounds done (one when all
| 65536 have run), 0x608 is set once the sweep has begun.
        .include "rom_header.inc"
        .equ    NEXT,    0x600
        .equ    ROUNDS,  0x604
        .equ    BEGUN,   0x608
        .equ    MAGIC,   0x53574545     | "SWEE"
        .equ    FILL,    0x1000         | ILLEGAL from here to FILL_END, but for
        .equ    CODE,    0x4000         | the stack just below 0x8000: branches
        .equ    FILL_END, 0xA000        | with the word 0x4AFC as offset land on it
        .equ    SCRATCH, 0x20000
        .equ    SCRATCH_END, 0x30000
        .equ    STACKISH, 0x7800
main:   lea     8.w, %a0
        move.w  #254 - 1, %d0           | every vector but the reset ones
1:      move.l  #recover, (%a0)+
        dbra    %d0, 1b
        lea     FILL, %a0
        move.w  #(FILL_END - FILL) / 2 - 1, %d0
1:      move.w  #0x4AFC, (%a0)+
        dbra    %d0, 1b
        lea     SCRATCH, %a0
        move.w  #(SCRATCH_END - SCRATCH) / 2 - 1, %d0
1:      move.w  #STACKISH, (%a0)+
        dbra    %d0, 1b
        cmp.l   #MAGIC, BEGUN.w         | after a halt: on to the next word
        beq.s   recover
        clr.l   NEXT.w
        clr.l   ROUNDS.w
        move.l  #MAGIC, BEGUN.w
        bra.s   run

recover:
        move.w  #0x2700, %sr
        lea     STACK, %sp
        move.l  #recover, 8.w
        move.l  #recover, 12.w
        move.l  #recover, 16.w
        addq.w  #1, NEXT + 2.w
        bcc.s   run
        addq.l  #1, ROUNDS.w
run:    lea     CODE, %a0               | the word, then ILLEGAL words as operands
        move.w  NEXT + 2.w, (%a0)+
        moveq   #7 - 1, %d0
2:      move.w  #0x4AFC, (%a0)+
        dbra    %d0, 2b
        move.l  #STACKISH, %d0
        .irp    r, d1, d2, d3, d4, d5, d6, d7
        move.l  %d0, %\r
        .endr
        lea     SCRATCH + 0x100, %a0
        .irp    r, a1, a2, a3, a4, a5, a6, usp
        move.l  %a0, %\r
        .endr
        move.w  #0x2300, %sr
        jmp     CODE
