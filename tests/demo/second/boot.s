| BOOT.PRG of the second test disc, loaded at 0: the vectors and the header; the program itself
| is CHECK.PRG at 0x020000.
	.text
	.globl	_start
_start:
	.long	0x10F000, 0x020000
	.rept	62
	.long	0x020000 + 0x200		| any exception counts as a failure
	.endr
	.org	0x100
	.ascii	"NEO-GEO"
	.byte	0
	.word	0x0999				| a game id of no listed game
