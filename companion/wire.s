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
.import lines, status, sweep_next, sweep_confirmed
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

.segment "CODE"

; Ports set up; the first exchange starts in the echo mode.
wire_start:
        jsr lines_setup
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
        ldy #0
        lda (ZP_BLOCK),y
        jsr send_byte
        jsr add_and_step
        bne @bytes
        lda sum
        jsr send_byte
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
        jsr receive_byte
        ldy #0
        sta (ZP_BLOCK),y
        jsr add_and_step
        bne @bytes
        jsr receive_byte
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
