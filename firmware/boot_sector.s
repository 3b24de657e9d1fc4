| The boot sector of Orvex's default disk: a FAT12 parameter block for a
| double-sided 720 KB disk, then a program that greets from drive A through the
| services of Orvex's boot ROM (and does nothing under any other ROM, without
| an access that could fault there). The disk builder sets the checksum word
| that makes the sector executable.
        .text
        .globl  _start
_start:
        bra.s   code
        .ascii  "ORVEX "                | OEM name
        .byte   0x4F, 0x52, 0x56        | serial number
        .byte   0x00, 0x02              | 512 bytes a sector (little-endian)
        .byte   2                       | sectors a cluster
        .byte   1, 0                    | reserved sectors
        .byte   2                       | FATs
        .byte   0x70, 0x00              | root directory entries
        .byte   0xA0, 0x05              | sectors on the disk
        .byte   0xF9                    | media descriptor
        .byte   5, 0                    | sectors a FAT
        .byte   9, 0                    | sectors a track
        .byte   2, 0                    | sides
        .byte   0, 0                    | hidden sectors
code:
        movem.l %d0-%d2/%a0-%a3, -(%sp)
        | Another ROM may leave nothing at 0xFC0032, and a read there then ends
        | in a bus error. The look takes that error itself, through a handler
        | of its own for this one read, and puts the ROM's vector back after.
        | Only in supervisor mode: a user program may not change the vector.
        move.w  %sr, %d0
        btst    #13, %d0
        beq.s   done
        move.w  %sr, -(%sp)
        ori.w   #0x0700, %sr            | nothing may meet the borrowed vector
        move.l  8.w, %a3
        lea     no_rom(%pc), %a0
        move.l  %a0, 8.w
        move.l  %sp, %a1                | the stack without the fault's frame
        moveq   #0, %d1
        cmp.l   #0x4F525658, 0xFC0032   | "ORVX": our ROM and its services
        bne.s   looked
        moveq   #1, %d1
looked: move.l  %a3, 8.w
        move.w  (%sp)+, %sr
        tst.b   %d1
        beq.s   done
        move.l  0xFC0036, %a2           | print_text
        lea     hello(%pc), %a0
        moveq   #2, %d0
        moveq   #20, %d1
        moveq   #5, %d2
        jsr     (%a2)
        lea     hint(%pc), %a0
        moveq   #2, %d0
        moveq   #21, %d1
        moveq   #1, %d2
        jsr     (%a2)
        move.w  #0x020, 0xFFFF8240      | a green background says the disk ran
done:   movem.l (%sp)+, %d0-%d2/%a0-%a3
        rts

| The read found nothing there: drop the bus error's frame, no ROM of ours.
no_rom: move.l  %a1, %sp
        bra.s   looked

hello:  .asciz  "HELLO FROM THE DISK IN DRIVE A!"
hint:   .asciz  "KEYS YOU PRESS SHOW BELOW."
