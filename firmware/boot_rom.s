| Orvex's own boot ROM, used when no TOS image is chosen. It sets the machine
| up as an operating system would (vectors, MFP, keyboard processor, video),
| says what it is and how to use a real TOS image, plays a short tune on the
| YM2149 and runs an executable boot sector from drive A. It runs no ST
| programs: it has none of TOS's services.
|
| Built with: m68k-linux-gnu-as -m68000, linked at 0xFC0000.

        .equ    SCREEN,     0x78000     | fits the smallest RAM size
        .equ    STACK,      0x8000
        .equ    BOOTBUF,    0x1000
        .equ    FRAMES,     0x400       | long: vertical blanks since start
        .equ    TUNE_PTR,   0x404       | long: next note
        .equ    TUNE_LEFT,  0x408       | word: frames left of the current note
        .equ    NOTE_LEN,   0x40A       | word: length of the current note
        .equ    KEY_BYTE,   0x40C       | byte: last byte from the keyboard processor
        .equ    KEY_NEW,    0x40D       | byte: set when a key went down
        .equ    KEY_SHOWN,  0x40E       | byte: make code of the last key that went down, 0 none
        .equ    KEY_SKIP,   0x40F       | byte: bytes of the packet under way still to come
        .equ    KEY_LINE,   0x410       | 16 bytes: the key line being printed

        .equ    MFP,        0xFFFFFA00
        .equ    GPIP,       0x01
        .equ    IERA,       0x07
        .equ    IERB,       0x09
        .equ    IPRA,       0x0B
        .equ    IPRB,       0x0D
        .equ    ISRB,       0x11
        .equ    IMRA,       0x13
        .equ    IMRB,       0x15
        .equ    VR,         0x17
        .equ    ACIA_CTRL,  0xFFFFFC00
        .equ    ACIA_DATA,  0xFFFFFC02
        .equ    YM_SELECT,  0xFFFF8800
        .equ    YM_DATA,    0xFFFF8802
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    PALETTE,    0xFFFF8240

        .text
        .globl  _start
_start:
rom_base:
        | The header every TOS image has, so that the ROM list reads it as one.
        bra.s   start                   | 0x00: over the header
        .word   0x0100                  | 0x02: version 1.00
        .long   start                   | 0x04: reset program counter
        .long   rom_base                | 0x08: where the image expects to lie
        .long   rom_end                 | 0x0C
        .long   0                       | 0x10
        .long   0                       | 0x14: no GEM
        .long   0x12152025              | 0x18: date, BCD month, day, year
        .word   (3 << 1) + 1            | 0x1C: United Kingdom, PAL
        .word   ((2025 - 1980) << 9) + (12 << 5) + 15   | 0x1E: the date as GEMDOS keeps it
        .fill   0x30 - 0x20, 1, 0       | no TOS variables

start:  bra.s   boot
        | 0x32: services for the boot sector of our default disk, found by the tag.
        .ascii  "ORVX"                  | 0x32
        .long   print_text              | 0x36
        .long   clear_screen            | 0x3A
        .long   SCREEN                  | 0x3E

boot:
        move.w  #0x2700, %sr
        reset
        lea     STACK, %sp

        | Every vector first returns at once; faults show a red screen.
        lea     8.w, %a0
        move.w  #254 - 1, %d1
1:      move.l  #ignore, (%a0)+
        dbra    %d1, 1b
        lea     8.w, %a0
        moveq   #10 - 1, %d1
2:      move.l  #fault, (%a0)+
        dbra    %d1, 2b
        move.l  #vbl, 0x70.w
        move.l  #acia_interrupt, 0x118.w    | MFP channel 6 with vectors from 0x40

        clr.l   FRAMES.w
        clr.w   TUNE_LEFT.w
        move.l  #tune, TUNE_PTR.w
        clr.l   KEY_BYTE.w              | and KEY_NEW, KEY_SHOWN, KEY_SKIP

        bsr     init_mfp
        bsr     init_sound
        bsr     init_keyboard
        bsr     init_video
        bsr     draw_page
        bsr     show_key                | no key yet

        move.w  #0x2300, %sr            | VBL and MFP interrupts on
        bsr     boot_floppy

