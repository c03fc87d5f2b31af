; SPDX-License-Identifier: GPL-3.0-or-later
; The five lines each way, as both the receiver and the companion see them.
;
; The PC's data bits 0-4 arrive on CIA 1 port A bits 0-4. We drive port B
; bits 0-4, which the PC reads as status bits 3-7; its port inverts status
; bit 7, so a "status value" (what the PC means) goes out with bit 4 flipped.
;
; Every change of the PC's lines also feeds the sweep tracker, which
; recognises the PC's synchronisation: the values 0 to 31 in order, then 26.

.include "hardware.inc"

.export put_status, read_lines, wait_change, echo_answer, sweep_reset, lines_setup, sweep_feed
.export lines, status, sweep_next, sweep_confirmed, sweep_in_order

LINES_MASK  = $1F
TOGGLE      = $10
ECHO_FLIP   = $0F
SWEEP_LEN   = 32
SWEEP_FINAL = 26

.segment "BSS"
lines:           .res 1   ; the PC's lines as last seen
status:          .res 1   ; the status value we show
sweep_next:      .res 1   ; next value of a sweep in progress; 32: sweep complete
sweep_confirmed: .res 1   ; nonzero once the 26 after a complete sweep came
sweep_in_order:  .res 1   ; nonzero when the last value started or went on with a sweep
sample:          .res 1

.segment "CODE"

; Port A as inputs, port B bits 0-4 as outputs; the lines as they are now.
lines_setup:
        lda #$00
        sta CIA1_DDRA
        lda #LINES_MASK
        sta CIA1_DDRB
        jsr read_lines
        sta lines
        ; fall through
sweep_reset:
        lda #0
        sta sweep_next
        sta sweep_confirmed
        sta sweep_in_order
        rts

; A = status value. One store: all five lines change in one step.
put_status:
        sta status
        eor #TOGGLE
        sta CIA1_PRB
        rts

; A = the PC's five lines, read until two readings agree so that a line
; caught in mid-change is not taken.
read_lines:
        lda CIA1_PRA
        and #LINES_MASK
        sta sample
        lda CIA1_PRA
        and #LINES_MASK
        cmp sample
        bne read_lines
        rts

; Waits (unbounded) for the PC's lines to change; A = the new lines.
wait_change:
        jsr read_lines
        cmp lines
        beq wait_change
        sta lines
        ; fall through

; Feeds the value in `lines` to the sweep tracker; A = lines on return.
sweep_feed:
        lda #1
        sta sweep_in_order
        lda lines
        ldx sweep_next
        cpx #SWEEP_LEN
        bne @partial
        cmp #SWEEP_FINAL
        bne @out_of_order
        inc sweep_confirmed
        ldx #0
        stx sweep_next
        rts
@partial:
        cmp sweep_next
        bne @out_of_order
        inc sweep_next
        rts
@out_of_order:
        ; a 0 may always begin a sweep
        ldx #0
        cmp #0
        bne @not_start
        inx
        stx sweep_next
        rts
@not_start:
        stx sweep_next
        stx sweep_in_order
        rts

; Answers the value in `lines` as the echo mode does: the echo rule (the
; four nibble bits complemented) for every value with the toggle bit at 0
; and for every value of a sweep. A value with the toggle bit at 1 that no
; sweep explains is a PC in the middle of an exchange this end has left: it
; gets a wrong nibble with the toggle at 1, which makes the PC's byte fail
; at once, whether it was sending (a wrong echo) or receiving (a second
; nibble without the toggle change), so that it synchronises.
echo_answer:
        lda sweep_in_order
        bne @echo
        lda lines
        and #TOGGLE
        beq @echo
        lda lines
        eor #(ECHO_FLIP ^ $01)
        cmp status
        bne @put
        eor #$03
@put:
        jmp put_status
@echo:
        lda lines
        eor #ECHO_FLIP
        jmp put_status
