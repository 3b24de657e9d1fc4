| The boot sector of Orvex's default disk: a FAT12 parameter block for a
| double-sided 720 KB disk, then a program that greets from drive A through the
| services of Orvex's boot ROM (and does nothing under any other ROM). The disk
| builder sets the checksum word that makes the sector executable.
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
        movem.l %d0-%d2/%a0-%a2, -(%sp)
        cmp.l   #0x4F525658, 0xFC0032   | "ORVX": our ROM and its services
        bne.s   done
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
done:   movem.l (%sp)+, %d0-%d2/%a0-%a2
        rts

hello:  .asciz  "HELLO FROM THE DISK IN DRIVE A!"
hint:   .asciz  "KEYS YOU PRESS SHOW BELOW."
