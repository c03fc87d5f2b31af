; SPDX-License-Identifier: GPL-3.0-or-later
; The fast path to the drive: our own code in the 1541 (drive_code.s) reads
; a track's sectors as they pass under the head and hands each to us two
; bits at a time on CLOCK and DATA, paced by us on ATN. The protocol and its
; timing are in fast_protocol.md; every wait below is counted in cycles for
; the NTSC clock, the faster one, so it holds on a PAL machine as well. A
; late move of ours (a bad line, an interrupt) only costs time: the drive
; waits for each move of ATN, and the pair it puts out stays until the next.
;
; fast_start asks the drive who it is after a reset (UI): a 1541, or a
; drive whose power-on message says it works as one, gets the code by M-W
; and starts it with M-E; the code then shows it runs by pulling CLOCK. Any
; other drive, or a code that does not answer in time, leaves the KERNAL's
; path to do the work, and the screen says why. While the code runs the DOS
; does not answer, so fast_end sends it back to the DOS (track 0) before
; anything needs the DOS again.

.include "hardware.inc"

.import command_start, command_char, send_command, send_command_only, reopen_buffer
.import error_text, error_len, drive_error
.import print_inline
.import retries, track_buffer, incoming, restore_retries

.export fast_start, fast_end, fast_command, fast_command_again, fast_receive_sector, fast_take_ready
.export fast_unreadable, fast_on, fast_left, fast_busy
.export fast_record_lo, fast_record_hi, fast_arrived, fast_rx_track, fast_rx_base, fast_rx_count
.export fast_start_code, fast_code_from, fast_code_size, fast_send_byte, sectors_of

NOT_PRESENT  = 5         ; drive_error with no drive on the bus
DRIVE_CODE_AT = $0400    ; where drive_code.s is linked in the drive's RAM
MW_CHUNK     = 35        ; the most bytes one M-W may carry
RECORD_SIZE  = 261
RECORD_DATA  = 4
DATA_MARKER  = 7
MAX_SECTORS  = 21
UNREAD_FILL  = $00
JOB_OK       = 1
JOB_DATA_NOT_FOUND = 4   ; errors 22 and 23: the data block was decoded
JOB_DATA_CHECKSUM  = 5
JOB_NOT_READY = 15       ; 74
FIRST_JOB_ERROR = 2      ; 20
LAST_JOB_ERROR = 11      ; 29

; CIA 2 port A, the serial bus's side: outputs through inverting drivers
PRA_ATN      = $08
PRA_CLOCK    = $10
PRA_DATA     = $20
PRA_KEEP     = $07       ; the VIC's bank and RS-232 out, kept as they are
HELLO_WAITS  = 24        ; of about 2800 cycles each: some 65 ms
SILENT_SECONDS = 10      ; the drive code busy this long: the screen says so

.segment "RODATA"
drive_code:
        .incbin "vorlink64-drive.bin"
drive_code_end:
DRIVE_CODE_SIZE = drive_code_end - drive_code

is_1541:   .byte "1541"
mw_text:   .byte "M-W"
me_text:   .byte "M-E", <DRIVE_CODE_AT, >DRIVE_CODE_AT
me_text_len = * - me_text

; A received byte from the four pairs shifted in, two bits each, the first
; pair lowest: bit 1 of the index is DATA's level at the first pair, bit 0
; CLOCK's, then bits 3 and 2 at the second pair, 5 and 4 at the third and 7
; and 6 at the fourth. A pulled line (level 0) is a 1 bit; the pairs carry
; bits 0 and 2, 1 and 3, 4 and 6, 5 and 7 on DATA and CLOCK.
decode:
.repeat 256, v
        .byte ((~v >> 1) & 1) | ((~v >> 3) & 1) << 1 | (~v & 1) << 2 | ((~v >> 2) & 1) << 3 | ((~v >> 5) & 1) << 4 | ((~v >> 7) & 1) << 5 | ((~v >> 4) & 1) << 6 | ((~v >> 6) & 1) << 7
.endrepeat

; The port's serial bits for a command pair: index (pair & 1) * 4 + its two
; bits; ATN pulled for the first and third pair.
command_pair:
        .byte PRA_ATN, PRA_ATN | PRA_DATA, PRA_ATN | PRA_CLOCK, PRA_ATN | PRA_DATA | PRA_CLOCK
        .byte 0, PRA_DATA, PRA_CLOCK, PRA_DATA | PRA_CLOCK

