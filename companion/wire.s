; SPDX-License-Identifier: GPL-3.0-or-later
; Blocks over the cable, from the C64's end: each block is its bytes, the
; sum of its bytes and a reply byte from the receiving end (0 accepts).
;
; A block is described by a kind, an address and a length (cur_*), and
; `exchange` runs it until it has gone through. Whenever the PC's lines do
; what the exchange does not allow, we go back to the echo mode of the
; synchronisation; once the PC has synchronised again the block is exchanged
; again from its first byte.
;
; The PC takes a block for delivered when its own last step went well, which
; this end cannot always see. So, after a synchronisation or when the PC's
; lines fall to 0 (its sweep starting) right after a block, the PC's first
; move tells what it still wants:
; - it turns to receive where we would receive, or sends where we would
;   send: it wants the previous block again, and gets it first;
; - a record of the same track that we sent before: sent again, since the
;   PC takes a repeat of a record as a replacement;
; - a command byte where none can come: a PC program that was started again
;   begins a new operation, and the one in hand is left;
; - a repeat of the go-on byte where a record should come: taken again;
; - a record of the track where a restore's go-on byte should come: the
;   go-on byte went through (0x00) and this is the track's first record;
; - it turns to receive where the block we accepted should come again: it
;   had our reply, and the block is done.
;
; A received record whose check byte matched is stored (record_arrived)
; before our reply goes out: whatever the PC does next, a record it takes
; for delivered is never lost, and never taken for another.
;
; Where we lost our place, every value is echoed and the lines are left at
; rest: the PC then waits on a quiet C64 and offers q, instead of going
; round synchronisations that can never agree.

.include "hardware.inc"
.macpack longbranch

.import put_status, read_lines, wait_change, echo_answer, lines_setup, sweep_feed
.import lines, status, sweep_next, sweep_confirmed, sweep_in_order
.import main_loop, main_dispatch
.import print_inline
.import record_arrived, incoming, track

.export exchange, wire_start, wire_idle
.export cur_kind, cur_ptr, cur_len, main_sp
.export replaced, replaced_byte, go_on_unseen

.include "wire.inc"

TOGGLE      = $10
ECHO_FLIP   = $0F
CONFIRM     = $1F   ; our answer to the 26 that ends a complete sweep
TURN_TO_C64 = $1F   ; the PC's step before it sends
TURN_C64_OK = $17   ; status bit 6 low: the PC may send
TURN_FROM_C64 = $08 ; the PC's first step before it receives
TURN_FROM_OK  = $07 ; its echo: toggle 0
REPLY_OK    = $00
REPLY_BAD   = $FF
RECORD_SIZE = 261
WATCHDOG_TICKS = 2  ; timer A underflows (1/60 s each) of an unchanged line before we nudge
LINES_MASK  = $1F   ; port A bits 0-4: the PC's five lines
UNUSED_LINES = $E0  ; port A bits 5-7, which nothing drives
NO_NIBBLE   = $80   ; in rx_hi and rx_lo: no nibble of that kind

