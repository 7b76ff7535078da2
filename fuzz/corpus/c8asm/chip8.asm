start: CLS
  LD V0, 5
  LD I, sprite
  DRW V0, V1, 1
  JP start
sprite: db 0b10000000
