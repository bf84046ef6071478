| The system ROM's file side: the ISO 9660 root directory, IPL.TXT, and loading the files it
| lists. Included by bios.s.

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

| ---- Tables ----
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
	.even					| the code that follows starts on a word