; Where each sector's record starts in the two track buffers: the first
; MAX_SECTORS entries for the one, the next for the other, so that the
; drive reads the next track into one while the C64 passes the other on.
slot_lo:
fast_record_lo:
.repeat MAX_SECTORS, i
        .byte <(track_buffer + i * RECORD_SIZE)
.endrepeat
.repeat MAX_SECTORS, i
        .byte <(second_track_buffer + i * RECORD_SIZE)
.endrepeat
slot_hi:
fast_record_hi:
.repeat MAX_SECTORS, i
        .byte >(track_buffer + i * RECORD_SIZE)
.endrepeat
.repeat MAX_SECTORS, i
        .byte >(second_track_buffer + i * RECORD_SIZE)
.endrepeat

.segment "BSS"
fast_on:    .res 1    ; the drive code runs
fast_left:  .res 1    ; sectors the drive still sends for the last command
fast_busy:  .res 1    ; a byte is on its way: the drive is midway in its protocol
fast_rx_track:   .res 1  ; the track the drive sends for the last command (0: none)
fast_rx_base:    .res 1  ; its buffer: 0 or MAX_SECTORS, the first index of its entries
fast_rx_sectors: .res 1  ; its sectors
fast_rx_count:   .res 1  ; of them, those whose records are in
fast_arrived:    .res 2 * MAX_SECTORS  ; per buffer and sector: its record is in
second_track_buffer: .res MAX_SECTORS * RECORD_SIZE
pra_idle:   .res 1    ; port A with every serial line released
pra_atn:    .res 1    ; ... with ATN pulled
pra_data:   .res 1    ; ... with DATA pulled: we cannot take a sector now
fast_code_from: .res 2  ; the drive code fast_start_code writes
fast_code_size: .res 2  ; ... and its size
code_at:    .res 2    ; where the next M-W puts its bytes
code_left:  .res 2    ; the drive code's bytes still to write
chunk_size: .res 1
chunk_left: .res 1
out_byte:   .res 1
pair:       .res 1
got_sector: .res 1
got_result: .res 1
check:      .res 1
fast_junk:  .res 1    ; the port's own outputs in a byte's four reads
sent_check: .res 1
into_slot:  .res 1    ; the sector goes into its record (else it is one we have)
record:     .res 2    ; the record being filled
silent_lo:  .res 1    ; how long the drive code has been busy
silent_hi:  .res 1
silent_left: .res 1

.segment "CODE"

; The drive reset and asked who it is; for a 1541 the code written and
; started, with the screen saying which path runs. The DOS's data channel
; and read retries are set up again after the reset either way.
; Out: fast_on.
fast_start:
        lda #<drive_code
        sta fast_code_from
        lda #>drive_code
        sta fast_code_from+1
        lda #<DRIVE_CODE_SIZE
        sta fast_code_size
        lda #>DRIVE_CODE_SIZE
        sta fast_code_size+1
        ; fall through

; The same with the drive code at fast_code_from, fast_code_size bytes
; (linked for DRIVE_CODE_AT).
fast_start_code:
        lda #0
        sta fast_on
        sta fast_left
        sta fast_busy
        sta fast_rx_track
        sta fast_rx_base
        lda CIA2_PRA
        and #PRA_KEEP
        sta pra_idle
        ora #PRA_ATN
        sta pra_atn
        eor #PRA_ATN | PRA_DATA
        sta pra_data
        jsr command_start
        lda #'U'
        jsr command_char
        lda #'I'
        jsr command_char
        jsr send_command
        lda drive_error
        cmp #NOT_PRESENT
        beq @no_drive
        jsr names_1541
        php
        jsr reopen_buffer
        jsr restore_retries
        plp
        bne @other_drive
        jsr write_code
        lda drive_error
        bne @refused
        jsr start_code
        bcs @no_answer
        lda #1
        sta fast_on
        jsr print_inline
        .byte "FAST PATH", PETSCII_CR, 0
        rts
@no_drive:
        jsr print_inline
        .byte "KERNAL PATH: NO DRIVE", PETSCII_CR, 0
        rts
@other_drive:
        jsr print_inline
        .byte "KERNAL PATH: NOT A 1541", PETSCII_CR, 0
        rts
@refused:
        jsr print_inline
        .byte "KERNAL PATH: CODE NOT TAKEN", PETSCII_CR, 0
        rts
