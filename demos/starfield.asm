; starfield.ch8 - a SuperChip flight through falling stars in high resolution (128x64).
;
; Keypad 4 and 6 (cursor left and right) steer the ship, 5 (space) holds the warp drive.
; The sky scrolls down a row a frame (four rows at warp), drifts sideways while the "wind"
; blows, and now and then a moon floats by. The ship, the moon and the title are 16x16
; sprites. Every 256 frames the show repeats: calm, automatic warp, calm, wind to the left,
; wind to the right.
;
; Registers:
;   V0     scratch
;   V2 V3  ship position
;   V4     ship's sideways step (1 or -1)
;   V5     frame counter, the clock of the show
;   V6     rows the sky scrolls this frame (1, or 4 at warp)
;   V7 V8  position of a new star or moon
;   VE     scratch

SHIP_Y    equ 46
SHIP_MAXX equ 128 - 16
TITLE_X   equ (128 - 5 * 16) / 2
TITLE_Y   equ 12

start:
        HIGH
        CLS
        ; the title, five 16x16 letters
        LD   V7, TITLE_X
        LD   V8, TITLE_Y
        LD   I, letter_s
        DRW  V7, V8, 0
        ADD  V7, 16
        LD   I, letter_c
        DRW  V7, V8, 0
        ADD  V7, 16
        LD   I, letter_h
        DRW  V7, V8, 0
        ADD  V7, 16
        LD   I, letter_i
        DRW  V7, V8, 0
        ADD  V7, 16
        LD   I, letter_p
        DRW  V7, V8, 0
        LD   V2, SHIP_MAXX / 2
        LD   V3, SHIP_Y
        LD   V4, 1
        LD   I, ship
        DRW  V2, V3, 0
        LD   VE, 40             ; hold the title a moment
        CALL sleep

frame:
        LD   I, ship            ; the ship leaves before the sky moves, so it does not move with it
        DRW  V2, V3, 0
        ADD  V5, 1

        ; warp while 5 is held, and on its own in frames 64..95 of the show
        LD   V6, 1
        LD   VE, 5
        SKNP VE
        LD   V6, 4
        LD   VE, V5
        LD   V0, 0xE0
        AND  VE, V0
        SNE  VE, 0x40
        LD   V6, 4
        SE   V6, 1
        JP   warp
        SCD  1
        JP   wind
warp:
        SCD  4

        ; wind: a 4-pixel drift every 8th frame, left in frames 128..191, right in 192..255
wind:
        LD   VE, V5
        LD   V0, 7
        AND  VE, V0
        SE   VE, 0
        JP   new_stars
        LD   VE, V5
        LD   V0, 0xC0
        AND  VE, V0
        SNE  VE, 0x80
        SCL
        SNE  VE, 0xC0
        SCR

        ; one new star in each row the scroll opened at the top
new_stars:
        LD   I, star
        LD   V8, 0
star_loop:
        RND  V7, 127
        DRW  V7, V8, 1
        ADD  V8, 1
        SE   V8, V6
        JP   star_loop

        ; a moon in frames 32 and 160; the sky carries it down
        LD   VE, V5
        LD   V0, 127
        AND  VE, V0
        SE   VE, 32
        JP   steer
        RND  V7, 63
        ADD  V7, 24
        LD   V8, 0
        LD   I, moon
        DRW  V7, V8, 0

        ; 4 and 6 pick the ship's direction; it turns by itself at the edges
steer:
        LD   VE, 4
        SKNP VE
        LD   V4, -1
        LD   VE, 6
        SKNP VE
        LD   V4, 1
        ADD  V2, V4
        LD   VE, SHIP_MAXX
        SUB  VE, V2             ; VF = 0: past the right edge, or wrapped past the left one
        SE   VF, 0
        JP   draw_ship
        SUB  V2, V4
        LD   VE, 0
        SUBN V4, VE             ; V4 = 0 - V4
draw_ship:
        LD   I, ship
        DRW  V2, V3, 0
        LD   VE, 1
        CALL sleep
        JP   frame

; Waits VE timer ticks.
sleep:
        LD   DT, VE
sleep_loop:
        LD   VE, DT
        SE   VE, 0
        JP   sleep_loop
        RET

star:   db   0b10000000

; 16x16 sprites, one word per row with the leftmost pixel in the top bit
letter_s:
        dw   0b0000000000000000
        dw   0b0011111111111100
        dw   0b0111111111111110
        dw   0b0111100000011110
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111111111111100
        dw   0b0011111111111110
        dw   0b0000000000011110
        dw   0b0000000000011110
        dw   0b0000000000011110
        dw   0b0111100000011110
        dw   0b0111111111111110
        dw   0b0011111111111100
        dw   0b0000000000000000
        dw   0b0000000000000000
letter_c:
        dw   0b0000000000000000
        dw   0b0011111111111100
        dw   0b0111111111111110
        dw   0b0111100000011110
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000011110
        dw   0b0111111111111110
        dw   0b0011111111111100
        dw   0b0000000000000000
        dw   0b0000000000000000
letter_h:
        dw   0b0000000000000000
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111111111111110
        dw   0b0111111111111110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0000000000000000
        dw   0b0000000000000000
letter_i:
        dw   0b0000000000000000
        dw   0b0001111111111000
        dw   0b0001111111111000
        dw   0b0000001111000000
        dw   0b0000001111000000
        dw   0b0000001111000000
        dw   0b0000001111000000
        dw   0b0000001111000000
        dw   0b0000001111000000
        dw   0b0000001111000000
        dw   0b0000001111000000
        dw   0b0000001111000000
        dw   0b0001111111111000
        dw   0b0001111111111000
        dw   0b0000000000000000
        dw   0b0000000000000000
letter_p:
        dw   0b0000000000000000
        dw   0b0111111111111100
        dw   0b0111111111111110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111100000011110
        dw   0b0111111111111110
        dw   0b0111111111111100
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0111100000000000
        dw   0b0000000000000000
        dw   0b0000000000000000
ship:
        dw   0b0000000110000000
        dw   0b0000001111000000
        dw   0b0000001001000000
        dw   0b0000011001100000
        dw   0b0000010000100000
        dw   0b0000011001100000
        dw   0b0000111001110000
        dw   0b0001111001111000
        dw   0b0011111001111100
        dw   0b0111111001111110
        dw   0b1101111001111011
        dw   0b1000111111110001
        dw   0b0000110110110000
        dw   0b0000100110010000
        dw   0b0000000110000000
        dw   0b0000001001000000
moon:
        dw   0b0000011111100000
        dw   0b0001100000011000
        dw   0b0010000000000100
        dw   0b0100011000000010
        dw   0b0100100100000010
        dw   0b1000100100000001
        dw   0b1000011000000001
        dw   0b1000000000011001
        dw   0b1000000000100101
        dw   0b1000000000011001
        dw   0b1000110000000001
        dw   0b0101001000000010
        dw   0b0100110000000010
        dw   0b0010000000000100
        dw   0b0001100000011000
        dw   0b0000011111100000
