| A mixed 68000 workload for the interpreter benchmark: ALU, shifts, branches, memory through
| several addressing modes, MOVEM, a subroutine call. Runs forever; the host counts cycles.
	.text
	.globl	_start
_start:
	lea	0x20000,%a0
	lea	0x20000,%a1
	move.l	#0x12345678,%d0
	moveq	#0,%d1
outer:
	moveq	#63,%d7
inner:
	add.l	%d0,%d1
	sub.w	%d1,%d2
	and.l	#0x00ff00ff,%d2
	or.w	%d2,%d3
	eor.l	%d3,%d4
	lsl.l	#3,%d4
	ror.w	#2,%d5
	move.l	%d4,(%a0)+
	move.w	-2(%a0),%d6
	add.w	4(%a1),%d6
	move.b	(%a1,%d7.w),%d5
	addq.l	#1,%d0
	cmp.l	%d0,%d1
	beq.s	1f
	tst.w	%d6
	bne.s	1f
	not.l	%d6
1:	movem.l	%d0-%d6,-(%sp)
	movem.l	(%sp)+,%d0-%d6
	dbf	%d7,inner
	lea	0x20000,%a0
	bsr.s	mix_sub
	bra.s	outer

mix_sub:
	mulu.w	%d1,%d2
	swap	%d2
	asr.l	#1,%d2
	rts
