| Loops that make register handlers do their work again and again, as code from a state image may.
| The test puts the program in program RAM (on a cartridge in work RAM, at the same address) and
| starts it at one of the entries, 0x100 bytes apart; d0 is the byte written to the upload registers,
| d2 the value written through the window.
| Interrupts stay masked.

	.include "hardware.inc"

| The cartridge system's registers (the loops from 0xD00 run on a cartridge, from work RAM).
	.equ	BANK_SELECT,	0x2FFFF0	| word write: the program bank shown at 0x200000
	.equ	SLOT_SELECT,	0x380021	| byte write: the cartridge slot
	.equ	CART_WATCHDOG,	0x300001	| byte write: kicks the watchdog

	.global	_start
_start:
| 0x000: the fix upload's end
	move.w	#0x2700,sr
1:	move.b	d0,FIX_UPLOAD_END
	bra.s	1b

	.org	0x100
| 0x100: a fix upload of one byte through the window
	move.w	#0x2700,sr
	move.b	#5,AREA_SELECT
1:	move.b	d0,FIX_UPLOAD_BEGIN
	move.b	d2,WINDOW+1
	addq.b	#1,d2
	move.b	d0,FIX_UPLOAD_END
	bra.s	1b

	.org	0x200
| 0x200: a sprite upload of one word into each of the four banks
	move.w	#0x2700,sr
	move.b	#0,AREA_SELECT
1:	move.b	d0,SPR_UPLOAD_BEGIN
	moveq	#3,d4
2:	move.b	d4,SPR_BANK
	move.w	d2,WINDOW
	dbra	d4,2b
	addq.w	#1,d2
	move.b	d0,SPR_UPLOAD_END
	bra.s	1b

	.org	0x300
| 0x300: the Z80 held in reset, which resets the YM2610
	move.w	#0x2700,sr
1:	move.b	#0,Z80_RESET
	bra.s	1b

	.org	0x400
| 0x400: a lane DMA of 3M units from 0x000000 to 0x200000 and up, started again and again; d7
| counts those that returned
lane_dma:
	move.w	#0x2700,sr
1:	move.l	#0,DMA_ADDR1
	move.l	#0x200000,DMA_ADDR2
	move.l	#0x300000,DMA_COUNT
	move.w	#DMA_BYTES_LANE,DMA_MODE
	move.b	#0x40,DMA_START
	addq.l	#1,d7
	bra.s	1b

	.org	0x500
| 0x500: the drive plays two positions of the audio track in turn
	move.w	#0x2700,sr
	lea	play_a(pc),a2
	lea	play_b(pc),a3
	bra.w	in_turn

	.org	0x600
| 0x600: one read of the data track (the loading that "Super Speed" repeats frames for), then the
| lane DMAs
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bra.w	lane_dma

	.org	0x700
| 0x700: a DMA of no known kind, started again and again
	move.w	#0x2700,sr
1:	move.w	#0x1234,DMA_MODE
	move.b	#0x40,DMA_START
	bra.s	1b

	.org	0x800
| 0x800: a sector DMA of the decoder's buffer, armed and started again and again
	move.w	#0x2700,sr
1:	move.b	#1,LC_INDEX
	move.b	#2,LC_DATA			| W1: data out on
	move.b	#4,LC_INDEX
	move.b	#4,LC_DATA			| W4, W5: from the sector's data
	move.b	#0,LC_DATA
	move.b	#0,LC_DATA			| W6: transfer triggered
	move.l	#0x100000,DMA_ADDR1
	move.l	#0x400,DMA_COUNT
	move.w	#DMA_SECTOR,DMA_MODE
	move.b	#0x40,DMA_START
	bra.s	1b

	.org	0x900
| 0x900: a drive command of no known kind, again and again
	move.w	#0x2700,sr
1:	lea	command_8(pc),a0
	bsr.w	send
	bra.s	1b

	.org	0xA00
| 0xA00: the drive reads two positions of the data track in turn
	move.w	#0x2700,sr
	lea	read_data(pc),a2
	lea	read_data_2(pc),a3
| in_turn: the packets at a2 and a3 to the drive in turn, for ever
in_turn:
	movea.l	a2,a0
	bsr.w	send
	movea.l	a3,a0
	bsr.w	send
	bra.s	in_turn

	.org	0xB00
| 0xB00: one read of the data track, then nothing: what "Super Speed" loading costs by itself
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
1:	bra.s	1b

	.org	0xC00
| send: the ten nibbles at a0 to the drive, one a clock
send:
	move.b	#0,CD_TICKS			| the link starts over
	moveq	#9,d4
1:	move.b	(a0)+,LINK_OUT
	move.b	#2,LINK_CLOCK
	move.b	#3,LINK_CLOCK			| rising edge; "packet complete" after the tenth
	dbra	d4,1b
	rts

| Packets: command, 0, the position's six BCD digits (minutes, seconds, frames), 0, checksum.
play_a:		.byte	3, 0, 0, 0, 0, 2, 4, 0, 0, 1	| play 00:02:40 (track 2)
play_b:		.byte	3, 0, 0, 0, 0, 3, 4, 0, 0, 0	| play 00:03:40 (track 2)
read_data:	.byte	3, 0, 0, 0, 0, 2, 0, 0, 0, 5	| read from 00:02:00 (track 1)
read_data_2:	.byte	3, 0, 0, 0, 0, 2, 1, 0, 0, 4	| read from 00:02:10
command_8:	.byte	8, 0, 0, 0, 0, 0, 0, 0, 0, 2

	.org	0xD00
| 0xD00: the program's banks at 0x200000 in turn (a program of more than 2 MB)
	move.w	#0x2700,sr
1:	move.w	#0,BANK_SELECT
	move.w	#1,BANK_SELECT
	move.b	d0,CART_WATCHDOG
	bra.s	1b

	.org	0xE00
| 0xE00: the slot select, again and again (with one slot every value selects it)
	move.w	#0x2700,sr
1:	move.b	d2,SLOT_SELECT
	addq.b	#1,d2
	move.b	d0,CART_WATCHDOG
	bra.s	1b