idle:   stop    #0x2300
        tst.b   KEY_NEW.w
        beq.s   idle
        clr.b   KEY_NEW.w
        bsr     show_key
        bra.s   idle

| ---- set-up ---------------------------------------------------------------------

init_mfp:
        lea     MFP, %a0
        clr.b   IERA(%a0)
        clr.b   IERB(%a0)
        clr.b   IPRA(%a0)
        clr.b   IPRB(%a0)
        clr.b   IMRA(%a0)
        clr.b   IMRB(%a0)
        move.b  #0x48, VR(%a0)          | vectors 0x40-0x4F, software end of interrupt
        move.b  #0x40, IERB(%a0)        | the keyboard ACIA
        move.b  #0x40, IMRB(%a0)
        rts

init_sound:
        lea     YM_SELECT, %a0
        move.b  #7, (%a0)
        move.b  #0x7F, 2(%a0)           | tone and noise off, port A output
        moveq   #8, %d0
1:      move.b  %d0, (%a0)
        clr.b   2(%a0)
        addq.b  #1, %d0
        cmp.b   #11, %d0
        bne.s   1b
        rts

init_keyboard:
        move.b  #0x03, ACIA_CTRL        | master reset
        move.b  #0x96, ACIA_CTRL        | clock / 64, 8 bits, receive interrupt
        moveq   #0x80 - 256, %d0
        bsr.s   send_keyboard
        moveq   #0x01, %d0
        bsr.s   send_keyboard
        rts

send_keyboard:
        move.w  #10000, %d1
1:      btst    #1, ACIA_CTRL           | transmit register empty
        dbne    %d1, 1b
        move.b  %d0, ACIA_DATA
        rts

init_video:
        move.l  #SCREEN, %d0
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF8203
        lsr.w   #8, %d0
        move.b  %d0, 0xFFFF8201
        clr.b   0xFFFF8260              | low resolution
        move.b  #2, 0xFFFF820A          | 50 Hz
        lea     palette, %a0
        lea     PALETTE, %a1
        moveq   #16 - 1, %d0
1:      move.w  (%a0)+, (%a1)+
        dbra    %d0, 1b
        bsr     clear_screen
        rts

clear_screen:
        lea     SCREEN, %a0
        move.w  #32000 / 4 - 1, %d0
1:      clr.l   (%a0)+
        dbra    %d0, 1b
        rts

| ---- the page -----------------------------------------------------------------------

draw_page:
        | a band of colour 3 across the top, the title in double size over it
        lea     SCREEN + 16 * 160, %a0
        move.w  #40 * 20 - 1, %d0       | 40 lines of 20 groups of 16 pixels
1:      move.l  #0xFFFFFFFF, (%a0)+     | planes 0 and 1 set, 2 and 3 clear
        clr.l   (%a0)+
        dbra    %d0, 1b
        lea     title, %a0
        moveq   #7, %d0                 | 16-pixel column
        moveq   #28, %d1                | pixel row
        moveq   #2, %d2                 | colour
        bsr     print_big

        lea     page_lines, %a2
2:      move.l  (%a2)+, %a0
        cmp.l   #0, %a0
        beq.s   3f
        move.w  (%a2)+, %d0
        move.w  (%a2)+, %d1
        move.w  (%a2)+, %d2
        bsr     print_text
        bra.s   2b
3:      rts

| print_text: a0 text (zero-terminated), d0 column (0-39), d1 text row (0-24),
| d2 colour (0-15) on colour 0: each character cell is drawn whole, so text
| replaces what stood there. Letters print in upper case; unknown characters
| as blanks.
print_text:
        movem.l %d0-%d6/%a0-%a3, -(%sp)
        move.w  %d1, %d3
        mulu    #8 * 160, %d3
        add.l   #SCREEN, %d3
        move.l  %d3, %a3                | start of the text row
