; SPDX-License-Identifier: GPL-3.0-or-later
; The fast path's code in the 1541, in two builds from this one source: the
; reader (vorlink64-drive.bin) reads a track's sectors through the drive's
; job queue and hands each to the C64 two bits at a time on CLOCK and DATA,
; paced by the C64 on ATN; the writer (vorlink64-drive-write.bin, built
; with WRITER defined) takes a track's sectors from the C64 the same way and
; writes them. The protocol, its timing and margins are in
; companion/fast_protocol.md.
;
; Where it lives: buffers 1 to 3 ($0400-$06FF), started at $0400. Buffer 4
; ($0700) holds the DOS's BAM and $0200 its command buffers, which must
; survive. A format (N:) runs its own code in buffer 3 and leaves buffers 0
; and 2 changed, so vorlink64 writes the code again after a format. While
; it runs the DOS does nothing, so the sectors go through buffer 0 ($0300)
; and job slot 0, whose bytes nobody needs kept. The controller works only
; while the code lets interrupts in, never during a transfer (whose pairs
; the C64 times), so one buffer does: the read of the next sector goes on
; while the C64 forwards the one before to the PC, and a second buffer could
; only hold a sector read in that same pause. Its variables are in its own
; pages; of the zero page it uses job slot 0 only.
;
; It starts busy (CLOCK pulled) and waits for the C64 to pull DATA, so that
; the C64 knows the code runs before it sends anything.
;
; Commands from the C64, two bytes each: the track (1-35; 0 returns to the
; DOS; the writer takes it with bit 7 set) and how often a failed job is
; repeated. The reader sends every sector once as the sector number, the
; job's result code (1 = OK, 2-11 = errors 20-29, 15 = 74), the 256 bytes
; and their XOR. The writer asks for the sectors one at a time by number,
; the C64 answering with the 256 bytes and their XOR, and ends the track
; with one byte: $80 plus the DOS's error number (0 when all was written).
;
; Which sector next: VIA 1's timer 1 counts the time since a job was seen
; to end, when the head was just past that sector's data; from it and the
; zone's time per sector the code knows which sector the head is over, and
; it asks for the still needed sector that comes round first once the
; controller can take it.

PORT     = $1800        ; VIA 1 port B
T1CL     = $1804        ; timer 1 counter low (a read clears its flag)
T1CH     = $1805        ; timer 1 counter high (a write starts it)
T1LL     = $1806        ; timer 1 latch low
ACR1     = $180B
IFR1     = $180D
IER1     = $180E
DATA_IN  = $01
DATA_OUT = $02
CLK_OUT  = $08
ATNA     = $10          ; ATN acknowledge: set while ATN is pulled keeps DATA free
CA1      = $02          ; VIA 1's ATN interrupt
T1_FLAG  = $40
FREE_RUN = $40          ; ACR: timer 1 reloads from its latch
JOB      = $00          ; job slot 0: its code, track and sector, buffer
JOB_TRACK = $06
JOB_SECTOR = $07
BUF      = $0300
JOB_READ = $80
JOB_WRITE = $90
RESULT_OK = $01
RESULT_NO_DISK = $0F
ERROR_OFFSET = 18       ; job results 2-11 are the errors 20-29
AHEAD_START = 12        ; sectors past the head on a new track: the step and settle
AHEAD_READ  = 3         ; past the head after a send: the controller's next look
AHEAD_WRITE = 17        ; for a write: its transfer (up to some 45 ms), then the window
HEAD_LEAD   = 1         ; 256-cycle steps added: the timer's high byte reads up to one behind
BAD_CHECKS = 3          ; a sector's check failing this often ends a written track
STATUS_BUS = 127        ; ...with this status: the bus is not clean

