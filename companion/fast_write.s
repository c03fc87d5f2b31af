; SPDX-License-Identifier: GPL-3.0-or-later
; The restore's fast path: once the DOS has formatted the disk (N:, through
; the KERNAL), our writer code goes into the 1541 the way the backup's
; reader does (fast.s: UI, M-W, M-E, the hello), and each track's sectors
; go to it two bits at a time as it asks for them, in the order the head
; reaches them. It ends the track with a status: 0 when every sector was
; written, else the DOS's error number (20-29, 26 write protect on, 74),
; which goes to the PC as the track's write status just as the KERNAL path
; sends the drive's answer; 127 says a sector's check kept failing (the bus
; is not clean). The protocol and its minimum times are in
; fast_protocol.md ("Sending sectors"); the waits below are counted in
; cycles of the NTSC clock, the faster one, so they hold on PAL as well. A
; late move of ours (a bad line, an interrupt) only costs time.
;
; Another drive, or a code that does not answer, leaves the KERNAL path to
; write the disk; the screen says which, as for a backup.

.include "hardware.inc"

.import fast_start_code, fast_code_from, fast_code_size, fast_send_byte
.import fast_on, fast_busy
.import print_inline, print_decimal, print_newline
.import track_buffer, retries, track, incoming

.export fast_write_begin, fast_write_track

RECORD_SIZE  = 261
RECORD_DATA  = 4
MAX_SECTORS  = 21
STATUS_FLAG  = $80       ; a request with this bit is the track's status

; CIA 2 port A, the serial bus's side: outputs through inverting drivers
PRA_ATN      = $08
PRA_CLOCK    = $10
PRA_DATA     = $20
PRA_KEEP     = $07       ; the VIC's bank and RS-232 out, kept as they are
PRA_DATA_IN  = $80
PRA_CLOCK_IN = $40

.segment "RODATA"
writer_code:
        .incbin "vorlink64-drive-write.bin"
writer_code_end:
WRITER_CODE_SIZE = writer_code_end - writer_code

; The port's DATA and CLOCK outputs for each pair of a byte: a 1 bit pulls
; its line. Pair 0 carries bits 0 (DATA) and 2 (CLOCK), pair 1 bits 1 and
; 3, pair 2 bits 4 and 6, pair 3 bits 5 and 7.
pair0:
.repeat 256, v
        .byte ((v >> 0) & 1) * PRA_DATA | ((v >> 2) & 1) * PRA_CLOCK
.endrepeat
pair1:
.repeat 256, v
        .byte ((v >> 1) & 1) * PRA_DATA | ((v >> 3) & 1) * PRA_CLOCK
.endrepeat
pair2:
.repeat 256, v
        .byte ((v >> 4) & 1) * PRA_DATA | ((v >> 6) & 1) * PRA_CLOCK
.endrepeat
pair3:
.repeat 256, v
        .byte ((v >> 5) & 1) * PRA_DATA | ((v >> 7) & 1) * PRA_CLOCK
.endrepeat

; The bits a request byte's pairs carry on DATA and on CLOCK.
request_data_bit:  .byte $01, $02, $10, $20
request_clock_bit: .byte $04, $08, $40, $80

; Where each sector's record is in the track buffer.
slot_lo:
.repeat MAX_SECTORS, i
        .byte <(track_buffer + i * RECORD_SIZE)
.endrepeat
slot_hi:
.repeat MAX_SECTORS, i
        .byte >(track_buffer + i * RECORD_SIZE)
.endrepeat

.segment "BSS"
path_chosen: .res 1   ; this restore has chosen its path for the writes
pra_idle:    .res 1   ; port A with every serial line released
pra_atn:     .res 1   ; ... with ATN pulled
check:       .res 1
request:     .res 1
levels:      .res 4   ; the lines as each pair of a request came
spoil:       .res 1   ; XORed into the check: a request for no sector of ours

.segment "CODE"

; At least `cycles` (2 or more) of nothing; flags may change.
.macro delay cycles
.if (cycles) .mod 2
        bit ZP_FAST             ; 3
        .repeat ((cycles) - 3) / 2
        nop
        .endrepeat
.else
        .repeat (cycles) / 2
        nop
        .endrepeat
.endif
.endmacro

; A new restore: its path for the writes is chosen at its first track
; written after the format.
fast_write_begin:
        lda #0
        sta path_chosen
        rts