@no_answer:
        jsr print_inline
        .byte "KERNAL PATH: NO ANSWER", PETSCII_CR, 0
        rts

; Z set when the drive's message (error_text) names the 1541.
names_1541:
        ldx #0
@start:
        stx out_byte            ; where this comparison starts
        txa
        clc
        adc #4
        cmp error_len
        beq @compare
        bcs @not_found
@compare:
        ldy #0
@char:
        lda error_text,x
        cmp is_1541,y
        bne @next
        inx
        iny
        cpy #4
        bne @char
        lda #0
        rts
@next:
        ldx out_byte
        inx
        bne @start
@not_found:
        lda #1
        rts

; The drive code into the drive's RAM, MW_CHUNK bytes a command; the last
; command's answer in drive_error.
write_code:
        lda fast_code_from
        sta ZP_BLOCK
        lda fast_code_from+1
        sta ZP_BLOCK+1
        lda #<DRIVE_CODE_AT
        sta code_at
        lda #>DRIVE_CODE_AT
        sta code_at+1
        lda fast_code_size
        sta code_left
        lda fast_code_size+1
        sta code_left+1
@chunk:
        lda code_left+1
        bne @full
        lda code_left
        cmp #MW_CHUNK
        bcc @size
@full:
        lda #MW_CHUNK
@size:
        sta chunk_size
        sta chunk_left
        jsr command_start
        ldx #0
@head:
        lda mw_text,x
        jsr command_char
        inx
        cpx #3
        bne @head
        lda code_at
        jsr command_char
        lda code_at+1
        jsr command_char
        lda chunk_size
        jsr command_char
@byte:
        ldy #0
        lda (ZP_BLOCK),y
        jsr command_char
        inc ZP_BLOCK
        bne @counted
        inc ZP_BLOCK+1
@counted:
        dec chunk_left
        bne @byte
        lda code_at
        clc
        adc chunk_size
        sta code_at
        bcc @at
        inc code_at+1
@at:
        lda code_left
        sec
        sbc chunk_size
        sta code_left
        bcs @left
        dec code_left+1
@left:
        ora code_left+1
        beq @last
        jsr send_command_only
        jmp @chunk
@last:
        jmp send_command

; M-E, then the code's hello: it pulls CLOCK once it runs, we answer with
; DATA until it is ready (CLOCK released). Our own lines are released
; first, so that the pull we see is the drive's. Carry set: no answer in
; time, either to the hello or to our DATA.
start_code:
        jsr command_start
        ldx #0
@text:
        lda me_text,x
        jsr command_char
        inx
        cpx #me_text_len
        bne @text
        jsr send_command_only   ; the DOS answers no more: no message to read
        lda pra_idle            ; the KERNAL may leave CLOCK pulled after its
        sta CIA2_PRA            ; UNLISTEN: only the code's own pull may count
        jsr wait_clock_pulled
        bcs @done
        lda pra_data
        sta CIA2_PRA
        jsr wait_clock_released ; carry set: the code never went ready
        lda pra_idle
        sta CIA2_PRA
@done:
        rts

; Waits some 65 ms at most for CLOCK pulled; carry set when it never was.
wait_clock_pulled:
        ldy #HELLO_WAITS
        ldx #0
@poll:
        bit CIA2_PRA            ; 4: V is CLOCK's level
        bvc @pulled             ; 2
        dex                     ; 2
        bne @poll               ; 3
        dey
        bne @poll
        sec
        rts
@pulled:
        clc
        rts

; The same for CLOCK released.
wait_clock_released:
        ldy #HELLO_WAITS
        ldx #0
@poll:
        bit CIA2_PRA
        bvs @released
        dex
        bne @poll
        dey
        bne @poll
        sec
        rts
@released:
        clc
        rts

; Back to the DOS: the sectors the drive still owes taken (into the spare
; record), then track 0, after which its code returns. Nothing when it does
; not run.
fast_end:
        lda fast_on
        beq @done
@owed:
        lda fast_left
        beq @leave
        jsr fast_receive_sector
        jmp @owed
@leave:
        lda #0
        jsr send_byte
        lda #0
        sta fast_on
        sta fast_rx_track
        ; the code's return and the DOS's idle loop: some 2 ms
        ldy #2
        ldx #0
@wait:
        dex
        bne @wait
        dey
        bne @wait
@done:
        rts

