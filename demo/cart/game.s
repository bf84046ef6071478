| Our own cartridge in the place of the row "nam1975": a figure that player 1 moves over the
| backdrop, the frame count and the figure's position on the fix layer, and a tone from the sound
| program at start and on player 1's start button. Deterministic, and small: it is a fixture.
|
| Linked at 0 ("001-p1.p1"). The word at 0x2BA2 is a branch-if-equal whose opcode byte the row's
| "Demo scene" switch turns into an unconditional branch at every reset.

	.include "hardware.inc"
	.include "cart.inc"

| Work RAM.
	.equ	STACK_TOP,	0x10F300
	.equ	frame,		0x100000	| long: frames run
	.equ	fig_x,		0x100004	| word
	.equ	fig_y,		0x100006	| word
	.equ	prev_start,	0x100008	| byte: player 1's start button in the last frame
	.equ	note,		0x100009	| byte: the next note, 1-8
	.equ	vblanks,	0x10000C	| long: VBlank interrupts taken

	.equ	FIG_SPRITE,	1
	.equ	FIG_TILE,	1
	.equ	FIG_PALETTE,	1
	.equ	SND_NOTE,	0x01		| 0x01-0x08: a note of the tone

	.text
	.globl	_start
_start:
| ---- Vectors: VBlank is level 1 and the raster interrupt level 2 on the cartridge system ----
	.long	STACK_TOP, reset
	.rept	23
	.long	exception
	.endr
	.long	irq_vblank			| 25
	.long	irq_raster			| 26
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
	.word	0x0001				| game number
	.word	0
	.long	0
	.ascii	"STAND-IN CARTRIDGE"

	.org	0x200
reset:
	move.w	#0x2700,sr
	lea	STACK_TOP,sp
	lea	0x100000,a0
	move.w	#(STACK_TOP - 0x100000) / 4 - 1,d0
1:	clr.l	(a0)+
	dbra	d0,1b
	move.b	d0,WATCHDOG
	move.b	d0,PALETTE_BANK0
	bsr.w	set_palettes
	bsr.w	clear_fix
	lea	msg_title,a0
	moveq	#4,d0
	moveq	#4,d1
	bsr.w	print_at
	lea	msg_frame,a0
	moveq	#4,d0
	moveq	#26,d1
	bsr.w	print_at
	bsr.w	demo_check
	move.w	#144,fig_x
	move.w	#112,fig_y
	move.b	#2,note
	bsr.w	show_figure
	move.b	#SND_NOTE,SOUND_PORT
	move.w	#0x2000,sr

| ---- Main loop: one pass a frame, woken by the VBlank interrupt ----
main_loop:
	stop	#0x2000
	move.b	d0,WATCHDOG
	addq.l	#1,frame
	bsr.s	read_pad
	bsr.w	show_figure
	bsr.w	show_numbers
	bra.s	main_loop

irq_vblank:
	move.w	#4,IRQ_ACK
	addq.l	#1,vblanks
	rte

irq_raster:
	move.w	#2,IRQ_ACK
	rte

irq_ignore:
	rte

exception:
	move.w	#0x2700,sr
1:	move.b	d0,WATCHDOG
	bra.s	1b

| read_pad: player 1's stick moves the figure two pixels a frame; start plays the next note.
read_pad:
	move.b	P1_PORT,d0
	not.b	d0				| pressed reads 0 on the port
	move.w	fig_x,d1
	move.w	fig_y,d2
	btst	#0,d0
	beq.s	1f
	subq.w	#2,d2
1:	btst	#1,d0
	beq.s	1f
	addq.w	#2,d2
1:	btst	#2,d0
	beq.s	1f
	subq.w	#2,d1
1:	btst	#3,d0
	beq.s	1f
	addq.w	#2,d1