.segment "BSS"
cur_kind:   .res 1
cur_ptr:    .res 2
cur_len:    .res 2
prev_kind:  .res 1
prev_ptr:   .res 2
prev_len:   .res 2
work_kind:  .res 1
work_ptr:   .res 2
work_len:   .res 2
count:      .res 2
sum:        .res 1
nib:        .res 1
byte:       .res 1
blk_sp:     .res 1
main_sp:    .res 1
pc_sends:   .res 1  ; the PC's side is turned to send
idle:       .res 1  ; between operations: the PC's lines rest with the toggle at 1
after_sync: .res 1  ; no byte has gone through since the last synchronisation
first_byte: .res 1  ; the block's first byte is on its way
first_after:.res 1  ; the PC's lines have not changed since the last block ended
pending:    .res 1  ; `lines` holds a value of the PC not answered yet
pending_low:.res 1  ; ... and it is the low nibble of a byte whose high nibble is in `nib`
redo:       .res 1  ; exchange the previous block again first
need_sync:  .res 1
new_command:.res 1  ; a restarted PC's command, while its block ends
seen_before:.res 1
watchdog:   .res 1
quiet_echo: .res 1  ; we lost our place: every value is answered by the echo rule
delivered:  .res 1  ; the block in hand was accepted; our reply may not have reached the PC
delivered_byte: .res 1 ; ... its value, for a one-byte block
replaced:   .res 1  ; a one-byte block of another value came in place of the accepted one
replaced_byte: .res 1 ; ... which was this value (the PC's previous block)
go_on_unseen: .res 1 ; a record came where a go-on byte was due, and no go-on byte had

; The fast loops (send_rest, receive_rest) and their tables, filled by
; wire_start. Indexed by a byte we send:
tx_hi:      .res 256  ; the port value that shows its first nibble (toggle at 1)
tx_lo:      .res 256  ; ... its second nibble (toggle at 0)
tx_hi_echo: .res 256  ; port A as the PC's echo of the first nibble leaves it
tx_lo_echo: .res 256  ; ... of the second
; Indexed by port A as the PC's nibble leaves it:
rx_hi:      .res 256  ; our echo's port value for a first nibble; NO_NIBBLE: none
rx_lo:      .res 256  ; ... for a second nibble; NO_NIBBLE: none
rx_shl:     .res 256  ; the nibble as a byte's high four bits
raw:        .res 1    ; port A as last taken (bits 5-7 included)
new_raw:    .res 1
hi_part:    .res 1
expected:   .res 1

.segment "CODE"

; Ports set up; the first exchange starts in the echo mode.
wire_start:
        jsr lines_setup
        jsr fill_tables
        lda #0
        sta prev_kind
        sta redo
        sta pending
        sta pending_low
        sta first_after
        sta quiet_echo
        lda #1
        sta need_sync
        rts

; The next block is an operation's command: the PC sends it at once,
; whichever way the last exchange went.
wire_idle:
        lda #1
        sta idle
        sta pc_sends
        rts

; Runs the block in cur_* until it has gone through.
exchange:
        tsx
        stx blk_sp
        lda #0
        sta delivered
        sta replaced
        sta go_on_unseen
        lda need_sync
        beq restart
        lda #0
        sta need_sync
        jsr answer_lines
        jmp resync_wait

restart:
        lda after_sync
        beq @redo
        ; a record that did not end its track may be sent again at no cost
        lda cur_kind
        and #(K_SEND | K_RECORD)
        cmp #(K_SEND | K_RECORD)
        bne @redo
        lda prev_kind
        and #(K_SEND | K_REPEATABLE)
        cmp #(K_SEND | K_REPEATABLE)
        bne @redo
        lda #1
        sta redo
@redo:
        lda redo
        beq @current
        ldx #4
@copy_prev:
        lda prev_kind,x
        sta work_kind,x
        dex
        bpl @copy_prev
        jsr run_work
        lda #0
        sta redo
@current:
        ldx #4
@copy_cur:
        lda cur_kind,x
        sta work_kind,x
        dex
        bpl @copy_cur
        jsr run_work
exchange_done:
        ldx #4
@keep:
        lda cur_kind,x
        sta prev_kind,x
        dex
        bpl @keep
        rts

run_work:
        lda #1
        sta first_byte
        lda work_ptr
        sta ZP_BLOCK
        lda work_ptr+1
        sta ZP_BLOCK+1
        lda work_len
        sta count
        lda work_len+1
        sta count+1
        lda #0
        sta sum
        bit work_kind
        bmi send_block
        jmp receive_block

; --- sending ---------------------------------------------------------------

send_block:
        lda pc_sends
        beq @bytes
        ; the PC turns to receive: 8, our 7, then 0
        jsr next_change
        cmp #TURN_FROM_C64
        bne @not_turning
        lda #TURN_FROM_OK
        jsr put_status
        jsr next_change
        cmp #0
        beq @turned
        jmp pc_sent_high         ; 8 was the high nibble of a byte the PC sends
@not_turning:
        ; a byte's high nibble instead? Only its low nibble tells for sure:
        ; one line caught in a glitch could make the 8 look like it
        and #TOGGLE
        jne violation
        lda lines
        eor #ECHO_FLIP
        jsr put_status
        jsr next_change
        jmp pc_sent_high
@turned:
        lda #0
        sta pc_sends
@bytes:
        ; the first byte as any other exchange's: it may meet a PC that
        ; wants something else; the rest and the sum at full speed
        ldy #0
        lda (ZP_BLOCK),y
        jsr send_byte
        jsr add_and_step
        jsr send_rest
        ; the reply: the PC turns to send (we show the toggle at 1, it writes
        ; 0x1F, we lower status bit 6), then one byte
        lda #TURN_TO_C64
        jsr put_status
        jsr next_change
        cmp #TURN_TO_C64
        jne violation
        lda #TURN_C64_OK
        jsr put_status
        lda #1
        sta pc_sends
        jsr receive_byte
        cmp #REPLY_OK
        jne rejected
        jmp block_done

; The PC sends where we would send.
; The PC has sent a byte's high nibble (answered, in `lines` before the
; change just seen) where we would send; the new value must be its low
; nibble.
pc_sent_high:
        lda after_sync
        jeq violation
        lda lines
        and #TOGGLE
        jeq violation
        jsr still_there         ; not a glitch on the way back from 0
        jne violation
        ; the high nibble is the value before this one: the 8, or the echoed one
        lda status
        eor #ECHO_FLIP
        sta nib
        lda #1
        sta pending_low
        sta pc_sends
        lda prev_kind
        beq @command
        bmi @command
        ; it sends the block it sent last again: it never got our reply
        lda #1
        sta redo
        ldx blk_sp
        txs
        jmp restart
