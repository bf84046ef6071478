| A stand-in 68000 BIOS for the machine tests. It logs every interrupt it takes, with the line
| counter read in its handler, and runs the register writes that a test leaves in its mailbox at
| the next VBlank, so that they happen at a known point of the frame. Linked at 0xC00000.
|
| Work RAM (program RAM on the CD system):
|   0x100000  log: one (tag, line counter) word pair per interrupt; tag 1 VBlank, 3 raster,
|             21-23 the CD vectors
|   0x10E000  mailbox: word count, then count entries of (long address, word value)
|   0x10E100  word: a line counter value (bits 7-15 of 0x3C0006); when non-zero, the idle loop
|             writes the word at 0x10E102 to the video RAM data port once the counter shows it,
|             then clears it
|   0x10F000  long: log write pointer
|   0x10F004  long: idle loop counter
	.text
	.equ	LOG, 0x100000
	.equ	MAILBOX, 0x10E000
	.equ	LINE_WRITE, 0x10E100
	.equ	LOGPTR, 0x10F000
	.equ	IDLE, 0x10F004

	.globl	_start
_start:
	.long	0x0010F300
	.long	start
	.rept	19
	.long	ignore
	.endr
	.long	cd21
	.long	cd22
	.long	cd23
	.long	ignore
	.long	raster
	.long	vblank
	.rept	37
	.long	ignore
	.endr

	.org	0x400
start:
	move.w	#0x2700,%sr
	move.l	#LOG,LOGPTR
	clr.l	IDLE
	move.w	#0x2000,%sr
idle:
	addq.l	#1,IDLE
	move.w	LINE_WRITE,%d0
	beq.s	idle
	move.w	0x3C0006,%d1
	lsr.w	#7,%d1
	cmp.w	%d0,%d1
	bne.s	idle
	clr.w	LINE_WRITE
	move.w	LINE_WRITE+2,0x3C0002
	bra.s	idle

| Appends (tag, line counter) to the log; tag in %d0.
record:
	move.l	%a0,-(%sp)
	move.l	LOGPTR,%a0
	move.w	%d0,(%a0)+
	move.w	0x3C0006,(%a0)+
	move.l	%a0,LOGPTR
	move.l	(%sp)+,%a0
	rts

vblank:
	movem.l	%d0-%d1/%a0-%a1,-(%sp)
	moveq	#1,%d0
	bsr.s	record
	lea	MAILBOX,%a1
	move.w	(%a1),%d1
	clr.w	(%a1)+
	bra.s	2f
1:	move.l	(%a1)+,%a0
	move.w	(%a1)+,(%a0)
2:	dbf	%d1,1b
	move.w	#4,0x3C000C
	movem.l	(%sp)+,%d0-%d1/%a0-%a1
	rte

raster:
	move.l	%d0,-(%sp)
	moveq	#3,%d0
	bsr.s	record
	move.w	#2,0x3C000C
	move.l	(%sp)+,%d0
	rte

cd21:
	move.l	%d0,-(%sp)
	moveq	#21,%d0
	bsr.s	record
	move.w	#0x20,0xFF000E
	move.l	(%sp)+,%d0
	rte

cd22:
	move.l	%d0,-(%sp)
	moveq	#22,%d0
	bsr.s	record
	move.w	#0x10,0xFF000E
	move.l	(%sp)+,%d0
	rte

cd23:
	move.l	%d0,-(%sp)
	moveq	#23,%d0
	bsr.s	record
	move.w	#0x08,0xFF000E
	move.l	(%sp)+,%d0
	rte

ignore:
	rte
