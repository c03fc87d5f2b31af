; SPDX-License-Identifier: GPL-3.0-or-later
; The receiver: a few hundred bytes that the type-in loader POKEs to $C000
; and starts. It takes the companion over the cable from the PC and starts
; it, so a C64 without any other way to get a program needs only the loader.
;
; After the PC's synchronisation it receives one stream of bytes, each with
; both nibbles echoed as usual: the load address (low, high), the number of
; 256-byte pages, the start address (low, high), the pages, and the sum of
; every byte before it. It answers the sum's last nibble with the right echo
; only when the sum matches, so the PC knows whether the program arrived.
; Anything unexpected on the lines sends it back to the echo mode, and the
; PC starts the stream again after the next synchronisation.

.include "hardware.inc"

.import put_status, wait_change, echo_answer, lines_setup
.import lines, sweep_confirmed

ECHO_FLIP = $0F
TOGGLE    = $10
CONFIRM_ANSWER = $1F
HEADER_LEN = 5

.segment "BSS"
entry_sp: .res 1
sum:      .res 1
high:     .res 1
header:   .res HEADER_LEN
load      = header
pages     = header + 2
start     = header + 3

.segment "CODE"
receiver:
        sei
        lda #CIA_ICR_CLEAR_ALL   ; no keyboard scan: it would drive port A
        sta CIA1_ICR
        lda CIA1_ICR
        tsx
        stx entry_sp
        jsr lines_setup
        jsr echo_answer

; Echo mode until the PC confirms its sweep with 26.
sync:
        jsr wait_change
        lda sweep_confirmed
        bne synced
        jsr echo_answer
        jmp sync

synced:
        lda #0
        sta sweep_confirmed
        sta sum
        lda #CONFIRM_ANSWER
        jsr put_status
        ldy #0
@header:
        jsr get_byte
        sta header,y
        jsr add_and_answer
        iny
        cpy #HEADER_LEN
        bne @header
        lda load
        sta ZP_BLOCK
        lda load+1
        sta ZP_BLOCK+1
        lda pages
        beq @sum
        ldy #0
@page:
        jsr get_byte
        sta (ZP_BLOCK),y
        jsr add_and_answer
        iny
        bne @page
        inc ZP_BLOCK+1
        dec pages
        bne @page
@sum:
        jsr get_byte
        cmp sum
        bne @bad_sum
        jsr answer_low
        ; the echo stays until the PC has read it and moved on (its next
        ; write), then the C64 as the KERNAL keeps it, then the program
        jsr wait_change
        lda #KERNAL_DDRA
        sta CIA1_DDRA
        lda #KERNAL_DDRB
        sta CIA1_DDRB
        lda #CIA_ICR_TIMER_A
        sta CIA1_ICR
        ldx entry_sp
        txs
        cli
        jmp (start)
@bad_sum:
        ; a wrong echo: the PC sees that the program did not arrive
        lda lines
        eor #(ECHO_FLIP | TOGGLE)
        jsr put_status
        jmp sync

; A = one byte from the PC; its high nibble answered, its low nibble not yet.
get_byte:
        jsr wait_change
        and #TOGGLE
        bne violation
        lda lines
        eor #ECHO_FLIP
        jsr put_status
        lda lines
        asl a
        asl a
        asl a
        asl a
        sta high
        jsr wait_change
        and #TOGGLE
        beq violation
        lda lines
        and #$0F
        ora high
        rts

add_and_answer:
        clc
        adc sum
        sta sum
answer_low:
        lda lines
        eor #ECHO_FLIP
        jmp put_status

; The PC's lines did what no byte does: answer them as the echo mode does.
violation:
        ldx entry_sp
        txs
        jsr echo_answer
        jmp sync
