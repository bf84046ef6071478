| The raster disc's program: a background of 21 strips whose horizontal position steps on every
| raster interrupt, in the middle of the frame, and a column of blocks that the main program
| moves every eighth line. Assembled twice, with GAME_ID 0x0200 (a game that the machine draws
| line by line, drawing up to the line of each write) and 0x0201 (one it draws in bands between
| raster interrupts), so that the two discs show what each way of drawing makes of the same
| writes.
|
| Loaded at 0 (RASTER.PRG), with the demo's tiles (DEMO.SPR) and font (DEMO.FIX).

	.include "hardware.inc"

	.equ	STACK_TOP,	0x10F000
	.equ	steps,		0x100000	| word: raster interrupts of this frame

	.equ	BG_SPRITE,	1		| strips 1-21
	.equ	BG_STRIPS,	21
	.equ	BG_X,		0		| the first band's position; each interrupt adds BG_STEP
	.equ	BG_STEP,	8
	.equ	BAR_SPRITE,	30		| strips 30 and 31
	.equ	HEIGHT,		14		| tiles: the whole picture
	.equ	TOP,		496 << 7	| Y-control word of a strip at the picture's first line

| The raster timer: started by the VBlank handler's write of its reload value, 32 lines (and a
| fraction) on, then reloaded whenever it fires, every 32 lines (768 cycles a line, two a count):
| the interrupts come early in beam lines 16, 48 ... 240.
	.equ	TIMER_RELOAD,	32 * 768 / 2 - 1
	.equ	TIMER_MODE,	0xB0		| on, reloaded when written and when it fires