1:      moveq   #0, %d3
        move.b  (%a0)+, %d3
        beq.s   9f
        cmp.b   #'a', %d3
        blo.s   2f
        cmp.b   #'z', %d3
        bhi.s   2f
        sub.b   #'a' - 'A', %d3
2:      sub.b   #32, %d3
        blo.s   3f
        cmp.b   #64, %d3
        blo.s   4f
3:      moveq   #0, %d3
4:      lsl.w   #3, %d3
        lea     font, %a1
        add.w   %d3, %a1                | the glyph
        move.w  %d0, %d4
        lsr.w   #1, %d4
        lsl.w   #3, %d4
        move.w  %d0, %d5
        and.w   #1, %d5
        add.w   %d5, %d4
        lea     (%a3, %d4.w), %a2       | its first byte in plane 0
        moveq   #8 - 1, %d6
5:      move.b  (%a1)+, %d3
        moveq   #0, %d5                 | plane
6:      btst    %d5, %d2
        beq.s   7f
        move.b  %d3, (%a2)
        bra.s   8f
7:      clr.b   (%a2)
8:      addq.w  #2, %a2
        addq.w  #1, %d5
        cmp.w   #4, %d5
        bne.s   6b
        lea     160 - 8(%a2), %a2
        dbra    %d6, 5b
        addq.w  #1, %d0
        bra.s   1b
9:      movem.l (%sp)+, %d0-%d6/%a0-%a3
        rts

| print_big: as print_text in double size; d0 16-pixel column (0-19), d1 pixel
| row; colour d2.
print_big:
        movem.l %d0-%d6/%a0-%a4, -(%sp)
        move.w  %d1, %d3
        mulu    #160, %d3
        add.l   #SCREEN, %d3
        move.l  %d3, %a3
1:      moveq   #0, %d3
        move.b  (%a0)+, %d3
        beq.s   9f
        sub.b   #32, %d3
        lsl.w   #3, %d3
        lea     font, %a1
        add.w   %d3, %a1
        move.w  %d0, %d4
        lsl.w   #3, %d4
        lea     (%a3, %d4.w), %a2
        moveq   #8 - 1, %d6
2:      move.b  (%a1)+, %d3
        moveq   #0, %d4                 | the byte with every bit doubled
        moveq   #8 - 1, %d5
3:      lsl.w   #2, %d4
        lsl.b   #1, %d3
        bcc.s   4f
        or.w    #3, %d4
4:      dbra    %d5, 3b
        move.l  %a2, %a4                | plane 0 of the glyph row's group
        moveq   #0, %d5
5:      btst    %d5, %d2
        beq.s   6f
        or.w    %d4, (%a4)
        or.w    %d4, 160(%a4)
        bra.s   7f
6:      move.w  %d4, %d1
        not.w   %d1
        and.w   %d1, (%a4)
        and.w   %d1, 160(%a4)
7:      addq.w  #2, %a4
        addq.w  #1, %d5
        cmp.w   #4, %d5
        bne.s   5b
        lea     320(%a2), %a2
        dbra    %d6, 2b
        addq.w  #1, %d0
        bra.s   1b
9:      movem.l (%sp)+, %d0-%d6/%a0-%a4
        rts

| The make code of the last key that went down, in hexadecimal.
show_key:
        lea     key_text, %a0
        lea     KEY_LINE.w, %a1
        moveq   #13 - 1, %d0
1:      move.b  (%a0)+, (%a1)+
        dbra    %d0, 1b
        lea     hex_digits, %a0
        lea     KEY_LINE.w, %a1
        moveq   #0, %d0
        move.b  KEY_SHOWN.w, %d0
        move.w  %d0, %d1
        lsr.w   #4, %d1
        move.b  (%a0, %d1.w), 10(%a1)
        and.w   #15, %d0
        move.b  (%a0, %d0.w), 11(%a1)
        move.l  %a1, %a0
        moveq   #2, %d0
        moveq   #23, %d1
        moveq   #1, %d2
        bsr     print_text
        rts

