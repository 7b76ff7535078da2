a equ b
b equ a
LD V0, (1+
JP 0x100
FOO
db ((((((1))))))
x: x:
