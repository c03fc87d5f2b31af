; SPDX-License-Identifier: GPL-3.0-or-later
; The fast path's code in the 1541: it reads a track's sectors through the
; drive's job queue and hands each to the C64 two bits at a time on CLOCK
; and DATA, paced by the C64 on ATN. The protocol, its timing and margins
; are in companion/fast_protocol.md.
;
; Where it lives: buffers 1 and 2 ($0400-$05FF). Buffer 4 ($0700) holds
; the DOS's BAM and $0200 its command buffers, which must survive; a format
; (N:) runs its own code in buffer 3 ($0600) and leaves buffers 0 and 2
; changed, while buffer 1 keeps its bytes. The code does not fit one page,
; so its second page lies in buffer 2: vorlink64 writes the code again after
; a format. While it runs the DOS does nothing, so the sectors go into
; buffers 0 and 3 ($0300, $0600) through job slots 0 and 3, whose bytes
; nobody needs kept. Its variables are in its own pages; it touches no zero
; page beyond the job queue.
;
; It starts busy (CLOCK pulled) and waits for the C64 to pull DATA, so that
; the C64 knows the code runs before it sends anything.
;
; Commands from the C64, two bytes each: the track (1-35; 0 returns to the
; DOS) and how often a failed read is repeated. For each track it sends
; every sector once, in the order they come off the disk, as the sector
; number, the job's result code (1 = OK, 2-11 = errors 20-29, 15 = 74), the
; 256 bytes and their XOR.

PORT     = $1800        ; VIA 1 port B
IFR1     = $180D
IER1     = $180E
DATA_IN  = $01
DATA_OUT = $02
CLK_OUT  = $08
ATNA     = $10          ; ATN acknowledge: set while ATN is pulled keeps DATA free
CA1      = $02          ; VIA 1's ATN interrupt
JOB_READ = $80
RESULT_OK = $01
SLOTS    = 2

.segment "BSS"
track:     .res 1
retries:   .res 1
count:     .res 1       ; sectors on the track
left:      .res 1       ; sectors still to send
gap:       .res 1       ; sectors from one chosen to the next
cursor:    .res 1       ; where the next choice starts
inbyte:    .res 1
want:      .res 1
pairs:     .res 1
check:     .res 1
status:    .res 1
slot_at:   .res 1
sector:    .res SLOTS   ; per slot: its sector, its repeats, whether a job is out
tries:     .res SLOTS
active:    .res SLOTS
to_post:   .res 1       ; sectors not yet asked for

.segment "CODE"
start:
        sei
        lda #CA1                ; the transfer's ATN edges are not the DOS's
        sta IER1
        lda #CLK_OUT            ; busy: the C64 sees the code alive
        sta PORT
        lda #DATA_IN
@hello: bit PORT                ; until the C64 answers on DATA
        beq @hello
next_command:
        jsr get_byte
        beq leave
        sta track
        jsr get_byte
        sta retries
        jsr read_track
        jmp next_command
leave:
        lda #CA1
        sta IFR1
        lda #$80 | CA1
        sta IER1
        lda #0
        sta PORT
        cli
        rts

; One byte from the C64: it puts two bits on CLOCK and DATA (a 1 pulls the
; line) with each move of ATN, the lowest bits first and ATN pulled for the
; first; the drive answers each ATN level with the acknowledge that lets
; DATA go, then reads.
get_byte:
        lda #0                  ; ready: every line released
        sta PORT
        sta pairs
        ldy #$80                ; the ATN level awaited: pulled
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

; Reads every sector of `track`, keeping a job out in each of the two
; buffers for sectors not yet read, and sends each as its job ends.
read_track:
        ldx #0
        lda track
@zone:  cmp zone_start,x
        bcs @found
        inx
        bne @zone
@found: lda zone_sectors,x
        sta count
        sta left
        sta to_post
        lda zone_gap,x
        sta gap
        lda #0
        sta cursor
        ldx #SLOTS - 1
@post:  jsr post
        dex
        bpl @post
wait_job:
        cli                     ; the controller works from its interrupt
@scan:  ldx #SLOTS - 1
@slot:  lda active,x
        beq @next
        ldy slot_job,x
        lda a:0,y
        bpl finished
@next:  dex
        bpl @slot
        bmi @scan
finished:
        cmp #RESULT_OK
        beq deliver
        lda tries,x
        cmp retries
        bcs deliver
        inc tries,x
        lda #JOB_READ
        sta a:0,y
        bne wait_job
deliver:
        lda #DATA_IN            ; the C64 holds DATA while it cannot take a sector
@c64:   bit PORT
        bne @c64
        sei
        stx slot_at
        jsr send_sector
        ldx slot_at
        lda #0
        sta active,x
        dec left
        beq @done
        jsr post
        jmp wait_job
@done:  rts

; Posts a read in slot X for the next sector in the track's order (each
; `gap` on from the one before, round the track, so every sector once),
; while any is left to ask for. X is kept.
post:
        lda to_post
        beq @idle
        dec to_post
        lda cursor
        sta sector,x
        clc
        adc gap
        cmp count
        bcc @wrap
        sbc count
@wrap:  sta cursor
        lda #0
        sta tries,x
        lda #1
        sta active,x
        ldy slot_ts,x
        lda track
        sta a:0,y
        lda sector,x
        sta a:1,y
        ldy slot_job,x
        lda #JOB_READ           ; the job code last: the controller sees a whole job
        sta a:0,y
@idle:  rts

; Sends slot X's sector: its number, the result, 256 bytes, their XOR,
; and waits for the C64 to say it has them.
send_sector:
        lda slot_buffer,x
        sta data + 2
        ldy slot_job,x
        lda a:0,y
        sta status
        lda sector,x
        tax
        lda #0
        sta check
        sta PORT                ; ready: CLOCK released
        jsr send_x
        ldx status
        jsr send_x
        ldy #0
data:   lda $0300,y
        tax
        eor check
        sta check
        jsr send_x
        iny
        bne data
        ldx check
        jsr send_x
@taken: bit PORT                ; the C64 pulls ATN once it has the last pair,
        bpl @taken              ; which stays on the lines until then
        lda #CLK_OUT | ATNA     ; busy, DATA left free while ATN is pulled
        sta PORT
@free:  bit PORT
        bmi @free
        lda #CLK_OUT
        sta PORT
        rts

; The byte in X as four pairs, each put on the lines when ATN reaches the
; level that asks for it: bits 0 and 2 (DATA, CLOCK) at ATN low, 1 and 3 at
; ATN high, 4 and 6 at low, 5 and 7 at high. A 1 pulls its line.
send_x:
        txa
        asl
        and #DATA_OUT | CLK_OUT
        ora #ATNA
@p1:    bit PORT
        bpl @p1
        sta PORT
        txa
        and #DATA_OUT | CLK_OUT
@p2:    bit PORT
        bmi @p2
        sta PORT
        txa
        lsr
        lsr
        lsr
        and #DATA_OUT | CLK_OUT
        ora #ATNA
@p3:    bit PORT
        bpl @p3
        sta PORT
        txa
        lsr
        lsr
        lsr
        lsr
        and #DATA_OUT | CLK_OUT
@p4:    bit PORT
        bmi @p4
        sta PORT
        rts

.segment "RODATA"
pair_bits:    .byte $00, $40, $00, $00, $80, $C0   ; DATA in, CLOCK in as bits 6, 7
zone_start:   .byte 31, 25, 18, 1
zone_sectors: .byte 17, 18, 19, 21
zone_gap:     .byte 7, 7, 7, 8                    ; prime to each count, the fastest measured
slot_job:     .byte 0, 3                          ; job codes at $00 + slot
slot_ts:      .byte $06, $0C                      ; track and sector at $06 + 2 * slot
slot_buffer:  .byte $03, $06                      ; buffer pages
