; SPDX-License-Identifier: GPL-3.0-or-later
; What the person at the C64 reads: lines of text on the screen through the
; KERNAL, so they scroll up as the work goes on.

.include "hardware.inc"

.export print_inline, print_decimal, print_char, print_newline

.segment "BSS"
digits: .res 1
shown:  .res 1

.segment "CODE"

; Prints the zero-terminated text that follows the JSR, then goes on after it.
print_inline:
        pla
        sta ZP_PTR
        pla
        sta ZP_PTR+1
        ldy #1
@next:
        lda (ZP_PTR),y
        beq @end
        jsr CHROUT
        iny
        bne @next
@end:
        ; the return address is the terminator's: RTS goes on after it
        tya
        clc
        adc ZP_PTR
        sta ZP_PTR
        bcc @push
        inc ZP_PTR+1
@push:
        lda ZP_PTR+1
        pha
        lda ZP_PTR
        pha
        rts

print_newline:
        lda #PETSCII_CR
print_char:
        jmp CHROUT

; Prints A (0 to 255) in decimal without leading zeros.
print_decimal:
        ldx #0
        stx shown
        ldx #100
        jsr @digit
        ldx #10
        jsr @digit
        ora #'0'
        jmp CHROUT
@digit:
        stx digits
        ldx #0
@count:
        cmp digits
        bcc @done
        sbc digits
        inx
        bne @count
@done:
        pha
        txa
        ora shown
        beq @skip
        sta shown
        txa
        ora #'0'
        jsr CHROUT
@skip:
        pla
        rts
