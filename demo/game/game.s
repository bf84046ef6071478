| The demo game: two players move a figure each over a scrolling background strip with a few trees;
| the fix layer shows their positions, the frame, the region and the EX flags; a tone plays through
| the Z80 and the YM2610's SSG, button A plays an ADPCM sample, and the disc's CD-audio track plays
| at start.
|
| Loaded at 0 (DEMO.PRG). Some places are fixed, because tools outside the program find them:
| the header at 0x100 (game id 0x0223 at 0x108), the main loop at 0x400, the background-strip
| routine's words at 0x4FB2, 0x4FBC, 0x4FDC and its position write at 0x50B4, the object routine's
| position write ending at 0x36A2, the object table at 0x101600 and the cameras at 0x100E4C and
| 0x100E60. Like the game it stands in for, it draws only the objects that reach into the picture.

	.include "hardware.inc"

| Work RAM.
	.equ	STACK_TOP,	0x10F000
	.equ	frame,		0x100000	| long: frames run
	.equ	p1_x,		0x100010	| words: world X (stage pixels) and screen Y of each player
	.equ	p1_y,		0x100012
	.equ	p2_x,		0x100014
	.equ	p2_y,		0x100016
	.equ	prev_buttons,	0x100018	| byte per player: buttons of the last frame
	.equ	cmd_buf,	0x100020	| drive-link packets
	.equ	rep_buf,	0x10002A
	.equ	text_buf,	0x100040	| 48 bytes
	.equ	camera_x,	0x100E4C	| word: stage X of the screen's left edge (camera 0)
	.equ	camera_y,	0x100E60	| word: stage height of the screen's bottom edge (camera 0)
	.equ	layer,		0x101000	| the background's strip descriptor (0x60 bytes)
	.equ	obj_table,	0x101600	| object records, 0x100 bytes each: the players, the trees, the
						| reflection
	.equ	p1_obj,		obj_table
	.equ	p2_obj,		obj_table + 0x100
	.equ	trees,		obj_table + 0x200
	.equ	stage,		0x106000	| stage record
	.equ	tile_map,	0x10A000	| 64 columns of 14 (tile, attribute) pairs
	.equ	ex_mode,	0x10E069	| byte
	.equ	ex_flags,	0x10E06B	| byte: EX characters unlocked (bit 0: player 1's colours)
	.equ	region,		0x10FD83	| byte: 0 Japan, 1 USA, 2 Europe

| Strip descriptor fields.
	.equ	L_CAMERA,	0x0A		| word: camera X address - 0x100020
	.equ	L_SCROLL,	0x20		| word: horizontal scroll in stage pixels
	.equ	L_HEIGHT,	0x4A		| word: tiles
	.equ	L_MAP,		0x4C		| long: tile map, column by column
	.equ	L_MASK,		0x5A		| word: map width in pixels - 1

| Object record fields.
	.equ	O_KIND,		0x00		| long: the address of the game's routine for the kind of
						| object; the demo has no code there, it keeps the numbers
	.equ	O_STRIPS,	0x12		| byte: strips - 1 (its columns)
	.equ	O_OWNER,	0x1A		| long: 0
	.equ	O_FLAGS,	0x1F		| byte: bit 6 clear, the sprites drawn as computed
	.equ	O_X,		0x20		| word: stage X of the left edge
	.equ	O_Y,		0x24		| word: stage height of the top edge, with the next word
	.equ	O_Y2,		0x28		| word: 0
	.equ	O_KEEP,		0x28		| long: above 0 for the routines that need it
	.equ	O_ANCHOR_X,	0x54		| words: 0, the position is the top left corner (the reflection:
						| 16 pixels right of it)
	.equ	O_ANCHOR_Y,	0x56
	.equ	O_PRIORITY,	0x5A		| word: below 0x2000, drawn over the background
	.equ	O_COLS,		0x5C		| byte: columns - 1
	.equ	O_ROWS,		0x5D		| byte: rows - 1
	.equ	O_PALETTE,	0x70		| byte
	.equ	O_FLIP,		0x71		| byte: bit 0 horizontal, bit 1 vertical (the reflection)
	.equ	O_SCALE,	0x73		| byte: 0xFF full size
	.equ	O_CAMERA,	0x74		| byte: 0, the position follows camera 0 (the reflection: 4)
	.equ	O_MAP,		0x76		| long: the tile map
	.equ	O_TYPE,		0x81		| byte: map format: 0 tile and attribute words an entry,
						| 10 tiles counting up from a first one, 3 a tile and
						| attribute word, then a tile word each further entry
	.equ	KIND_FIGURE,	0x12000
	.equ	KIND_TREE,	0x12100
	.equ	KIND_REFLECTION, 0x11362	| a routine that keeps its object while O_KEEP is above 0

| Stage record fields.
	.equ	S_SHRINK,	0x16DA		| byte: horizontal shrink of object strips
	.equ	S_OBJ_X,	0x16DE		| word: screen X of the object being drawn
	.equ	S_CAMERA_MAX,	0x2020		| word: largest camera X

	.equ	MAP_COLUMNS,	64
	.equ	MAP_HEIGHT,	14
	.equ	CAMERA_MAX,	MAP_COLUMNS * 16 - 320
	.equ	BG_SPRITE,	1		| background strips 1-21
	.equ	TREE_SPRITE,	22		| two strips each, behind the players
	.equ	TREES,		4
	.equ	P1_SPRITE,	30		| two strips each
	.equ	P2_SPRITE,	32

| Sound commands.
	.equ	SND_NOTE,	0x01		| 0x01-0x08: a note of the tone
	.equ	SND_OFF,	0x10
	.equ	SND_SAMPLE,	0x20
	.equ	SND_READY,	0x5A		| the sound program's reply once it runs

	.text
	.globl	_start
_start:
| ---- Vectors ----
	.long	STACK_TOP, reset
	.rept	19
	.long	exception
	.endr
	.long	irq_cd, irq_cd, irq_cd		| 21-23: not used; acknowledged
	.long	irq_ignore			| 24
	.long	irq_raster			| 25
	.long	irq_vblank			| 26
	.rept	5
	.long	irq_ignore
	.endr
	.rept	32
	.long	exception
	.endr

| ---- Header ----
	.org	0x100
	.ascii	"NEO-GEO"
	.byte	0
	.word	0x0223				| game id
	.word	0
	.long	0
	.ascii	"DNMR DEMO DISC"

	.org	0x200
reset:
	bra.w	init

| ---- Main loop: one pass a frame, woken by the VBlank interrupt ----
	.org	0x400
main_loop:
	stop	#0x2000
	bsr.w	run_frame
	bra.s	main_loop

irq_vblank:
	move.w	#4,IRQ_ACK
	rte

irq_raster:
	move.w	#3,IRQ_ACK
	rte

irq_cd:
	move.b	#0x38,CD_IRQ_ACK
	rte

	.include "exception.inc"

| ---- Start ----
init:
	move.w	#0x2700,sr
	lea	STACK_TOP,sp
	lea	0x100000,a0			| work RAM
	move.w	#(STACK_TOP - 0x100000) / 16 - 1,d0
1:	clr.l	(a0)+
	clr.l	(a0)+
	clr.l	(a0)+
	clr.l	(a0)+
	dbra	d0,1b
	| The region: bits 8-9 of the region word, inverted.
	move.w	REGION_WORD,d0
	lsr.w	#8,d0
	not.b	d0
	andi.b	#3,d0
	move.b	d0,region
	bsr.w	video_init
	bsr.w	world_init
	bsr.w	sound_init
	bsr.w	cd_audio_start
	lea	msg_title,a0
	moveq	#2,d0
	moveq	#3,d1
	bsr.w	print_at
	move.w	#7,IRQ_ACK
	move.w	#0x2000,sr
	bra.w	main_loop

video_init:
	move.w	#7,IRQ_ACK
	move.w	#0,VIDEO_MODE
	lea	palettes,a0
	lea	PALETTES,a1
	move.w	#4 * 16 - 1,d0
1:	move.w	(a0)+,(a1)+
	dbra	d0,1b
	lea	PALETTES + 4 * 32,a1		| palettes 4 (player 1 with the EX colours) and 5
	lea	palette_ex,a0
	moveq	#2 * 16 - 1,d0
2:	move.w	(a0)+,(a1)+
	dbra	d0,2b
	move.w	#0x0000,BACKDROP
	move.w	#1,VRAM_MOD
	move.w	#SCB3,VRAM_ADDR
	move.w	#511,d0
3:	move.w	#0,VRAM_DATA
	dbra	d0,3b
	move.w	#FIX_MAP,VRAM_ADDR
	move.w	#40 * 32 - 1,d0
4:	move.w	#0x0020,VRAM_DATA
	dbra	d0,4b
	move.b	#0,SPR_DISABLE
	move.b	#0,FIX_DISABLE
	move.b	#1,VIDEO_ENABLE
	move.w	#0x30,CD_VBL_GATE
	move.w	#0,CD_IRQ_MASK
	rts

| The stage: tile map, strip descriptor, stage record and the two players.
world_init:
	lea	tile_map,a0
	moveq	#0,d1				| column
1:	move.w	d1,d2
	lsr.w	#2,d2
	andi.w	#3,d2
	addq.w	#6,d2				| the hill's top row: 6-9
	moveq	#0,d3				| row
2:	moveq	#1,d0				| sky
	cmp.w	d2,d3
	bhs.s	3f
	cmpi.w	#2,d3				| clouds on rows 2 and 3
	blo.s	6f
	cmpi.w	#3,d3
	bhi.s	6f
	move.w	d1,d4
	add.w	d3,d4
	andi.w	#7,d4
	cmpi.w	#5,d4
	bne.s	6f
	moveq	#2,d0
	bra.s	6f
3:	cmpi.w	#10,d3
	bhs.s	4f
	moveq	#3,d0				| hill top
	cmp.w	d2,d3
	beq.s	6f
	moveq	#4,d0				| hill
	bra.s	6f
4:	moveq	#5,d0				| grass
	cmpi.w	#10,d3
	beq.s	6f
	moveq	#6,d0				| earth, with a stone block every 16 columns
	move.w	d1,d4
	andi.w	#15,d4
	bne.s	6f
	moveq	#7,d0
6:	move.w	d0,(a0)+
	move.w	#0x0100,(a0)+			| palette 1
	addq.w	#1,d3
	cmpi.w	#MAP_HEIGHT,d3
	blo.s	2b
	addq.w	#1,d1
	cmpi.w	#MAP_COLUMNS,d1
	blo.s	1b

	lea	layer,a0
	move.w	#camera_x - 0x100020,L_CAMERA(a0)
	move.w	#MAP_HEIGHT,L_HEIGHT(a0)
	move.l	#tile_map,L_MAP(a0)
	move.w	#MAP_COLUMNS * 16 - 1,L_MASK(a0)
	lea	stage,a0
	move.w	#CAMERA_MAX,S_CAMERA_MAX(a0)
	move.b	#15,S_SHRINK(a0)

	move.w	#64,p1_x
	move.w	#144,p1_y
	move.w	#224,p2_x
	move.w	#144,p2_y
	lea	p1_obj,a0
	move.l	#KIND_FIGURE,d0
	moveq	#1,d1				| 2 x 2 tiles
	moveq	#1,d2
	move.l	#figure_map,d3
	moveq	#10,d4
	bsr.w	object_init
	move.b	#2,O_PALETTE(a0)
	lea	p2_obj,a0
	bsr.w	object_init
	move.b	#3,O_PALETTE(a0)
	lea	trees,a0
	lea	tree_x(pc),a1
	move.l	#KIND_TREE,d0
	moveq	#2,d2				| 2 x 3 tiles
	move.l	#tree_map,d3
	moveq	#0,d4
	moveq	#TREES - 1,d5
1:	bsr.s	object_init
	move.b	#5,O_PALETTE(a0)
	move.w	(a1)+,O_X(a0)
	move.w	#224 - 120,O_Y(a0)		| standing on the grass
	lea	0x100(a0),a0
	dbra	d5,1b
	| A tree's reflection that only a wide frame shows: camera 4, which stays at 0, keeps it right
	| of the console's picture; upside down, at three quarters of the tree's size.
	move.l	#KIND_REFLECTION,d0
	moveq	#1,d1				| 2 x 3 tiles
	moveq	#2,d2
	move.l	#reflection_map,d3
	moveq	#3,d4
	bsr.w	object_init
	move.b	#5,O_PALETTE(a0)
	move.l	#1,O_KEEP(a0)
	move.w	#348,O_X(a0)
	move.w	#224 - 168,O_Y(a0)		| from the grass down
	move.w	#16,O_ANCHOR_X(a0)
	move.b	#0xBF,O_SCALE(a0)
	move.b	#4,O_CAMERA(a0)
	move.b	#2,O_FLIP(a0)
	rts

| object_init: the record at a0 of kind d0, d1 + 1 columns of d2 + 1 rows, map d3 of format d4.
object_init:
	move.l	d0,O_KIND(a0)
	move.b	d1,O_STRIPS(a0)
	move.b	d1,O_COLS(a0)
	move.b	d2,O_ROWS(a0)
	move.w	#0x1000,O_PRIORITY(a0)
	move.b	#0xFF,O_SCALE(a0)
	move.l	d3,O_MAP(a0)
	move.b	d4,O_TYPE(a0)
	rts

| Waits (a bounded time) for the sound program to say it runs.
sound_init:
	move.l	#400000,d1
1:	cmpi.b	#SND_READY,SOUND_PORT
	beq.s	2f
	subq.l	#1,d1
	bne.s	1b
2:	rts

| Plays track 2 (the CD-audio track) from its start.
cd_audio_start:
	lea	cmd_buf,a0
	clr.l	(a0)
	clr.l	4(a0)
	clr.w	8(a0)
	move.b	#DRIVE_INFO,(a0)
	move.b	#INFO_TRACK_START,3(a0)
	move.b	#2,5(a0)			| track 02
	lea	rep_buf,a1
	bsr.w	link_exchange
	tst.l	d0
	bne.s	9f
	btst	#3,6(a1)			| a data track: nothing to play
	bne.s	9f
	move.b	#DRIVE_PLAY,(a0)
	move.b	2(a1),2(a0)			| its start, mm ss ff
	move.b	3(a1),3(a0)
	move.b	4(a1),4(a0)
	move.b	5(a1),5(a0)
	move.b	6(a1),6(a0)
	move.b	7(a1),7(a0)
	bsr.w	link_exchange
9:	rts

| ---- One frame ----
run_frame:
	addq.l	#1,frame
	moveq	#0,d6
	move.b	P1_PORT,d6
	not.b	d6
	lea	p1_x,a0
	lea	prev_buttons,a1
	bsr.w	move_player
	moveq	#0,d6
	move.b	P2_PORT,d6
	not.b	d6
	lea	p2_x,a0
	lea	prev_buttons + 1,a1
	bsr.w	move_player
	| The camera keeps player 1 in the middle, within the stage.
	move.w	p1_x,d0
	subi.w	#160 - 16,d0
	bpl.s	1f
	moveq	#0,d0
1:	cmpi.w	#CAMERA_MAX,d0
	bls.s	2f
	move.w	#CAMERA_MAX,d0
2:	move.w	d0,camera_x
	lea	layer,a4
	move.w	d0,L_SCROLL(a4)
	lea	stage,a5
	lea	VRAM_ADDR,a6
	moveq	#BG_SPRITE,d0
	bsr.w	strip_draw
	lea	trees,a4
	moveq	#TREE_SPRITE,d0
	moveq	#TREES - 1,d3
3:	bsr.w	obj_draw
	lea	0x100(a4),a4
	addq.w	#2,d0
	dbra	d3,3b
	| Player 1 wears the EX colours while the first EX flag is set.
	lea	p1_obj,a4
	move.b	#2,O_PALETTE(a4)
	btst	#0,ex_flags
	beq.s	4f
	move.b	#4,O_PALETTE(a4)
4:	move.w	p1_x,O_X(a4)
	move.w	#224,d0
	sub.w	p1_y,d0
	move.w	d0,O_Y(a4)
	moveq	#P1_SPRITE,d0
	bsr.w	obj_draw
	lea	p2_obj,a4
	move.w	p2_x,O_X(a4)
	move.w	#224,d0
	sub.w	p2_y,d0
	move.w	d0,O_Y(a4)
	moveq	#P2_SPRITE,d0
	bsr.w	obj_draw
	bsr.w	melody
	bra.w	show_status

| move_player: d6 = the player's inputs (pressed = 1), a0 = its X and Y, a1 = its last buttons.
| Directions move two pixels a frame within the stage; a new press of A plays the sample.
move_player:
	move.w	(a0),d0
	move.w	2(a0),d1
	btst	#2,d6				| left
	beq.s	1f
	subq.w	#2,d0
1:	btst	#3,d6				| right
	beq.s	2f
	addq.w	#2,d0
2:	btst	#0,d6				| up
	beq.s	3f
	subq.w	#2,d1
3:	btst	#1,d6				| down
	beq.s	4f
	addq.w	#2,d1
4:	tst.w	d0
	bpl.s	5f
	moveq	#0,d0
5:	cmpi.w	#MAP_COLUMNS * 16 - 32,d0
	ble.s	6f
	move.w	#MAP_COLUMNS * 16 - 32,d0
6:	cmpi.w	#16,d1
	bge.s	7f
	moveq	#16,d1
7:	cmpi.w	#224 - 48,d1
	ble.s	8f
	move.w	#224 - 48,d1
8:	move.w	d0,(a0)
	move.w	d1,2(a0)
	move.b	(a1),d2
	move.b	d6,(a1)
	not.b	d2
	and.b	d6,d2
	btst	#4,d2				| A, newly pressed
	beq.s	9f
	move.b	#SND_SAMPLE,SOUND_PORT
9:	rts

| A note every 16 frames, silent for the last six of them.
melody:
	move.l	frame,d0
	move.w	d0,d1
	andi.w	#15,d1
	bne.s	1f
	lsr.l	#4,d0
	andi.w	#7,d0
	addq.b	#SND_NOTE,d0
	move.b	d0,SOUND_PORT
	rts
1:	cmpi.w	#10,d1
	bne.s	2f
	move.b	#SND_OFF,SOUND_PORT
2:	rts

| ---- Text ----
show_status:
	lea	text_buf,a0
	lea	txt_p1,a1
	bsr.w	copy_text
	move.w	p1_x,d0
	bsr.w	put_hex4
	move.b	#' ',(a0)+
	move.w	p1_y,d0
	bsr.w	put_hex4
	lea	txt_p2,a1
	bsr.w	copy_text
	move.w	p2_x,d0
	bsr.w	put_hex4
	move.b	#' ',(a0)+
	move.w	p2_y,d0
	bsr.w	put_hex4
	clr.b	(a0)
	lea	text_buf,a0
	moveq	#2,d0
	moveq	#26,d1
	bsr.w	print_at
	lea	text_buf,a0
	lea	txt_frame,a1
	bsr.w	copy_text
	move.l	frame,d0
	swap	d0
	bsr.w	put_hex4
	move.l	frame,d0
	bsr.w	put_hex4
	lea	txt_region,a1
	bsr.w	copy_text
	moveq	#0,d0
	move.b	region,d0
	bsr.w	put_hex4
	lea	txt_ex,a1
	bsr.w	copy_text
	moveq	#0,d0
	move.b	ex_flags,d0
	bsr.w	put_hex4
	clr.b	(a0)
	lea	text_buf,a0
	moveq	#2,d0
	moveq	#27,d1
	bra.w	print_at

| copy_text: the NUL-ended text at a1 to a0 (a0 ends after it).
copy_text:
	move.b	(a1)+,(a0)+
	bne.s	copy_text
	subq.l	#1,a0
	rts

| put_hex4: the low word of d0 as four hexadecimal digits at a0.
put_hex4:
	movem.l	d0-d2,-(sp)
	moveq	#3,d2
1:	rol.w	#4,d0
	move.w	d0,d1
	andi.w	#15,d1
	move.b	hex_digits(pc,d1.w),(a0)+
	dbra	d2,1b
	movem.l	(sp)+,d0-d2
	rts
hex_digits:
	.ascii	"0123456789ABCDEF"

	.include "print_at.inc"

	.include "link.inc"

| ---- Object routine ----
| obj_draw: the object a4 as one strip a column from sprite d0 on, or hidden when no part of it
| reaches into the picture. a5 = stage record, a6 = the video registers. Each strip's X is written
| from the instruction that ends at 0x36A2, with a4 = the object, a5 = the stage, d7 = the strips
| still to come after this one and d5 = the strip's Y-control word.
	.org	0x3600
obj_draw:
	movem.l	d0-d7/a0-a1,-(sp)
	move.w	d0,d6				| sprite
	moveq	#0,d7
	move.b	O_COLS(a4),d7
	move.w	O_X(a4),d1
	sub.w	camera_x,d1			| screen X
	cmpi.w	#327,d1
	bgt.w	obj_hide
	move.w	d7,d2
	addq.w	#1,d2
	lsl.w	#4,d2
	add.w	d1,d2				| its right edge
	cmpi.w	#-8,d2
	ble.w	obj_hide
	move.w	d1,S_OBJ_X(a5)
	move.w	O_Y(a4),d5
	add.w	O_Y2(a4),d5
	sub.w	camera_y,d5
	addi.w	#272,d5				| the top line, as the Y-control word holds it
	andi.w	#0x1FF,d5
	lsl.w	#7,d5
	moveq	#1,d2
	add.b	O_ROWS(a4),d2
	or.w	d2,d5				| and the height
	movea.l	O_MAP(a4),a0
	suba.l	a1,a1				| entries so far
1:	move.w	d6,d0
	lsl.w	#6,d0
	move.w	d0,(a6)				| SCB1
	move.w	#1,4(a6)
	bsr.w	obj_column
	move.w	d6,d0
	addi.w	#SCB2,d0
	move.w	d0,(a6)
	move.w	#0x0FFF,2(a6)			| full size
	addi.w	#SCB3 - SCB2,d0
	move.w	d0,(a6)
	move.w	d5,2(a6)
	addi.w	#SCB4 - SCB3,d0
	move.w	d0,(a6)
	move.w	d1,d4
	lsl.w	#7,d4
	bra.w	2f
	.org	0x369E
2:	move.w	d4,2(a6)			| X; the next instruction is at 0x36A2
	addi.w	#16,d1
	addq.w	#1,d6
	dbra	d7,1b
	movem.l	(sp)+,d0-d7/a0-a1
	rts

obj_hide:
	addi.w	#SCB3,d6
	move.w	d6,(a6)
	move.w	#1,4(a6)
1:	move.w	#0,2(a6)			| height 0
	dbra	d7,1b
	movem.l	(sp)+,d0-d7/a0-a1
	rts

| obj_column: one column of the object a4 into SCB1 from the map at a0, a1 = entries so far.
obj_column:
	movem.l	d0-d3,-(sp)
	moveq	#0,d3
	move.b	O_ROWS(a4),d3
	moveq	#0,d2
	move.b	O_PALETTE(a4),d2
	lsl.w	#8,d2
	cmpi.b	#10,O_TYPE(a4)
	beq.s	2f
1:	move.w	(a0)+,2(a6)			| format 0: a tile and an attribute word an entry
	move.w	(a0)+,d0
	add.w	d2,d0
	move.w	d0,2(a6)
	dbra	d3,1b
	bra.s	9f
2:	add.w	2(a0),d2			| format 10: tiles counting up from the map's first
3:	move.w	(a0),d0
	add.w	a1,d0
	move.w	d0,2(a6)
	move.w	d2,2(a6)
	addq.w	#1,a1
	dbra	d3,3b
9:	movem.l	(sp)+,d0-d3
	rts

| ---- Background-strip routine ----
| strip_draw: the layer a4 as 21 strips from sprite d0 on (a chain: the first carries the
| position and height, the others stick to it). a5 = stage record, a6 = the video registers.
	.org	0x4F80
strip_draw:
	movem.l	d0-d7/a0-a1,-(sp)
	move.w	d0,d6				| sprite of the strip
	bra.w	1f
	.org	0x4FB2
1:	movea.l	L_MAP(a4),a0			| tile map
	move.w	L_SCROLL(a4),d3
	move.w	d3,d1
	.org	0x4FBC
	move.w	L_HEIGHT(a4),d7
	move.w	d7,d4				| height in tiles
	move.w	d7,d5
	lsl.w	#2,d5				| bytes of a map column
	move.w	L_MASK(a4),d2
	and.w	d2,d3				| scroll within the map
	lsr.w	#4,d2				| column mask
	move.w	d3,d1
	lsr.w	#4,d1				| first map column shown
	andi.w	#15,d3
	neg.w	d3				| X of the first strip
	nop
	nop
	.org	0x4FDC
	move.w	#20,d7				| 21 strips
4:	move.w	d1,d0
	addi.w	#20,d0
	sub.w	d7,d0
	and.w	d2,d0
	mulu	d5,d0
	lea	(a0,d0.l),a1			| the strip's map column
	move.w	d6,d0
	lsl.w	#6,d0
	move.w	d0,(a6)				| SCB1
	move.w	#1,4(a6)
	move.w	d4,d0
	subq.w	#1,d0
5:	move.w	(a1)+,2(a6)
	move.w	(a1)+,2(a6)
	dbra	d0,5b
	move.w	d6,d0
	addi.w	#SCB2,d0
	move.w	d0,(a6)
	move.w	#0x0FFF,2(a6)			| full size
	addi.w	#SCB3 - SCB2,d0
	move.w	d0,(a6)
	move.w	#0x40,d0			| sticky
	cmpi.w	#20,d7
	bne.s	6f
	move.w	#496 << 7,d0			| the chain's head: top of the screen, its height
	or.w	d4,d0
6:	move.w	d0,2(a6)
	addq.w	#1,d6
	dbra	d7,4b
	subi.w	#21,d6
	addi.w	#SCB4,d6
	move.w	d6,(a6)
	move.w	d3,d1
	lsl.w	#7,d1
	bra.w	7f
	.org	0x50B4
7:	move.w	d1,2(a6)			| the head's X
	movem.l	(sp)+,d0-d7/a0-a1
	rts

| ---- Data ----
	.even
| Palette 0 text, 1 background, 2 player 1, 3 player 2 (4 player 1's EX colours), 5 the trees.
palettes:
	.word	0x0000, 0x7FFF, 0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
	.word	0x0000, 0x59BF, 0x7FFF, 0x2494, 0x1262, 0x03A0, 0x6530, 0x5320
	.word	0x7888, 0x2444, 0, 0, 0, 0, 0, 0
	.word	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8000, 0x4D22, 0x2444, 0x7FFF, 0x8000, 0
	.word	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8000, 0x229D, 0x2444, 0x7FFF, 0x8000, 0
palette_ex:
	.word	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8000, 0x6FB0, 0x2444, 0x7FFF, 0x8000, 0
palette_tree:
	.word	0, 0x0161, 0x03A2, 0x0631, 0x0420, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

| Object maps: the figure's first tile and attribute (format 10), the tree's six entries (format 0).
figure_map:
	.word	8, 0
tree_map:
	.word	12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 0
| The reflection's map (format 3): the tree's first tile and attribute, then its other tiles.
reflection_map:
	.word	12, 0, 13, 14, 15, 16, 17
| The trees' stage X: one in the first picture, one just right of it, two further on.
tree_x:
	.word	40, 360, 600, 900

msg_title:	.asciz	"DNMR DEMO DISC"
msg_exception:	.asciz	"CPU EXCEPTION"
txt_p1:		.asciz	"P1 "
txt_p2:		.asciz	"  P2 "
txt_frame:	.asciz	"FRAME "
txt_region:	.asciz	" REGION "
txt_ex:		.asciz	" EX "
