; SPDX-License-Identifier: GPL-3.0-or-later
; The PC's commands: back up the disk ('S'), restore one ('M'), send the
; directory track ('D') and switch the read retries between 1 and 5 ('T').
; Every exchange is one block (see wire.s).

.include "hardware.inc"
.macpack longbranch

.import exchange, cur_kind, cur_ptr, cur_len, replaced, replaced_byte, go_on_unseen
.include "wire.inc"
.import print_inline, print_decimal, print_newline
.import disk_initialise, disk_read_id, disk_set_retries
.import disk_read_sector, disk_write_sector, disk_format, disk_print_error
.import drive_error, drive_status_char, disk_id, disk_track, disk_sector, disk_data
.import fast_start, fast_end, fast_command, fast_command_again, fast_receive_sector, fast_take_ready
.import fast_unreadable, fast_on, fast_left
.import fast_record_lo, fast_record_hi, fast_arrived, fast_rx_track, fast_rx_base, fast_rx_count
.import fast_write_begin, fast_write_track, sectors_of

.export run_command, set_retries, restore_retries, record_arrived, incoming, track
.export retries, track_buffer

RECORD_SIZE   = 261
RECORD_DATA   = 4
RECORD_CHECK  = 260
DATA_MARKER   = 7
GO_ON         = $00
WRITTEN       = $00
LAST_TRACK    = 35
DIRECTORY_TRACK = 18
MAX_SECTORS   = 21
FAST_PASSES   = 4     ; a track's sectors sent this often at most before one that never came whole is given up
RETRY_NO_BUMP    = $80   ; bits of the drive's retry byte at $006A
RETRY_NO_OFFSETS = $40

.segment "BSS"
go_on:       .res 1
answer:      .res 1
write_status:.res 1
id_in:       .res 2
track:       .res 1
sector:      .res 1
sectors:     .res 1   ; sectors on `track`
retries:     .res 1
formatted:   .res 1
quit:        .res 1
flip:        .res 1   ; which of the two send records is in use
passes:      .res 1   ; the fast path's passes over the track still allowed
tx_base:     .res 1   ; the fast path's track buffer that `track` is in (its first index)
arrived_count:.res 1  ; sectors of `track` whose records are in the track buffer
go_on_in_hand:.res 1  ; nonzero: track 1's go-on byte came already (in go_on)
arrived:     .res MAX_SECTORS  ; per sector: nonzero once its record is in
records:     .res 2 * RECORD_SIZE  ; two, so the last one sent can go again
incoming:    .res RECORD_SIZE
track_buffer:.res MAX_SECTORS * RECORD_SIZE

.segment "CODE"

; A = the command byte.
run_command:
        cmp #'S'
        jeq backup
        cmp #'M'
        jeq restore
        cmp #'D'
        jeq directory
        cmp #'T'
        jeq toggle_retries
        rts

; --- blocks ------------------------------------------------------------------

; A = kind; X/Y = address; one byte.
exchange_byte:
        sta cur_kind
        stx cur_ptr
        sty cur_ptr+1
        lda #1
        sta cur_len
        lda #0
        sta cur_len+1
        jmp exchange

receive_go_on:
        lda #K_CHECK_COMMAND
        bne go_on_kind_in_a
; The go-on byte of a restore's track: its first record may come in its
; place (the go-on byte went through, our reply to it did not), and is
; stored then; so the track's arrivals are cleared first.
receive_go_on_for_records:
        jsr start_track_store
        lda #K_CHECK_COMMAND | K_BEFORE_RECORDS
go_on_kind_in_a:
        ldx #<go_on
        ldy #>go_on
        jsr exchange_byte
        lda go_on
        rts

; --- the operations --------------------------------------------------------

; Through our own code in the drive where it can run there (the fast
; path), else through the KERNAL; the records are the same either way.
backup:
        jsr print_inline
        .byte "BACKUP", PETSCII_CR, 0
        jsr initialise_and_tell
        jsr disk_read_id
        jsr fast_start
        lda #1
        sta track
@track:
        jsr print_inline
        .byte "BACKUP OF TRACK ", 0
        lda track
        jsr print_decimal
        jsr print_newline
        jsr receive_go_on
        jne stopped
        lda fast_on
        beq @kernal_path
        jsr send_track_fast
        jmp @sent
@kernal_path:
        jsr send_track
