; sunset.ch8 - a tellarix scene at 256x192 in 28 colours of its own palette.
;
; The sun rises and sets over a rolling sea while four balls bounce around the screen. The
; paddle on the water follows the red ball by itself; keypad 4 and 6 (cursor left and right)
; take it over. A ball that falls onto the paddle is found by its colour (the collision
; colour is the paddle's) and bounces back up with a ping; the counter at the top left
; counts the catches. A sampled chord plays the whole time.
;
; Every frame is drawn from scratch: CLS shows the picture just finished, waits for the next
; frame and clears, then the sky (1x144 columns), the sun (24x24), the sea (1x48 columns),
; the paddle (32x6), the balls (8x8) and the counter (font digits) are drawn again.
;
; Registers:
;   V0..V3 scratch; a ball's x, y, dx, dy while it moves
;   V4     scratch: a ball's coordinate before its move
;   V5     frame counter
;   V6     paddle x
;   V7     catches
;   V9     frames until the chord comes back after a ping
;   VA     column in the sky and sea loops
;   VB     offset of the current ball's record (4 bytes per ball)
;   VC VD VE scratch

SEA_Y         equ 144                   ; the horizon
SUN_X         equ 150
PADDLE_Y      equ 178
PADDLE_W      equ 32
PADDLE_MAXX   equ 256 - PADDLE_W
PADDLE_COLOUR equ 28
PADDLE_STEP   equ 4                     ; pixels a frame under the keys
FOLLOW_STEP   equ 3                     ; pixels a frame on its own
BALL_MAXX     equ 256 - 8
BALL_MAXY     equ 192 - 8
NUM_BALLS     equ 4
PING_FRAMES   equ 10
COLOURS       equ (palette_end - palette) / 4
CHORD_LEN     equ chord_end - chord_samples
PING_LEN      equ ping_end - ping_samples

start:
        TXON
        LDL  I, palette
        PAL  COLOURS
        LDL  I, chord
        PLAY
        COLL PADDLE_COLOUR
        LD   V6, PADDLE_MAXX / 2

frame:
        CLS
        ADD  V5, 1

        ; the sky, one column at every x
        SPRW 1
        SPRH SEA_Y
        LD   I, sky
        LD   VA, 0
        LD   VD, 0
sky_loop:
        DRW  VA, VD, 0
        ADD  VA, 1
        SE   VA, 0
        JP   sky_loop

        ; the sun moves one step every 4 frames; the sea covers what is below the horizon
        SPRW 24
        SPRH 24
        LD   VE, V5
        SHR  VE
        SHR  VE
        LD   V0, 63
        AND  VE, V0
        LD   I, sun_heights
        ADD  I, VE
        LD   V0, [I]
        LD   VC, SUN_X
        LD   I, sun
        DRW  VC, V0, 0

        ; the sea: each group of 8 columns starts the wave pattern one row later than the
        ; group on its left, and the whole pattern moves on a row every 4 frames
        SPRW 1
        SPRH 192 - SEA_Y
        LD   VD, SEA_Y
        LD   VA, 0
        LD   V1, V5
        SHR  V1
        SHR  V1
        LD   V2, 15
sea_loop:
        LD   VE, VA
        SHR  VE
        SHR  VE
        SHR  VE
        ADD  VE, V1
        AND  VE, V2
        LD   I, sea
        ADD  I, VE
        DRW  VA, VD, 0
        ADD  VA, 1
        DRW  VA, VD, 0
        ADD  VA, 1
        DRW  VA, VD, 0
        ADD  VA, 1
        DRW  VA, VD, 0
        ADD  VA, 1
        DRW  VA, VD, 0
        ADD  VA, 1
        DRW  VA, VD, 0
        ADD  VA, 1
        DRW  VA, VD, 0
        ADD  VA, 1
        DRW  VA, VD, 0
        ADD  VA, 1
        SE   VA, 0
        JP   sea_loop

        ; the paddle
        CALL move_paddle
        SPRW PADDLE_W
        SPRH 6
        LD   I, paddle
        LD   VD, PADDLE_Y
        DRW  V6, VD, 0

        ; the balls: move, bounce off the edges, draw; one drawn over the paddle's colour
        ; while falling turns upwards
        SPRW 8
        SPRH 8
        LD   VB, 0
ball_loop:
        LD   I, balls
        ADD  I, VB
        LD   V3, [I]            ; V0 = x, V1 = y, V2 = dx, V3 = dy
        LD   V4, V0
        ADD  V0, V2
        LD   VE, BALL_MAXX
        SUB  VE, V0             ; VF = 0: past the right edge, or wrapped past the left one
        SE   VF, 0
        JP   ball_y
        LD   V0, V4
        LD   VE, 0
        SUBN V2, VE             ; dx = 0 - dx
ball_y:
        LD   V4, V1
        ADD  V1, V3
        LD   VE, BALL_MAXY
        SUB  VE, V1
        SE   VF, 0
        JP   ball_draw
        LD   V1, V4
        LD   VE, 0
        SUBN V3, VE
ball_draw:
        LD   VE, VB
        SHL  VE
        SHL  VE
        SHL  VE
        SHL  VE                 ; 64 sprite bytes per ball
        LD   I, ball0
        ADD  I, VE
        DRW  V0, V1, 0
        SE   VF, 1
        JP   ball_store
        LD   VE, 127
        SUB  VE, V3             ; VF = 1: dy is 0..127, the ball is falling
        SE   VF, 1
        JP   ball_store
        LD   VE, 0
        SUBN V3, VE
        ADD  V7, 1
        LDL  I, ping
        PLAY
        LD   V9, PING_FRAMES
ball_store:
        LD   I, balls
        ADD  I, VB
        LD   [I], V3
        ADD  VB, 4
        SE   VB, NUM_BALLS * 4
        JP   ball_loop

        ; the chord again once a ping has rung for PING_FRAMES frames
        SE   V9, 0
        CALL ping_tick

        ; the catches, three white font digits
        LD   I, catch_digits
        LD   B, V7
        LD   V2, [I]
        LD   VC, 4
        LD   VD, 4
        LD   F, V0
        DRW  VC, VD, 5
        ADD  VC, 6
        LD   F, V1
        DRW  VC, VD, 5
        ADD  VC, 6
        LD   F, V2
        DRW  VC, VD, 5
        JP   frame

ping_tick:
        ADD  V9, -1
        SE   V9, 0
        RET
        LDL  I, chord
        PLAY
        RET

; Keys 4 and 6 move the paddle; without them it heads for the point under the red ball.
move_paddle:
        LD   VE, 4
        SKP  VE
        JP   no_left
        LD   VE, PADDLE_STEP
        SUB  V6, VE             ; VF = 0: went below 0
        SE   VF, 1
        LD   V6, 0
        RET
no_left:
        LD   VE, 6
        SKP  VE
        JP   follow
        ADD  V6, PADDLE_STEP
        LD   VE, PADDLE_MAXX
        SUB  VE, V6             ; VF = 0: past the right end
        SE   VF, 1
        LD   V6, PADDLE_MAXX
        RET
follow:
        LD   I, balls
        LD   V0, [I]            ; the red ball's x
        LD   V1, (PADDLE_W - 8) / 2
        SUB  V0, V1             ; the paddle's x that centres it under the ball
        SE   VF, 1
        LD   V0, 0
        LD   VE, PADDLE_MAXX
        SUB  VE, V0
        SE   VF, 1
        LD   V0, PADDLE_MAXX
        LD   VE, V0
        SUB  VE, V6             ; VE = target - x; VF = 0 when the target is to the left
        SE   VF, 1
        JP   follow_left
        LD   VC, FOLLOW_STEP
        SUB  VC, VE
        SE   VF, 1
        LD   VE, FOLLOW_STEP    ; at most FOLLOW_STEP pixels a frame
        ADD  V6, VE
        RET
follow_left:
        LD   VC, 0
        SUBN VE, VC             ; VE = x - target
        LD   VC, FOLLOW_STEP
        SUB  VC, VE
        SE   VF, 1
        LD   VE, FOLLOW_STEP
        SUB  V6, VE
        RET

; x, y, dx, dy of each ball; dx and dy are signed bytes
balls:
        db   20, 30, 2, 1
        db   120, 60, -1, 2
        db   200, 100, 1, -2
        db   60, 150, -2, -1
catch_digits:
        db   0, 0, 0

palette:                ; entry 1 on: 0x00, red, green, blue
        db   0x00, 0x1A, 0x10, 0x40     ; 1
        db   0x00, 0x26, 0x14, 0x52     ; 2
        db   0x00, 0x36, 0x18, 0x62     ; 3
        db   0x00, 0x4A, 0x1E, 0x70     ; 4
        db   0x00, 0x60, 0x24, 0x78     ; 5
        db   0x00, 0x7A, 0x2A, 0x7C     ; 6
        db   0x00, 0x96, 0x32, 0x7A     ; 7
        db   0x00, 0xB2, 0x3E, 0x72     ; 8
        db   0x00, 0xCC, 0x50, 0x66     ; 9
        db   0x00, 0xE2, 0x68, 0x58     ; 10
        db   0x00, 0xF2, 0x86, 0x4C     ; 11
        db   0x00, 0xFB, 0xA8, 0x48     ; 12
        db   0x00, 0x18, 0x22, 0x4C     ; 13
        db   0x00, 0x22, 0x32, 0x66     ; 14
        db   0x00, 0x30, 0x46, 0x80     ; 15
        db   0x00, 0x48, 0x60, 0x9A     ; 16
        db   0x00, 0xFF, 0xF4, 0xB0     ; 17
        db   0x00, 0xFF, 0xD4, 0x60     ; 18
        db   0x00, 0xFF, 0x9A, 0x3C     ; 19
        db   0x00, 0xE0, 0x30, 0x30     ; 20
        db   0x00, 0xFF, 0xA0, 0x98     ; 21
        db   0x00, 0x30, 0xC0, 0x50     ; 22
        db   0x00, 0xA8, 0xFF, 0xB8     ; 23
        db   0x00, 0x30, 0x70, 0xFF     ; 24
        db   0x00, 0xA8, 0xC8, 0xFF     ; 25
        db   0x00, 0xC0, 0x40, 0xE0     ; 26
        db   0x00, 0xF0, 0xB0, 0xFF     ; 27
        db   0x00, 0x40, 0xE8, 0xE0     ; 28
palette_end:
; sky: one column of 144 rows, 12 rows for each of the colours 1..12
sky:
        db    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2
        db    2,  2,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  3,  3,  3,  3
        db    3,  3,  3,  3,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4
        db    5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  6,  6,  6,  6
        db    6,  6,  6,  6,  6,  6,  6,  6,  7,  7,  7,  7,  7,  7,  7,  7
        db    7,  7,  7,  7,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8
        db    9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9, 10, 10, 10, 10
        db   10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11
        db   11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12
; sea: waves of colours 13..16 repeating every 16 rows; a column starts 0..15 rows in
sea:
        db   15, 15, 16, 16, 16, 16, 16, 15, 15, 14, 13, 13, 13, 13, 13, 14
        db   15, 15, 16, 16, 16, 16, 16, 15, 15, 14, 13, 13, 13, 13, 13, 14
        db   15, 15, 16, 16, 16, 16, 16, 15, 15, 14, 13, 13, 13, 13, 13, 14
        db   15, 15, 16, 16, 16, 16, 16, 15, 15, 14, 13, 13, 13, 13, 13, 14
; the sun, 24x24: colours 17..19, 0 = transparent
sun:
        db    0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 19, 19, 19, 19,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0
        db    0,  0,  0,  0,  0,  0,  0, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,  0,  0,  0,  0,  0,  0,  0
        db    0,  0,  0,  0,  0, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,  0,  0,  0,  0,  0
        db    0,  0,  0,  0, 19, 19, 19, 19, 18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19,  0,  0,  0,  0
        db    0,  0,  0, 19, 19, 19, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19,  0,  0,  0
        db    0,  0, 19, 19, 19, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19,  0,  0
        db    0,  0, 19, 19, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 19, 19,  0,  0
        db    0, 19, 19, 19, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 19, 19, 19,  0
        db    0, 19, 19, 18, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 18, 19, 19,  0
        db    0, 19, 19, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 19, 19,  0
        db   19, 19, 19, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 19, 19, 19
        db   19, 19, 19, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 19, 19, 19
        db   19, 19, 19, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 19, 19, 19
        db   19, 19, 19, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 19, 19, 19
        db    0, 19, 19, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 19, 19,  0
        db    0, 19, 19, 18, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 18, 19, 19,  0
        db    0, 19, 19, 19, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 19, 19, 19,  0
        db    0,  0, 19, 19, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 19, 19,  0,  0
        db    0,  0, 19, 19, 19, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19,  0,  0
        db    0,  0,  0, 19, 19, 19, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19,  0,  0,  0
        db    0,  0,  0,  0, 19, 19, 19, 19, 18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19,  0,  0,  0,  0
        db    0,  0,  0,  0,  0, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,  0,  0,  0,  0,  0
        db    0,  0,  0,  0,  0,  0,  0, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,  0,  0,  0,  0,  0,  0,  0
        db    0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 19, 19, 19, 19,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0
; balls, 8x8 each, one after the other: colours 20..27
ball0:
        db    0,  0, 20, 20, 20, 20,  0,  0
        db    0, 20, 20, 20, 20, 20, 20,  0
        db   20, 20, 21, 21, 20, 20, 20, 20
        db   20, 20, 21, 21, 20, 20, 20, 20
        db   20, 20, 20, 20, 20, 20, 20, 20
        db   20, 20, 20, 20, 20, 20, 20, 20
        db    0, 20, 20, 20, 20, 20, 20,  0
        db    0,  0, 20, 20, 20, 20,  0,  0
; ball 1, 8x8
ball1:
        db    0,  0, 22, 22, 22, 22,  0,  0
        db    0, 22, 22, 22, 22, 22, 22,  0
        db   22, 22, 23, 23, 22, 22, 22, 22
        db   22, 22, 23, 23, 22, 22, 22, 22
        db   22, 22, 22, 22, 22, 22, 22, 22
        db   22, 22, 22, 22, 22, 22, 22, 22
        db    0, 22, 22, 22, 22, 22, 22,  0
        db    0,  0, 22, 22, 22, 22,  0,  0
; ball 2, 8x8
ball2:
        db    0,  0, 24, 24, 24, 24,  0,  0
        db    0, 24, 24, 24, 24, 24, 24,  0
        db   24, 24, 25, 25, 24, 24, 24, 24
        db   24, 24, 25, 25, 24, 24, 24, 24
        db   24, 24, 24, 24, 24, 24, 24, 24
        db   24, 24, 24, 24, 24, 24, 24, 24
        db    0, 24, 24, 24, 24, 24, 24,  0
        db    0,  0, 24, 24, 24, 24,  0,  0
; ball 3, 8x8
ball3:
        db    0,  0, 26, 26, 26, 26,  0,  0
        db    0, 26, 26, 26, 26, 26, 26,  0
        db   26, 26, 27, 27, 26, 26, 26, 26
        db   26, 26, 27, 27, 26, 26, 26, 26
        db   26, 26, 26, 26, 26, 26, 26, 26
        db   26, 26, 26, 26, 26, 26, 26, 26
        db    0, 26, 26, 26, 26, 26, 26,  0
        db    0,  0, 26, 26, 26, 26,  0,  0
; the paddle, 32x6, all in colour 28 (the one collisions look for)
paddle:
        db    0,  0, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,  0,  0
        db    0, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,  0
        db   28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28
        db   28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28
        db    0, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,  0
        db    0,  0, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28,  0,  0
; the sun's top row over 64 steps: up to 98 in the sky, down to 150, half under the horizon at 144
sun_heights:
        db   124, 127, 129, 132, 134, 136, 138, 140, 142, 144, 146, 147, 148, 149, 150, 150
        db   150, 150, 150, 149, 148, 147, 146, 144, 142, 140, 138, 136, 134, 132, 129, 127
        db   124, 121, 119, 116, 114, 112, 110, 108, 106, 104, 102, 101, 100, 99, 98, 98
        db   98, 98, 98, 99, 100, 101, 102, 104, 106, 108, 110, 112, 114, 116, 119, 121
; a soft major chord (320, 400 and 480 Hz): 200 samples at 8000 Hz, a whole number of periods, so it loops cleanly
chord:
        dw   8000                                      ; samples per second
        db   CHORD_LEN >> 16, CHORD_LEN >> 8 & 0xFF, CHORD_LEN & 0xFF  ; number of samples
        db   0
chord_samples:
        db   128, 152, 174, 190, 201, 203, 199, 187, 170, 150, 128, 108,  90,  78,  72,  71
        db    77,  87, 100, 114, 128, 140, 149, 154, 156, 154, 150, 144, 138, 132, 128, 126
        db   126, 127, 130, 133, 135, 136, 135, 132, 128, 122, 116, 111, 107, 105, 105, 108
        db   113, 120, 128, 136, 143, 148, 151, 151, 149, 145, 140, 134, 128, 124, 121, 120
        db   121, 123, 126, 129, 130, 130, 128, 124, 118, 112, 106, 102, 100, 102, 107, 116
        db   128, 142, 156, 169, 179, 185, 184, 178, 166, 148, 128, 106,  86,  69,  57,  53
        db    55,  66,  82, 104, 128, 152, 174, 190, 201, 203, 199, 187, 170, 150, 128, 108
        db    90,  78,  72,  71,  77,  87, 100, 114, 128, 140, 149, 154, 156, 154, 150, 144
        db   138, 132, 128, 126, 126, 127, 130, 133, 135, 136, 135, 132, 128, 122, 116, 111
        db   107, 105, 105, 108, 113, 120, 128, 136, 143, 148, 151, 151, 149, 145, 140, 134
        db   128, 124, 121, 120, 121, 123, 126, 129, 130, 130, 128, 124, 118, 112, 106, 102
        db   100, 102, 107, 116, 128, 142, 156, 169, 179, 185, 184, 178, 166, 148, 128, 106
        db    86,  69,  57,  53,  55,  66,  82, 104
chord_end:
; the bounce: 800 and 1200 Hz together, 40 samples at 8000 Hz
ping:
        dw   8000
        db   PING_LEN >> 16, PING_LEN >> 8 & 0xFF, PING_LEN & 0xFF
        db   0
ping_samples:
        db   128, 191, 217, 192, 138,  89,  73,  88, 112, 127, 128, 129, 144, 168, 183, 167, 118,  64,  39,  65
        db   128, 191, 217, 192, 138,  90,  73,  88, 112, 127, 128, 129, 144, 168, 183, 166, 118,  64,  39,  65
ping_end:
