| The stand-in CD system ROM: brings the machine up, reads IPL.TXT from the root of the disc's
| ISO 9660 data track, loads the files it lists through the drive link, the sector DMA and the
| transfer window, and hands the machine over to the loaded program's own vectors.
|
| Linked at 0xC00000. The first 0x80 bytes are the vectors the 68000 sees at 0 until the hand-over.

	.include "hardware.inc"

| Work RAM of the ROM while it runs; the loaded program may not place files here.
	.equ	SYS_RAM,	0x10F000
	.equ	SYS_RAM_END,	0x110000
	.equ	SECTOR_BUF,	0x10F000	| 2,048 bytes: one sector of directory or IPL.TXT
	.equ	ENTRIES,	0x10F800	| the files of IPL.TXT, ENTRY_SIZE bytes each
	.equ	MAX_ENTRIES,	24
	.equ	VARS,		0x10FC00
	.equ	STACK_TOP,	0x110000

| One IPL.TXT line.
	.equ	E_NAME,		0		| 16 bytes, upper case, NUL-padded
	.equ	E_TYPE,		16		| word: TYPE_*
	.equ	E_BANK,		18		| word
	.equ	E_ADDR,		20		| long
	.equ	E_EXTENT,	24		| long: first sector, from the data track's start
	.equ	E_SIZE,		28		| long: bytes
	.equ	E_LINE,		32		| word: line number in IPL.TXT
	.equ	E_FOUND,	34		| word: non-zero once the directory had it
	.equ	ENTRY_SIZE,	40

	.equ	TYPE_PRG,	0
	.equ	TYPE_SPR,	1
	.equ	TYPE_FIX,	2
	.equ	TYPE_PCM,	3
	.equ	TYPE_Z80,	4

| Variables.
	.equ	vbl_count,	VARS + 0x00	| long: frames seen
	.equ	rd_expect,	VARS + 0x04	| long: disc position of the next sector wanted
	.equ	rd_left,	VARS + 0x08	| long: sectors still wanted
	.equ	rd_handler,	VARS + 0x0C	| long: routine run for each sector wanted
	.equ	rd_last,	VARS + 0x10	| long: vbl_count when the last sector came
	.equ	rd_tries,	VARS + 0x14	| word
	.equ	ld_type,	VARS + 0x16	| word
	.equ	ld_left,	VARS + 0x18	| long: bytes of the file still to load
	.equ	ld_dest,	VARS + 0x1C	| long: where its next byte goes (offset in its area)
	.equ	data_lba,	VARS + 0x20	| long: first sector of the data track
	.equ	root_extent,	VARS + 0x24	| long
	.equ	root_size,	VARS + 0x28	| long
	.equ	ipl_extent,	VARS + 0x2C	| long
	.equ	ipl_size,	VARS + 0x30	| long: -1 until found
	.equ	entry_count,	VARS + 0x34	| word
	.equ	line_no,	VARS + 0x36	| word
	.equ	line_len,	VARS + 0x38	| word
	.equ	ipl_ended,	VARS + 0x3A	| word: 0x1A seen
	.equ	cursor_row,	VARS + 0x3C	| word: next row of the loading list
	.equ	scratch,	VARS + 0x3E	| word: the odd last byte of a piece passes through here
	.equ	cmd_buf,	VARS + 0x40	| 10 bytes
	.equ	rep_buf,	VARS + 0x4A	| 10 bytes
	.equ	line_buf,	VARS + 0x60	| LINE_MAX + 1 bytes
	.equ	LINE_MAX,	63

	.text
	.globl	_start
_start:
| ---- Vectors (0x00-0x7F) ----
	.long	STACK_TOP, reset
	.rept	19				| bus error ... vector 20
	.long	exception
	.endr
	.long	irq_sector			| 21: a sector reached the decoder
	.long	irq_link			| 22: drive-link tick
	.long	irq_cd_other			| 23
	.long	irq_ignore			| 24: spurious
	.long	irq_raster			| 25: level 3
	.long	irq_vblank			| 26: level 1
	.rept	5
	.long	irq_ignore			| 27-31
	.endr
	.rept	32
	.long	exception			| traps and the rest
	.endr

| ---- Fixed places ----
	.org	0x100
	.ascii	"CD SYSTEM ROM"
	.byte	0

| The ROM stops here after an error; its message stays on the screen.
	.org	0x400

bios_halt:
	bra.s	.

| ---- Interrupts ----
irq_vblank:
	move.w	#4,IRQ_ACK
	addq.l	#1,vbl_count
	rte

irq_raster:
	move.w	#3,IRQ_ACK
	rte

irq_link:
	move.b	#0x10,CD_IRQ_ACK
	rte

irq_cd_other:
	move.b	#0x08,CD_IRQ_ACK
	rte

irq_ignore:
	rte