| ---- drive A -----------------------------------------------------------------------

boot_floppy:
        move.b  #14, YM_SELECT          | port A: drive A, side 0
        move.b  #0x05, YM_DATA
        move.w  #0x80, DMA_MODE
        move.w  #0x01, DMA_DATA         | restore
        bsr     fdc_wait
        bne     no_boot
        move.l  #BOOTBUF, %d0
        move.b  %d0, 0xFFFF860D
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF860B
        lsr.l   #8, %d0
        move.b  %d0, 0xFFFF8609
        move.w  #0x190, DMA_MODE        | toggling the direction empties the DMA buffer
        move.w  #0x090, DMA_MODE
        move.w  #1, DMA_DATA            | one sector
        move.w  #0x084, DMA_MODE
        move.w  #1, DMA_DATA            | sector 1
        move.w  #0x080, DMA_MODE
        move.w  #0x80, DMA_DATA         | read sector
        bsr     fdc_wait
        bne     no_boot
        move.w  DMA_DATA, %d0           | the status
        and.w   #0x1C, %d0              | record not found, CRC error, lost data
        bne     no_boot
        lea     BOOTBUF, %a0            | executable when its words add up to 0x1234
        moveq   #0, %d0
        move.w  #256 - 1, %d1
1:      add.w   (%a0)+, %d0
        dbra    %d1, 1b
        cmp.w   #0x1234, %d0
        bne     no_boot
        lea     msg_booting, %a0
        moveq   #2, %d0
        moveq   #19, %d1
        moveq   #1, %d2
        bsr     print_text
        jsr     BOOTBUF
        rts
no_boot:
        lea     msg_no_boot, %a0
        moveq   #2, %d0
        moveq   #19, %d1
        moveq   #1, %d2
        bsr     print_text
        rts

| Waits for the controller's interrupt line (GPIP bit 5, active low) for at
| most three seconds; Z set when it came, else the command is ended.
fdc_wait:
        move.l  FRAMES.w, %d1
        add.l   #150, %d1
1:      btst    #5, MFP + GPIP
        beq.s   2f
        cmp.l   FRAMES.w, %d1
        bhi.s   1b
        move.w  #0x80, DMA_MODE         | timed out: end the command (force interrupt),
        move.w  #0xD0, DMA_DATA         | as a drive without a disk never finishes it
        moveq   #1, %d1                 | Z clear
        rts
2:      moveq   #0, %d1
        rts

| ---- interrupts -------------------------------------------------------------------------

ignore: rte

fault:  move.w  #0x2700, %sr
        move.w  #0x700, PALETTE
1:      bra.s   1b

vbl:    movem.l %d0-%d2/%a0-%a1, -(%sp)
        addq.l  #1, FRAMES.w
        bsr.s   tune_step
        movem.l (%sp)+, %d0-%d2/%a0-%a1
        rte

| Served until the ACIA's request is gone: its line, held low, would bring no
| new interrupt. After an overrun the read that clears it gives the byte kept
| once more. A key is a make code (0x01-0x7F) outside a packet: break codes
| and the reset answer (0x80-0xF5) are none, and a header (0xF6-0xFF: status,
| mouse, clock, joystick) is followed by data bytes that are none either.
acia_interrupt:
        movem.l %d0-%d1/%a0, -(%sp)
1:      move.b  ACIA_CTRL, %d0
        bpl.s   9f                      | no request left
        btst    #0, %d0                 | receive register full
        beq.s   9f
        move.b  ACIA_DATA, %d0
        move.b  %d0, KEY_BYTE.w
        tst.b   KEY_SKIP.w
        beq.s   2f
        subq.b  #1, KEY_SKIP.w          | a byte of the packet under way
        bra.s   1b
2:      cmp.b   #0xF6, %d0
        blo.s   3f
        moveq   #0, %d1                 | a header: its packet's length
        move.b  %d0, %d1
        sub.b   #0xF6, %d1
        lea     packet_lengths, %a0
        move.b  (%a0, %d1.w), KEY_SKIP.w
        bra.s   1b
