; SPDX-License-Identifier: GPL-3.0-or-later
; The disk drive (device 8) through the KERNAL only: the command channel
; (15) for commands and the drive's error message, and one direct-access
; buffer ("#", channel 2) that U1 fills from a sector and U2 writes to one.
; The error channel is read after every command, so `drive_error` always
; holds the drive's number for the last one.
;
; The drive's DOS frees its data channels on I and N:, so the buffer is
; opened again after each. A U1 that fails leaves the channel's pointer
; where it was, so the sector's bytes are fetched after a B-P to 0 when the
; controller decoded them (22, 23), and are the fill byte otherwise.

.include "hardware.inc"

.import print_inline, print_char, print_newline

.export disk_open, disk_close, disk_initialise, disk_read_id, disk_set_retries
.export disk_read_sector, disk_write_sector, disk_format, disk_id_formattable
.export drive_error, drive_status_char, disk_id, disk_track, disk_sector, disk_data
.export disk_print_error, disk_read_error
.export command_start, command_char, send_command, send_command_only, reopen_buffer
.export error_text, error_len

ERROR_TEXT_MAX = 40
NOT_PRESENT = 5      ; the KERNAL's "device not present": no drive answered
SYNTAX_ERROR = 30    ; the DOS's answer to an N: whose ID it cannot take
FIRST_READ_ERROR = 20
LAST_READ_ERROR = 29
DATA_NOT_FOUND = 22  ; the controller found the header and decoded the data block
DATA_CHECKSUM = 23
NOT_READY = 74
UNREAD_FILL = $00    ; the bytes of a sector whose data the drive never decoded

; The status characters of a sector (as image/sector_status.h has them).
STATUS_OK = '+'
STATUS_NOT_READY = 'N'
STATUS_NO_DEVICE = 'P'
STATUS_OTHER = 'E'

.segment "RODATA"
buffer_name: .byte "#"
format_name: .byte "N:VORLINK64,"
format_name_len = * - format_name
; Bytes that the DOS's parser takes as patterns (*, ?) or as the start of a
; second file name (=) anywhere in N:: it refuses the command with 30.
unformattable_id: .byte "*?="
unformattable_id_len = * - unformattable_id

.segment "BSS"
command:     .res 48
command_len: .res 1
error_text:  .res ERROR_TEXT_MAX
error_len:   .res 1
kept_text:   .res ERROR_TEXT_MAX
kept_len:    .res 1
drive_error: .res 1   ; the drive's error number as a byte (0 = OK)
drive_status_char: .res 1 ; the status character of a sector read
read_result: .res 1  ; U1's drive_error, kept across the B-P after it
read_status: .res 1
disk_id:     .res 2
disk_track:  .res 1
disk_sector: .res 1
disk_data:   .res 2   ; where the sector's 256 bytes are, or go
digits:      .res 1
out_held:    .res 1   ; the byte CHROUT holds back for the drive
left:        .res 1

.segment "CODE"

; Opens the command channel and the one buffer.
disk_open:
        lda #LFN_COMMAND
        ldx #DRIVE
        ldy #LFN_COMMAND
        jsr SETLFS
        lda #0
        jsr SETNAM
        jsr OPEN
        ; fall through

; Opens the buffer ("#") on channel 2; drive_error: the drive's answer.
open_buffer:
        lda #LFN_BUFFER
        ldx #DRIVE
        ldy #LFN_BUFFER
        jsr SETLFS
        lda #1
        ldx #<buffer_name
        ldy #>buffer_name
        jsr SETNAM
        jsr OPEN
        jmp read_error

; The buffer opened again after the drive dropped it (a reset, UI):
; drive_error is the open's answer.
reopen_buffer:
        lda #LFN_BUFFER
        jsr CLOSE
        jmp open_buffer

disk_close:
        jsr CLRCHN
        lda #LFN_BUFFER
        jsr CLOSE
        lda #LFN_COMMAND
        jmp CLOSE

