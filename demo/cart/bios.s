| The stand-in cartridge system ROM ("sp-s3.sp1"): brings the machine up, checks that a cartridge
| is there, and hands the machine over to the cartridge's own vectors. Without a cartridge it
| says so on the fix layer with its own font and waits.
|
| Linked at 0xC00000. The first 0x80 bytes are the vectors the 68000 sees at 0 until the hand-over;
| at 0xC00000 the machine shows the cartridge's first 0x80 bytes instead, so no code lives there.

	.include "hardware.inc"
	.include "cart.inc"

	.equ	STACK_TOP,	0x10F300

	.text
	.globl	_start
_start:
	.long	STACK_TOP, reset
	.rept	30
	.long	halt
	.endr

	.org	0x400
reset:
	move.w	#0x2700,sr
	lea	STACK_TOP,sp
	move.b	d0,WATCHDOG
	move.b	d0,PALETTE_BANK0
	move.b	d0,SHADOW_OFF
	move.b	d0,BOARD_FIX
	bsr.w	clear_fix
	| With the system ROM's vectors at 0, 0x080-0x3FF still show the cartridge: its header too.
	lea	CART_HEADER,a0
	cmpi.l	#0x4E454F2D,(a0)+		| "NEO-"
	bne.s	no_cart
	cmpi.l	#0x47454F00,(a0)		| "GEO", NUL
	bne.s	no_cart
	move.b	d0,CART_FIX
	move.b	d0,CART_VECTORS
	movea.l	0x000000,sp
	movea.l	0x000004,a0
	jmp	(a0)

no_cart:
	move.w	#0x7FFF,PALETTES + 2		| pen 1 white
	move.w	#0x0000,PALETTES + 4
	move.w	#0x0000,BACKDROP
	lea	msg_no_cart,a0
	moveq	#12,d0
	moveq	#14,d1
	bsr.s	print_at
halt:
	move.w	#0x2700,sr
1:	move.b	d0,WATCHDOG
	bra.s	1b

	.include "fix_text.inc"

msg_no_cart:
	.asciz	"NO CARTRIDGE"
	.even