@sent:
        inc track
        lda track
        cmp #LAST_TRACK + 1
        bne @track
        jsr fast_end
        lda #K_SEND
        ldx #<disk_id
        ldy #>disk_id
        jsr exchange_byte
        lda #K_SEND
        ldx #<(disk_id + 1)
        ldy #>(disk_id + 1)
        jsr exchange_byte
        jsr print_inline
        .byte "BACKUP DONE", PETSCII_CR, 0
        rts

stopped:
        jsr fast_end            ; the drive code back to the DOS first
        jsr print_inline
        .byte "STOPPED BY THE PC", PETSCII_CR, 0
        rts

directory:
        jsr print_inline
        .byte "DIRECTORY", PETSCII_CR, 0
        jsr receive_go_on
        bne stopped
        jsr initialise_and_tell
        lda #DIRECTORY_TRACK
        sta track
        jmp send_track

; I, and the drive's answer on the screen when it is not OK (the disk's
; directory track could not be read: the drive keeps the ID it had).
initialise_and_tell:
        jsr disk_initialise
        lda drive_error
        beq @ok
        jmp disk_print_error
@ok:
        rts

toggle_retries:
        lda retries
        cmp #1
        beq @five
        lda #1
        bne set_retries
@five:
        lda #5
        ; fall through

; A = read retries (1 or 5), shown and set in the drive. The drive never
; bumps its head against the stop (bit 7); with 1 it retries once on the
; track (bit 6: no head offsets), with 5 five times on it and five times at
; each of the four head offsets.
set_retries:
        sta retries
        cmp #1
        bne @with_offsets
        lda #RETRY_NO_BUMP | RETRY_NO_OFFSETS | 1
        bne @set
@with_offsets:
        ora #RETRY_NO_BUMP
@set:
        jsr disk_set_retries
        jsr print_inline
        .byte "READ RETRIES: ", 0
        lda retries
        jsr print_decimal
        jmp print_newline

; The drive's read retries as `retries` last set them, not shown: after a
; reset of the drive.
restore_retries:
        lda retries
        cmp #1
        bne @with_offsets
        lda #RETRY_NO_BUMP | RETRY_NO_OFFSETS | 1
        jmp disk_set_retries
@with_offsets:
        ora #RETRY_NO_BUMP
        jmp disk_set_retries

; Every sector of `track` from the drive code, passed on in ascending
; order: sector k as soon as sectors 0 to k are in, while the drive reads on
; (DATA held). Whatever the drive has ready is taken before each record goes
; to the PC, and as soon as the whole track is in, the drive is given the
; next one to read into the other track buffer. A sector whose bytes went wrong comes
; again with the track, asked for once more; after FAST_PASSES it is given
; up with status "E".
send_track_fast:
        jsr count_sectors
        lda #FAST_PASSES
        sta passes
        lda fast_rx_track
        cmp track
        beq @in_hand            ; asked for while the track before went out
        lda track
        jsr fast_command
@in_hand:
        lda fast_rx_base
        sta tx_base
        lda #0
        sta sector
@next:
        lda sector
        clc
        adc tx_base
        tax
        lda fast_arrived,x
        bne @forward
        ; not in yet: this track is the one the drive sends
        lda fast_left
        bne @receive
        dec passes
        beq @give_up
        jsr fast_command_again
@receive:
        jsr fast_receive_sector
        jmp @next
@give_up:
        ldx sector
        jsr fast_unreadable
        inc passes
@forward:
        jsr ask_for_next_track
@take:
        jsr fast_take_ready
        bcc @send
        jsr ask_for_next_track  ; the track's last sector may have come
        jmp @take
@send:
        lda sector
        clc
        adc tx_base
        tax
        lda fast_record_lo,x
        ldy fast_record_hi,x
        jsr send_record
        inc sector
        lda sector
        cmp sectors
        bne @next
        rts

; Once every sector of `track` is in, the drive reads the next track
; meanwhile.
ask_for_next_track:
        lda fast_rx_track
        cmp track
        bne @done               ; asked for already
        lda fast_rx_count
        cmp sectors
        bne @done
        lda track
        cmp #LAST_TRACK
        beq @done
        clc
        adc #1
        jmp fast_command
@done:
        rts

; A/Y = the record of `sector`, sent; a track's last record is not
; repeatable.
send_record:
        sta cur_ptr
        sty cur_ptr+1
        lda #K_SEND | K_RECORD
        ldx sector
        inx
        cpx sectors
        beq @last
        lda #K_SEND | K_RECORD | K_REPEATABLE
@last:
        sta cur_kind
        lda #<RECORD_SIZE
        sta cur_len
        lda #>RECORD_SIZE
        sta cur_len+1
        jmp exchange

; Reads and sends every sector of `track`, in ascending order.
send_track:
        jsr count_sectors
        lda #0
        sta sector
@sector:
        jsr read_record
        lda disk_data
        sec
        sbc #RECORD_DATA
        pha
        lda disk_data+1
        sbc #0
        tay
        pla
        jsr send_record
        inc sector
        lda sector
        cmp sectors
        bne @sector
        rts

; The record of track/sector into the send record not used last:
; track, sector, status character, marker 7, the data, their exclusive-or.
read_record:
        lda flip
        eor #1
        sta flip
        beq @first
        lda #<(records + RECORD_SIZE)
        ldx #>(records + RECORD_SIZE)
        bne @point
@first:
        lda #<records
        ldx #>records
@point:
        sta ZP_BLOCK
        stx ZP_BLOCK+1
        clc
        adc #RECORD_DATA
        sta disk_data
        txa
        adc #0
        sta disk_data+1
        lda track
        sta disk_track
        lda sector
        sta disk_sector
        jsr disk_read_sector
        ldy #0
        lda track
        sta (ZP_BLOCK),y
        iny
        lda sector
        sta (ZP_BLOCK),y
        iny
        lda drive_status_char
        sta (ZP_BLOCK),y
        iny
        lda #DATA_MARKER
        sta (ZP_BLOCK),y
        ; exclusive-or of the data
        lda disk_data
        sta ZP_PTR
        lda disk_data+1
        sta ZP_PTR+1
        ldy #0
        tya
@xor:
        eor (ZP_PTR),y
        iny
        bne @xor
        ; the check byte at record offset 260: four past the data's last byte
        inc ZP_PTR+1
        ldy #RECORD_CHECK - RECORD_DATA - 256
        sta (ZP_PTR),y
        rts

count_sectors:
        lda track
        jsr sectors_of
        sta sectors
        rts

restore:
        jsr print_inline
        .byte "RESTORE", PETSCII_CR, 0
        ; the disk ID: any byte values. A byte may come in place of the one
        ; before it whose reply did not reach the PC (wire.s): the second
        ; ID byte in place of the first, track 1's go-on byte in place of
        ; the second.
        lda #0
        sta go_on_in_hand
        lda #K_DATA
        ldx #<id_in
        ldy #>id_in
        jsr exchange_byte
        lda replaced
        beq @second_id
        lda id_in
        sta id_in+1
        lda replaced_byte
        sta id_in
        jmp @ids_done
@second_id:
        lda #K_DATA
        ldx #<(id_in + 1)
        ldy #>(id_in + 1)
        jsr exchange_byte
        lda replaced
        beq @ids_done
        lda id_in+1
        sta go_on
        lda replaced_byte
        sta id_in+1
        lda #1
        sta go_on_in_hand
@ids_done:
        jsr fast_write_begin
        lda #0
        sta formatted
        sta quit
        lda #1
        sta track
@track:
        jsr print_inline
        .byte "RESTORE OF TRACK ", 0
        lda track
        jsr print_decimal
        jsr print_newline
        lda go_on_in_hand
        beq @receive_go_on
        lda #0
        sta go_on_in_hand
        jsr start_track_store
        lda go_on
        jne stopped
        jmp @records
@receive_go_on:
        jsr receive_go_on_for_records
        jne stopped
        ; track 1's go-on byte came as the second ID byte, which was the
        ; first one's value again: the PC had moved on past the first
        lda go_on_unseen
        beq @records
        lda track
        cmp #1
        bne @records
        lda id_in
        sta id_in+1
@records:
        jsr receive_track
        jsr write_track
@status:
        lda #K_SEND
        ldx #<write_status
        ldy #>write_status
        jsr exchange_byte
        lda write_status
        beq @written
        lda #K_CHECK_COMMAND
        ldx #<answer
        ldy #>answer
        jsr exchange_byte
        lda answer
        cmp #'R'
        bne @not_retry
        jsr print_inline
        .byte "WRITING TRACK ", 0
        jsr print_track_then
        .byte " AGAIN", PETSCII_CR, 0
        jsr write_track
        jmp @status
@not_retry:
        cmp #'I'
        beq @ignore
        cmp #'Q'
        bne @status
        lda #1
        sta quit
        bne @written_anyway
@ignore:
        jsr print_inline
        .byte "TRACK ", 0
        jsr print_track_then
        .byte " LEFT AS IT IS", PETSCII_CR, 0
@written_anyway:
        lda #1
        sta formatted           ; a format the person chose to pass over is not tried again
        lda #WRITTEN
        sta write_status
        jmp @status