@command:
        ; nothing of its own to send again: a program started afresh sends
        ; its command, which is taken once its block has come whole
        jsr receive_byte
        jsr is_command
        jcc violation
        jmp finish_command

; A = byte. Both nibbles go out and come back echoed.
send_byte:
        sta byte
        lsr a
        lsr a
        lsr a
        lsr a
        ora #TOGGLE
        jsr put_status
        jsr next_change
        eor status
        cmp #ECHO_FLIP
        jne violation
        lda byte
        and #$0F
        jsr put_status
        jsr next_change
        eor status
        cmp #ECHO_FLIP
        jne violation
        lda byte
        jmp byte_done

; The PC did not take the block: it synchronises next.
rejected:
        ldx blk_sp
        txs
        jmp resync_wait

; --- receiving -------------------------------------------------------------

receive_block:
        lda pc_sends
        bne @bytes
        lda #TURN_TO_C64
        jsr put_status
        jsr next_change
        cmp #(TURN_TO_C64 ^ ECHO_FLIP)
        bne @not_lost
        jsr still_there
        jeq lost_place       ; it took our 0x1F for a byte's first nibble: it wants to receive
        jmp violation
@not_lost:
        cmp #TURN_TO_C64
        jne violation
        lda #TURN_C64_OK
        jsr put_status
        lda #1
        sta pc_sends
@bytes:
        ; the first byte may be the PC's first move after a synchronisation
        ; or a stop: it tells what the PC wants; the rest at full speed
        jsr receive_byte
        ldy #0
        sta (ZP_BLOCK),y
        jsr add_and_step
        jsr receive_rest
        cmp sum
        bne @bad
        ; delivered before the reply: a record into its slot
        lda work_kind
        and #K_RECORD
        cmp #K_RECORD
        bne @delivered
        jsr record_arrived
@delivered:
        lda redo
        bne @reply
        ; a one-byte block (its value is its sum) of another value than the
        ; one accepted before: it is the PC's next block, since a block sent
        ; again has the same value
        lda work_kind
        and #K_RECORD
        cmp #K_RECORD
        beq @mark
        lda work_len+1
        bne @mark
        lda work_len
        cmp #1
        bne @mark
        lda delivered
        beq @keep_value
        lda sum
        cmp delivered_byte
        beq @keep_value
        lda delivered_byte
        sta replaced_byte
        lda #1
        sta replaced
@keep_value:
        lda sum
        sta delivered_byte
