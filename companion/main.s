; SPDX-License-Identifier: GPL-3.0-or-later
; vorlink64: the C64's end of the vorlink cable. Started from BASIC (SYS),
; it offers to save itself to the disk, then serves the PC's commands with
; the drive on device 8 until RESTORE brings the C64 back to BASIC.
;
; The keyboard shares CIA 1's ports with the cable, so once the cable is in
; use nothing scans it: the KERNAL's keyboard interrupt stays off, and the
; RESTORE key (an NMI, outside the keyboard matrix) is the way out.

.include "hardware.inc"
.include "wire.inc"

.import sys_line_end, __BSS_RUN__
.import wire_start, wire_idle, exchange, cur_kind, cur_ptr, cur_len, main_sp
.import run_command, set_retries
.import print_inline, print_newline
.import disk_open, disk_close, disk_print_error, disk_read_error, drive_error
.import fast_end, fast_busy, fast_on

.export main_loop, main_dispatch

SAVE_OFFER_STEPS = 100   ; of about 20 ms each: two seconds
PROGRAM_START = $0801
DOS_FILE_EXISTS = 63     ; the drive's answer to a save under a name in use

.segment "BSS"
entry_sp:   .res 1
saved_ddra: .res 1
saved_ddrb: .res 1
saved_pra:  .res 1
saved_prb:  .res 1
saved_nmi:  .res 2
command:    .res 1
steps:      .res 1

.segment "CODE"
start:
        tsx
        stx entry_sp
        lda #0                  ; no code of ours runs in the drive yet
        sta fast_on
        sta fast_busy
        jsr keep_c64_state
        ; RTS back to BASIC ends at "10 SYS2061" whether RUN or the
        ; receiver started us (its loader's text is gone by now)
        lda #<sys_line_end
        sta TXTPTR
        lda #>sys_line_end
        sta TXTPTR+1
        ; BASIC's variables and arrays start empty behind the program,
        ; as CLR leaves them: the receiver's loader left its own there
        lda #<__BSS_RUN__
        sta VARTAB
        sta ARYTAB
        sta STREND
        lda #>__BSS_RUN__
        sta VARTAB+1
        sta ARYTAB+1
        sta STREND+1
        lda #<on_restore
        sta NMI_VECTOR
        lda #>on_restore
        sta NMI_VECTOR+1
        jsr print_inline
        .byte PETSCII_CLEAR, "VORLINK64 - THE C64 END OF VORLINK", PETSCII_CR
        .byte "RESTORE KEY: BACK TO BASIC", PETSCII_CR, PETSCII_CR, 0
        jsr disk_open
        lda drive_error
        beq @drive_ok
        jsr disk_print_error
@drive_ok:
        jsr offer_save
        ; from here on the cable owns CIA 1's ports
        lda #CIA_ICR_CLEAR_ALL
        sta CIA1_ICR
        lda CIA1_ICR
        lda #1                  ; the PC's menu starts at one read attempt
        jsr set_retries
        jsr wire_start
        jsr print_inline
        .byte "WAITING FOR THE PC", PETSCII_CR, 0
        tsx
        stx main_sp

main_loop:
        ldx main_sp
        txs
        jsr fast_end            ; an operation left midway gives the drive back to its DOS
        jsr wire_idle
        lda #K_COMMAND
        sta cur_kind
        lda #<command
        sta cur_ptr
        lda #>command
        sta cur_ptr+1
        lda #1
        sta cur_len
        lda #0
        sta cur_len+1
        jsr exchange
        lda command
; Also entered with a command that came in while another operation ran.
main_dispatch:
        pha
        jsr fast_end
        pla
        jsr run_command
        jsr print_inline
        .byte "READY", PETSCII_CR, 0
        jmp main_loop

keep_c64_state:
        lda CIA1_DDRA
        sta saved_ddra
        lda CIA1_DDRB
        sta saved_ddrb
        lda CIA1_PRA
        sta saved_pra
        lda CIA1_PRB
        sta saved_prb
        lda NMI_VECTOR
        sta saved_nmi
        lda NMI_VECTOR+1
        sta saved_nmi+1
        rts

; About two seconds for the S key, read through GETIN while the keyboard
; interrupt still runs; then on by itself.
offer_save:
        jsr print_inline
        .byte "PRESS S NOW TO SAVE VORLINK64 TO DISK", PETSCII_CR, 0
        lda #SAVE_OFFER_STEPS
        sta steps
@step:
        jsr GETIN
        cmp #'S'
        beq save_self
        jsr wait_20ms
        dec steps
        bne @step
        rts

save_self:
        jsr print_inline
        .byte "SAVING VORLINK64", PETSCII_CR, 0
        lda #LFN_SAVE
        ldx #DRIVE
        ldy #0
        jsr SETLFS
        lda #save_name_len
        ldx #<save_name
        ldy #>save_name
        jsr SETNAM
        lda #<PROGRAM_START
        sta ZP_PTR
        lda #>PROGRAM_START
        sta ZP_PTR+1
        lda #ZP_PTR
        ldx #<__BSS_RUN__
        ldy #>__BSS_RUN__
        jsr SAVE
        bcs @failed
        ; the KERNAL's carry tells only of the bus: the drive's own verdict
        ; is on its error channel
        jsr disk_read_error
        lda drive_error
        bne @drive_failed
        jsr print_inline
        .byte "SAVED. NEXT TIME: LOAD", $22, "VORLINK64", $22, ",8 AND RUN", PETSCII_CR, 0
        rts
@drive_failed:
        cmp #DOS_FILE_EXISTS
        beq @already
        jsr print_inline
        .byte "SAVE FAILED", PETSCII_CR, 0
        jmp disk_print_error
@already:
        jsr print_inline
        .byte "VORLINK64 IS ON THE DISK ALREADY", PETSCII_CR, 0
        rts
@failed:
        jsr print_inline
        .byte "SAVE FAILED: IS DRIVE 8 ON?", PETSCII_CR, 0
        rts

wait_20ms:
        ldy #16
@outer:
        ldx #0
@inner:
        dex
        bne @inner
        dey
        bne @outer
        rts

; RESTORE: the ports, the NMI vector and the keyboard interrupt as they
; were, the drive's channels closed, and back into BASIC.
on_restore:
        sei
        lda saved_pra
        sta CIA1_PRA
        lda saved_prb
        sta CIA1_PRB
        lda saved_ddra
        sta CIA1_DDRA
        lda saved_ddrb
        sta CIA1_DDRB
        lda saved_nmi
        sta NMI_VECTOR
        lda saved_nmi+1
        sta NMI_VECTOR+1
        ldx entry_sp
        txs
        ; the drive code back to its DOS, unless RESTORE came midway in a
        ; byte to or from it: that cannot be finished, and the drive stays
        ; in its code until it is switched off and on
        lda fast_busy
        bne @drive_code_left
        jsr fast_end
@drive_code_left:
        jsr disk_close
        lda CIA1_ICR
        lda #CIA_ICR_TIMER_A
        sta CIA1_ICR
        jsr print_inline
        .byte PETSCII_CR, "VORLINK64 ENDED", PETSCII_CR, 0
        cli
        rts

.segment "RODATA"
save_name: .byte "VORLINK64"
save_name_len = * - save_name
