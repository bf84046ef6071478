| A program that starts DMAs for ever, as code from a state image may: the test puts it in program
| RAM, sets d0 the count, d1 address 1, d2 the value and d3 the kind, and reads d7, the number of
| DMAs that returned to it. Interrupts stay masked.

	.include "hardware.inc"

	.global	_start
_start:
	move.w	#0x2700,sr
1:	move.l	d1,DMA_ADDR1
	move.w	d2,DMA_VALUE
	move.l	d0,DMA_COUNT
	move.w	d3,DMA_MODE
	move.b	#0x40,DMA_START
	addq.l	#1,d7
	bra.s	1b