3:      tst.b   %d0
        ble.s   1b                      | a break code, the reset answer, or nothing
        move.b  %d0, KEY_SHOWN.w
        st      KEY_NEW.w
        bra.s   1b
9:      bclr    #6, MFP + ISRB          | end of interrupt
        movem.l (%sp)+, %d0-%d1/%a0
        rte

| The tune: one note per entry (tone period of channel A, frames); the volume
| decays over each note. A period of 0 is a rest, a length of 0 the end.
tune_step:
        move.l  TUNE_PTR.w, %a0
        tst.w   TUNE_LEFT.w
        bne.s   2f
        move.w  (%a0)+, %d0             | next note
        move.w  (%a0)+, %d1
        beq.s   9f                      | the end: stay silent
        move.l  %a0, TUNE_PTR.w
        move.w  %d1, TUNE_LEFT.w
        move.w  %d1, NOTE_LEN.w
        lea     YM_SELECT, %a1
        move.b  #0, (%a1)
        move.b  %d0, 2(%a1)
        lsr.w   #8, %d0
        move.b  #1, (%a1)
        move.b  %d0, 2(%a1)
        move.b  #7, (%a1)
        move.b  #0x7E, 2(%a1)           | tone A on
2:      subq.w  #1, TUNE_LEFT.w
        move.w  TUNE_LEFT.w, %d0        | volume: 6 + frames left / 2, at most 13
        lsr.w   #1, %d0
        addq.w  #6, %d0
        cmp.w   #13, %d0
        bls.s   3f
        moveq   #13, %d0
3:      move.l  TUNE_PTR.w, %a0
        tst.w   -4(%a0)
        bne.s   4f
        moveq   #0, %d0                 | a rest
4:      move.b  #8, YM_SELECT
        move.b  %d0, YM_DATA
        rts
9:      move.b  #8, YM_SELECT
        clr.b   YM_DATA
        rts

| ---- data --------------------------------------------------------------------------------

        .section .rodata
        .even
palette:
        .word   0x002, 0x777, 0x770, 0x227, 0x007, 0x070, 0x700, 0x555
        .word   0x333, 0x733, 0x373, 0x773, 0x337, 0x737, 0x377, 0x000

tune:   | periods at 125000 / f: C5 E5 G5 C6 G5 C6
        .word   239, 8, 190, 8, 159, 8, 119, 12, 0, 4, 159, 8, 119, 30, 0, 0

title:  .asciz  "ORVEX"
line1:  .asciz  "ATARI ST AND STE EMULATOR"
line2:  .asciz  "THIS IS ORVEX'S OWN BOOT ROM. IT BOOTS"
line3:  .asciz  "THE DISK IN DRIVE A BUT RUNS NO ST"
line4:  .asciz  "PROGRAMS: THOSE NEED A TOS ROM IMAGE."
line5:  .asciz  "TO USE ONE, PRESS F12 AND OPEN OPTIONS,"
line6:  .asciz  "ADD THE IMAGE, SELECT IT IN THE ROM"
line7:  .asciz  "LIST, PRESS SET ACTIVE, THEN RUN."
msg_booting:
        .asciz  "BOOTING FROM DRIVE A...    "
msg_no_boot:
        .asciz  "NO BOOTABLE DISK IN DRIVE A."
key_text:
        .asciz  "LAST KEY: 00"
packet_lengths: | the bytes that follow each header 0xF6-0xFF
        .byte   7, 5, 2, 2, 2, 2, 6, 2, 1, 1
hex_digits:
        .ascii  "0123456789ABCDEF"

        .even
page_lines:     | text, column, row, colour
        .long   line1
        .word   7, 8, 1
        .long   line2
        .word   1, 10, 2
        .long   line3
        .word   1, 11, 2
        .long   line4
        .word   1, 12, 2
        .long   line5
        .word   1, 14, 1
        .long   line6
        .word   1, 15, 1
        .long   line7
        .word   1, 16, 1
        .long   0

        .section .end_marker, "a"
rom_end:
