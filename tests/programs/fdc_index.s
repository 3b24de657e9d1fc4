| Watches the index pulse in the Type I status as a program that times the
| disk's turn does: with drive A's motor running after a Restore, it polls the
| status and notes the horizontal blank (one every 512 cycles) of each rising
| and falling edge of bit 1, for five pulses. Once the motor has stopped it
| polls for two more turns and counts the reads that show bit 1.
|   RISES      5 longs: the blank count at each rising edge
|   FALLS      5 longs: the blank count at each falling edge
|   AFTER      word: reads with bit 1 set once the motor stopped
| Then it says "DONE" at STATE.
        .include "rom_header.inc"
        .equ    DMA_DATA,   0xFFFF8604
        .equ    DMA_MODE,   0xFFFF8606
        .equ    RISES,      0x600
        .equ    FALLS,      0x614
        .equ    AFTER,      0x628
        .equ    STATE,      0x62C
        .equ    BLANKS,     0x630
        .equ    PULSES,     5
        .equ    TWO_TURNS,  6300        | blanks

main:
        clr.l   STATE.w
        clr.l   BLANKS.w
        clr.w   AFTER.w
        move.l  #hbl, 0x68.w
        move.b  #14, YM_SELECT          | port A: drive A, side 0
        move.b  #0x05, YM_DATA
        move.w  #0x080, DMA_MODE
        move.w  #0x03, DMA_DATA         | Restore: the motor starts
        bsr     fdc_wait
        move.w  #0x2100, %sr            | horizontal blanks on

        lea     RISES.w, %a1
        lea     FALLS.w, %a2
        moveq   #PULSES - 1, %d6
        moveq   #1, %d1
        bsr     wait_status_clear              | from outside a pulse
1:      bsr     wait_status_set
        move.l  BLANKS.w, (%a1)+
        bsr     wait_status_clear
        move.l  BLANKS.w, (%a2)+
        dbra    %d6, 1b

        moveq   #7, %d1                 | the motor stops
        bsr     wait_status_clear
        move.l  BLANKS.w, %d2
        add.l   #TWO_TURNS, %d2
2:      move.w  DMA_DATA, %d0
        btst    #1, %d0
        beq.s   3f
        addq.w  #1, AFTER.w
3:      cmp.l   BLANKS.w, %d2
        bhi.s   2b

        move.l  #0x444F4E45, STATE.w    | "DONE"
4:      stop    #0x2100
        bra.s   4b

hbl:    addq.l  #1, BLANKS.w
        rte

        .include "fdc_calls.inc"
