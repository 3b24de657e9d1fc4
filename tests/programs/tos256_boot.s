| A TOS-like ROM of 256 KB based at 0xE00000 that boots from drive A as TOS
| does: it reads the boot sector into memory and, when its words add up to
| 0x1234, calls it in supervisor mode with its own bus and address error
| handlers in place. Then it runs on, counting vertical blanks.
|   BOOTED   "BOOT" once the boot sector returned, "NONE" when none was run
|   FRAMES   vertical blanks after the boot (long)
|   CRASHED  the vector number of a bus or address error taken (word)
        .equ    STACK,      0x8000
        .equ    BUFFER,     0x1000
        .equ    BOOTED,     0x600
        .equ    FRAMES,     0x604
        .equ    CRASHED,    0x608
        .equ    MFP,        0xFFFFFA00
        .equ    GPIP,       0x01
        .equ    YM_SELECT,  0xFFFF8800
        .equ    YM_DATA,    0xFFFF8802
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606

        .include "tos256_header.inc"
        move.l  #bus_error, 8.w
        move.l  #address_error, 12.w
        move.l  #vbl, 0x70.w
        clr.l   BOOTED
        clr.l   FRAMES
        clr.w   CRASHED

        move.b  #7, YM_SELECT
        move.b  #0x7F, YM_DATA          | port A output
        move.b  #14, YM_SELECT
        move.b  #0x05, YM_DATA          | drive A, side 0
        move.w  #0x80, DMA_MODE
        move.w  #0x01, DMA_DATA         | restore
        bsr     fdc_wait
        move.l  #BUFFER, %d0
        moveq   #1, %d1                 | one sector
        moveq   #1, %d2                 | sector 1
        move.w  #0x80, %d3              | read sector
        bsr     start_read
        bsr     fdc_wait

        move.l  #0x4E4F4E45, BOOTED     | "NONE"
        lea     BUFFER, %a0
        moveq   #0, %d0
        move.w  #256 - 1, %d1
2:      add.w   (%a0)+, %d0
        dbra    %d1, 2b
        cmp.w   #0x1234, %d0
        bne.s   3f
        jsr     BUFFER
        move.l  #0x424F4F54, BOOTED     | "BOOT"
        move.w  #0x070, 0xFFFF8240      | green: booted and running on
3:      move.w  #0x2300, %sr            | VBL on
4:      stop    #0x2300
        bra.s   4b

| Waits for the controller's interrupt line (GPIP bit 5, active low), or gives up.
vbl:    addq.l  #1, FRAMES
rte_only:
        rte

bus_error:
        move.w  #2, CRASHED
        bra.s   crash
address_error:
        move.w  #3, CRASHED
crash:  move.w  #0x2700, %sr
        move.w  #0x700, 0xFFFF8240
1:      stop    #0x2700
        bra.s   1b

        .include "fdc_calls.inc"
        .org    0x40000, 0xFF