; A = a track for the drive to send, into the track buffer not holding the
; last command's: every sector of it follows, in the order they pass under
; the head. Sectors still owed for the command before are taken first.
fast_command:
        pha
@owed:
        lda fast_left
        beq @new
        jsr fast_receive_sector
        jmp @owed
@new:
        pla
        sta fast_rx_track
        lda fast_rx_base
        eor #MAX_SECTORS
        sta fast_rx_base
        tax
        lda #0
        sta fast_rx_count
        ldy #MAX_SECTORS
@clear:
        sta fast_arrived,x
        inx
        dey
        bne @clear
        lda fast_rx_track
        jsr sectors_of
        sta fast_rx_sectors
        ; fall through

; The last command's track once more, into the same buffer: the sectors
; not in yet come again (the others go to the spare record).
fast_command_again:
        lda fast_rx_track
        jsr send_byte
        lda retries
        jsr send_byte
        lda fast_rx_sectors
        sta fast_left
        rts

; A = a track's number, A = its sectors.
sectors_of:
        ldx #21
        cmp #18
        bcc @set
        ldx #19
        cmp #25
        bcc @set
        ldx #18
        cmp #31
        bcc @set
        ldx #17
@set:
        txa
        rts

; A byte to the drive once it is ready: four pairs, lowest bits first, each
; put on DATA and CLOCK with ATN's move, some 130 cycles apart (the drive
; polls for each).
fast_send_byte:
send_byte:
        sta out_byte
        inc fast_busy
        jsr wait_ready
        lda #4
        sta pair
@pair:
        lda pair
        and #1                  ; 4 and 2 pairs left: ATN pulled
        asl
        asl
        sta chunk_left
        lda out_byte
        and #3
        ora chunk_left
        tax
        lda command_pair,x
        ora pra_idle
        sta CIA2_PRA
        lsr out_byte
        lsr out_byte
        jsr wait_130
        dec pair
        bne @pair
        lda pra_idle
        sta CIA2_PRA
        dec fast_busy
        rts

; About 130 cycles, the JSR and RTS included.
wait_130:
        ldx #22
@loop:
        dex                     ; 2
        bne @loop               ; 3
        rts

; Until CLOCK is released: the drive is ready. The wait has no end of its
; own (a read with its retries or the motor coming up may take seconds),
; but once the drive code has been busy for SILENT_SECONDS the screen says
; what is awaited and how to get out.
wait_ready:
        lda #0
        sta silent_lo
        sta silent_hi
        lda #SILENT_SECONDS
        sta silent_left
@poll:
        bit CIA2_PRA            ; 4
        bvs @ready              ; 2
        inc silent_lo           ; 6
        bne @poll               ; 3: 15 a round, 65536 rounds some 1 s
        inc silent_hi
        bne @poll
        dec silent_left
        bne @poll
        lda ZP_PTR              ; kept for the caller: the notice uses it
        pha
        lda ZP_PTR+1
        pha
        jsr print_inline
        .byte "DRIVE CODE NOT ANSWERING: STILL WAITING", PETSCII_CR
        .byte "(RESTORE: BACK TO BASIC)", PETSCII_CR, 0
        pla
        sta ZP_PTR+1
        pla
        sta ZP_PTR
@still:
        bit CIA2_PRA
        bvc @still
@ready:
        rts

; The sector the drive has ready, if any, taken now (fast_receive_sector):
; DATA let go for a moment, held again, and CLOCK looked at once the drive,
; had it seen the moment, must have gone ready (some 55 of its cycles after
; its look at DATA). Carry set when a sector was taken.
fast_take_ready:
        lda fast_left
        beq @none
        lda pra_idle
        sta CIA2_PRA            ; DATA let go: the drive looks every 7 cycles
        ldx #6
@open:
        dex
        bne @open
        lda pra_data
        sta CIA2_PRA            ; held again
        ldx #20
@settle:
        dex                     ; 100 cycles: a drive that saw the moment is ready
        bne @settle
        bit CIA2_PRA
        bvc @none               ; CLOCK still pulled: the drive was not ready
        jsr fast_receive_sector
        sec
        rts
@none:
        clc
        rts

; Waits of n cycles between the line accesses below, n from 2 to 7.
.macro pad n
  .if n = 2
        nop
  .elseif n = 3
        bit ZP_FAST
  .elseif n = 4
        nop
        nop
  .elseif n = 5
        nop
        bit ZP_FAST
  .elseif n = 6
        nop
        nop
        nop
  .elseif n = 7
        nop
        nop
        bit ZP_FAST
  .else
        .error "pad: 2 to 7 cycles"
  .endif
