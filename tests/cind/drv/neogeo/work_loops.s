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
| The palette bank that the 68000 and the picture use (byte writes).
	.equ	PALETTE_BANK1,	0x3A000F
	.equ	PALETTE_BANK0,	0x3A001F

| Arms the decoder for a sector DMA: data out on (W1), the transfer's start lo, hi in the sector's
| buffer (W4, W5), transfer triggered (W6).
	.macro	sector_from lo, hi
	move.b	#1,LC_INDEX
	move.b	#2,LC_DATA
	move.b	#4,LC_INDEX
	move.b	\lo,LC_DATA
	move.b	\hi,LC_DATA
	move.b	#0,LC_DATA
	.endm

| The end of a loop round: after a3 rounds (none when a3 starts at 0) the decoder delivers no more
| data, which ends "Super Speed" in that frame; the loop goes on.
	.macro	no_data_after_a3_rounds loop
	subq.l	#1,a3
	move.l	a3,d1
	bne.s	\loop
	move.b	#10,LC_INDEX
	move.b	#0,LC_DATA
	bra.s	\loop
	.endm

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
1:	sector_from #4, #0		| from the sector's data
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

| ---- Loops that choose more keys than a list of recent lines or blocks holds ----------------------

| A drive packet: command, 0, the MSF position pos (frames from 00:00:00, under a minute) in BCD,
| 0, checksum; an information command's sub-command `what` is the minutes' low digit.
	.macro	packet cmd, pos, what=0
	.byte	\cmd, 0, 0, \what, (\pos/75)/10, (\pos/75)%10, (\pos%75)/10, (\pos%75)%10, 0
	.byte	(~(5 + \cmd + \what + (\pos/75)/10 + (\pos/75)%10 + (\pos%75)/10 + (\pos%75)%10)) & 15
	.endm

	.org	0xF00
| 0xF00: the drive plays 4 positions of the audio track in turn, each in a block of its own
	move.w	#0x2700,sr
	lea	plays(pc),a2
	moveq	#4,d5
	bra.w	cycle

	.org	0x1000
| 0x1000: the same at 16 positions
	move.w	#0x2700,sr
	lea	plays(pc),a2
	moveq	#16,d5
	bra.w	cycle

	.org	0x1100
| 0x1100: a data read, plays at 3 places, pause, resume, stop and information in turn
	move.w	#0x2700,sr
	lea	mixed(pc),a2
	moveq	#(mixed_end - mixed) / 10,d5
	bra.w	cycle

	.org	0x1200
| 0x1200: drive commands 8-15, none known, in turn
	move.w	#0x2700,sr
	lea	unknown(pc),a2
	moveq	#8,d5
| cycle: the d5 packets from a2 on to the drive in turn, for ever
cycle:
	movea.l	a2,a0
	move.w	d5,d6
1:	bsr.w	send
	subq.w	#1,d6
	bne.s	1b
	bra.s	cycle

	.org	0x1300
| 0x1300: DMAs of 16 kinds that none knows, in turn
	move.w	#0x2700,sr
unknown_kinds:
	move.w	d3,d1
	andi.w	#15,d1
	addi.w	#0x1230,d1
	move.w	d1,DMA_MODE
	move.b	#0x40,DMA_START
	addq.w	#1,d3
	bra.s	unknown_kinds

	.org	0x1400
| 0x1400: a sector DMA whose start lies past the sector, a new start each time
	move.w	#0x2700,sr
1:	sector_from d3, #0x0A		| 0x0A00 and up, past the sector's 2,352 bytes
	move.l	#0x100000,DMA_ADDR1
	move.l	#0x10,DMA_COUNT
	move.w	#DMA_SECTOR,DMA_MODE
	move.b	#0x40,DMA_START
	addq.b	#1,d3
	bra.s	1b

	.org	0x1500
| 0x1500: a sector DMA of more than the sector holds, a new count each time
	move.w	#0x2700,sr
1:	sector_from #4, #0		| from the sector's data
	move.l	#0x100000,DMA_ADDR1
	move.l	d3,d1
	addi.l	#0x800,d1			| 0x800 words and more: past the sector
	move.l	d1,DMA_COUNT
	move.w	#DMA_SECTOR,DMA_MODE
	move.b	#0x40,DMA_START
	addq.w	#1,d3
	bra.s	1b

	.org	0x1600
| 0x1600: reads of I/O addresses where nothing answers (on the CD system and on a cartridge)
	move.w	#0x2700,sr
unassigned:
1:	move.b	0x360000,d1
	move.w	0x360002,d1
	bra.s	1b

	.org	0x1700
| 0x1700: one read of the data track ("Super Speed" held), then DMAs of 16 unknown kinds
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bra.w	unknown_kinds

	.org	0x1800
| 0x1800: one read of the data track ("Super Speed" held), then unassigned reads
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bra.w	unassigned

| ---- Loops whose work is the picture's ----------------------------------------------------------

	.org	0x1900
| 0x1900: per-line drawing of sprites on every line, and writes of video RAM all through the
| picture that leave the sprites as they are: each asks for a band
	move.w	#0x2700,sr
	bsr.w	sprites_everywhere
1:	move.w	d5,VRAM_DATA
	bra.s	1b

	.org	0x1A00
| 0x1A00: the same with "Super Speed" held
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bsr.w	sprites_everywhere
1:	move.w	d5,VRAM_DATA
	bra.s	1b

	.org	0x1B00
| 0x1B00: the same, "Super Speed" held, each write moving sprite 0 a pixel
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bsr.w	sprites_everywhere
1:	addi.w	#0x80,d5
	move.w	d5,VRAM_DATA
	bra.s	1b

	.org	0x1C00
| 0x1C00: sprite uploads that each change a word in 200 tiles, then end
	move.w	#0x2700,sr
sprite_tiles_200:
	move.b	#AREA_SPR,AREA_SELECT
	move.b	#0,SPR_BANK
1:	move.b	d0,SPR_UPLOAD_BEGIN
	lea	WINDOW,a0
	move.w	#199,d4
2:	move.w	d2,(a0)
	lea	128(a0),a0
	dbra	d4,2b
	addq.w	#1,d2
	move.b	d0,SPR_UPLOAD_END
	bra.s	1b

	.org	0x1D00
| 0x1D00: the same with "Super Speed" held
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bra.w	sprite_tiles_200

	.org	0x1E00
| 0x1E00: fix uploads that each change a byte in 200 tiles, then end
	move.w	#0x2700,sr
fix_tiles_200:
	move.b	#AREA_FIX,AREA_SELECT
1:	move.b	d0,FIX_UPLOAD_BEGIN
	lea	WINDOW+1,a0
	move.w	#199,d4
2:	move.b	d2,(a0)
	lea	64(a0),a0
	dbra	d4,2b
	addq.b	#1,d2
	move.b	d0,FIX_UPLOAD_END
	bra.s	1b

	.org	0x1F00
| 0x1F00: the same with "Super Speed" held
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bra.w	fix_tiles_200

	.org	0x2000
| 0x2000: "Super Speed" held, sprite uploads of a word a bank, the banks' words 0x1000 apart, a
| value that steps each time
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	move.b	#AREA_SPR,AREA_SELECT
1:	move.b	d0,SPR_UPLOAD_BEGIN
	.irp	bank, 0, 1, 2, 3
	move.b	#\bank,SPR_BANK
	addq.w	#1,d3
	move.w	d3,WINDOW+0x1000*\bank
	.endr
	move.b	d0,SPR_UPLOAD_END
	bra.s	1b

	.org	0x2100
| 0x2100: "Super Speed" held, per-line drawing, sprite 0 standing right of the strip the walk
| before it left, each write moving the last sprite and changing a colour; after d2 writes the
| decoder delivers no more data, which ends "Super Speed" in that frame. The auto-animation
| counter steps every frame.
	move.w	#0x2700,sr
	move.w	#0,VIDEO_MODE
	lea	read_data(pc),a0
	bsr.w	send
	bsr.w	sprites_everywhere
	move.w	#SCB3,VRAM_ADDR
	move.w	#0x40,(a1)
	move.w	#SCB4+380,VRAM_ADDR
1:	addi.w	#0x80,d5
	move.w	d5,(a1)
	move.w	d5,PALETTES+0x22
	subq.l	#1,d2
	bne.s	1b
	move.b	#10,LC_INDEX
	move.b	#0,LC_DATA
2:	addi.w	#0x80,d5
	move.w	d5,(a1)
	bra.s	2b

	.org	0x2200
| 0x2200: "Super Speed" held, per-line drawing of the 381 sprites, the palette bank switched
| between the writes that ask for bands (bank 1 gives palette 1 a colour of its own). The loops
| from here on end "Super Speed" after a3 rounds, and step the auto-animation counter every frame.
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
bank_toggle:
	move.w	#0,VIDEO_MODE
	bsr.w	sprites_everywhere
	move.b	d0,PALETTE_BANK1
	move.w	#0x0F00,PALETTES+0x22
	move.b	d0,PALETTE_BANK0
1:	move.b	d0,PALETTE_BANK1
	move.w	d5,(a1)
	move.b	d0,PALETTE_BANK0
	move.w	d5,(a1)
	no_data_after_a3_rounds 1b

	.org	0x2300
| 0x2300: the same at the normal speed
	move.w	#0x2700,sr
	bra.w	bank_toggle

	.org	0x2400
| 0x2400: per-line drawing, each loop writing a word at random into the sprites' tile maps (SCB1)
| and beginning and ending a sprite upload that writes a word of tile 1 and a fix upload that
| writes a byte of fix tile 0 (d2 seeds the random words)
	move.w	#0x2700,sr
random_uploads:
	move.w	#0,VIDEO_MODE
	bsr.w	sprites_everywhere
1:	move.w	d2,d1			| xorshift 7, 9, 8
	lsl.w	#7,d1
	eor.w	d1,d2
	move.w	d2,d1
	lsr.w	#8,d1
	lsr.w	#1,d1
	eor.w	d1,d2
	move.w	d2,d1
	lsl.w	#8,d1
	eor.w	d1,d2
	move.w	d2,d1
	andi.w	#0x3FFF,d1		| SCB1 of sprites 0-255
	move.w	d1,VRAM_ADDR
	move.w	d2,(a1)
	move.b	#AREA_SPR,AREA_SELECT
	move.b	d0,SPR_UPLOAD_BEGIN
	move.w	d2,WINDOW+128
	move.b	d0,SPR_UPLOAD_END
	move.b	#AREA_FIX,AREA_SELECT
	move.b	d0,FIX_UPLOAD_BEGIN
	move.b	d2,WINDOW+1
	move.b	d0,FIX_UPLOAD_END
	no_data_after_a3_rounds 1b

	.org	0x2500
| 0x2500: the same with "Super Speed" held
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bra.w	random_uploads

	.org	0x2600
| 0x2600: "Super Speed" held, per-line drawing, every sprite sticky (no chain head), each write
| changing the shrink of sprite 380
	move.w	#0x2700,sr
	move.w	#0,VIDEO_MODE
	lea	read_data(pc),a0
	bsr.w	send
	bsr.w	sprites_everywhere
	move.w	#0x40,d6
	bsr.w	every_y_control
	move.w	#SCB2+380,VRAM_ADDR
1:	addi.w	#0x0101,d5
	move.w	d5,(a1)
	no_data_after_a3_rounds 1b

	.org	0x2700
| 0x2700: the same with every sprite a chain head of height 0, each write moving sprite 0
	move.w	#0x2700,sr
	move.w	#0,VIDEO_MODE
	lea	read_data(pc),a0
	bsr.w	send
	bsr.w	sprites_everywhere
	moveq	#0,d6
	bsr.w	every_y_control
	move.w	#SCB4,VRAM_ADDR
1:	addi.w	#0x80,d5
	move.w	d5,(a1)
	no_data_after_a3_rounds 1b

	.org	0x2800