| A sector reached the decoder: when it is the one the read waits for, hand it to the read's
| routine. The drive goes on delivering one sector a tick; the others pass.
irq_sector:
	movem.l	d0-d7/a0-a6,-(sp)
	move.b	#0x20,CD_IRQ_ACK
	tst.l	rd_left
	beq.s	9f
	move.b	#4,LC_INDEX			| header: minutes, seconds, frames (BCD)
	bsr	read_bcd
	mulu	#4500,d0
	move.l	d0,d2
	bsr	read_bcd
	mulu	#75,d0
	add.l	d0,d2
	bsr	read_bcd
	add.l	d0,d2
	cmp.l	rd_expect,d2
	bne.s	9f
	movea.l	rd_handler,a0
	jsr	(a0)
	addq.l	#1,rd_expect
	subq.l	#1,rd_left
	move.l	vbl_count,rd_last
9:	movem.l	(sp)+,d0-d7/a0-a6
	rte

| d0 = the next decoder register, a BCD byte, as a number.
read_bcd:
	moveq	#0,d0
	move.b	LC_DATA,d0
	move.w	d0,d1
	lsr.w	#4,d1
	andi.w	#0x0F,d0
	mulu	#10,d1
	add.w	d1,d0
	rts

exception:
	move.w	#0x2700,sr
	lea	STACK_TOP,sp
	move.w	#0x2000,sr
	lea	msg_exception,a0
	moveq	#-1,d0
	bra	fail

| ---- Start ----
reset:
	move.w	#0x2700,sr
	lea	STACK_TOP,sp
	lea	SYS_RAM,a0
	move.w	#(VARS + 0x100 - SYS_RAM) / 4 - 1,d0
1:	clr.l	(a0)+
	dbra	d0,1b
	bsr	video_init
	bsr	font_upload
	lea	msg_title,a0
	moveq	#2,d0
	moveq	#3,d1
	bsr	print_at
	move.w	#6,cursor_row
	bsr	cd_init
	move.w	#0x2000,sr

	bsr	find_data_track
	bsr	read_volume
	bsr	find_ipl
	bsr	parse_ipl
	bsr	resolve_entries
	bsr	check_entries
	bsr	load_entries
	bra	handover

| ---- Video ----
video_init:
	move.w	#7,IRQ_ACK
	move.w	#0,VIDEO_MODE			| no raster timer
	move.w	#0x0000,BACKDROP
	move.w	#0x7FFF,PALETTES + 2		| text: pen 1 white, pen 2 black
	move.w	#0x8000,PALETTES + 4
	| No sprite is drawn: every height 0.
	move.w	#1,VRAM_MOD
	move.w	#SCB3,VRAM_ADDR
	move.w	#511,d0
1:	move.w	#0,VRAM_DATA
	dbra	d0,1b
	bsr	clear_fix
	move.b	#0,SPR_DISABLE
	move.b	#0,FIX_DISABLE
	move.b	#1,VIDEO_ENABLE
	move.w	#0x30,CD_VBL_GATE
	rts

clear_fix:
	move.w	#1,VRAM_MOD
	move.w	#FIX_MAP,VRAM_ADDR
	move.w	#40 * 32 - 1,d0
1:	move.w	#0x0020,VRAM_DATA
	dbra	d0,1b
	rts

| The ROM's font into fix RAM, one byte a word of the window, by DMA.
font_upload:
	move.b	#AREA_FIX,AREA_SELECT
	move.b	#1,FIX_UPLOAD_BEGIN
	move.l	#font,DMA_ADDR1
	move.l	#WINDOW,DMA_ADDR2
	move.l	#(font_end - font) / 2,DMA_COUNT
	move.w	#DMA_BYTES_LANE,DMA_MODE
	move.b	#0x40,DMA_START
	move.b	#1,FIX_UPLOAD_END
	rts

| print_at: the NUL-ended text at a0 from column d0, row d1 of the fix layer.
print_at:
	movem.l	d0-d1/a0,-(sp)
	move.w	#32,VRAM_MOD
	lsl.w	#5,d0
	add.w	d1,d0
	addi.w	#FIX_MAP,d0
	move.w	d0,VRAM_ADDR
	moveq	#0,d0
1:	move.b	(a0)+,d0
	beq.s	2f
	move.w	d0,VRAM_DATA
	bra.s	1b
2:	movem.l	(sp)+,d0-d1/a0
	rts

| print_number: d2 (0-65535) in decimal from column d0, row d1.
print_number:
	movem.l	d0-d3/a0,-(sp)
	lea	line_buf + 8,a0			| free while a message is shown
	clr.b	-(a0)
	andi.l	#0xFFFF,d2
1:	divu	#10,d2
	swap	d2
	addi.b	#'0',d2
	move.b	d2,-(a0)
	clr.w	d2
	swap	d2
	bne.s	1b
	bsr	print_at
	movem.l	(sp)+,d0-d3/a0
	rts

