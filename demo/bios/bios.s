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

	.include "print_at.inc"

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

	.include "files.s"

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