; I: the drive reads the disk's BAM and ID afresh. drive_error: its answer
; (or the buffer's, should the buffer not open again).
disk_initialise:
        jsr command_start
        lda #'I'
        jsr command_char
        jmp send_and_reopen

; Sends the command, which frees the drive's data channels, and opens the
; buffer again. drive_error: the command's answer, else the open's.
send_and_reopen:
        lda #LFN_BUFFER         ; the C64's side of the channel the drive drops
        jsr CLOSE
        jsr send_command
        lda drive_error
        pha
        jsr save_error_text
        jsr open_buffer
        pla
        beq @done               ; the command went well: the open's answer counts
        sta drive_error
        jsr restore_error_text
@done:
        rts

; The disk ID as the drive read it from the sector headers at the last
; initialise: drive memory $0012-$0013.
disk_read_id:
        jsr command_start
        ldx #0
@text:
        lda mr_id,x
        jsr command_char
        inx
        cpx #mr_id_len
        bne @text
        jsr send_command_only
        ldx #LFN_COMMAND
        jsr CHKIN
        bcs @absent
        jsr CHRIN
        sta disk_id
        jsr CHRIN
        sta disk_id+1
        jmp CLRCHN
@absent:
        lda #0
        sta disk_id
        sta disk_id+1
        jmp not_present

.segment "RODATA"
mr_id: .byte "M-R", $12, $00, $02
mr_id_len = * - mr_id
mw_retries: .byte "M-W", $6A, $00, $01
mw_retries_len = * - mw_retries
u1_text: .byte "U1 2 0 "
u2_text: .byte "U2 2 0 "
bp_text: .byte "B-P 2 0"
bp_text_len = * - bp_text
.segment "CODE"

; A = the drive's retry byte at $006A: the count in bits 0-5, bit 6 set to
; leave out the head offsets, bit 7 set to leave out the bump.
disk_set_retries:
        pha
        jsr command_start
        ldx #0
@text:
        lda mw_retries,x
        jsr command_char
        inx
        cpx #mw_retries_len
        bne @text
        pla
        jsr command_char
        jmp send_command

; disk_track, disk_sector: the sector into the buffer and its 256 bytes to
; (disk_data). After a read error: the bytes the controller decoded (22,
; 23), else 256 fill bytes; the drive's message is shown. drive_error and
; drive_status_char: the read's.
disk_read_sector:
        ldx #0
        jsr block_command
        lda drive_error
        beq @fetch
        jsr disk_print_error
        lda drive_error
        sta read_result
        lda drive_status_char
        sta read_status
        lda read_result
        cmp #DATA_NOT_FOUND
        beq @decoded
        cmp #DATA_CHECKSUM
        bne @fill
@decoded:
        jsr buffer_to_start
        lda drive_error
        bne @position_failed
        jsr fetch_buffer
        lda drive_error         ; the drive gone meanwhile: its status instead
        beq @keep_result
        rts
@position_failed:
        jsr disk_print_error
@fill:
        jsr fill_data
@keep_result:
        lda read_result
        sta drive_error
        lda read_status
        sta drive_status_char
        rts
@fetch:
        jsr fetch_buffer
        lda drive_error
        beq @done
        jsr disk_print_error
        jsr fill_data
@done:
        rts

; The buffer's 256 bytes from its pointer to (disk_data); with no drive to
; talk, the fill byte and drive_error for no device.
fetch_buffer:
        ldx #LFN_BUFFER
        jsr CHKIN
        bcs @absent
        jsr point_data
@byte:
        jsr CHRIN
        sta (ZP_PTR),y
        iny
        bne @byte
        jmp CLRCHN
@absent:
        jsr not_present
        jmp fill_data

; 256 fill bytes at (disk_data).
fill_data:
        jsr point_data
        lda #UNREAD_FILL
@byte:
        sta (ZP_PTR),y
        iny
        bne @byte
        rts

; B-P: the buffer's pointer to its first byte. drive_error: the answer.
buffer_to_start:
        jsr command_start
        ldx #0
@bp:
        lda bp_text,x
        jsr command_char
        inx
        cpx #bp_text_len
        bne @bp
        jmp send_command

; disk_track, disk_sector: the 256 bytes at (disk_data) into that sector.
disk_write_sector:
        jsr buffer_to_start
        lda drive_error
        bne @done
        ldx #LFN_BUFFER
        jsr CHKOUT
        bcs @absent
        jsr point_data
@byte:
        lda (ZP_PTR),y
        jsr drive_out
        iny
        bne @byte
        jsr drive_out_end
        ldx #7
        jmp block_command
@absent:
        jsr CLRCHN
        jmp not_present
@done:
        rts

; Z set when the DOS can take disk_id in N:.
disk_id_formattable:
        ldx #unformattable_id_len - 1
@check:
        lda unformattable_id,x
        cmp disk_id
        beq @refused
        cmp disk_id+1
        beq @refused
        dex
        bpl @check
        lda #0
        rts
@refused:
        lda #1
        rts

; A new blank disk whose sector headers carry disk_id; an ID the DOS cannot
; take gives the 30 the DOS would answer, with nothing sent. The command ends in a carriage return,
; which the DOS drops: an ID byte of $0D then is the ID's and does not end
; the command early.
disk_format:
        jsr disk_id_formattable
        beq @send
        lda #SYNTAX_ERROR
        sta drive_error
        lda #STATUS_OTHER
        sta drive_status_char
        ldx #0
@copy:
        lda bad_id_text,x
        sta error_text,x
        inx
        cpx #bad_id_text_len
        bne @copy
        stx error_len
        rts
@send:
        jsr command_start
        ldx #0
@name:
        lda format_name,x
        jsr command_char
        inx
        cpx #format_name_len
        bne @name
        lda disk_id
        jsr command_char
        lda disk_id+1
        jsr command_char
        lda #PETSCII_CR
        jsr command_char
        jmp send_and_reopen

.segment "RODATA"
bad_id_text: .byte "30,SYNTAX ERROR,00,00"
bad_id_text_len = * - bad_id_text
.segment "CODE"

point_data:
        lda disk_data
        sta ZP_PTR
        lda disk_data+1
        sta ZP_PTR+1
        ldy #0
        rts

; X = 0 for U1, 7 for U2: the command, channel 2, drive 0, then the track
; and sector in decimal.
block_command:
        stx digits
        lda #7
        sta left
        jsr command_start
@text:
        ldx digits
        lda u1_text,x
        jsr command_char
        inc digits
        dec left
        bne @text
        lda disk_track
        jsr command_decimal
        lda #' '
        jsr command_char
        lda disk_sector
        jsr command_decimal
        jmp send_command

command_start:
        lda #0
        sta command_len
        rts

command_char:
        ldy command_len
        sta command,y
        inc command_len
        rts

; A (0 to 99) in decimal into the command.
command_decimal:
        ldx #0
@tens:
        cmp #10
        bcc @units
        sbc #10
        inx
        bne @tens
@units:
        pha
        txa
        beq @one_digit
        ora #'0'
        jsr command_char
@one_digit:
        pla
        ora #'0'
        jmp command_char

; Sends the command, then reads the error channel.
send_command:
        jsr send_command_only
        ; fall through

disk_read_error = read_error

; The drive's message ("00, OK,00,00") into error_text, its number into
; drive_error, and the status character of a sector read.
read_error:
        ldx #LFN_COMMAND
        jsr CHKIN
        bcs not_present
        ldy #0
@char:
        jsr CHRIN
        cmp #PETSCII_CR
        beq @end
        sta error_text,y
        iny
        cpy #ERROR_TEXT_MAX
        beq @end
        jsr READST
        and #$C0             ; end of the message, or no drive
        beq @char
@end:
        sty error_len
        jsr CLRCHN
        lda error_len
        cmp #2
        bcc not_present
        lda error_text
        and #$0F
        tax
        lda #0
@times10:
        cpx #0
        beq @add_units
        clc
        adc #10
        dex
        jmp @times10
@add_units:
        sta digits
        lda error_text+1
        and #$0F
        clc
        adc digits
        sta drive_error
        ; fall through

; drive_status_char for drive_error: "+" for 0, "0" to "9" for 20 to 29,
; "N" for 74, "E" for any other number.
set_status_char:
        lda drive_error
        bne @error
        lda #STATUS_OK
        bne @set
@error:
        cmp #NOT_READY
        bne @read_error
        lda #STATUS_NOT_READY
        bne @set
@read_error:
        cmp #FIRST_READ_ERROR
        bcc @other
        cmp #LAST_READ_ERROR + 1
        bcs @other
        sbc #FIRST_READ_ERROR - 1  ; carry clear: subtracts one more
        ora #'0'
        bne @set
@other:
        lda #STATUS_OTHER
@set:
        sta drive_status_char
        rts

not_present:
        jsr CLRCHN
        lda #NOT_PRESENT
        sta drive_error
        lda #STATUS_NO_DEVICE
        sta drive_status_char
        ldx #0
@copy:
        lda absent_text,x
        sta error_text,x
        inx
        cpx #absent_text_len
        bne @copy
        stx error_len
        rts

.segment "RODATA"
absent_text: .byte "DRIVE NOT PRESENT"
absent_text_len = * - absent_text
.segment "CODE"

; The drive's message kept aside while another command runs, and back.
save_error_text:
        ldx #ERROR_TEXT_MAX - 1
@copy:
        lda error_text,x
        sta kept_text,x
        dex
        bpl @copy
        lda error_len
        sta kept_len
        rts

restore_error_text:
        ldx #ERROR_TEXT_MAX - 1
@copy:
        lda kept_text,x
        sta error_text,x
        dex
        bpl @copy
        lda kept_len
        sta error_len
        jmp set_status_char

send_command_only:
        ldx #LFN_COMMAND
        jsr CHKOUT
        bcs @absent
        ldx #0
@char:
        cpx command_len
        beq @end
        lda command,x
        jsr drive_out
        inx
        bne @char
@end:
        jmp drive_out_end
@absent:
        jmp CLRCHN

; A to the drive through CHROUT, which holds each byte back until the next
; one (or the UNLISTEN of CLRCHN) comes and then sends it. The freely
; licensed replacement KERNAL the tests boot sends the byte at
; SERIAL_OUT_BYTE then instead of the one it held back, so that byte is put
; there before every CHROUT and before CLRCHN: the C64's own KERNAL uses it
; only while it receives, and loses nothing.
; Keeps X and Y.
drive_out:
        pha
        lda out_held
        sta SERIAL_OUT_BYTE
        pla
        sta out_held
        jmp CHROUT

; CLRCHN after drive_out: the byte held back goes with the UNLISTEN.
drive_out_end:
        lda out_held
        sta SERIAL_OUT_BYTE
        jmp CLRCHN

; Prints "DRIVE: " and the drive's last message, or "DRIVE NOT PRESENT".
disk_print_error:
        lda drive_error
        cmp #NOT_PRESENT
        beq @text
        jsr print_inline
        .byte "DRIVE: ", 0
@text:
        ldx #0
@char:
        cpx error_len
        beq @end
        lda error_text,x
        jsr print_char
        inx
        bne @char
@end:
        jmp print_newline