| fail: stops with the message a0 (and the name a1 when it is not 0, the line d0 when >= 0).
fail:
	move.w	#0x2700,sr
	movem.l	d0/a0-a1,-(sp)
	move.w	#0,CD_IRQ_MASK			| no more sectors
	move.b	#0x38,CD_IRQ_ACK
	move.w	#0x2000,sr
	lea	msg_error,a0
	moveq	#2,d0
	moveq	#22,d1
	bsr	print_at
	movem.l	(sp)+,d0/a0-a1
	move.w	d0,d2
	moveq	#9,d0
	moveq	#22,d1
	bsr	print_at
	cmpa.w	#0,a1
	beq.s	1f
	movea.l	a1,a0
	moveq	#2,d0
	moveq	#24,d1
	bsr	print_at
1:	tst.w	d2
	bmi.s	2f
	lea	msg_line,a0
	moveq	#20,d0
	moveq	#24,d1
	bsr	print_at
	moveq	#25,d0
	bsr	print_number
2:	bra	bios_halt

| ---- CD ----
cd_init:
	move.b	#1,CD_TICKS			| ticks on, link at nibble 0
	move.b	#15,LC_INDEX			| decoder reset
	move.b	#0,LC_DATA
	move.b	#10,LC_INDEX
	move.b	#0x80,LC_DATA			| W10: decoder on (header registers, sector interrupt)
	move.b	#0,LC_DATA			| W11: header registers readable
	move.b	#1,LC_INDEX
	move.b	#2,LC_DATA			| W1: data output enabled
	move.b	#0xFF,CD_IRQ_ACK
	move.w	#0x0500,CD_IRQ_MASK		| sector interrupts
	rts

| drive_cmd: sends the packet of cmd_buf and takes the reply into rep_buf; a reply whose
| checksum fails stops with an error.
drive_cmd:
	movem.l	d0/a0-a1,-(sp)
	lea	cmd_buf,a0
	lea	rep_buf,a1
	bsr	link_exchange
	tst.l	d0
	bne.s	1f
	movem.l	(sp)+,d0/a0-a1
	rts
1:	lea	msg_link,a0
	suba.l	a1,a1
	moveq	#-1,d0
	bra	fail

| drive_info: information request d0 (track number d1) into rep_buf.
drive_info:
	lea	cmd_buf,a0
	clr.l	(a0)
	clr.l	4(a0)
	clr.w	8(a0)
	move.b	#DRIVE_INFO,(a0)
	move.b	d0,3(a0)
	moveq	#0,d0
	move.b	d1,d0
	divu	#10,d0
	move.b	d0,4(a0)
	swap	d0
	move.b	d0,5(a0)
	bra.s	drive_cmd

drive_pause:
	lea	cmd_buf,a0
	clr.l	(a0)
	clr.l	4(a0)
	clr.w	8(a0)
	move.b	#DRIVE_PAUSE,(a0)
	bra.s	drive_cmd

| drive_play: the drive reads on from the sector after disc position d0.
drive_play:
	lea	cmd_buf,a0
	clr.l	(a0)
	clr.l	4(a0)
	clr.w	8(a0)
	move.b	#DRIVE_PLAY,(a0)
	addq.l	#2,a0
	bsr	link_msf
	bra	drive_cmd