.segment "BSS"
track:     .res 1
retries:   .res 1
count:     .res 1       ; sectors on the track
to_post:   .res 1       ; sectors not yet asked for
ahead:     .res 1
st:        .res 1       ; the zone's time from header to header, 256-cycle steps
sector:    .res 1       ; the job's sector
tries:     .res 1
check:     .res 1
inbyte:    .res 1
want:      .res 1
pairs:     .res 1
ref:       .res 1       ; the sector the head reached when the timer started
wraps:     .res 1       ; the timer's turns since then
status:    .res 1
bad:       .res 1
need:      .res 21      ; per sector: still to be asked for

.segment "CODE"
start:
        sei
        lda #CA1                ; the transfer's ATN edges are not the DOS's
        sta IER1
        lda #FREE_RUN
        sta ACR1
        lda #$FF
        sta T1LL
        sta T1CH                ; counting from $FFFF, round and round
        lda #CLK_OUT            ; busy: the C64 sees the code alive
        sta PORT
        lda #DATA_IN
@hello: bit PORT                ; until the C64 answers on DATA
        beq @hello
next_command:
        jsr get_byte
        beq leave
        and #$7F
        sta track
        jsr get_byte
        sta retries
        jsr start_track
.ifdef WRITER
        jsr write_track
.else
        jsr read_track
.endif
        jmp next_command
leave:
        lda #CA1
        sta IFR1
        lda #$80 | CA1
        sta IER1
        lda #0
        sta ACR1
        sta PORT
        cli
        rts

; Counts the timer's turns (65537 cycles each); called at least once a
; turn. A is lost.
tick:
        lda IFR1
        and #T1_FLAG
        beq @no
        lda T1CL                ; clears the flag
        inc wraps
        bne @no
        dec wraps               ; long enough: it stays there
@no:    rts

; One byte from the C64: it puts two bits on CLOCK and DATA (a 1 pulls the
; line) with each move of ATN, the lowest bits first and ATN pulled for the
; first; the drive answers each ATN level with the acknowledge that lets
; DATA go, then reads.
get_byte:
        lda #0                  ; ready: every line released
        sta PORT
        sta pairs
        ldy #$80                ; the ATN level awaited: pulled
.ifndef WRITER
@idle:  jsr tick                ; between commands the timer goes on
        bit PORT
        bpl @idle
.endif
@pair:  sty want
@wait:  lda PORT
        eor want
        bmi @wait
        tya
        lsr
        lsr
        lsr
        sta PORT                ; the acknowledge that matches ATN
        lda PORT
        and #DATA_IN | $04
        tax
        lsr inbyte
        lsr inbyte
        lda pair_bits,x
        ora inbyte
        sta inbyte
        tya
        eor #$80
        tay
        dec pairs
        lda pairs
        and #3
        bne @pair
        lda #CLK_OUT            ; busy
        sta PORT
        lda inbyte
        rts

; The track's zone, every sector needed.
start_track:
        ldx #0
        lda track
@zone:  cmp zone_start,x
        bcs @found
        inx
        bne @zone
@found: lda zone_sectors,x
        sta count
        sta to_post
        lda zone_st,x
        sta st
        lda #AHEAD_START
        sta ahead
        ldx count
        lda #1
@need:  dex
        sta need,x
        bne @need
        rts

; The sector the head is over, in A: `ref` and one more for each zone's
; sector time since the timer started. X and Y lost.
head_sector:
@again: jsr tick
        ldy T1CH
        lda IFR1                ; a turn ended meanwhile: read again
        and #T1_FLAG
        bne @again
        tya
        eor #$FF                ; 256-cycle steps into the turn
        ldy wraps               ; the turns above them
        clc                     ; rather ahead than behind: a read asked
        adc #HEAD_LEAD          ; for too late waits a revolution
        bcc @sum
        iny
@sum:   ldx ref
@sub:   sec
        sbc st
        bcs @more
        dey
        bmi @got
@more:  inx
        cpx count
        bcc @sub
        ldx #0
        bcs @sub
@got:   txa
        rts

; Chooses the job's sector: the first still needed from `ahead` sectors
; past the head on. The sector in A and `sector`.
choose:
        jsr head_sector
        clc
        adc ahead