@mark:
        lda #1
        sta delivered
@reply:
        lda #REPLY_OK
        jsr send_reply
        jmp block_done
@bad:
        lda #REPLY_BAD
        jsr send_reply
        jmp rejected

; A = reply. We are turned to send once the PC has written 8 and 0.
send_reply:
        pha
        jsr next_change
        cmp #TURN_FROM_C64
        jne reply_not_taken
        lda #TURN_FROM_OK
        jsr put_status
        jsr next_change
        cmp #0
        jne reply_not_taken
        lda #0
        sta pc_sends
        pla
        jmp send_byte

; The PC goes on sending where a command's reply is due: a PC in the middle
; of an operation that this end does not know (it was started afresh), if
; the value stays (a glitch on the PC's turn does not).
reply_not_taken:
        lda work_kind
        cmp #K_COMMAND
        jne violation
        jsr still_there
        jne violation
        jmp lost_place

; A = one byte from the PC, both nibbles echoed.
receive_byte:
        lda pending_low
        beq @wait_high
        lda #0
        sta pending_low
        jmp @low
@wait_high:
        jsr next_change
        and #TOGGLE
        beq @high
        lda idle
        bne @wait_high       ; the PC's lines at rest between operations
        jmp violation
@high:
        lda #0
        sta idle
        lda lines
        sta nib
        eor #ECHO_FLIP
        jsr put_status
        jsr next_change
        and #TOGGLE
        beq @low_without_toggle
@low:
        lda lines
        eor #ECHO_FLIP
        jsr put_status
        lda nib
        asl a
        asl a
        asl a
        asl a
        sta byte
        lda lines
        and #$0F
        ora byte
        sta byte
        lda first_byte
        jeq byte_done_a
        lda after_sync
        bne @first_after_sync
        ; a go-on byte or an answer is never a command byte: one in its
        ; place is a PC that has left the operation (its stop did not
        ; reach us) and begins the next one
        lda work_kind
        and #(K_CHECK_COMMAND | K_RECORD)
        cmp #K_CHECK_COMMAND
        jne byte_done_a
        lda byte
        jsr is_command
        jcc byte_done_a
        jmp finish_command
@first_after_sync:
        jmp check_first_byte
@low_without_toggle:
        ; 8 then 0 as a block's first byte after a synchronisation: the PC
        ; turns to receive; it wants the block we sent last
        lda first_byte
        jeq violation
        lda after_sync
        jeq violation
        lda nib
        cmp #TURN_FROM_C64
        jne violation
        lda lines
        jne violation
        jsr still_there
        jne violation
        lda delivered
        beq @not_delivered
        lda redo
        bne @not_delivered
        ; it had our reply to the block in hand: done, and we send next
        lda #0
        sta pc_sends
        sta first_byte
        sta after_sync
        lda #1
        sta first_after
        ldx blk_sp
        txs
        jmp exchange_done
@not_delivered:
        lda prev_kind
        jpl lost_place
        lda #0
        sta pc_sends
        lda #1
        sta redo
        ldx blk_sp
        txs
        jmp restart

byte_done_a:
        lda byte
byte_done:
        pha
        lda #0
        sta first_byte
        sta after_sync
        pla
        rts

; The first byte of a received block, right after a synchronisation.
check_first_byte:
        lda work_kind
        and #K_CHECK_COMMAND
        cmp #K_CHECK_COMMAND
        bne byte_done_a
        lda byte
        jsr is_command
        bcc @not_command
        jmp finish_command
@not_command:
        ; a record's first byte is its track: 0 is the go-on byte again
        lda work_kind
        and #K_RECORD
        cmp #K_RECORD
        bne @go_on_or_record
        lda byte
        bne byte_done_a
        jsr byte_done_a
        jsr receive_byte
        cmp #0
        bne @bad
        jsr send_reply       ; A = 0
        ldx blk_sp
        txs
        lda #1
        sta first_after
        jmp restart
@bad:
        lda #REPLY_BAD
        jsr send_reply
        jmp rejected
@go_on_or_record:
        ; a restore's go-on byte: its track's number begins that track's
        ; first record, sent once the go-on byte (0x00) had gone through
        lda work_kind
        and #K_BEFORE_RECORDS
        cmp #K_BEFORE_RECORDS
        jne byte_done_a
        lda byte
        cmp track
        jne byte_done_a
        lda delivered
        bne @go_on_seen
        lda #1
        sta go_on_unseen
@go_on_seen:
        lda #0
        ldy #0
        sta (ZP_BLOCK),y
        lda #<incoming
        sta ZP_BLOCK
        lda #>incoming
        sta ZP_BLOCK+1
        lda #<RECORD_SIZE
        sta count
        lda #>RECORD_SIZE
        sta count+1
        lda #(K_RECORD | K_CHECK_COMMAND)
        sta work_kind
        jmp byte_done_a

; Carry set when A is one of the operations' command bytes.
is_command:
        cmp #'S'
        beq @yes
        cmp #'M'
        beq @yes
        cmp #'D'
        beq @yes
        cmp #'T'
        beq @yes
        clc
        rts
@yes:
        sec
        rts

; A restarted PC sends a command: once its block has come whole, leave
; the operation in hand and run the command.
finish_command:
        lda byte
        sta new_command
        jsr byte_done_a
        jsr receive_byte
        cmp new_command
        bne @bad
        lda #REPLY_OK
        jsr send_reply
        ldx main_sp
        txs
        jsr print_inline
        .byte "THE PC BEGINS AFRESH", PETSCII_CR, 0
        lda #0
        sta prev_kind
        sta redo
        lda #1
        sta first_after
        lda new_command
        jmp main_dispatch
@bad:
        lda #REPLY_BAD
        jsr send_reply
        jmp rejected

; Bytes left after one more; Z set when the block's data are all done.
add_and_step:
        clc
        adc sum
        sta sum
        inc ZP_BLOCK
        bne @count
        inc ZP_BLOCK+1
@count:
        lda count
        bne @low
        dec count+1
@low:
        dec count
        lda count
        ora count+1
        rts

block_done:
        lda #1
        sta first_after
        rts

; --- the rest of a block at full speed ------------------------------------
;
; Once a block's first byte has gone through, every change of the PC's lines
; is either the next step of the handshake or a violation: none of the
; readings that may mean something else can come. So the rest of a block
; goes through these loops, which do for each nibble what next_change and
; the checks of send_byte and receive_byte do (one store, a poll of port A,
; a second reading that must agree, a check against a table), with no
; subroutine on the way.
;
; The loops keep port A's last reading in `raw`, bits 5-7 included, and look
; at those bits only when a reading does not fit a table: a change of bits
; 5-7 alone is no move of the PC, as read_lines masks them away.
;
; They do not feed the sweep tracker. A byte's two nibbles (and their
; echoes) have different toggle bits, so no run of them can go on with a
; sweep: feeding them would leave the tracker with a sweep just begun when
; the last value was 0, and none otherwise, and sweep_settled sets that.