| 0x2800: "Super Speed" held, the widescreen game's id, sprites on every line, a raster interrupt
| every line (which asks for a band) and writes of sprite 0's horizontal position, which the
| widescreen capture sees
	move.w	#0x2700,sr
	lea	read_data(pc),a0
	bsr.w	send
	bsr.w	sprites_everywhere
	move.w	#0x0223,0x000108
	move.w	#0x00F0,VIDEO_MODE	| the timer on, reloaded at VBlank, when written and when it fires
	move.w	#0,TIMER_HIGH
	move.w	#383,TIMER_LOW		| a line
	move.w	#SCB4,VRAM_ADDR
1:	addi.w	#0x80,d5
	move.w	d5,(a1)
	no_data_after_a3_rounds 1b

| every_y_control: d6 into the Y-control word (SCB3) of sprites 0-380; the modulo back to 0
every_y_control:
	move.w	#1,VRAM_MOD
	move.w	#SCB3,VRAM_ADDR
	move.w	#380,d4
1:	move.w	d6,(a1)
	dbra	d4,1b
	move.w	#0,VRAM_MOD
	rts

| sprites_everywhere: the game id 0x0050 (per-line drawing), sprites and the picture shown, tile 1
| of the sprite RAM drawn in every pen, and sprites 0-380 at full size, 32 tiles high (every line),
| 19 pixels apart in rows of 16, each showing tile 1 in its first 16 rows; done within a frame.
| Ends with the video RAM pointer on sprite 0's X position, the modulo 0, and d5 that position.
sprites_everywhere:
	move.w	#0x0050,0x000108
	move.b	#0,SPR_DISABLE
	move.b	#1,VIDEO_ENABLE
	move.b	#AREA_SPR,AREA_SELECT
	move.b	#0,SPR_BANK
	move.b	d0,SPR_UPLOAD_BEGIN
	lea	WINDOW+128,a0
	moveq	#63,d4
1:	move.w	#0x1234,(a0)+
	dbra	d4,1b
	move.b	d0,SPR_UPLOAD_END
	lea	VRAM_DATA,a1
	move.w	#1,VRAM_MOD
	moveq	#1,d1			| tile 1
	move.w	#0x0100,d3		| palette 1
	moveq	#0,d6			| SCB1 of sprite 0
	move.w	#380,d4
2:	move.w	d6,VRAM_ADDR
	moveq	#7,d5
3:	move.w	d1,(a1)
	move.w	d3,(a1)
	move.w	d1,(a1)
	move.w	d3,(a1)
	dbra	d5,3b
	addi.w	#64,d6
	dbra	d4,2b
	move.w	#SCB2,VRAM_ADDR
	move.w	#380,d4
4:	move.w	#0x0FFF,(a1)
	dbra	d4,4b
	move.w	#SCB3,VRAM_ADDR
	move.w	#380,d4
5:	move.w	#32,(a1)
	dbra	d4,5b
	move.w	#SCB4,VRAM_ADDR
	move.w	#380,d4
6:	move.w	d4,d6
	andi.w	#15,d6
	mulu.w	#19 << 7,d6
	move.w	d6,(a1)
	dbra	d4,6b
	move.w	#0,VRAM_MOD
	move.w	#SCB4,VRAM_ADDR
	move.w	(a1),d5
	rts

| Plays of the audio track (sectors 39 to 188 of the demo disc), 8 sectors apart.
plays:
	.irp	k, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	packet	3, (190 + 8 * \k)
	.endr
mixed:
	packet	3, 150				| read from 00:02:00 (track 1)
	packet	3, 190				| play
	packet	3, 238
	packet	3, 286
	packet	4, 0				| pause
	packet	7, 0				| resume
	packet	1, 0				| stop
	packet	2, 0, 0				| information: the position, then the track
	packet	2, 0, 2
mixed_end:
unknown:
	.irp	c, 8, 9, 10, 11, 12, 13, 14, 15
	packet	\c, 0
	.endr