| read_sectors: d0 = first sector (from the data track's start), d1 = count, a0 = the routine to
| run for each of them, in order. Returns when all came; a read that stalls is asked again, and
| the third stall stops with an error.
read_sectors:
	movem.l	d0-d2/a0,-(sp)
	tst.l	d1
	beq	9f
	add.l	data_lba,d0
	addi.l	#150,d0
	move.w	#0x2700,sr
	move.l	d0,rd_expect
	move.l	a0,rd_handler
	move.l	d1,rd_left
	move.w	#0x2000,sr
	clr.w	rd_tries
1:	move.l	rd_expect,d0
	subq.l	#1,d0				| the drive delivers from the sector after this one
	bsr.s	drive_play
	move.l	vbl_count,rd_last
2:	stop	#0x2000
	tst.l	rd_left
	beq.s	8f
	move.l	vbl_count,d0
	sub.l	rd_last,d0
	cmpi.l	#120,d0
	blo.s	2b
	addq.w	#1,rd_tries
	cmpi.w	#3,rd_tries
	blo.s	1b
	lea	msg_read,a0
	suba.l	a1,a1
	moveq	#-1,d0
	bra	fail
8:	bsr	drive_pause
9:	movem.l	(sp)+,d0-d2/a0
	rts

| read_one: sector d0 of the data track into SECTOR_BUF.
read_one:
	movem.l	d1/a0,-(sp)
	moveq	#1,d1
	lea	to_buffer,a0
	bsr	read_sectors
	movem.l	(sp)+,d1/a0
	rts

to_buffer:
	moveq	#0,d0
	move.l	#2048,d1
	lea	SECTOR_BUF,a0
	move.w	#DMA_SECTOR,d2
	bra	dma_sector

| dma_sector: d1 bytes (even, > 0) of the decoder's sector from user byte d0 to a0, by DMA kind d2.
dma_sector:
	movem.l	d1/d3,-(sp)
	move.b	#1,LC_INDEX
	move.b	#2,LC_DATA			| W1: data output enabled
	move.b	#4,LC_INDEX
	move.w	d0,d3
	addq.w	#4,d3				| user data follow the 4-byte header
	move.b	d3,LC_DATA			| W4, W5: start
	lsr.w	#8,d3
	move.b	d3,LC_DATA
	move.b	#0xFF,LC_DATA			| W6: transfer trigger
	move.l	a0,DMA_ADDR1
	lsr.l	#1,d1
	move.l	d1,DMA_COUNT
	move.w	d2,DMA_MODE
	move.b	#0x40,DMA_START
	movem.l	(sp)+,d1/d3
	rts

| put_bytes: d1 bytes (> 0) of the sector from user byte d0 to a0: one byte an address (d4 = 1,
| DMA kind d2 = DMA_SECTOR) or one byte a word (d4 = 2, DMA_SECTOR_LANE). An odd last byte
| goes through the scratch word, since a DMA moves bytes in pairs.
put_bytes:
	movem.l	d0-d5/a0-a1,-(sp)
	move.l	d1,d5
	andi.l	#-2,d1
	beq.s	1f
	bsr.s	dma_sector
1:	btst	#0,d5
	beq.s	2f
	movea.l	a0,a1
	subq.l	#1,d5
	add.l	d5,d0
	cmpi.w	#2,d4
	bne.s	3f
	add.l	d5,d5
3:	adda.l	d5,a1
	moveq	#2,d1
	lea	scratch,a0
	move.w	#DMA_SECTOR,d2
	bsr	dma_sector
	move.b	scratch,(a1)
2:	movem.l	(sp)+,d0-d5/a0-a1
	rts

| ---- ISO 9660 ----
find_data_track:
	moveq	#INFO_TRACKS,d0
	moveq	#0,d1
	bsr	drive_info
	lea	rep_buf,a0
	moveq	#0,d3
	move.b	4(a0),d3
	mulu	#10,d3
	add.b	5(a0),d3			| the last track
	moveq	#1,d4
1:	cmp.w	d3,d4
	bhi.s	8f
	moveq	#INFO_TRACK_START,d0
	move.w	d4,d1
	bsr	drive_info
	lea	rep_buf,a0
	btst	#3,6(a0)
	bne.s	2f
	addq.w	#1,d4
	bra.s	1b
2:	bclr	#3,6(a0)
	moveq	#0,d0				| its start, mm ss ff in digits 2-7
	move.b	2(a0),d0
	mulu	#10,d0
	add.b	3(a0),d0
	mulu	#4500,d0
	moveq	#0,d1
	move.b	4(a0),d1
	mulu	#10,d1
	add.b	5(a0),d1
	mulu	#75,d1
	add.l	d1,d0
	moveq	#0,d1
	move.b	6(a0),d1
	mulu	#10,d1
	add.b	7(a0),d1
	add.l	d1,d0
	subi.l	#150,d0
	move.l	d0,data_lba
	rts
8:	lea	msg_no_data,a0
	suba.l	a1,a1
	moveq	#-1,d0
	bra	fail

read_volume:
	moveq	#16,d0
	bsr	read_one
	lea	SECTOR_BUF,a0
	cmpi.b	#1,(a0)
	bne.s	8f
	cmpi.b	#'C',1(a0)
	bne.s	8f
	cmpi.b	#'D',2(a0)
	bne.s	8f
	cmpi.b	#'0',3(a0)
	bne.s	8f
	cmpi.b	#'0',4(a0)
	bne.s	8f
	cmpi.b	#'1',5(a0)
	bne.s	8f
	lea	156 + 6(a0),a1			| root record: extent, then size, big-endian copies
	bsr	get_long
	move.l	d0,root_extent
	lea	156 + 14(a0),a1
	bsr	get_long
	move.l	d0,root_size
	rts
8:	lea	msg_no_iso,a0
	suba.l	a1,a1
	moveq	#-1,d0
	bra	fail

| get_long: d0 = the big-endian long at a1 (any alignment).
get_long:
	moveq	#3,d1
	moveq	#0,d0
1:	lsl.l	#8,d0
	move.b	(a1)+,d0
	dbra	d1,1b
	rts

| scan_root: runs a2 for every file of the root directory with a0 = its name, d0 = the name's
| length up to any ';', d1 = its extent, d2 = its size.
scan_root:
	movem.l	d0-d7/a0-a6,-(sp)
	moveq	#0,d6				| sector of the directory
1:	move.l	d6,d0
	lsl.l	#8,d0
	lsl.l	#3,d0
	cmp.l	root_size,d0
	bhs	9f
	move.l	root_extent,d0
	add.l	d6,d0
	bsr	read_one
	lea	SECTOR_BUF,a3
	lea	SECTOR_BUF + 2048,a4
2:	moveq	#0,d7
	move.b	(a3),d7				| record length
	cmpi.w	#34,d7
	blo.s	8f				| 0: the rest of the sector is empty
	lea	(a3,d7.w),a5
	cmpa.l	a4,a5
	bhi.s	8f
	btst	#1,25(a3)			| a directory
	bne.s	5f
	moveq	#0,d3
	move.b	32(a3),d3			| name length
	beq.s	5f
	moveq	#33,d0
	add.w	d3,d0
	cmp.w	d7,d0
	bhi.s	5f				| a name running past its record
	lea	6(a3),a1			| extent and size, big-endian copies
	bsr.s	get_long
	move.l	d0,d4
	lea	14(a3),a1
	bsr.s	get_long
	move.l	d0,d2
	move.l	d4,d1
	lea	33(a3),a0
	moveq	#0,d5				| the name's length up to any ';'
6:	cmp.w	d3,d5
	beq.s	7f
	cmpi.b	#';',(a0,d5.w)
	beq.s	7f
	addq.w	#1,d5
	bra.s	6b
7:	move.l	d5,d0
	movem.l	d3-d7/a3-a5,-(sp)
	jsr	(a2)
	movem.l	(sp)+,d3-d7/a3-a5
5:	adda.w	d7,a3
	cmpa.l	a4,a3
	blo.s	2b
8:	addq.l	#1,d6
	bra	1b
9:	movem.l	(sp)+,d0-d7/a0-a6
	rts

| same_name: Z set when the d0 characters at a0 equal the NUL-ended upper-case name at a1
| (letters of a0 compared without case).
same_name:
	movem.l	d0-d1/a0-a1,-(sp)
	subq.w	#1,d0
	bmi.s	2f
1:	move.b	(a0)+,d1
	cmpi.b	#'a',d1
	blo.s	3f
	cmpi.b	#'z',d1
	bhi.s	3f
	subi.b	#0x20,d1
3:	cmp.b	(a1)+,d1
	bne.s	9f
	dbra	d0,1b
2:	tst.b	(a1)				| the wanted name must end here too
9:	movem.l	(sp)+,d0-d1/a0-a1
	rts

find_ipl:
	move.l	#-1,ipl_size
	lea	ipl_record,a2
	bsr	scan_root
	tst.l	ipl_size
	bpl.s	1f
	lea	msg_no_ipl,a0
	suba.l	a1,a1
	moveq	#-1,d0
	bra	fail
1:	rts

ipl_record:
	lea	name_ipl,a1
	bsr.s	same_name
	bne.s	1f
	move.l	d1,ipl_extent
	move.l	d2,ipl_size
1:	rts

| ---- IPL.TXT ----
| Read one sector at a time; lines go to parse_line as they end.
parse_ipl:
	clr.w	entry_count
	clr.w	line_len
	clr.w	ipl_ended
	move.w	#1,line_no
	moveq	#0,d6				| bytes of the file taken so far
1:	cmp.l	ipl_size,d6
	bhs.s	8f
	tst.w	ipl_ended
	bne.s	8f
	move.l	d6,d0
	moveq	#11,d1
	lsr.l	d1,d0
	add.l	ipl_extent,d0
	bsr	read_one
	lea	SECTOR_BUF,a3
	move.l	ipl_size,d5
	sub.l	d6,d5				| bytes left in the file
	cmpi.l	#2048,d5
	bls.s	2f
	move.l	#2048,d5
2:	add.l	d5,d6
	subq.w	#1,d5
3:	move.b	(a3)+,d0
	bsr.s	ipl_char
	tst.w	ipl_ended
	dbne	d5,3b
	bra.s	1b
8:	tst.w	line_len			| a last line without its line end
	beq.s	9f
	bsr	parse_line
9:	tst.w	entry_count
	bne.s	1f
	lea	msg_empty_ipl,a0
	suba.l	a1,a1
	moveq	#-1,d0
	bra	fail
1:	rts

ipl_char:
	cmpi.b	#0x1A,d0
	bne.s	1f
	move.w	#1,ipl_ended
	rts
1:	cmpi.b	#10,d0
	bne.s	2f
	bsr	parse_line
	clr.w	line_len
	addq.w	#1,line_no
	rts
2:	cmpi.b	#13,d0				| CR of a CR LF line end
	beq.s	9f
	move.w	line_len,d1
	cmpi.w	#LINE_MAX,d1
	bhs.s	8f
	lea	line_buf,a0
	move.b	d0,(a0,d1.w)
	addq.w	#1,line_len
9:	rts
8:	lea	msg_long_line,a0
	bra	line_fail

line_fail:
	suba.l	a1,a1
	move.w	line_no,d0
	bra	fail

| parse_line: one "NAME.EXT,BANK,ADDRESS" line of line_buf into the next entry.
parse_line:
	movem.l	d0-d7/a0-a3,-(sp)
	move.w	line_len,d7
	beq	9f				| empty lines are passed over
	lea	line_buf,a0
	clr.b	(a0,d7.w)
	move.w	entry_count,d0
	cmpi.w	#MAX_ENTRIES,d0
	bhs	20f
	mulu	#ENTRY_SIZE,d0
	lea	ENTRIES,a1
	adda.l	d0,a1
	movea.l	a1,a2
	moveq	#ENTRY_SIZE / 2 - 1,d0
1:	clr.w	(a2)+
	dbra	d0,1b
	move.w	line_no,E_LINE(a1)
	| Name: up to the comma, upper case; a version suffix ";1" is dropped.
	movea.l	a1,a2
	moveq	#0,d1				| characters kept
	moveq	#0,d2				| 1 after ';'
2:	move.b	(a0)+,d0
	beq	21f
	cmpi.b	#',',d0
	beq.s	4f
	cmpi.b	#';',d0
	bne.s	3f
	moveq	#1,d2
3:	tst.w	d2
	bne.s	2b
	cmpi.b	#'a',d0
	blo.s	5f
	cmpi.b	#'z',d0
	bhi.s	5f
	subi.b	#0x20,d0
5:	cmpi.w	#15,d1
	bhs	21f
	move.b	d0,(a2)+
	addq.w	#1,d1
	bra.s	2b
4:	tst.w	d1
	beq	21f
	| Type from the extension: the text after the last dot.
	lea	E_NAME(a1),a2
	suba.l	a3,a3
6:	tst.b	(a2)
	beq.s	7f
	cmpi.b	#'.',(a2)+
	bne.s	6b
	movea.l	a2,a3
	bra.s	6b
7:	cmpa.w	#0,a3
	beq	22f
	lea	type_names,a2
	moveq	#0,d3
8:	tst.b	(a2)
	beq	22f
	move.b	(a3),d0
	cmp.b	(a2),d0
	bne.s	10f
	move.b	1(a3),d0
	cmp.b	1(a2),d0
	bne.s	10f
	move.b	2(a3),d0
	cmp.b	2(a2),d0
	bne.s	10f
	tst.b	3(a3)
	beq.s	11f
10:	addq.l	#4,a2
	addq.w	#1,d3
	bra.s	8b
11:	move.w	d3,E_TYPE(a1)
	| Bank, decimal.
	moveq	#0,d4
	moveq	#0,d5				| digits
12:	move.b	(a0)+,d0
	beq	21f
	cmpi.b	#',',d0
	beq.s	13f
	subi.b	#'0',d0
	cmpi.b	#9,d0
	bhi	21f
	mulu	#10,d4
	andi.w	#0xFF,d0
	add.w	d0,d4
	cmpi.w	#1000,d4
	bhs	23f
	addq.w	#1,d5
	bra.s	12b
13:	tst.w	d5
	beq	21f
	move.w	d4,E_BANK(a1)
	| Address, hexadecimal, to the end of the line.
	moveq	#0,d4
	moveq	#0,d5
14:	move.b	(a0)+,d0
	beq.s	17f
	cmpi.b	#'0',d0
	blo	21f
	cmpi.b	#'9',d0
	bls.s	15f
	andi.b	#0xDF,d0			| upper case
	cmpi.b	#'A',d0
	blo	21f
	cmpi.b	#'F',d0
	bhi	21f
	subi.b	#'A' - 10 - '0',d0
15:	subi.b	#'0',d0
	cmpi.w	#8,d5
	bhs	24f
	lsl.l	#4,d4
	andi.l	#0x0F,d0
	or.l	d0,d4
	addq.w	#1,d5
	bra.s	14b
17:	tst.w	d5
	beq	21f
	move.l	d4,E_ADDR(a1)
	| The limits of the type: highest bank, end of the bank.
	move.w	E_TYPE(a1),d3
	lsl.w	#3,d3
	lea	type_limits,a2
	move.w	E_BANK(a1),d0
	cmp.w	(a2,d3.w),d0
	bhi.s	23f
	cmp.l	4(a2,d3.w),d4
	bhs.s	24f
	addq.w	#1,entry_count
9:	movem.l	(sp)+,d0-d7/a0-a3
	rts
20:	lea	msg_too_many,a0
	bra	line_fail
21:	lea	msg_bad_line,a0
	bra	line_fail
22:	lea	msg_bad_type,a0
	bra	line_fail
23:	lea	msg_bad_bank,a0
	bra	line_fail
24:	lea	msg_bad_addr,a0
	bra	line_fail

| ---- The files ----
resolve_entries:
	lea	entry_record,a2
	bsr	scan_root
	lea	ENTRIES,a1
	move.w	entry_count,d7
	subq.w	#1,d7
1:	tst.w	E_FOUND(a1)
	beq.s	8f
	lea	ENTRY_SIZE(a1),a1
	dbra	d7,1b
	rts
8:	lea	msg_no_file,a0
	move.w	E_LINE(a1),d0
	bra	fail				| a1 = the entry, which begins with its name

entry_record:
	lea	ENTRIES,a1
	move.w	entry_count,d3
	subq.w	#1,d3
1:	bsr	same_name
	bne.s	2f
	move.l	d1,E_EXTENT(a1)
	move.l	d2,E_SIZE(a1)
	move.w	#1,E_FOUND(a1)
2:	lea	ENTRY_SIZE(a1),a1
	dbra	d3,1b
	rts

| Every file must fit its area, and no program file may cover this ROM's work RAM.
check_entries:
	lea	ENTRIES,a1
	move.w	entry_count,d7
	subq.w	#1,d7
1:	move.w	E_TYPE(a1),d3
	lsl.w	#3,d3
	lea	type_limits,a2
	move.w	E_BANK(a1),d0
	bsr	bank_offset
	add.l	E_ADDR(a1),d0
	add.l	E_SIZE(a1),d0			| end of the file in its area
	move.l	d0,d4
	move.w	(a2,d3.w),d0
	addq.w	#1,d0
	bsr	bank_offset			| end of the area
	cmp.l	d0,d4
	bhi.s	8f
	tst.w	E_TYPE(a1)
	bne.s	2f
	cmpi.l	#SYS_RAM,d4			| a program ending above the work RAM's start ...
	bls.s	2f
	cmpi.l	#SYS_RAM_END,E_ADDR(a1)		| ... and starting below its end
	blo.s	9f
2:	lea	ENTRY_SIZE(a1),a1
	dbra	d7,1b
	rts
8:	lea	msg_too_large,a0
	move.w	E_LINE(a1),d0
	bra	fail
9:	lea	msg_sys_ram,a0
	move.w	E_LINE(a1),d0
	bra	fail

| bank_offset: d0 = bank d0.w times the bank size of the type at d3 (type * 8) of a2; bank sizes
| are whole multiples of 64 KB.
bank_offset:
	move.l	d1,-(sp)
	move.l	4(a2,d3.w),d1
	swap	d1
	mulu	d1,d0
	swap	d0
	clr.w	d0
	move.l	(sp)+,d1
	rts

| Loads every file; the Z80 is held in reset meanwhile and released at the end, so the sound
| program starts afresh from what was loaded.
load_entries:
	move.b	#0,Z80_RESET
	lea	ENTRIES,a1
	move.w	entry_count,d7
	subq.w	#1,d7
1:	movea.l	a1,a0				| its name in the loading list
	moveq	#4,d0
	move.w	cursor_row,d1
	cmpi.w	#20,d1
	bhs.s	2f
	bsr	print_at
	addq.w	#1,cursor_row
2:	bsr.s	load_file
	lea	ENTRY_SIZE(a1),a1
	dbra	d7,1b
	move.b	#1,Z80_RESET
	rts

| load_file: the entry at a1.
load_file:
	movem.l	d0-d7/a0-a6,-(sp)
	move.w	E_TYPE(a1),d0
	move.w	d0,ld_type
	move.l	E_SIZE(a1),ld_left
	move.w	E_TYPE(a1),d3
	lsl.w	#3,d3
	lea	type_limits,a2
	move.w	E_BANK(a1),d0
	bsr	bank_offset
	add.l	E_ADDR(a1),d0
	move.l	d0,ld_dest
	move.w	ld_type,d0
	cmpi.w	#TYPE_SPR,d0
	bne.s	1f
	move.b	#1,SPR_UPLOAD_BEGIN
1:	cmpi.w	#TYPE_FIX,d0
	bne.s	2f
	move.b	#1,FIX_UPLOAD_BEGIN
2:	move.l	E_EXTENT(a1),d0
	move.l	E_SIZE(a1),d1
	addi.l	#2047,d1
	moveq	#11,d2
	lsr.l	d2,d1
	lea	load_sector,a0
	bsr	read_sectors
	move.w	ld_type,d0
	cmpi.w	#TYPE_SPR,d0
	bne.s	3f
	move.b	#1,SPR_UPLOAD_END
3:	cmpi.w	#TYPE_FIX,d0
	bne.s	4f
	move.b	#1,FIX_UPLOAD_END
4:	movem.l	(sp)+,d0-d7/a0-a6
	rts

| load_sector (in the sector interrupt): the sector's part of the file to its place, in pieces
| that do not cross a bank of the area.
load_sector:
	move.l	ld_left,d6
	cmpi.l	#2048,d6
	bls.s	1f
	move.l	#2048,d6			| bytes of the file in this sector
1:	moveq	#0,d5				| user byte of the piece
2:	tst.l	d6
	beq.s	9f
	move.l	ld_dest,d7
	move.w	ld_type,d0
	add.w	d0,d0
	move.w	load_kinds(pc,d0.w),d0
	jsr	load_kinds(pc,d0.w)		| a0 = target, d1 = piece length, d2, d4 = DMA kind, step
	move.l	d5,d0
	bsr	put_bytes
	add.l	d1,d5
	add.l	d1,ld_dest
	sub.l	d1,ld_left
	sub.l	d1,d6
	bra.s	2b
9:	rts

load_kinds:
	.word	load_prg - load_kinds, load_spr - load_kinds, load_fix - load_kinds
	.word	load_pcm - load_kinds, load_z80 - load_kinds

load_prg:
	movea.l	d7,a0
	move.l	d6,d1
	move.w	#DMA_SECTOR,d2
	moveq	#1,d4
	rts

load_spr:
	move.l	d7,d0
	swap	d0
	lsr.w	#4,d0
	move.b	d0,SPR_BANK
	move.b	#AREA_SPR,AREA_SELECT
	andi.l	#0xFFFFF,d7
	move.l	#0x100000,d1
	sub.l	d7,d1				| room left in the bank
	cmp.l	d6,d1
	bls.s	1f
	move.l	d6,d1
1:	movea.l	d7,a0
	adda.l	#WINDOW,a0
	move.w	#DMA_SECTOR,d2
	moveq	#1,d4
	rts

load_pcm:
	move.l	d7,d0
	moveq	#19,d1
	lsr.l	d1,d0
	move.b	d0,PCM_BANK
	move.b	#AREA_PCM,AREA_SELECT
	andi.l	#0x7FFFF,d7
	move.l	#0x80000,d1
	sub.l	d7,d1
	cmp.l	d6,d1
	bls.s	lane_target
	move.l	d6,d1
	bra.s	lane_target

load_fix:
	move.b	#AREA_FIX,AREA_SELECT
	move.l	d6,d1
	bra.s	lane_target

load_z80:
	move.b	#AREA_Z80,AREA_SELECT
	move.l	d6,d1
lane_target:					| one byte a word of the window
	movea.l	d7,a0
	adda.l	d7,a0
	adda.l	#WINDOW,a0
	move.w	#DMA_SECTOR_LANE,d2
	moveq	#2,d4
	rts

| ---- Hand-over ----
| The loaded program starts as from a reset, with its own vectors.
handover:
	move.w	#0x2700,sr
	move.w	#0,CD_IRQ_MASK
	move.b	#0x38,CD_IRQ_ACK
	move.b	#10,LC_INDEX
	move.b	#0,LC_DATA			| W10: decoder off
	bsr	clear_fix
	move.w	#7,IRQ_ACK
	move.b	#0xFF,VECTOR_SWITCH
	movea.l	(0).w,sp
	movea.l	(4).w,a0
	jmp	(a0)

	.include "link.inc"

| ---- Data ----
| Per type: highest bank (word), pad, size of a bank (long).
	.even
type_limits:
	.word	0, 0
	.long	0x200000			| PRG: the 68000's program RAM
	.word	3, 0
	.long	0x100000			| SPR
	.word	0, 0
	.long	0x20000				| FIX
	.word	1, 0
	.long	0x80000				| PCM
	.word	0, 0
	.long	0x10000				| Z80

type_names:
	.ascii	"PRG\0SPR\0FIX\0PCM\0Z80\0"
	.byte	0

name_ipl:	.asciz	"IPL.TXT"
msg_title:	.asciz	"CD SYSTEM - LOADING"
msg_error:	.asciz	"ERROR:"
msg_line:	.asciz	"LINE"
msg_exception:	.asciz	"CPU EXCEPTION"
msg_link:	.asciz	"DRIVE LINK FAILED"
msg_read:	.asciz	"CD READ FAILED"
msg_no_data:	.asciz	"NO DATA TRACK"
msg_no_iso:	.asciz	"NO ISO 9660 VOLUME"
msg_no_ipl:	.asciz	"IPL.TXT NOT FOUND"
msg_empty_ipl:	.asciz	"IPL.TXT LISTS NO FILE"
msg_long_line:	.asciz	"IPL.TXT LINE TOO LONG"
msg_too_many:	.asciz	"TOO MANY FILES"
msg_bad_line:	.asciz	"BAD IPL.TXT LINE"
msg_bad_type:	.asciz	"UNKNOWN FILE TYPE"
msg_bad_bank:	.asciz	"BAD BANK"
msg_bad_addr:	.asciz	"BAD ADDRESS"
msg_no_file:	.asciz	"FILE NOT FOUND:"
msg_too_large:	.asciz	"FILE DOES NOT FIT"
msg_sys_ram:	.asciz	"FILE COVERS SYSTEM RAM"

	.even
font:
	.incbin	"font.fix"
font_end:
