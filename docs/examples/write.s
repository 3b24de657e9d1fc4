| WRITE.TOS: a GEMDOS program that writes a file, HELLO.TXT, on the disk it
| was started from, says so, waits for a key and ends. Build it as
| docs/first-program.md says:
|   m68k-linux-gnu-as -m68000 -o write.o write.s
|   m68k-linux-gnu-ld -Ttext=0 -e start -o write.elf write.o
|   m68k-linux-gnu-objcopy -O binary write.elf WRITE.TOS
| Then, with the disk out of drive A (and saved), mtype -i DISK ::HELLO.TXT
| shows what it wrote. Every address is relative to the PC: the relocation
| information is one long of 0, as in hello.s.
        .text
        .globl  start
start:
        .word   0x601A                  | a GEMDOS program
        .long   text_end - text         | the size of the text
        .long   0                       | the size of the data
        .long   0                       | the size of the BSS
        .long   0                       | the size of the symbol table
        .long   0                       | reserved
        .long   0                       | program flags
        .word   0                       | 0: relocation information follows

text:
        clr.w   -(%sp)                  | the file's attributes: none
        pea     file_name(%pc)
        move.w  #0x3C, -(%sp)           | Fcreate: create (or empty) the file
        trap    #1
        addq.l  #8, %sp
        tst.w   %d0                     | a negative result is an error
        bmi.s   failed
        move.w  %d0, %d7                | the file's handle

        pea     contents(%pc)
        move.l  #contents_end - contents, -(%sp)
        move.w  %d7, -(%sp)
        move.w  #0x40, -(%sp)           | Fwrite: the bytes, into the file
        trap    #1
        lea     12(%sp), %sp
        move.l  %d0, %d6                | the bytes written, or an error

        move.w  %d7, -(%sp)
        move.w  #0x3E, -(%sp)           | Fclose
        trap    #1
        addq.l  #4, %sp
        cmp.l   #contents_end - contents, %d6
        bne.s   failed

        pea     written(%pc)
        bra.s   say
failed:
        pea     not_written(%pc)
say:
        move.w  #9, -(%sp)              | Cconws
        trap    #1
        addq.l  #6, %sp
        move.w  #1, -(%sp)              | Cconin: wait for a key
        trap    #1
        addq.l  #2, %sp
        clr.w   -(%sp)                  | Pterm0
        trap    #1

file_name:
        .asciz  "HELLO.TXT"
written:
        .byte   27, 'v'
        .asciz  "HELLO.TXT written. Press a key."
not_written:
        .byte   27, 'v'
        .asciz  "HELLO.TXT could not be written. Press a key."
contents:
        .ascii  "Written on the ST by WRITE.TOS.\r\n"
contents_end:
        .even
text_end:

        .long   0                       | no address to fix up