@wrap:  cmp count
        bcc @from
        sbc count
        bcs @wrap
@from:  tay
@find:  lda need,y
        bne @got
        iny
        cpy count
        bcc @find
        ldy #0
        beq @find
@got:   lda #0
        sta need,y
        dec to_post
        sty sector
        tya
        rts

; Puts the job (code in A) for `sector` of `track` in slot 0.
post_job:
        ldx track
        stx JOB_TRACK
        ldx sector
        stx JOB_SECTOR
        ldx #0
        stx tries
post_again:
        sta JOB                 ; the job code last: the controller sees a whole job
        cli                     ; the controller works from its interrupt
        rts

; Waits for the job to end, repeating a failed one `retries` times. Its
; result in A. The code waits for nothing else meanwhile, so it sees a job
; end as the controller leaves its interrupt: when it ended well, the head
; is just past its sector, and the timer starts again from there.
wait_job:
        jsr tick
        lda JOB
        bmi wait_job
        cmp #RESULT_OK
        beq reference
        ldx tries
        cpx retries
        bcs @done
        inc tries
        lda last_job            ; the same job again
        jsr post_again
        jmp wait_job
@done:  rts

; The job's sector has just passed the head: the timer starts again from
; the next one. A is the job's result (OK).
reference:
        ldx #$FF
        stx T1CH                ; loads $FFFF and clears the flag
        inx
        stx wraps
        ldx sector
        inx
        cpx count
        bcc @in
        ldx #0
@in:    stx ref
        rts

; The XOR of the buffer's 256 bytes in A.
check_sum:
        lda #0
        ldy #$7F
@byte:  eor BUF,y
        eor BUF + $80,y
        dey
        bpl @byte
        rts

; The byte in X as four pairs, each put on the lines when ATN reaches the
; level that asks for it: bits 0 and 2 (DATA, CLOCK) at ATN low, 1 and 3 at
; ATN high, 4 and 6 at low, 5 and 7 at high. A 1 pulls its line. X lost.
send_x:
        txa
        asl
        ora #ATNA
@p0:    bit PORT
        bpl @p0
        sta PORT
        txa
        and #DATA_OUT | CLK_OUT
@p1:    bit PORT
        bmi @p1
        sta PORT
        txa
        lsr
        lsr
        lsr
        tax
        ora #ATNA
@p2:    bit PORT
        bpl @p2
        sta PORT
        txa
        lsr
@p3:    bit PORT
        bmi @p3
        sta PORT
        rts

; The C64 pulls ATN once it has the last pair, which stays on the lines
; until then; the drive answers busy, DATA left free while ATN is pulled.
closing:
@taken: bit PORT
        bpl @taken
        lda #CLK_OUT | ATNA
        sta PORT
@free:  bit PORT
        bmi @free
        lda #CLK_OUT
        sta PORT
        rts

; The C64 holds DATA while it cannot go on; waits for it with the
; controller at work, then shuts interrupts out for the transfer.
wait_c64:
        cli
@hold:  jsr tick
        lda #DATA_IN
        bit PORT
        bne @hold
        sei
        rts

.ifndef WRITER

; Reads every sector of `track` once, each chosen from where the head is,
; and sends each as its job ends.
read_track:
        jsr choose
@next:  lda #JOB_READ
        jsr post_job
        lda #AHEAD_READ
        sta ahead
        jsr wait_job
        jsr check_sum
        sta check
        jsr wait_c64
        jsr send_sector
        lda to_post
        beq @done
        jsr choose
        jmp @next
@done:  rts

; Sends the buffer's sector: its number, the result, 256 bytes, their XOR
; (computed before), and waits for the C64 to say it has them. The data
; bytes' loop is unrolled into its pairs, with the next pair's value ready
; before each wait.
send_sector:
        ldx sector
        lda #0
        sta PORT                ; ready: CLOCK released
        jsr send_x
        ldx JOB
        jsr send_x
        ldy #0
        ldx BUF
        txa
        asl
        ora #ATNA
        jmp @p0
@byte:  bit PORT
        bmi @byte
        sta PORT                ; the byte before's last pair
        ldx BUF,y
        txa
        asl
        ora #ATNA
@p0:    bit PORT
        bpl @p0
        sta PORT
        txa
        and #DATA_OUT | CLK_OUT
@p1:    bit PORT
        bmi @p1
        sta PORT
        txa
        lsr
        lsr
        lsr
        tax
        ora #ATNA
@p2:    bit PORT
        bpl @p2
        sta PORT
        txa
        lsr
        iny
        bne @byte
@p3:    bit PORT
        bmi @p3
        sta PORT
        ldx check
        jsr send_x
        jmp closing

last_job = read_job
read_job: .byte JOB_READ

.else

; Writes every sector of `track`: asks the C64 for the needed sector that
; the head reaches first once the transfer is over, takes its bytes and
; writes them; the first error ends the track, whose status it answers.
write_track:
        lda #0
        sta status
        sta bad
        lda #AHEAD_WRITE
        sta ahead
@next:  lda to_post
        beq @end
        jsr wait_c64
        jsr take_sector
        bne @bad
        lda #JOB_WRITE
        jsr post_job
        jsr wait_job
        cmp #RESULT_OK
        beq @next
        cmp #RESULT_NO_DISK
        bne @error
        lda #74 - ERROR_OFFSET
@error: clc
        adc #ERROR_OFFSET
        sta status
        bne @end
@bad:   ldy sector              ; still needed
        lda #1
        sta need,y
        inc to_post
        inc bad
        lda bad
        cmp #BAD_CHECKS
        bcc @next
        lda #STATUS_BUS
        sta status
@end:   jsr wait_c64
        lda status
        ora #$80
        tax
        lda #0
        sta PORT                ; ready
        jsr send_x
        jmp closing

; Asks the C64 for the chosen sector and takes its 256 bytes and their XOR
; into the buffer; Z set when the XOR is right.
take_sector:
        jsr choose
        tax
        ldy #0
        sty PORT                ; ready
        jsr send_x
@byte:  jsr get_pairs
        sta BUF,y
        iny
        bne @byte
        jsr get_pairs
        sta check
        jsr closing
        jsr check_sum
        cmp check
        rts

; One byte from the C64 in the sectors' layout (bits 0 and 2 on DATA and
; CLOCK with ATN pulled, 1 and 3 released, 4 and 6 pulled, 5 and 7
; released): the drive answers each ATN level with the acknowledge that
; lets DATA go and then reads the pair. The byte in A; X lost.
get_pairs:
        lda #ATNA
@w0:    bit PORT
        bpl @w0
        sta PORT
        lda PORT
        and #DATA_IN | $04
        sta inbyte
        lda #0
@w1:    bit PORT
        bmi @w1
        sta PORT
        lda PORT
        and #DATA_IN | $04
        asl
        ora inbyte
        sta inbyte
        lda #ATNA
@w2:    bit PORT
        bpl @w2
        sta PORT
        lda PORT
        and #DATA_IN | $04
        tax
        lda shift4,x
        ora inbyte
        sta inbyte
        lda #0
@w3:    bit PORT
        bmi @w3
        sta PORT
        lda PORT
        and #DATA_IN | $04
        tax
        lda shift4,x
        asl
        ora inbyte
        rts

last_job = write_job
write_job: .byte JOB_WRITE
shift4:       .byte $00, $10, $00, $00, $40, $50   ; DATA in, CLOCK in as bits 4, 6

.endif

.segment "RODATA"
pair_bits:    .byte $00, $40, $00, $00, $80, $C0   ; DATA in, CLOCK in as bits 6, 7
zone_start:   .byte 31, 25, 18, 1
zone_sectors: .byte 17, 18, 19, 21
zone_st:      .byte 46, 43, 41, 37                ; 200000 / sectors / 256, rounded