.endmacro

; A byte's second to fourth pair: the pair read (eor) 19 cycles after its
; toggle, the next toggle (X) right after, and the pairs so far shifted down
; by two between. Pair k+1's toggle is 27 cycles after pair k's for the
; third pair, 25 for the second and fourth, counted from each STX's write.
; A read gives DATA in bit 7 and CLOCK in bit 6 over the port's own outputs
; in bits 0 to 5; those are the same in every byte (fast_junk takes them
; out again). In: A = the pairs so far, X = the next toggle's port value.
.macro pairs_after_first
        eor CIA2_PRA            ; 4: the second pair, 19 after its toggle
        pad 4
        stx CIA2_PRA            ; 4: the third toggle, 27 after the second
        lsr                     ; 2
        lsr                     ; 2
        ldx pra_idle            ; 4
        pad 7
        eor CIA2_PRA            ; 4: the third pair
        pad 2
        stx CIA2_PRA            ; 4: the fourth toggle, 25 after the third
        lsr                     ; 2
        lsr                     ; 2
        ldx pra_atn             ; 4
        pad 7
        eor CIA2_PRA            ; 4: the fourth pair
        eor fast_junk           ; 4: the pairs alone: the index into decode
.endmacro

; A byte of a sector into A, X = pra_atn in and out. Its first toggle comes
; 10 cycles after the JSR's start; from its last toggle to the RTS 40 pass
; (41 where decode's index crosses a page), so that one from the JSR's
; start to the next toggle keeps the 36 the sector number, result and check
; need.
receive_byte:
        stx CIA2_PRA            ; 4: the first toggle, ATN pulled
        ldx pra_idle            ; 4
        pad 7
        pad 4
        lda CIA2_PRA            ; 4: the first pair, 19 after its toggle
        stx CIA2_PRA            ; 4: the second toggle, 23 after the first
        lsr                     ; 2
        lsr                     ; 2
        ldx pra_atn             ; 4
        pad 7
        pairs_after_first
        tax                     ; 2
        lda decode,x            ; 4-5
        ldx pra_atn             ; 4
        rts                     ; 6

; The port's outputs as a byte's four reads leave them in the pairs' bits,
; from the port read with every line released (no line moves): the reads
; alternate between pra_atn (the first and third) and pra_idle, which
; differ in ATN's output alone, and each is shifted down by two before the
; next is taken in.
set_junk:
        lda CIA2_PRA
        and #$3F
        sta fast_junk           ; the fourth read's
        lsr
        lsr
        lsr
        lsr
        eor fast_junk           ; the second's, shifted down by four
        sta fast_junk
        lda CIA2_PRA
        ora #PRA_ATN
        lsr
        lsr
        and #$0F                ; the third's, shifted down by two
        eor fast_junk
        sta fast_junk
        rts

; The next sector the drive sends, into its record in the track buffer,
; unless that record is in already (or its number is not of this track):
; then into the spare record. DATA released while it comes, pulled again
; after: the drive goes on reading while we are busy.
; The record: track, sector, status character, 7, 256 bytes, their XOR;
; the bytes of a sector the drive could not read are the KERNAL path's
; fill, and its status the KERNAL path's.
fast_receive_sector:
        inc fast_busy
        lda pra_idle
        sta CIA2_PRA
        jsr set_junk
        nop                     ; the drive goes busy after its last sector
        nop
        nop
        nop
        nop
        nop
        jsr wait_ready          ; the drive reads the sector meanwhile
@ready:
        bit CIA2_PRA            ; 4: the read
        bvc @ready              ; 2
        ldx pra_atn             ; 4
        jsr receive_byte        ; 6 + 4 to the first move: 16 from the read
        sta got_sector
        jsr receive_byte
        sta got_result
        ; where the bytes go
        lda got_sector
        cmp fast_rx_sectors
        bcs @spare
        adc fast_rx_base        ; carry clear
        tax
        lda fast_arrived,x
        bne @spare
        lda slot_lo,x
        sta record
        lda slot_hi,x
        sta record+1
        lda #1
        sta into_slot
        bne @pointed
@spare:
        lda #<incoming
        sta record
        lda #>incoming
        sta record+1
        lda #0
        sta into_slot
@pointed:
        lda record
        clc
        adc #RECORD_DATA
        sta ZP_PTR
        lda record+1
        adc #0
        sta ZP_PTR+1
        ; Each turn stores the byte before (its raw pairs in A) while the
        ; next one's first pair settles; the first turn's store, of
        ; nothing, goes to the last byte's place, which the last byte
        ; takes after the loop.
        ldx pra_atn
        ldy #$FF
        lda #0
@data:
        stx CIA2_PRA            ; 4: the first toggle
        tax                     ; 2
        lda decode,x            ; 4-5
        sta (ZP_PTR),y          ; 6
        ldx pra_idle            ; 4
        lda CIA2_PRA            ; 4: the first pair, 20 or 21 after its toggle
        stx CIA2_PRA            ; 4: the second toggle, 24 or 25 after the first
        lsr                     ; 2
        lsr                     ; 2
        ldx pra_atn             ; 4
        iny                     ; 2
        pad 5
        pairs_after_first
        cpy #$FF                ; 2
        bne @data               ; 3, and the STX: 32 from the fourth toggle
        tax
        lda decode,x
        sta (ZP_PTR),y
        ldx pra_atn
        jsr receive_byte
        sta sent_check
        ; we have the last pair: ATN pulled once more, held, released
        lda pra_atn
        sta CIA2_PRA
        ldx #3
@hold:
        dex
        bne @hold               ; with the loads: 24 cycles pulled
        lda pra_idle
        sta CIA2_PRA
        ldx #2
@after:
        dex
        bne @after
        lda pra_data
        sta CIA2_PRA
        dec fast_busy
        dec fast_left
        lda into_slot
        beq @done
        ldy #0                  ; the XOR of what came, while the drive reads on
        tya
@sum:
        eor (ZP_PTR),y
        iny
        bne @sum
        sta check
        cmp sent_check
        bne @done               ; a byte went wrong: it comes again with the track
        jsr finish_record
        lda got_sector
        clc
        adc fast_rx_base
        tax
        inc fast_arrived,x
        inc fast_rx_count
@done:
        rts

; X = a sector of the last command's track whose bytes never came whole:
; its record as for a sector the drive could not read, status "E".
fast_unreadable:
        stx got_sector
        txa
        clc
        adc fast_rx_base
        tax
        inc fast_arrived,x
        inc fast_rx_count
        lda #0
        sta got_result
        lda slot_lo,x
        sta record
        clc
        adc #RECORD_DATA
        sta ZP_PTR
        lda slot_hi,x
        sta record+1
        adc #0
        sta ZP_PTR+1
        jmp finish_record

; The record's head from the sector's number and job result, the KERNAL
; path's fill where the drive could not read the sector, and the XOR.
finish_record:
        lda record
        sta ZP_BLOCK
        lda record+1
        sta ZP_BLOCK+1
        ldy #0
        lda fast_rx_track
        sta (ZP_BLOCK),y
        iny
        lda got_sector
        sta (ZP_BLOCK),y
        iny
        jsr status_of_result
        sta (ZP_BLOCK),y
        iny
        lda #DATA_MARKER
        sta (ZP_BLOCK),y
        lda got_result
        cmp #JOB_OK
        beq @check
        cmp #JOB_DATA_NOT_FOUND
        beq @check
        cmp #JOB_DATA_CHECKSUM
        beq @check
        ldy #0
        lda #UNREAD_FILL
@fill:
        sta (ZP_PTR),y
        iny
        bne @fill
        lda #0
        sta check
@check:
        inc ZP_PTR+1            ; the check byte four past the data's last byte
        ldy #RECORD_SIZE - 1 - RECORD_DATA - 256
        lda check
        sta (ZP_PTR),y
        dec ZP_PTR+1
        rts

; A = the status character of got_result, as the KERNAL path gives it for
; the drive's message: "+" for OK, "0" to "9" for 20 to 29, "N" for 74, "E"
; for anything else.
status_of_result:
        lda got_result
        cmp #JOB_OK
        beq @ok
        cmp #JOB_NOT_READY
        beq @not_ready
        cmp #FIRST_JOB_ERROR
        bcc @other
        cmp #LAST_JOB_ERROR + 1
        bcs @other
        sbc #FIRST_JOB_ERROR - 1  ; carry clear: subtracts one more
        ora #'0'
        rts
@ok:
        lda #'+'
        rts
@not_ready:
        lda #'N'
        rts
@other:
        lda #'E'
        rts