; `track`, from its records in the track buffer, written through the
; writer code. The first time in a restore the code is written to the drive
; and started, or the KERNAL path chosen. Carry set: the KERNAL path writes
; the track; else carry clear and A = the write status (0 written, else the
; drive's error number), told on the screen when it is not 0.
fast_write_track:
        lda path_chosen
        bne @chosen
        inc path_chosen
        lda #<writer_code
        sta fast_code_from
        lda #>writer_code
        sta fast_code_from+1
        lda #<WRITER_CODE_SIZE
        sta fast_code_size
        lda #>WRITER_CODE_SIZE
        sta fast_code_size+1
        jsr fast_start_code
@chosen:
        lda fast_on
        bne @fast
        sec
        rts
@fast:
        lda CIA2_PRA
        and #PRA_KEEP
        sta pra_idle
        ora #PRA_ATN
        sta pra_atn
        inc fast_busy           ; from here on the drive is midway in a track
        lda track
        ora #STATUS_FLAG
        jsr fast_send_byte
        lda retries
        jsr fast_send_byte
@request:
        jsr receive_request
        lda request
        bmi @status
        jsr send_sector
        jmp @request
@status:
        jsr close_transfer
        dec fast_busy
        lda request
        and #$7F
        beq @written
        pha
        jsr print_inline
        .byte "TRACK ", 0
        lda track
        jsr print_decimal
        jsr print_inline
        .byte " NOT WRITTEN: ERROR ", 0
        pla
        pha
        jsr print_decimal
        jsr print_newline
        pla
@written:
        clc
        rts

; The byte the drive says once it is ready (CLOCK released) into
; `request`: four pairs, ATN pulled, released, pulled, released, each read
; at least 20 cycles after its move (the drive answers within 14 us) and 26
; or more from one move to the next. A pulled line is a 1 bit.
receive_request:
@ready:
        bit CIA2_PRA            ; V: CLOCK's level
        bvc @ready
        delay 18                ; 9 us at least from seeing ready to the first move
        ldx #0
@pair:
        lda pra_atn
        cpx #1
        beq @released
        cpx #3
        bne @move
@released:
        lda pra_idle
@move:
        sta CIA2_PRA            ; the move
        delay 16
        lda CIA2_PRA            ; read 20 cycles after it
        sta levels,x
        inx
        cpx #4
        bne @pair
        ; the bits from the levels
        lda #0
        sta request
        ldx #3
@bits:
        lda levels,x
        bmi @data_released
        lda request
        ora request_data_bit,x
        sta request
        lda levels,x
@data_released:
        and #PRA_CLOCK_IN
        bne @clock_released
        lda request
        ora request_clock_bit,x
        sta request
@clock_released:
        dex
        bpl @bits
        rts

; After the track's status: ATN pulled once more (26 cycles or more after
; the last move), held, released, and some time before anything looks
; for ready again.
close_transfer:
        lda pra_atn
        sta CIA2_PRA
        ldx #4
@hold:
        dex
        bne @hold               ; 20 cycles pulled
        lda pra_idle
        sta CIA2_PRA
        ldx #7
@after:
        dex
        bne @after              ; 35 cycles before the caller looks
        rts

; One byte's four pairs, X = the byte: each pair on DATA and CLOCK in the
; same write as ATN's move, at least 26, 32 and 36 cycles from one move to
; the next (23, 29 and 33 us are the least the drive needs).
.macro send_pairs_of_x
        lda pair0,x             ; 4
        ora pra_atn             ; 4
        sta CIA2_PRA            ; 4: pair 0
        lda pair1,x             ; 4
        ora pra_idle            ; 4
        delay 14
        sta CIA2_PRA            ; 4: pair 1, 26 after pair 0
        lda pair2,x             ; 4
        ora pra_atn             ; 4
        delay 20
        sta CIA2_PRA            ; 4: pair 2, 32 after pair 1
        lda pair3,x             ; 4
        ora pra_idle            ; 4
        delay 24
        sta CIA2_PRA            ; 4: pair 3, 36 after pair 2
.endmacro

; request = the sector the drive asks for: its 256 bytes from its record
; and their XOR, then ATN pulled once more with every other line released.
; From one byte's last move to the next byte's first at least 57 cycles
; pass (53 us is the least), and as many to the closing pull. A number of
; no sector on the track (the number misread) gets the spare record's
; bytes with a wrong XOR, which the drive asks for again.
send_sector:
        ldx request
        lda #0
        cpx #MAX_SECTORS
        bcs @spare
        lda slot_lo,x
        clc
        adc #RECORD_DATA
        sta ZP_PTR
        lda slot_hi,x
        adc #0
        sta ZP_PTR+1
        lda #0
        beq @pointed
@spare:
        lda #<(incoming + RECORD_DATA)
        sta ZP_PTR
        lda #>(incoming + RECORD_DATA)
        sta ZP_PTR+1
        lda #$FF
@pointed:
        sta spoil
        ldy #0
        sty check
@byte:
        lda (ZP_PTR),y          ; 5
        tax                     ; 2
        eor check               ; 4
        sta check               ; 4
        send_pairs_of_x         ; 12 to its first move
        delay 25
        iny                     ; 2
        bne @byte               ; 3: 57 from the last move to the next
        delay 13
        lda check               ; 4
        eor spoil               ; 4
        tax                     ; 2
        send_pairs_of_x         ; 12: 25 + 2 + 13 + 10 + 12 = 62 after the last byte's
        delay 46
        jmp close_transfer      ; 3, then its pull: 4 + 4, 57 after the check's last move
