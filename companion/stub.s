; SPDX-License-Identifier: GPL-3.0-or-later
; The BASIC line "10 SYS2061" at $0801, so that LOAD"VORLINK64",8 and RUN
; start the program.

.export sys_line_end

.segment "LOADADDR"
        .word $0801

.segment "STUB"
        .word next_line
        .word 10
        .byte $9E, "2061"
sys_line_end:
        .byte 0
next_line:
        .word 0