@written:
        lda quit
        bne @quit
        inc track
        lda track
        cmp #LAST_TRACK + 1
        jne @track
        jsr fast_end
        ; the drive still holds the BAM of its format: it reads the
        ; restored one now, so that a later save goes by it
        jsr disk_initialise
        lda drive_error
        beq @done
        jsr disk_print_error
@done:
        jsr print_inline
        .byte "RESTORE DONE", PETSCII_CR, 0
        rts
@quit:
        jsr fast_end
        jsr print_inline
        .byte "RESTORE ENDED BY THE PC", PETSCII_CR, 0
        rts

; Prints the track number, then the text after the JSR.
print_track_then:
        lda track
        jsr print_decimal
        jmp print_inline

; No record of `track` in the track buffer yet.
start_track_store:
        jsr count_sectors
        lda #0
        sta arrived_count
        ldx #MAX_SECTORS - 1
@clear:
        sta arrived,x
        dex
        bpl @clear
        rts

; A record of the PC whose check byte matched, in `incoming`: into the
; track buffer's slot of its sector, before our reply goes out (the wire
; calls this). So a record is stored before any other can arrive in its
; place, whether or not our reply reaches the PC. A record of another track
; or of no sector on this one is not stored.
record_arrived:
        lda incoming
        cmp track
        bne @not_ours
        lda incoming+1
        cmp sectors
        bcs @not_ours
        jsr point_slot
        lda #<incoming
        sta ZP_BLOCK
        lda #>incoming
        sta ZP_BLOCK+1
        ldy #0
@copy:
        lda (ZP_BLOCK),y
        sta (ZP_PTR),y
        iny
        bne @copy
        inc ZP_BLOCK+1
        inc ZP_PTR+1
@copy_rest:
        lda (ZP_BLOCK),y
        sta (ZP_PTR),y
        iny
        cpy #RECORD_SIZE - 256
        bne @copy_rest
        ldx incoming+1
        lda arrived,x
        bne @not_ours
        inc arrived,x
        inc arrived_count
@not_ours:
        rts

; The records of `track` into the track buffer, each in the place of its
; own sector (record_arrived), until every sector's record has come: only
; then is the track written. The first may have come with the go-on byte.
receive_track:
@record:
        lda arrived_count
        cmp sectors
        beq @complete
        lda #K_RECORD | K_CHECK_COMMAND
        sta cur_kind
        lda #<incoming
        sta cur_ptr
        lda #>incoming
        sta cur_ptr+1
        lda #<RECORD_SIZE
        sta cur_len
        lda #>RECORD_SIZE
        sta cur_len+1
        jsr exchange
        jmp @record
@complete:
        rts

; ZP_PTR = the track buffer's slot for sector A.
point_slot:
        tax
        lda #<track_buffer
        sta ZP_PTR
        lda #>track_buffer
        sta ZP_PTR+1
@add:
        cpx #0
        beq @done
        lda ZP_PTR
        clc
        adc #<RECORD_SIZE
        sta ZP_PTR
        lda ZP_PTR+1
        adc #>RECORD_SIZE
        sta ZP_PTR+1
        dex
        jmp @add
@done:
        rts

; Writes the track buffer to `track`, formatting the disk first the first
; time, through our code in the drive where it runs (fast_write.s), else
; through the KERNAL. write_status: 0, or the drive's number for the first
; failure.
write_track:
        lda #WRITTEN
        sta write_status
        lda formatted
        bne @sectors
        jsr print_inline
        .byte "FORMATTING THE DISK", PETSCII_CR, 0
        lda id_in
        sta disk_id
        lda id_in+1
        sta disk_id+1
        jsr disk_format
        lda drive_error
        beq @formatted
        sta write_status
        jmp disk_print_error
@formatted:
        lda #1
        sta formatted
@sectors:
        jsr fast_write_track
        bcs @kernal_path
        sta write_status
        rts
@kernal_path:
        lda #0
        sta sector
@sector:
        lda sector
        jsr point_slot
        lda ZP_PTR
        clc
        adc #RECORD_DATA
        sta disk_data
        lda ZP_PTR+1
        adc #0
        sta disk_data+1
        lda track
        sta disk_track
        lda sector
        sta disk_sector
        jsr disk_write_sector
        lda drive_error
        beq @next
        ldx write_status
        bne @next
        sta write_status
        jsr disk_print_error
@next:
        inc sector
        lda sector
        cmp sectors
        bne @sector
        rts
