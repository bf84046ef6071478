| CHECK.PRG of the second test disc, loaded at 0x020000: checks that every file of its IPL.TXT
| landed where the list put it, byte for byte and no byte further, and that the loaded Z80
| program runs. Ends in the loop at 0x020100 when all holds, else at 0x020200 with the number of
| the failed check in the long at 0x100000.
|
| Every data file holds the pattern byte(i) = (i * 0x9D + seed + (i >> 8) * 7) & 0xFF.

	.include "hardware.inc"
	.equ	RESULT,		0x100000

	.text
	.globl	_start
_start:
	bra.w	check_all

	.org	0x100
passed:
	bra.s	passed

	.org	0x200
failed:
	bra.s	failed

	.org	0x300
| region: a0 = first byte, d1 = bytes, d2 = seed, d3 = address step, d4 = index of the first byte
| in its file. The byte after the region (one step on) must still be zero unless d5 is set.
check_all:
	move.w	#0x2700,sr
	lea	0x10F000,sp
	moveq	#0,d7				| check number
	lea	checks,a2
1:	move.l	(a2)+,d0			| area (or -1: the program RAM; -2: the end)
	cmpi.l	#-2,d0
	beq.s	8f
	addq.l	#1,d7
	move.l	(a2)+,d6			| bank register value
	tst.l	d0
	bmi.s	2f
	move.b	d0,AREA_SELECT
	move.b	d6,SPR_BANK
	move.b	d6,PCM_BANK
2:	movea.l	(a2)+,a0
	move.l	(a2)+,d1
	move.l	(a2)+,d2
	move.l	(a2)+,d3
	move.l	(a2)+,d4
	move.l	(a2)+,d5
	bsr.s	region
	bne.s	9f
	bra.s	1b
8:	| The sound program answers 0xA5 once it runs.
	addq.l	#1,d7
	move.l	#200000,d0
3:	cmpi.b	#0xA5,SOUND_PORT
	beq.s	4f
	subq.l	#1,d0
	bne.s	3b
	bra.s	9f
4:	move.l	#1,RESULT
	bra.w	passed
9:	move.l	d7,RESULT
	bra.w	failed

| Z clear on a mismatch.
region:
	movem.l	d1-d6/a0,-(sp)
	subq.l	#1,d1
1:	move.w	d4,d0
	mulu	#0x9D,d0
	add.l	d2,d0
	move.l	d4,d6
	lsr.l	#8,d6
	mulu	#7,d6
	add.l	d6,d0
	cmp.b	(a0),d0
	bne.s	9f
	adda.l	d3,a0
	addq.l	#1,d4
	dbra	d1,1b
	tst.l	d5
	bne.s	8f
	tst.b	(a0)				| nothing written past the file
	bne.s	9f
8:	moveq	#0,d0
9:	movem.l	(sp)+,d1-d6/a0
	rts

| Per check: area, bank, first address, bytes, seed, step, first index, whether more follows.
	.even
checks:
	.long	-1, 0, 0x080001, 5001, 1, 1, 0, 0			| ONE.PRG,0,80001
	.long	-1, 0, 0x080000, 1, 0, 1, 0, 1				| the byte before it: still 0 (seed 0, index 0)
	.long	-1, 0, 0x1A0000, 4096, 2, 1, 0, 0			| TWO.PRG,0,1A0000
	.long	AREA_SPR, 1, WINDOW + 0x40000, 3000, 3, 1, 0, 0		| A.SPR,1,40000
	.long	AREA_SPR, 2, WINDOW + 0xFF800, 0x800, 4, 1, 0, 1	| B.SPR,2,FF800: bank 2 ...
	.long	AREA_SPR, 3, WINDOW, 0x800, 4, 1, 0x800, 0		| ... and on into bank 3
	.long	AREA_FIX, 0, WINDOW + 0x2000, 2049, 5, 2, 0, 0		| FONT.FIX,0,1000
	.long	AREA_PCM, 0, WINDOW + 0xFF800, 0x400, 6, 2, 0, 1	| V1.PCM,0,7FC00: first half ...
	.long	AREA_PCM, 1, WINDOW, 0x401, 6, 2, 0x400, 0		| ... and on into the second
	.long	AREA_PCM, 1, WINDOW + 0x2000, 777, 7, 2, 0, 0		| V2.PCM,1,1000
	.long	AREA_Z80, 0, WINDOW + 0x200, 0x800, 8, 2, 0, 0		| SND.Z80,0,0: data after the code
	.long	-2
