; snake.ch8 - a small snake game for the classic 64x32 CHIP-8 screen.
;
; Steer with keypad 2 (up), 4 (left), 6 (right) and 8 (down): the cursor keys or the digit keys.
; The field is 32x16 cells of 2x2 pixels and wraps around at its edges. Every piece of food
; makes the snake three cells longer; running into itself ends the game and shows the score.
; Any key then starts a new game.
;
; Registers:
;   V0 V1  scratch: a cell's x and y (also what LD [I] / LD Vx, [I] move)
;   V2 V3  head cell
;   V4     direction: 0 up, 1 right, 2 down, 3 left
;   V5     direction asked for by the keys
;   V6 V7  head and tail index into the body ring (wrap at 256 on their own)
;   V8 V9  food cell (V8 = NO_FOOD while none is out)
;   VA     cells still to grow
;   VB     score
;   VC VD  scratch: pixel position
;   VE     scratch

STEP_TICKS equ 4        ; timer ticks between two steps
START_X    equ 8
START_Y    equ 8
NO_FOOD    equ 0xFF
MAX_SCORE  equ 60       ; no more growth beyond this: the body ring holds 256 cells

start:
        CLS
        LD   V2, START_X
        LD   V3, START_Y
        LD   V4, 1              ; heading right
        LD   V5, 1
        LD   V6, 0
        LD   V7, 0
        LD   VA, 4              ; grow to five cells
        LD   VB, 0
        LD   V0, V2
        LD   V1, V3
        CALL store_head
        LD   I, cell
        CALL draw_cell
        CALL place_food

; One step of the game per STEP_TICKS timer ticks; the keys are read while waiting.
step:
        LD   VE, STEP_TICKS
        LD   DT, VE
wait:
        CALL read_keys
        LD   VE, DT
        SE   VE, 0
        JP   wait

        ; take the new direction unless it would turn the snake back onto itself
        LD   VE, V5
        LD   V0, 2
        XOR  VE, V0             ; the opposite of the asked direction
        SE   VE, V4
        LD   V4, V5

        ; move the head one cell, wrapping at the edges
        LD   I, directions
        ADD  I, V4
        ADD  I, V4
        LD   V1, [I]            ; V0 = dx, V1 = dy
        ADD  V2, V0
        ADD  V3, V1
        LD   V0, 31
        AND  V2, V0
        LD   V0, 15
        AND  V3, V0

        ; food under the new head?
        SE   V2, V8
        JP   no_food
        SE   V3, V9
        JP   no_food
        LD   V0, V8             ; eat it: take it off the screen
        LD   V1, V9
        LD   I, food
        CALL draw_cell
        LD   V8, NO_FOOD
        ADD  VB, 1
        LD   VE, MAX_SCORE
        SUB  VE, VB             ; VF = 0 once the score passes MAX_SCORE
        SE   VF, 0
        ADD  VA, 2              ; this step's growth plus two more cells
        JP   advance

no_food:
        SE   VA, 0
        JP   grow
        CALL load_tail          ; not growing: the tail cell goes
        LD   I, cell
        CALL draw_cell
        ADD  V7, 1
        JP   advance
grow:
        ADD  VA, -1

advance:
        ADD  V6, 1
        LD   V0, V2
        LD   V1, V3
        CALL store_head
        LD   I, cell
        CALL draw_cell
        SE   VF, 0              ; the head erased a lit pixel: it ran into the body
        JP   game_over
        SNE  V8, NO_FOOD
        CALL place_food
        JP   step

; The score in the middle of the screen; after a short pause any key starts again.
game_over:
        LD   VE, 20
        LD   ST, VE
        CLS
        LD   I, score_digits
        LD   B, VB
        LD   V2, [I]            ; V0..V2 = hundreds, tens, ones
        LD   VC, 25
        LD   VD, 13
        LD   F, V0
        DRW  VC, VD, 5
        ADD  VC, 5
        LD   F, V1
        DRW  VC, VD, 5
        ADD  VC, 5
        LD   F, V2
        DRW  VC, VD, 5
        LD   VE, 30
        LD   DT, VE
pause:
        LD   VE, DT
        SE   VE, 0
        JP   pause
        LD   VE, K
        JP   start

; Draws the 2x2 sprite at I on cell (V0, V1); VF tells whether it erased a lit pixel.
draw_cell:
        LD   VC, V0
        ADD  VC, V0
        LD   VD, V1
        ADD  VD, V1
        DRW  VC, VD, 2
        RET

; body[V6] = (V0, V1)
store_head:
        LD   I, body
        ADD  I, V6
        ADD  I, V6
        LD   [I], V1
        RET

; (V0, V1) = body[V7]
load_tail:
        LD   I, body
        ADD  I, V7
        ADD  I, V7
        LD   V1, [I]
        RET

; The last held arrow key becomes the asked direction.
read_keys:
        LD   VE, 2
        SKNP VE
        LD   V5, 0
        LD   VE, 6
        SKNP VE
        LD   V5, 1
        LD   VE, 8
        SKNP VE
        LD   V5, 2
        LD   VE, 4
        SKNP VE
        LD   V5, 3
        RET

; Food on a random free cell: a place that collides is drawn again (undone) and another tried.
place_food:
        RND  V8, 31
        RND  V9, 15
        LD   V0, V8
        LD   V1, V9
        LD   I, food
        CALL draw_cell
        SNE  VF, 0
        RET
        CALL draw_cell
        JP   place_food

cell:         db 0b11000000, 0b11000000
food:         db 0b01000000, 0b10000000
directions:   db 0, -1,   1, 0,   0, 1,   -1, 0     ; dx, dy for up, right, down, left
score_digits: db 0, 0, 0
body:                           ; the ring of 256 (x, y) cells follows the program
