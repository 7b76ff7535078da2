TXON
LDL I, pal
PAL N
SPRW 256
SPRH 2
COLL 3
ALPHA 9
BLEND 2
LDL I, snd
PLAY
STOP
TXOFF
pal: db 0, 255, 0, 0
N equ ($ - pal) / 4
snd: dw 8000
 db LEN >> 16, LEN >> 8 & 0xFF, LEN & 0xFF, 0
s: db 128, 200, 56
LEN equ $ - s
