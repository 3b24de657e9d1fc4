| HELLO.TOS: a GEMDOS program of one's own. It prints a few lines, waits
| for a key and ends. Build it as docs/first-program.md says:
|   m68k-linux-gnu-as -m68000 -o hello.o hello.s
|   m68k-linux-gnu-ld -Ttext=0 -e start -o hello.elf hello.o
|   m68k-linux-gnu-objcopy -O binary hello.elf HELLO.TOS
|
| The file is the program header, the text (code and its constant data) and
| the relocation information. The code uses no absolute address (every
| address is taken relative to the PC), so there is nothing to relocate and
| the relocation information is one long of 0.
        .text
        .globl  start
start:
| The program header: 28 bytes.
        .word   0x601A                  | a GEMDOS program
        .long   text_end - text         | the size of the text
        .long   0                       | the size of the data
        .long   0                       | the size of the BSS
        .long   0                       | the size of the symbol table
        .long   0                       | reserved
        .long   0                       | program flags
        .word   0                       | 0: relocation information follows

text:
        pea     message(%pc)
        move.w  #9, -(%sp)              | Cconws: print a string ending in 0
        trap    #1
        addq.l  #6, %sp
        move.w  #1, -(%sp)              | Cconin: wait for a key
        trap    #1
        addq.l  #2, %sp
        clr.w   -(%sp)                  | Pterm0: end the program
        trap    #1

message:
        .byte   27, 'v'                 | ESC v: a line longer than the screen goes on below
        .ascii  "Hello from a program of my own!\r\n"
        .asciz  "Press a key to end it."
        .even
text_end:

| The relocation information: no address to fix up.
        .long   0