; One byte of a block that the PC echoes, X = the byte; the labels are the
; caller's, so that the macro can stand twice in a routine.
.macro SEND_NIBBLES hi_poll, hi_good, hi_odd, lo_poll, lo_good, lo_odd
        lda tx_hi,x
        sta CIA1_PRB
hi_poll:
        lda CIA1_PRA
        cmp raw
        beq hi_poll
        cmp CIA1_PRA            ; a line caught in mid-change is not taken
        bne hi_poll
        cmp tx_hi_echo,x
        bne hi_odd
hi_good:
        sta raw
        lda tx_lo,x
        sta CIA1_PRB
lo_poll:
        lda CIA1_PRA
        cmp raw
        beq lo_poll
        cmp CIA1_PRA
        bne lo_poll
        cmp tx_lo_echo,x
        bne lo_odd
lo_good:
        sta raw
.endmacro

; A reading that is not the echo: see send_odd.
.macro SEND_ODD hi_poll, hi_good, hi_odd, lo_poll, lo_good, lo_odd
hi_odd:
        sta new_raw
        lda tx_hi_echo,x
        jsr send_odd
        bcs hi_poll
        bcc hi_good
lo_odd:
        sta new_raw
        lda tx_lo_echo,x
        jsr send_odd
        bcs lo_poll
        bcc lo_good
