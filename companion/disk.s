; The disk drive (device 8) through the KERNAL only: the command channel
; (15) for commands and the drive's error message, and one direct-access
; buffer ("#", channel 2) that U1 fills from a sector and U2 writes to one.
; The error channel is read after every block command, so `drive_error`
; always holds the drive's number for the last one.

.include "hardware.inc"

.import print_inline, print_char, print_newline

.export disk_open, disk_close, disk_initialise, disk_read_id, disk_set_retries
.export disk_read_sector, disk_write_sector, disk_format
.export drive_error, drive_status_char, disk_id, disk_track, disk_sector, disk_data
.export disk_print_error, disk_read_error

ERROR_TEXT_MAX = 40
NOT_PRESENT = 74     ; reported when the drive does not answer at all

.segment "RODATA"
buffer_name: .byte "#"
format_name: .byte "N:VORLINK64,"
format_name_len = * - format_name

.segment "BSS"
command:     .res 48
command_len: .res 1
error_text:  .res ERROR_TEXT_MAX
error_len:   .res 1
drive_error: .res 1   ; the drive's error number as a byte (0 = OK)
drive_status_char: .res 1 ; "+" for 00, else the number's last digit
disk_id:     .res 2
disk_track:  .res 1
disk_sector: .res 1
disk_data:   .res 2   ; where the sector's 256 bytes are, or go
digits:      .res 1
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

disk_close:
        jsr CLRCHN
        lda #LFN_BUFFER
        jsr CLOSE
        lda #LFN_COMMAND
        jmp CLOSE

disk_initialise:
        jsr command_start
        lda #'I'
        jsr command_char
        jmp send_command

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
        jsr CHRIN
        sta disk_id
        jsr CHRIN
        sta disk_id+1
        jmp CLRCHN

.segment "RODATA"
mr_id: .byte "M-R", $12, $00, $02
mr_id_len = * - mr_id
mw_retries: .byte "M-W", $6A, $00, $01
mw_retries_len = * - mw_retries
u1_text: .byte "U1 2 0 "
u2_text: .byte "U2 2 0 "
bp_text: .byte "B-P 2 0"
.segment "CODE"

; A = read attempts: the drive's retry count at $006A.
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
; (disk_data), as the drive delivers them even after a read error.
disk_read_sector:
        ldx #0
        jsr block_command
        ldx #LFN_BUFFER
        jsr CHKIN
        bcs @absent
        jsr point_data
@byte:
        jsr CHRIN
        sta (ZP_PTR),y
        iny
        bne @byte
@absent:
        jmp CLRCHN

; disk_track, disk_sector: the 256 bytes at (disk_data) into that sector.
disk_write_sector:
        jsr command_start
        ldx #0
@bp:
        lda bp_text,x
        jsr command_char
        inx
        cpx #7
        bne @bp
        jsr send_command
        lda drive_error
        bne @done
        ldx #LFN_BUFFER
        jsr CHKOUT
        bcs @absent
        jsr point_data
@byte:
        lda (ZP_PTR),y
        jsr CHROUT
        iny
        bne @byte
        jsr CLRCHN
        ldx #7
        jmp block_command
@absent:
        jsr CLRCHN
        jmp not_present
@done:
        rts

; A new blank disk whose sector headers carry disk_id.
disk_format:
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
        jmp send_command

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
        lda error_text+1
        ldx drive_error
        bne @char_set
        lda #'+'
@char_set:
        sta drive_status_char
        rts

not_present:
        jsr CLRCHN
        lda #NOT_PRESENT
        sta drive_error
        lda #'4'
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
absent_text: .byte "74,DRIVE NOT ANSWERING,00,00"
absent_text_len = * - absent_text
.segment "CODE"

send_command_only:
        ldx #LFN_COMMAND
        jsr CHKOUT
        bcs @absent
        ldx #0
@char:
        cpx command_len
        beq @end
        lda command,x
        jsr CHROUT
        inx
        bne @char
@end:
        jmp CLRCHN
@absent:
        jmp CLRCHN

; Prints "DRIVE: " and the drive's last message.
disk_print_error:
        jsr print_inline
        .byte "DRIVE: ", 0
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
