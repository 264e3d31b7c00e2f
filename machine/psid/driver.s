; The player-mode driver: a small 6502 program that the PSID loader
; relocates to the free pages it found (B) and that the Kernal's reset
; routine enters through the cartridge signature borrowed at $8000.
;
; Assembled for $1000 by scripts/psid_driver.py into an o65 object
; (machine/psid/psid_driver.inc); every absolute reference to the driver
; itself becomes a word relocation, so the code runs at any page.
;
; Layout (offsets from B; the loader writes the block at B+3..B+24):
;   +$00  JMP start
;   +$03  the 9 bytes of $8000-$8008 the loader borrowed
;   +$0C  song (1-based)            +$0D  number of songs (low byte)
;   +$0E  load address              +$10  init address
;   +$12  play address              +$14  speed bits (32, little-endian)
;   +$18  1 = PAL                   +$19  memory configuration for play
;   +$1A  vectors for $0314 (IRQ), $0316 (BRK) and $0318 (NMI)
;   +$20  start code, then the interrupt handlers
;
; Interrupts arrive through the Kernal: its IRQ/BRK entry has pushed A, X
; and Y before jumping through $0314/$0316, its NMI entry nothing before
; jumping through $0318. Each handler undoes exactly what was pushed.

VICCTRL1 = $D011
RASTER   = $D012
VICIRQ   = $D019
VICIRQEN = $D01A
SIDVOL   = $D418
CIA1TAL  = $DC04
CIA1TAH  = $DC05
CIA1ICR  = $DC0D
CIA1CRA  = $DC0E
CIA2ICR  = $DD0D
CARTSIG  = $8000
VECTORS  = $0314

        .org $1000

        jmp start
saved:  .byte 0, 0, 0, 0, 0, 0, 0, 0, 0
song:   .byte 0
songs:  .byte 0
load:   .word 0
init:   .word 0
play:   .word 0
speed:  .byte 0, 0, 0, 0
pal:    .byte 0
playcfg: .byte $36
vectors: .word irq, irqexit, nmi

start:  sei
        ; Silence every interrupt source the tune or the reset left behind.
        lda #0
        sta VICIRQEN
        lda VICIRQ
        sta VICIRQ
        lda #$7F
        sta CIA1ICR
        sta CIA2ICR
        lda CIA1ICR
        lda CIA2ICR

        ; Give back the RAM that held the cartridge signature.
        ldx #8
restore: lda saved,x
        sta CARTSIG,x
        dex
        bpl restore

        ; A tune loaded below $031A brought its own vectors; keep them.
        lda load+1
        cmp #$03
        bcc novec
        bne setvec
        lda load
        cmp #$1A
        bcc novec
setvec: ldx #5
vecloop: lda vectors,x
        sta VECTORS,x
        dex
        bpl vecloop

novec:  lda #$1B
        sta VICCTRL1
        lda #0
        sta RASTER
        ; CIA 1 timer A gives 60 interrupts a second on either standard.
        lda pal
        beq ntsc
        lda #$25
        ldx #$40
        bne settimer
ntsc:   lda #$95
        ldx #$42
settimer: sta CIA1TAL
        stx CIA1TAH
        lda #$0F
        sta SIDVOL

        ; Song index = song - 1, or 0 when out of range.
        ldx song
        dex
        cpx songs
        bcc index
        ldx #0
index:  stx songidx

        ; No play routine: the tune brings its own handler, fed by the timer.
        lda play+1
        beq usecia
        ; Speed bit min(index, 31) picks the interrupt source.
        txa
        cmp #32
        bcc bitnum
        lda #31
bitnum: tax
        lsr a
        lsr a
        lsr a
        tay
        txa
        and #7
        tax
        lda speed,y
        cpx #0
        beq testbit
shift:  lsr a
        dex
        bne shift
testbit: and #1
        bne usecia
        lda #$81
        sta VICIRQEN
        bne callinit            ; always taken
usecia: lda #$81
        sta CIA1ICR
        lda #$01
        sta CIA1CRA

callinit: lda #$2F
        sta $00
        lda init+1
        jsr memcfg
        sta $01
        lda songidx
        jsr doinit

        lda play+1
        beq idle
        jsr memcfg
        sta playcfg
        lda #$36
        sta $01
idle:   cli
forever: jmp forever

; The memory configuration that shows RAM at the page in A: all RAM from
; $E000 (I/O kept), all RAM from $D000, else BASIC off and Kernal on.
memcfg: cmp #$E0
        bcc below_e0
        lda #$35
        rts
below_e0: cmp #$D0
        bcc below_d0
        lda #$34
        rts
below_d0: lda #$36
        rts

doinit: jmp (init)
doplay: jmp (play)
songidx: .byte 0

irq:    lda play+1
        beq ack
        lda playcfg
        sta $01
        jsr doplay
        lda #$36
        sta $01
ack:    lda VICIRQ
        sta VICIRQ
        lda CIA1ICR
irqexit: pla
        tay
        pla
        tax
        pla
        rti

nmi:    lda CIA2ICR
        rti