.endmacro

; A byte from the PC, both nibbles echoed; A = the byte, X = the last reading.
.macro RECEIVE_NIBBLES hi_poll, hi_echo, hi_odd, lo_poll, lo_echo, lo_odd
hi_poll:
        lda CIA1_PRA
        cmp raw
        beq hi_poll
        cmp CIA1_PRA
        bne hi_poll
        tax
        lda rx_hi,x
        bmi hi_odd
hi_echo:
        sta CIA1_PRB
        stx raw
        lda rx_shl,x
        sta hi_part
lo_poll:
        lda CIA1_PRA
        cmp raw
        beq lo_poll
        cmp CIA1_PRA
        bne lo_poll
        tax
        lda rx_lo,x
        bmi lo_odd
lo_echo:
        sta CIA1_PRB
        stx raw
        txa
        and #$0F
        ora hi_part
.endmacro

; A reading that is no nibble by the tables: see receive_odd.
.macro RECEIVE_ODD hi_poll, hi_echo, hi_odd, lo_poll, lo_echo, lo_odd
hi_odd:
        lda #0
        jsr receive_odd
        bcs hi_poll
        bcc hi_echo
lo_odd:
        lda #TOGGLE
        jsr receive_odd
        bcs lo_poll
        bcc lo_echo
.endmacro

; Sends the `count` bytes at ZP_BLOCK, adding them to `sum`, then the sum.
.proc send_rest
        jsr fast_begin
        jeq the_sum
next:
        lda (ZP_BLOCK),y
        tax
        clc
        adc sum
        sta sum
        SEND_NIBBLES b_hi_poll, b_hi_good, b_hi_odd, b_lo_poll, b_lo_good, b_lo_odd
        iny
        bne next
        inc ZP_BLOCK+1
        lda count+1
        beq the_sum
        dec count+1
        jmp next
        SEND_ODD b_hi_poll, b_hi_good, b_hi_odd, b_lo_poll, b_lo_good, b_lo_odd
the_sum:
        ldx sum
        SEND_NIBBLES s_hi_poll, s_hi_good, s_hi_odd, s_lo_poll, s_lo_good, s_lo_odd
        lda tx_lo,x
        eor #TOGGLE
        sta status
        jsr fast_end
        lda sum
        jmp byte_done
        SEND_ODD s_hi_poll, s_hi_good, s_hi_odd, s_lo_poll, s_lo_good, s_lo_odd
.endproc

; Receives `count` bytes into ZP_BLOCK, adding them to `sum`, then the
; check byte: A.
.proc receive_rest
        jsr fast_begin
        jeq the_check
next:
        RECEIVE_NIBBLES b_hi_poll, b_hi_echo, b_hi_odd, b_lo_poll, b_lo_echo, b_lo_odd
        sta (ZP_BLOCK),y
        clc
        adc sum
        sta sum
        iny
        bne next
        inc ZP_BLOCK+1
        lda count+1
        beq the_check
        dec count+1
        jmp next
        RECEIVE_ODD b_hi_poll, b_hi_echo, b_hi_odd, b_lo_poll, b_lo_echo, b_lo_odd
the_check:
        RECEIVE_NIBBLES c_hi_poll, c_hi_echo, c_hi_odd, c_lo_poll, c_lo_echo, c_lo_odd
        sta byte
        txa
        and #LINES_MASK
        eor #ECHO_FLIP
        sta status
        jsr fast_end
        lda byte
        jmp byte_done
        RECEIVE_ODD c_hi_poll, c_hi_echo, c_hi_odd, c_lo_poll, c_lo_echo, c_lo_odd
.endproc

; Before a fast loop: `raw` from `lines`, and the loop over `count` bytes at
; ZP_BLOCK cut into runs that each end where Y wraps to 0: Y and ZP_BLOCK
; set for the first run, count+1 the whole runs after it. Z set when there
; are no bytes.
fast_begin:
        lda lines
        ora #UNUSED_LINES       ; bits 5-7 as they read with nothing on them
        sta raw
        lda count
        beq @whole_runs
        eor #$FF                ; a first run of (count mod 256) bytes: Y from 256 minus that
        clc
        adc #1
        tay
        sta new_raw
        lda ZP_BLOCK
        sec
        sbc new_raw
        sta ZP_BLOCK
        bcs @some
        dec ZP_BLOCK+1
@some:
        lda #1
        rts
@whole_runs:
        ldy #0
        lda count+1
        beq @none
        dec count+1
        lda #1
@none:
        rts

; After a fast loop: `lines` from `raw`, and the sweep tracker as feeding
; the loop's values would have left it.
fast_end:
        lda raw
        and #LINES_MASK
        sta lines
sweep_settled:
        ldx #0
        lda lines
        bne @none
        inx                     ; a 0 may begin a sweep
@none:
        stx sweep_next
        stx sweep_in_order
        rts

; A = port A as the echo of the nibble we show would leave it; new_raw = a
; reading that is not that. C set: only bits 5-7 moved, `raw` took the
; reading, and the wait goes on. C clear: the echo after all (bits 5-7
; aside), A = the reading. Anything else is a violation.
send_odd:
        sta expected
        lda new_raw
        eor raw
        and #LINES_MASK
        bne @moved
        lda new_raw
        sta raw
        sec
        rts
@moved:
        lda new_raw
        eor expected
        and #LINES_MASK
        bne @wrong
        lda new_raw
        clc
        rts
@wrong:
        lda expected            ; the echo of what we show is its complement
        eor #(LINES_MASK ^ TOGGLE)
        and #LINES_MASK
        jmp fast_violation

; X = a reading that the tables take for no nibble, A = the toggle bit the
; nibble must have. C set: only bits 5-7 moved, `raw` took the reading, and
; the wait goes on. C clear: the nibble after all (bits 5-7 aside), A = our
; echo's port value. Anything else is a violation.
receive_odd:
        sta expected
        stx new_raw
        txa
        eor raw
        and #LINES_MASK
        bne @moved
        stx raw
        sec
        rts
@moved:
        txa
        and #TOGGLE
        cmp expected
        bne @wrong
        txa
        and #LINES_MASK
        eor #LINES_MASK
        clc
        rts
@wrong:
        lda raw                 ; we show the echo of the last value taken
        and #LINES_MASK
        eor #ECHO_FLIP
        jmp fast_violation

; A = the status value we show, new_raw = the PC's lines that do not fit.
; As next_change and the checks would leave it: the reading taken and fed
; to the sweep tracker after the loop's last good one.
fast_violation:
        sta status
        jsr fast_end
        lda new_raw
        and #LINES_MASK
        sta lines
        jsr sweep_feed
        jmp violation

; The fast loops' tables.
fill_tables:
        ldx #0
@each:
        txa
        lsr a
        lsr a
        lsr a
        lsr a
        sta tx_hi,x             ; the toggle at 1 goes out as 0
        eor #$FF                ; the echo: four bits complemented, the toggle kept
        sta tx_hi_echo,x
        txa
        and #$0F
        ora #TOGGLE
        sta tx_lo,x
        eor #$FF
        sta tx_lo_echo,x
        txa
        asl a
        asl a
        asl a
        asl a
        sta rx_shl,x
        txa
        and #TOGGLE
        bne @second
        txa
        and #LINES_MASK
        eor #LINES_MASK         ; the echo of a value, as a port value
        sta rx_hi,x
        lda #NO_NIBBLE
        sta rx_lo,x
        bne @next
@second:
        txa
        and #LINES_MASK
        eor #LINES_MASK
        sta rx_lo,x
        lda #NO_NIBBLE
        sta rx_hi,x
@next:
        inx
        bne @each
        rts

; --- the wait for the PC's next move ---------------------------------------