| The blocks move at every eighth beam line from 28 to 236 (never on a raster interrupt's line),
| as the line counter shows them (beam line + 248), to BAR_X0 + BAR_STEP x (0, 1, 2, 3, 4, 0, 1
| ...): five places against four moves between two raster interrupts, so that each band between
| them ends on another.
	.equ	FIRST_MOVE,	28 + 248
	.equ	LAST_MOVE,	236 + 248
	.equ	BAR_X0,		200
	.equ	BAR_STEP,	8

	.text
	.globl	_start
_start:
	.long	STACK_TOP, reset
	.rept	23
	.long	exception
	.endr
	.long	irq_raster			| 25
	.long	irq_vblank			| 26
	.rept	37
	.long	irq_ignore
	.endr

	.org	0x100
	.ascii	"NEO-GEO"
	.byte	0
	.word	GAME_ID
	.word	0
	.long	0
	.ascii	"RASTER DISC"

	.org	0x200
reset:
	move.w	#0x2700,sr
	lea	STACK_TOP,sp
	clr.w	steps
	move.w	#7,IRQ_ACK
	bsr.w	palettes_init
	bsr.w	sprites_init
	lea	msg_title,a0
	moveq	#2,d0
	moveq	#3,d1
	bsr.w	print_at
	move.b	#0,SPR_DISABLE
	move.b	#0,FIX_DISABLE
	move.b	#1,VIDEO_ENABLE
	move.w	#0x30,CD_VBL_GATE
	move.w	#0,CD_IRQ_MASK
	move.w	#0,TIMER_HIGH
	move.w	#TIMER_MODE,VIDEO_MODE
	move.w	#7,IRQ_ACK
	move.w	#0x2000,sr

| One pass a frame, woken by the VBlank interrupt.
main_loop:
	stop	#0x2000
	move.w	#FIRST_MOVE,d0
	moveq	#0,d3
1:	moveq	#0,d1
	move.w	d3,d1
	divu	#5,d1
	swap	d1
	mulu	#BAR_STEP << 7,d1
	addi.w	#BAR_X0 << 7,d1
	bsr.s	move_bar_at
	addq.w	#8,d0
	addq.w	#1,d3
	cmpi.w	#LAST_MOVE,d0
	bls.s	1b
	bra.s	main_loop

| move_bar_at: waits for the line counter to show line d0, then writes d1 as the blocks' X.
| The interrupts, whose handlers use the video RAM address too, wait for the two writes.
move_bar_at:
1:	move.w	VIDEO_MODE,d2
	lsr.w	#7,d2
	cmp.w	d0,d2
	bne.s	1b
	move.w	#0x2700,sr
	move.w	#SCB4 + BAR_SPRITE,VRAM_ADDR
	move.w	d1,VRAM_DATA
	move.w	#0x2000,sr
	rts

| The frame starts with the background and the blocks at their first places, and the raster timer
| from here.
irq_vblank:
	move.w	#TIMER_RELOAD,TIMER_LOW
	clr.w	steps
	move.w	#SCB4 + BG_SPRITE,VRAM_ADDR
	move.w	#BG_X << 7,VRAM_DATA
	move.w	#SCB4 + BAR_SPRITE,VRAM_ADDR
	move.w	#BAR_X0 << 7,VRAM_DATA
	move.w	#4,IRQ_ACK
	rte

| Each raster interrupt moves the background BG_STEP pixels further right.
irq_raster:
	move.l	d0,-(sp)
	addq.w	#1,steps
	move.w	steps,d0
	mulu	#BG_STEP << 7,d0
	addi.w	#BG_X << 7,d0
	move.w	#SCB4 + BG_SPRITE,VRAM_ADDR
	move.w	d0,VRAM_DATA
	move.w	#2,IRQ_ACK
	move.l	(sp)+,d0
	rte

	.include "exception.inc"

palettes_init:
	lea	palettes,a0
	lea	PALETTES,a1
	move.w	#2 * 16 - 1,d0
1:	move.w	(a0)+,(a1)+
	dbra	d0,1b
	move.w	#0x0000,BACKDROP
	rts

| The background: strip c, row r shows tile 2 + (c + r) mod 5 of palette 1, diagonal stripes; the
| blocks: two strips of stone blocks (tile 7).
sprites_init:
	move.w	#1,VRAM_MOD
	move.w	#SCB3,VRAM_ADDR
	move.w	#511,d0
1:	move.w	#0,VRAM_DATA			| every sprite hidden
	dbra	d0,1b
	move.w	#FIX_MAP,VRAM_ADDR
	move.w	#40 * 32 - 1,d0
2:	move.w	#0x0020,VRAM_DATA		| every fix cell blank
	dbra	d0,2b

	moveq	#0,d3				| strip c
3:	move.w	d3,d0
	addq.w	#BG_SPRITE,d0
	lsl.w	#6,d0
	move.w	d0,VRAM_ADDR			| SCB1 of the strip
	moveq	#0,d4				| row r
4:	move.w	d3,d0
	add.w	d4,d0
	ext.l	d0
	divu	#5,d0
	swap	d0
	addq.w	#2,d0
	move.w	d0,VRAM_DATA
	move.w	#0x0100,VRAM_DATA
	addq.w	#1,d4
	cmpi.w	#HEIGHT,d4
	blo.s	4b
	move.w	d3,d0
	addi.w	#SCB2 + BG_SPRITE,d0
	move.w	d0,VRAM_ADDR
	move.w	#0x0FFF,VRAM_DATA		| full size
	addi.w	#SCB3 - SCB2,d0
	move.w	d0,VRAM_ADDR
	move.w	#0x40,d1			| sticky
	tst.w	d3
	bne.s	5f
	move.w	#TOP + HEIGHT,d1		| the chain's head
5:	move.w	d1,VRAM_DATA
	addq.w	#1,d3
	cmpi.w	#BG_STRIPS,d3
	blo.s	3b

	moveq	#0,d3				| block strip s
6:	move.w	d3,d0
	addi.w	#BAR_SPRITE,d0
	lsl.w	#6,d0
	move.w	d0,VRAM_ADDR
	moveq	#0,d4
7:	move.w	#7,VRAM_DATA
	move.w	#0x0100,VRAM_DATA
	addq.w	#1,d4
	cmpi.w	#HEIGHT,d4
	blo.s	7b
	move.w	d3,d0
	addi.w	#SCB2 + BAR_SPRITE,d0
	move.w	d0,VRAM_ADDR
	move.w	#0x0FFF,VRAM_DATA
	addi.w	#SCB3 - SCB2,d0
	move.w	d0,VRAM_ADDR
	move.w	#0x40,d1
	tst.w	d3
	bne.s	8f
	move.w	#TOP + HEIGHT,d1
8:	move.w	d1,VRAM_DATA
	addq.w	#1,d3
	cmpi.w	#2,d3
	blo.s	6b
	rts

	.include "print_at.inc"

	.even
| Palette 0 text, 1 the background and the blocks.
palettes:
	.word	0x0000, 0x7FFF, 0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
	.word	0x0000, 0x59BF, 0x7FFF, 0x2494, 0x1262, 0x03A0, 0x6530, 0x5320
	.word	0x7888, 0x2444, 0, 0, 0, 0, 0, 0

msg_title:	.asciz	"RASTER DISC"
msg_exception:	.asciz	"CPU EXCEPTION"