1:	andi.w	#0x1FF,d1
	andi.w	#0xFF,d2
	move.w	d1,fig_x
	move.w	d2,fig_y
	move.b	SYSTEM_PORT,d0
	not.b	d0
	andi.b	#1,d0				| player 1 start
	move.b	prev_start,d1
	move.b	d0,prev_start
	not.b	d1
	and.b	d1,d0
	beq.s	2f
	move.b	note,d0
	move.b	d0,SOUND_PORT
	addq.b	#1,d0
	andi.b	#7,d0
	addq.b	#1,d0
	move.b	d0,note
2:	rts

| show_figure: one strip of one tile at the figure's position.
show_figure:
	move.w	#1,VRAM_MOD
	move.w	#FIG_SPRITE * 64,VRAM_ADDR	| SCB1: tile and attributes
	move.w	#FIG_TILE,VRAM_DATA
	move.w	#FIG_PALETTE << 8,VRAM_DATA
	move.w	#SCB2 + FIG_SPRITE,VRAM_ADDR
	move.w	#0x0FFF,VRAM_DATA		| full size
	move.w	#SCB3 + FIG_SPRITE,VRAM_ADDR
	move.w	#496,d0
	sub.w	fig_y,d0
	lsl.w	#7,d0
	ori.w	#1,d0				| one tile high
	move.w	d0,VRAM_DATA
	move.w	#SCB4 + FIG_SPRITE,VRAM_ADDR
	move.w	fig_x,d0
	lsl.w	#7,d0
	move.w	d0,VRAM_DATA
	rts

| show_numbers: the frame count and the figure's position in hexadecimal.
show_numbers:
	move.l	frame,d2
	moveq	#10,d0
	moveq	#26,d1
	moveq	#8,d3
	bsr.s	print_hex
	move.w	fig_x,d2
	moveq	#22,d0
	moveq	#26,d1
	moveq	#3,d3
	bsr.s	print_hex
	move.w	fig_y,d2
	moveq	#29,d0
	moveq	#26,d1
	moveq	#2,d3
	| on into print_hex

| print_hex: the low d3 hexadecimal digits of d2 from column d0, row d1.
print_hex:
	move.w	#32,VRAM_MOD
	lsl.w	#5,d0
	add.w	d1,d0
	addi.w	#FIX_MAP,d0
	move.w	d0,VRAM_ADDR
	move.w	d3,d1
	lsl.w	#2,d1
	ror.l	d1,d2				| the first digit to print into the top nibble...
	subq.w	#1,d3
1:	rol.l	#4,d2				| ... then each into the low nibble in turn
	move.w	d2,d0
	andi.w	#0xF,d0
	move.b	hex_digits(pc,d0.w),d0
	move.w	d0,VRAM_DATA
	dbra	d3,1b
	rts

hex_digits:
	.ascii	"0123456789ABCDEF"

| set_palettes: the backdrop, the fix layer's pens and the figure's colours.
set_palettes:
	move.w	#0x1015,BACKDROP		| dark blue
	lea	PALETTES,a0
	move.w	#0x7FFF,2(a0)			| palette 0: white text with a black shadow
	move.w	#0x8000,4(a0)
	lea	PALETTES + FIG_PALETTE * 32,a0
	move.w	#0x4F80,2(a0)			| the figure: orange, yellow, black outline, white
	move.w	#0x6FF0,4(a0)
	move.w	#0x8000,6(a0)
	move.w	#0x7FFF,8(a0)
	rts

	.include "fix_text.inc"

msg_title:
	.asciz	"STAND-IN CARTRIDGE"
msg_frame:
	.asciz	"FRAME           X      Y"
msg_demo:
	.asciz	"DEMO SCENE"
	.even

| ---- The branch the "Demo scene" switch rewrites ----
	.org	0x2B9E
demo_check:
	moveq	#1,d0
	tst.w	d0				| never zero: the branch is taken only once it is unconditional
	beq.s	demo_on				| at 0x2BA2
	rts
demo_on:
	lea	msg_demo,a0
	moveq	#4,d0
	moveq	#6,d1
	bra.w	print_at