; A = the PC's lines after their next change (or the value not yet answered).
; The first change after a block: the lines falling to 0 is the PC's sweep,
; so it did not take that block, unless a byte it sends may begin with 0.
next_change:
        lda pending
        beq @wait
        lda #0
        sta pending
        lda lines
        jmp @seen
@wait:
        jsr wait_change
@seen:
        ldx first_after
        beq @done
        ldx #0
        stx first_after
        cmp #0
        bne @done
        ldx prev_kind
        beq @done
        ; Only before a block we send: there the PC's first move after
        ; taking the last block is never a 0 (its turn is 8, its echo of our
        ; first nibble has the toggle at 1). Before a block it sends, a
        ; byte's first nibble may be 0.
        bit work_kind
        bpl @done
        jsr settle
        cmp #0
        beq @lost
        cmp #1
        beq @lost
@done:
        rts
@lost:
        lda #1
        sta redo
        jmp violation

; The PC wants to receive where we are to receive, and no block of ours is
; one it could want again: we have lost our place in the operation. Leave
; it; after the next synchronisation the PC's next block is a command.
lost_place:
        ldx main_sp
        txs
        jsr print_inline
        .byte "LOST MY PLACE: WAITING FOR A COMMAND", PETSCII_CR, 0
        lda #0
        sta prev_kind
        sta redo
        lda #1
        sta need_sync
        sta quiet_echo
        jmp main_loop

; Z set when the lines still show what they showed before the settle:
; a value the PC wrote, not a glitch. Decisions that leave the block in
; hand are taken only on such a value.
still_there:
        lda lines
        sta seen_before
        jsr settle
        cmp seen_before
        rts

; Lines that fell to 0 right after a block: looks again once a glitch
; would be over (about 1.3 ms). A = the lines then, also fed to the sweep
; tracker when they changed; 0 or 1 (the sweep going on) confirm the fall.
settle:
        ldy #6
@outer:
        ldx #0
@inner:
        dex
        bne @inner
        dey
        bne @outer
        jsr read_lines
        cmp lines
        beq @same
        sta lines
        jsr sweep_feed
@same:
        lda lines
        rts

; --- the echo mode ---------------------------------------------------------

; The PC's lines did what the exchange does not allow: answer what they
; show as the echo mode does, and wait for the PC's synchronisation.
violation:
        ldx blk_sp
        txs
        jsr answer_lines
        ; fall through
resync_wait:
        jsr watch_reset
@wait:
        jsr read_lines
        cmp lines
        bne @changed
        lda CIA1_ICR            ; timer A still runs, its interrupt masked
        and #CIA_ICR_TIMER_A_FLAG
        beq @wait
        dec watchdog
        bne @wait
        lda quiet_echo
        bne resync_wait          ; lost: the PC is left to wait on a quiet C64
        jsr nudge
        jmp resync_wait
@changed:
        sta lines
        jsr sweep_feed
        lda sweep_confirmed
        bne @synced
        jsr answer_lines
        jmp resync_wait
@synced:
        lda #0
        sta quiet_echo
        sta sweep_confirmed
        sta pending
        sta pending_low
        sta first_after
        lda #CONFIRM
        jsr put_status
        lda #1
        sta pc_sends
        sta after_sync
        ldx blk_sp
        txs
        jmp restart

; The echo mode's answer to the lines (echo_answer), or once we have lost
; our place the plain echo of every value.
answer_lines:
        lda quiet_echo
        jeq echo_answer
        lda lines
        eor #ECHO_FLIP
        jmp put_status

watch_reset:
        lda CIA1_ICR            ; a tick from before does not count
        lda #WATCHDOG_TICKS
        sta watchdog
        rts

; The PC has been silent a long time while we echo: it may wait for a status
; bit that no echo gives (a byte's first nibble, or the reply's turnaround).
; Show a value with the toggle at 1 and status bit 6 low, different from the
; one shown: whatever the PC waits for, it goes on and meets a line error.
; Not while a sweep is under way: that PC writes again within a millisecond.
nudge:
        lda sweep_next
        cmp #2
        bcs @leave
        lda #$11
        cmp status
        bne @put
        lda #$12
@put:
        jmp put_status
@leave:
        rts
