// Hardware-level drives driven the way fast loaders drive them, with the
// real ROMs: the machine uploads code into drive RAM with "M-W" blocks on
// the command channel and starts it with "M-E" (or "U3"); the drive code
// reads through the DOS job queue or straight off the GCR surface, writes
// a sector raw, runs as job $E0 from the controller interrupt, steps the
// head itself, times with its VIAs (a 1571 also takes timer interrupts
// and runs at 2 MHz), and exchanges bytes with the machine over a timed
// two-bit protocol on the serial bus (one line edge per byte, then four
// bit pairs at fixed cycle offsets on both sides, with the screen blanked
// so the VIC-II steals no cycles). Each machine runs in a child process of
// its own (the program starts once per process) and leaves its memory in a
// file for the test to check.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../media/disk_fixture.h"
#include "app/main.h"
#include "asm6502.h"
#include "drive/drivecpu.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "machine/mem.h"
#include "support/testdata.h"

namespace {

using Bytes = std::vector<unsigned char>;

// --- the machine's side ----------------------------------------------------

constexpr unsigned C64_ORIGIN = 0xc000;
constexpr unsigned C64_DEST = 0xc800;  // where the received bytes go
constexpr unsigned C64_FLAG = 0xc7ff;  // 1 once the transfer is over

// Sends each command of the list (length byte, text; a zero length ends it)
// to channel 15 of unit 8 through the Kernal, holds DATA low while it
// blanks the screen and waits for the lower border, sends the `upcount`
// bytes of `uptable` with the timed sender, then takes `count` bytes with
// the timed receiver.
const char *const C64_PROGRAM = R"(
ptr     = $fb
left    = $fd
shift   = $fe
        lda #<commands
        sta ptr
        lda #>commands
        sta ptr+1
next:   ldy #0
        lda (ptr),y
        beq sent
        sta left
        lda #8
        jsr $ffb1           ; LISTEN
        lda #$6f
        jsr $ff93           ; SECOND: channel 15
text:   jsr bump
        ldy #0
        lda (ptr),y
        jsr $ffa8           ; CIOUT
        dec left
        bne text
        jsr $ffae           ; UNLSN
        jsr bump
        jmp next
bump:   inc ptr
        bne bumped
        inc ptr+1
bumped: rts

sent:   lda #$27            ; DATA low: not ready yet
        sta $dd00
        sei
        lda #$0b            ; screen off: no badline from the next frame on
        sta $d011
        lda #0
        sta $d015
raster: lda $d012           ; line 250: past this frame's last badline
        cmp #$fa
        bne raster
        lda #upcount        ; bytes for the drive first
        beq receive
        ldy #0
upload: lda uptable,y
        sty upindex
        jsr put
        ldy upindex
        iny
        cpy #upcount
        bne upload
        lda #$27            ; busy until the drive has let go of DATA
        sta $dd00
        ldx #200
updelay: dex
        bne updelay
receive: lda #<dest
        sta ptr
        lda #>dest
        sta ptr+1
take:   jsr get
        ldy #0
        sta (ptr),y
        jsr bump
        lda countlo
        bne counted
        dec counthi
counted: dec countlo
        lda countlo
        ora counthi
        bne take
        lda #$07            ; release the bus
        sta $dd00
        lda #$1b
        sta $d011
        cli
        lda #1
        sta flag
        rts

; One byte. Releasing DATA says "ready"; the drive answers with DATA low
; (the edge), then puts bit pairs on DATA and CLK (bits 7 and 6 of $DD00)
; every 20 cycles. The reads follow 20 cycles apart, the first one a
; fixed delay after the read that saw the edge (the padding). DATA low
; again right after the last read: busy.
get:    lda #$07
        sta $dd00
        nop
        nop
        nop
        nop
        nop
edge:   bit $dd00
        bmi edge
; the padding goes here
PADDING
        lda $dd00           ; pair 0
        asl
        rol shift
        asl
        rol shift
        nop
        lda $dd00           ; pair 1
        asl
        rol shift
        asl
        rol shift
        nop
        lda $dd00           ; pair 2
        asl
        rol shift
        asl
        rol shift
        nop
        lda $dd00           ; pair 3
        ldx #$27
        stx $dd00
        asl
        rol shift
        asl
        rol shift
        lda shift
        rts
; One byte to the drive, the other way round: once the drive releases
; DATA, CLK low is the edge, then the bit pairs on DATA and CLK (bits 5
; and 4 of $DD00) 8, 34, 60 and 86 cycles after it, the last until 110.
put:    sta outbyte
        ldx #0
pmake:  lda #$07
        asl outbyte
        bcc pnodata
        ora #$20
pnodata: asl outbyte
        bcc pnoclk
        ora #$10
pnoclk: sta outpair,x
        inx
        cpx #4
        bne pmake
        lda #$07
        sta $dd00
pready: bit $dd00           ; DATA high: the drive waits for the edge
        bpl pready
        lda #$17            ; the edge: CLK low
        sta $dd00
        lda outpair
        sta $dd00
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        lda outpair+1
        sta $dd00
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        lda outpair+2
        sta $dd00
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        lda outpair+3
        sta $dd00
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        lda #$07
        sta $dd00
        rts
outbyte: .byte 0
outpair: .byte 0,0,0,0
upindex: .byte 0
countlo: .byte <count
counthi: .byte >count
commands:
)";

// --- the drive's side ------------------------------------------------------

// The drive half of the protocol, appended to every drive program: `send`
// puts out the byte in A (X clobbered, Y kept). The bit pairs are worked
// out first; the timed part starts once the machine releases DATA. At
// `mhz` 2 (a 1571 in its fast mode) every delay takes twice the cycles.
std::string drive_send(int mhz)
{
    auto nops = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += "        nop\n";
        return s;
    };
    std::string pairs;
    for (int k = 0; k < 4; k++)
        pairs += (k == 0 ? nops(4 * (mhz - 1)) : nops(6 + 10 * (mhz - 1))) + "        lda pair+" + std::to_string(k)
                 + "\n        sta $1800\n";
    return R"(
send:   eor #$ff            ; a line pulled low reads 0 on the other side
        sta inverted
        ldx #0
pairs:  lda #0
        asl inverted
        bcc nodata
        ora #$02            ; DATA OUT
nodata: asl inverted
        bcc noclk
        ora #$08            ; CLK OUT
noclk:  sta pair,x
        inx
        cpx #4
        bne pairs
ready:  lda $1800           ; wait for DATA released
        lsr
        bcs ready
        ldx #)" + std::to_string(6 * mhz) + R"(     ; the machine is still on its way to the edge loop
delay:  dex
        bne delay
        lda #$02            ; the edge: DATA low
        sta $1800
; the pairs 8, 28, 48 and 68 microseconds after it, the last until 88
)" + pairs + nops(7 + 10 * (mhz - 1)) + R"(        lda #0
        sta $1800
        rts
inverted: .byte 0
pair:   .byte 0,0,0,0
)";
}

// Sends `count` bytes from `table` with `send`.
std::string drive_send_table(const std::string &table, int count)
{
    return "        ldy #0\n"
           "sendnext: lda " + table + ",y\n"
           "        jsr send\n"
           "        iny\n"
           "        cpy #" + std::to_string(count & 0xff) + "\n"
           "        bne sendnext\n";
}

// The command list: "I", the drive code in "M-W" blocks of 32 bytes, "M-E"
// (or "U3", which starts $0500).
Bytes drive_commands(const Bytes &code, unsigned origin, unsigned start, bool u3)
{
    Bytes list = {1, 'I'};
    for (size_t at = 0; at < code.size(); at += 32) {
        size_t n = std::min<size_t>(32, code.size() - at);
        unsigned addr = origin + (unsigned)at;
        list.push_back((unsigned char)(6 + n));
        list.insert(list.end(), {'M', '-', 'W', (unsigned char)(addr & 0xff), (unsigned char)(addr >> 8),
                                 (unsigned char)n});
        list.insert(list.end(), code.begin() + (long)at, code.begin() + (long)(at + n));
    }
    if (u3)
        list.insert(list.end(), {2, 'U', '3', 0});
    else
        list.insert(list.end(), {5, 'M', '-', 'E', (unsigned char)(start & 0xff), (unsigned char)(start >> 8), 0});
    return list;
}

std::string byte_lines(const Bytes &data)
{
    std::string s;
    for (size_t i = 0; i < data.size(); i += 16) {
        s += "        .byte ";
        for (size_t j = i; j < data.size() && j < i + 16; j++)
            s += (j > i ? "," : "") + std::to_string(data[j]);
        s += "\n";
    }
    return s;
}

// The drive's bit pairs change 8, 28, 48 and 68 drive cycles after its
// edge and the last stays until 88; the machine sees the edge 0-6 of its
// cycles late, and its cycles are 1.5% longer than the drive's. So the first
// read may come 8 to 19 of its cycles after the read that saw the edge.
constexpr int READ_DELAY = 13;

// The machine's program for a drive program at `origin` (started there)
// whose results are `count` bytes, its first read `read_delay` cycles after
// the edge was seen; `upload` goes to the drive first.
Bytes c64_program(const Bytes &drive_code, unsigned origin, unsigned start, int count, int read_delay, bool u3,
                  const Bytes &upload)
{
    std::string pad;
    int cycles = read_delay - 6;  // the branch and the read's own four
    if (cycles % 2) {
        pad += "        bit $02\n";
        cycles -= 3;
    }
    for (; cycles > 0; cycles -= 2)
        pad += "        nop\n";
    std::string prog = C64_PROGRAM;
    prog.replace(prog.find("PADDING\n"), 8, pad);
    std::string source = std::string("dest = ") + std::to_string(C64_DEST) + "\nflag = " + std::to_string(C64_FLAG)
                         + "\ncount = " + std::to_string(count) + "\nupcount = " + std::to_string(upload.size())
                         + "\n" + prog + byte_lines(drive_commands(drive_code, origin, start, u3))
                         + "uptable:\n" + byte_lines(upload);
    return Asm6502::assemble(source, C64_ORIGIN);
}

// --- one machine in a child process ------------------------------------------

struct ChildRun {
    Bytes program;
    std::string result_file;
    int frames_left;
    int started;
};
ChildRun child;

constexpr int START_FRAME = 150;  // BASIC is ready well before
constexpr size_t RESULT_SIZE = 0x10000 + 0x800;  // machine RAM, then drive RAM

void child_write_results()
{
    std::ofstream f(child.result_file, std::ios::binary | std::ios::trunc);
    f.write((const char *)mem_ram, 0x10000);
    f.write((const char *)drive0_context.ram, 0x800);
}

void child_observer()
{
    child.started++;
    if (child.started == START_FRAME) {
        for (size_t i = 0; i < child.program.size(); i++)
            mem_ram[C64_ORIGIN + i] = child.program[i];
        mem_ram[C64_FLAG] = 0;
        keybuf_feed("SYS49152\r");
    }
    if (child.started > START_FRAME && (mem_ram[C64_FLAG] == 1 || --child.frames_left <= 0)) {
        child_write_results();
        _exit(0);
    }
}

class FastLoaderTest : public ::testing::Test {
protected:
    DiskTempDir dir;
    std::string disk;
    Bytes image;

    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/DRIVES/dos1541")
            || !testdata_exists("roms/DRIVES/dos1571"))
            GTEST_SKIP() << "C64 or drive ROM images not found below " << testdata_path("roms")
                         << " (set ORBA_TESTDATA to the shared data folder)";
        disk = dir.file("fast.d64");
        disk_make_formatted(disk, DISK_IMAGE_TYPE_D64, 35, "FAST LOADER", "FL");
        // Every sector but the directory track's holds a pattern of its own.
        image = disk_read_bytes(disk);
        for (int track = 1; track <= 35; track++)
            for (int sector = 0; sector < sectors(track); sector++)
                if (track != 18)
                    for (int i = 0; i < 256; i++)
                        image[block(track, sector) * 256 + i] = (unsigned char)(i * 37 + track * 11 + sector * 5);
        disk_write_bytes(disk, image);
    }

    static int sectors(int track)
    {
        return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
    }
    static long block(int track, int sector)
    {
        long index = 0;
        for (int t = 1; t < track; t++)
            index += sectors(t);
        return index + sector;
    }
    Bytes sector_data(int track, int sector) const
    {
        long at = block(track, sector) * 256;
        return Bytes(image.begin() + at, image.begin() + at + 256);
    }

    // Runs the drive program (assembled at `origin`, the send routine
    // appended) on a machine with the drive type; the `count` bytes it sends,
    // or an empty vector when the transfer did not end within `frames`.
    // The code starts at `start` (a label; the first byte when empty).
    // `options` go to the program after the drive's type.
    Bytes run(const std::string &drive_source, int count, const char *type = "1541", int read_delay = READ_DELAY,
              int frames = 400, const std::string &start = "", const std::vector<std::string> &options = {},
              bool u3 = false, const Bytes &upload = {})
    {
        const unsigned origin = code_origin;
        std::map<std::string, unsigned> labels;
        Bytes code = Asm6502::assemble(drive_source + drive_send(send_mhz), origin, &labels);
        unsigned entry = start.empty() ? origin : labels.at(start);
        EXPECT_LE(origin + code.size(), 0x0700u) << "the drive code reaches the BAM buffer";
        std::string results = dir.file(std::string("results-") + type + ".bin");
        pid_t pid = fork();
        if (pid == 0) {
            child.program = c64_program(code, origin, entry, count, read_delay, u3, upload);
            child.result_file = results;
            child.frames_left = frames;
            child.started = 0;
            std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
            std::vector<std::string> args = {"fastloader_test", "-console", "-logfile", "/dev/null", "-directory",
                                             roms, "+sound", "-warp", "-truedrive", "-drive8type", type};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"-8", disk});
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            machine_set_frame_observer(child_observer);
            main_program((int)args.size(), argv.data());
            _exit(90);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        memory = disk_read_bytes(results);
        if (memory.size() != RESULT_SIZE) {
            ADD_FAILURE() << "no results from the child";
            return {};
        }
        if (memory[C64_FLAG] != 1) {
            std::string vars;
            for (const char *name : {"which", "base"})
                if (labels.count(name))
                    vars += std::string(" ") + name + " " + std::to_string(memory[0x10000 + labels[name]]);
            ADD_FAILURE() << "the transfer did not end; job 0 is $" << std::hex << (int)memory[0x10000] << std::dec
                          << ", track $06 " << (int)memory[0x10006] << vars;
            return {};
        }
        return Bytes(memory.begin() + C64_DEST, memory.begin() + C64_DEST + count);
    }

    Bytes memory;                 // the machine's RAM, then the drive's, after a run
    unsigned code_origin = 0x0500;  // where the drive code goes
    int send_mhz = 1;               // the drive's clock while it sends
};

// Job $80 (read) of buffer 0 with the track and sector at $06/$07, then the
// job's status and the buffer at $0300 to the machine.
std::string read_job_program(int track, int sector)
{
    return "        cli\n"
           "        lda #" + std::to_string(track) + "\n"
           "        sta $06\n"
           "        lda #" + std::to_string(sector) + "\n"
           "        sta $07\n"
           "        lda #$80\n"
           "        sta $00\n"
           "wait:   lda $00\n"
           "        bmi wait\n"
           "        sei\n"
           "        jsr send\n"
           + drive_send_table("$0300", 256) +
           "        cli\n"
           "        rts\n";
}

TEST_F(FastLoaderTest, ASectorReadByTheJobQueueArrivesWhole)
{
    for (auto [track, sector] : {std::pair{1, 0}, {35, 16}}) {
        Bytes got = run(read_job_program(track, sector), 257);
        ASSERT_EQ(got.size(), 257u) << track;
        EXPECT_EQ(got[0], 1) << "job status of track " << track;
        EXPECT_EQ(Bytes(got.begin() + 1, got.end()), sector_data(track, sector)) << track << "," << sector;
    }
}

// Each idle method of the drive (none, skipped cycles, the idle-loop trap)
// runs the uploaded code cycle for cycle; "U3" starts it as "M-E" does.
TEST_F(FastLoaderTest, TheTransferWorksWithEachIdleMethodAndWithU3)
{
    for (const char *idle : {"0", "1", "2"}) {
        Bytes got = run(read_job_program(12, 9), 257, "1541", READ_DELAY, 400, "", {"-drive8idle", idle});
        ASSERT_EQ(got.size(), 257u) << "idle method " << idle;
        EXPECT_EQ(got[0], 1) << "idle method " << idle;
        EXPECT_EQ(Bytes(got.begin() + 1, got.end()), sector_data(12, 9)) << "idle method " << idle;
    }
    Bytes got = run(read_job_program(12, 9), 257, "1541", READ_DELAY, 400, "", {}, true);
    ASSERT_EQ(got.size(), 257u) << "U3";
    EXPECT_EQ(Bytes(got.begin() + 1, got.end()), sector_data(12, 9)) << "U3";
}

// The drive's receiver: DATA released says "ready"; CLK low is the edge
// (seen 0-8 cycles late, the loop takes 9); each pair is read 13 + 26n
// cycles after the read that saw it, the bits as the lines are pulled
// (DATA IN bit 0, CLK IN bit 2). DATA low right after the last read: busy.
const char *const DRIVE_RECEIVE = R"(
recv:   lda #$00
        sta $1800
redge:  lda $1800
        and #$04
        beq redge
        nop
        nop
        bit $00
        lda $1800           ; pair 0
        and #$05
        sta inpair
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        lda $1800           ; pair 1
        and #$05
        sta inpair+1
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        lda $1800           ; pair 2
        and #$05
        sta inpair+2
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        lda $1800           ; pair 3
        ldx #$02
        stx $1800
        and #$05
        sta inpair+3
        ldx #0
join:   lda inpair,x
        lsr
        rol inbyte
        lsr
        lsr
        rol inbyte
        inx
        cpx #4
        bne join
        lda inbyte
        rts
inpair: .byte 0,0,0,0
inbyte: .byte 0
)";

// Bytes the other way: the machine sends 64 bytes with the timed protocol,
// the drive keeps them at $0300 and sends them back.
TEST_F(FastLoaderTest, BytesSentToTheDriveComeBack)
{
    Bytes upload;
    for (int i = 0; i < 64; i++)
        upload.push_back((unsigned char)(i * 73 + 5));
    upload[10] = 0x00;
    upload[11] = 0xff;
    std::string source = std::string(R"(
        lda #$02            ; busy while setting up
        sta $1800
        sei
        ldy #0
take:   jsr recv
        sta $0300,y
        iny
        cpy #64
        bne take
        lda #$00
        sta $1800
)") + drive_send_table("$0300", 64) + "        cli\n        rts\n" + DRIVE_RECEIVE;
    Bytes got = run(source, 64, "1541", READ_DELAY, 400, "", {}, false, upload);
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got, upload);
}

// A 1571 starts in its 1541 mode and runs the same code the same way.
TEST_F(FastLoaderTest, A1571InIts1541ModeRunsTheSameTransfer)
{
    Bytes got = run(read_job_program(20, 7), 257, "1571");
    ASSERT_EQ(got.size(), 257u);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(Bytes(got.begin() + 1, got.end()), sector_data(20, 7));
}

// The GCR codes of the nybbles.
const int GCR_CODES[16] = {0x0a, 0x0b, 0x12, 0x13, 0x0e, 0x0f, 0x16, 0x17,
                           0x09, 0x19, 0x1a, 0x1b, 0x0d, 0x1d, 0x1e, 0x15};

// The same transfer from a 1571 that sends at 2 MHz, its delays doubled.
TEST_F(FastLoaderTest, A1571At2MHzSendsWithDoubledDelays)
{
    std::string source = read_job_program(9, 2);
    source.replace(source.find("        sei\n"), 12,
                   "        sei\n        lda $1801\n        ora #$20\n        sta $1801\n        lda $00\n");
    source.replace(source.rfind("        cli\n"), 12,
                   "        lda $1801\n        and #$df\n        sta $1801\n        cli\n");
    send_mhz = 2;
    Bytes got = run(source, 257, "1571");
    ASSERT_EQ(got.size(), 257u);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(Bytes(got.begin() + 1, got.end()), sector_data(9, 2));
}

// Nybbles of a GCR group of five bits (-1: not a GCR code).
int gcr_nybble(int code)
{
    for (int n = 0; n < 16; n++)
        if (GCR_CODES[n] == code)
            return n;
    return -1;
}

// Five GCR bytes for each four bytes.
Bytes gcr_encode(const Bytes &in)
{
    Bytes out;
    for (size_t i = 0; i + 4 <= in.size(); i += 4) {
        unsigned long long bits = 0;
        for (size_t j = i; j < i + 4; j++)
            bits = bits << 10 | (unsigned)GCR_CODES[in[j] >> 4] << 5 | (unsigned)GCR_CODES[in[j] & 15];
        for (int b = 4; b >= 0; b--)
            out.push_back((unsigned char)(bits >> (8 * b)));
    }
    return out;
}

// Eight bytes out of ten GCR bytes; -1 for a bad group.
std::vector<int> gcr_decode(const unsigned char *gcr)
{
    std::vector<int> bytes;
    unsigned long long bits = 0;
    for (int i = 0; i < 5; i++)
        bits = bits << 8 | gcr[i];
    unsigned long long bits2 = 0;
    for (int i = 5; i < 10; i++)
        bits2 = bits2 << 8 | gcr[i];
    for (unsigned long long b : {bits, bits2})
        for (int i = 0; i < 4; i++) {
            int hi = gcr_nybble((int)(b >> (35 - 10 * i)) & 0x1f);
            int lo = gcr_nybble((int)(b >> (30 - 10 * i)) & 0x1f);
            bytes.push_back(hi < 0 || lo < 0 ? -1 : hi << 4 | lo);
        }
    return bytes;
}

const int ZONE_TRACKS[8] = {1, 17, 18, 24, 25, 30, 31, 35};

// For each track of ZONE_TRACKS: a read job puts the head there (the DOS
// sets the speed zone), then straight off the surface: the ten GCR bytes
// of the first header after a SYNC (BIT $1C00 / BMI), each taken when the
// byte-ready flag sets V; then the next SYNC (the data block's) and the
// cycles of 256 byte-ready intervals on VIA1 timer 2 (its high byte, low
// byte, high byte again), then the first data byte. 16 bytes a track.
const char *const RAW_READ_PROGRAM = R"(
        cli
        lda #0
        sta which
each:   ldx which
        lda tracks,x
        sta $06
        lda #0
        sta $07
        lda #$80
        sta $00
wait:   lda $00
        bmi wait
        sei
FASTON
        lda which
        asl
        asl
        asl
        asl
        sta base
        lda $1c0c           ; byte-ready off, as the DOS leaves it after stepping
        and #$fd
        sta $1c0c
sync1:  bit $1c00           ; wait for a SYNC: the disk turns all the same
        bmi sync1
        lda $1c0c           ; byte-ready on (CA2 high)
        ora #$0e
        sta $1c0c
        clv                 ; (BIT set V from the port)
first:  bvc first
        clv
        lda $1c01
        cmp #$52            ; a header block starts with $52
        bne sync1b
        jmp header0
sync1b: bit $1c00
        bmi sync1b
        clv
        jmp first
header0: ldy base
        sta results,y
        ldx #9
header: bvc header
        clv
        lda $1c01
        iny
        sta results,y
        dex
        bne header
sync2:  bit $1c00
        bmi sync2
        clv
data0:  bvc data0
        clv
        lda #$ff
        sta $1808
        sta $1809           ; timer 2 counts down from $FFFF
        lda $1c01
        sta firstdata
        ldx #0
count:  bvc count
        clv
        dex
        bne count
        lda $1809
        sta timehi
        lda $1808
        sta timelo
        lda $1809
        sta timehi2
        ldy base
        lda timehi
        sta results+10,y
        lda timelo
        sta results+11,y
        lda timehi2
        sta results+12,y
        lda firstdata
        sta results+13,y
FASTOFF
        cli
        inc which
        lda which
        cmp #8
        beq alldone
        jmp each
alldone: sei
)"
    "SENDRESULTS"
    R"(
        cli
        rts
which:  .byte 0
base:   .byte 0
timehi: .byte 0
timelo: .byte 0
timehi2: .byte 0
firstdata: .byte 0
tracks: .byte 1,17,18,24,25,30,31,35
results:
        .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
        .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
        .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
        .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
        .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
        .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
        .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
        .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
)";

// Cycles between two readings of timer 2 that count down from $FFFF,
// read as high, low, high: the low byte belongs to the second high byte
// when it wrapped between the two.
int timer_elapsed(const unsigned char *t)
{
    int hi = t[0] == t[2] || t[1] < 0x80 ? t[0] : t[2];
    return 0xffff - (hi << 8 | t[1]);
}

// The raw reader; in `fast` (a 1571 only) the drive runs at 2 MHz
// (VIA1 port A bit 5) from each job's end until its results are stored.
std::string raw_read_program(bool fast)
{
    std::string source = RAW_READ_PROGRAM;
    source.replace(source.find("SENDRESULTS"), 11, drive_send_table("results", 128));
    source.replace(source.find("FASTON\n"), 7, fast ? "        lda $1801\n        ora #$20\n        sta $1801\n" : "");
    source.replace(source.find("FASTOFF\n"), 8, fast ? "        lda $1801\n        and #$df\n        sta $1801\n" : "");
    return source;
}

// 26, 28, 30 and 32 cycles a byte from the outer zone in. The timer starts
// 14 cycles after a byte-ready is seen and its low byte is read 20 cycles
// after the 256th is (one less, as the timer shows $FFFF a cycle after it
// is started): 5 more, and 0-2 cycles either way for the BVC loops.
constexpr int TIMING_OFFSET = 5;

TEST_F(FastLoaderTest, RawHeadersAndByteReadyIntervalsPerSpeedZone)
{
    std::string source = raw_read_program(false);
    for (const char *type : {"1541", "1571"}) {
        Bytes got = run(source, 128, type, READ_DELAY, 2000);
        ASSERT_EQ(got.size(), 128u) << type;
        for (int i = 0; i < 8; i++) {
            const unsigned char *r = &got[i * 16];
            int track = ZONE_TRACKS[i];
            std::vector<int> h = gcr_decode(r);
            SCOPED_TRACE(std::string(type) + " track " + std::to_string(track));
            EXPECT_EQ(h[0], 0x08) << "header block mark";
            EXPECT_EQ(h[3], track);
            EXPECT_GE(h[2], 0);
            EXPECT_LT(h[2], sectors(track));
            EXPECT_EQ(h[4], 'L');
            EXPECT_EQ(h[5], 'F');
            EXPECT_EQ(h[1], h[2] ^ h[3] ^ h[4] ^ h[5]) << "checksum";
            EXPECT_EQ(h[6], 0x0f);
            EXPECT_EQ(h[7], 0x0f);
            EXPECT_EQ(r[13], 0x55) << "a data block starts with $55";
            int per_byte = track <= 17 ? 26 : track <= 24 ? 28 : track <= 30 ? 30 : 32;
            EXPECT_NEAR(timer_elapsed(r + 10), 256 * per_byte + TIMING_OFFSET, 3);
        }
    }
}

// At 2 MHz a 1571 sees the same disk with twice the cycles a byte.
TEST_F(FastLoaderTest, A1571At2MHzCountsTwiceTheCyclesAByte)
{
    Bytes got = run(raw_read_program(true), 128, "1571", READ_DELAY, 2000);
    ASSERT_EQ(got.size(), 128u);
    for (int i = 0; i < 8; i++) {
        const unsigned char *r = &got[i * 16];
        int track = ZONE_TRACKS[i];
        SCOPED_TRACE("track " + std::to_string(track));
        std::vector<int> h = gcr_decode(r);
        EXPECT_EQ(h[0], 0x08);
        EXPECT_EQ(h[3], track);
        int per_byte = track <= 17 ? 52 : track <= 24 ? 56 : track <= 30 ? 60 : 64;
        EXPECT_NEAR(timer_elapsed(r + 10), 256 * per_byte + TIMING_OFFSET, 3);
    }
}

// Job $E0 on buffer 2: once the DOS has the head on the job's track, its
// controller interrupt (VIA2 timer 1, free-running) runs the code in the
// buffer. That code steps the head itself (VIA2 port B bits 0-1, a phase
// a half-track, each step held for a VIA1 timer 1 one-shot), sets the
// speed zone of the new track and reads the first header there: from 18
// to 10, to 25, back to 18. It ends the job with status 1 ($F969).
const char *const STEPPING_PROGRAM = R"(
        jsr track
        .byte 16,$ff,$60    ; half-steps, direction, zone bits
        jsr header
        jsr track
        .byte 30,$01,$20
        jsr header
        jsr track
        .byte 14,$ff,$40
        jsr header
        lda #$01
        jmp $f969

; Steps by the three bytes after the JSR.
track:  pla
        sta arg
        pla
        sta arg+1
        ldy #1
        lda (arg),y
        sta steps
        iny
        lda (arg),y
        sta dir
        iny
        lda (arg),y
        sta zone
        lda arg             ; return past the bytes
        clc
        adc #3
        tax
        lda arg+1
        adc #0
        pha
        txa
        pha
step:   lda $1c00
        tax
        clc
        adc dir
        and #$03
        sta phase
        txa
        and #$fc
        ora phase
        sta $1c00
        lda #<3000          ; 3 ms a half-track
        sta $1804
        lda #>3000
        sta $1805
hold:   lda $180d
        and #$40
        beq hold
        dec steps
        bne step
        lda $1c00
        and #$9f
        ora zone
        sta $1c00
        rts

; The ten GCR bytes of the first header after a SYNC at results+count.
header: ldy count
hsync:  bit $1c00
        bmi hsync
        clv
hfirst: bvc hfirst
        clv
        lda $1c01
        cmp #$52
        bne hsync
        sta results,y
        ldx #9
hbytes: bvc hbytes
        clv
        lda $1c01
        iny
        sta results,y
        dex
        bne hbytes
        iny
        sty count
        rts

arg     = $00fe
steps:  .byte 0
dir:    .byte 0
zone:   .byte 0
phase:  .byte 0
count:  .byte 0
results: .byte 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
status: .byte 0

main:   cli
        lda #18
        sta $0a
        lda #0
        sta $0b
        lda #$e0
        sta $02
mwait:  lda $02
        bmi mwait
        sta status
        sei
)"
    "SENDRESULTS"
    R"(
        cli
        rts
)";

TEST_F(FastLoaderTest, JobCodeStepsTheHeadAndReadsHeadersThere)
{
    std::string source = STEPPING_PROGRAM;
    source.replace(source.find("SENDRESULTS"), 11, drive_send_table("results", 31));
    Bytes got = run(source, 31, "1541", READ_DELAY, 1500, "main");
    ASSERT_EQ(got.size(), 31u);
    EXPECT_EQ(got[30], 1) << "job status";
    int expected[3] = {10, 25, 18};
    for (int i = 0; i < 3; i++) {
        std::vector<int> h = gcr_decode(&got[i * 10]);
        EXPECT_EQ(h[0], 0x08) << i;
        EXPECT_EQ(h[3], expected[i]) << "header " << i;
        EXPECT_EQ(h[1], h[2] ^ h[3] ^ h[4] ^ h[5]) << i;
    }
}

// A sector written straight onto the surface, as a copier does: after the
// header of sector 3 of track 5 (its first five GCR bytes compared), the
// rest of the header and eight gap bytes, then write mode (port A out, CB2
// low), five SYNC bytes and the 325 GCR bytes of a data block, each byte
// given after the byte-ready of the one before; back to read mode after the
// last. A read job of the DOS then finds the sector with the new data.
TEST_F(FastLoaderTest, ASectorWrittenRawReadsBackThroughTheDos)
{
    Bytes data(256);
    for (int i = 0; i < 256; i++)
        data[i] = (unsigned char)(255 - i * 3);
    Bytes block = {0x07};
    block.insert(block.end(), data.begin(), data.end());
    unsigned char sum = 0;
    for (unsigned char b : data)
        sum ^= b;
    block.insert(block.end(), {sum, 0, 0});
    Bytes header = gcr_encode({0x08, (unsigned char)(3 ^ 5 ^ 'L' ^ 'F'), 3, 5, 'L', 'F', 0x0f, 0x0f});
    std::string source = "gcrdata:\n" + byte_lines(gcr_encode(block)) + "header:\n"
                         + byte_lines(Bytes(header.begin(), header.begin() + 5)) + R"(
start:  cli
        lda #5              ; the head to track 5 (job 3, buffer $0600)
        sta $0c
        lda #0
        sta $0d
        lda #$80
        sta $03
wait1:  lda $03
        bmi wait1
        sei
        lda #$ee            ; byte-ready on, read mode
        sta $1c0c
find:   bit $1c00
        bmi find
        clv
find1:  bvc find1
        clv
        lda $1c01
        cmp header
        bne find
        ldx #1
find2:  bvc find2
        clv
        lda $1c01
        cmp header,x
        bne find
        inx
        cpx #5
        bne find2
        ldx #13
skip:   bvc skip
        clv
        dex
        bne skip
        lda #$ff
        sta $1c03
        lda $1c0c
        and #$1f
        ora #$c0
        sta $1c0c
        lda #$ff
        ldx #5
        sta $1c01
        clv
wsync:  bvc wsync
        clv
        dex
        bne wsync
        ldy #0
wfirst: lda gcrdata,y
wwait1: bvc wwait1
        clv
        sta $1c01
        iny
        bne wfirst
wrest:  lda gcrdata+256,y
wwait2: bvc wwait2
        clv
        sta $1c01
        iny
        cpy #69
        bne wrest
wlast:  bvc wlast
        lda $1c0c
        ora #$e0
        sta $1c0c
        lda #0
        sta $1c03
        cli
        lda #5              ; read it back (buffer $0600)
        sta $0c
        lda #3
        sta $0d
        lda #$80
        sta $03
wait2:  lda $03
        bmi wait2
        sei
        jsr send
)" + drive_send_table("$0600", 256) + "        cli\n        rts\n";
    code_origin = 0x0300;
    Bytes got = run(source, 257, "1541", READ_DELAY, 600, "start");
    ASSERT_EQ(got.size(), 257u);
    EXPECT_EQ(got[0], 1) << "read job status";
    EXPECT_EQ(Bytes(got.begin() + 1, got.end()), data);
}

// A 1571's DOS enters its interrupt through a RAM vector ($02A9), so drive
// code can take interrupts itself: VIA1 timer 1 free-running with latch
// 5000 interrupts every 5002 cycles, and one-shot it interrupts once. The
// handler stamps the time on timer 2 (high, low, high) and reads timer 1's
// low byte, whose change from one interrupt to another is the difference
// in the interrupt's latency: ten periods come out exact.
const char *const TIMER_IRQ_PROGRAM = R"(
        sei
        lda $1c0e           ; only our interrupt from here on
        sta ier2
        lda #$7f
        sta $1c0e
        lda $180e
        sta ier1
        lda #$7f
        sta $180e
        lda $180b
        sta acr
        lda $02a9
        sta oldvec
        lda $02aa
        sta oldvec+1
        lda #<irq
        sta $02a9
        lda #>irq
        sta $02aa
        lda acr
        and #$1f
        ora #$40            ; timer 1 free-running, timer 2 counting cycles
        sta $180b
        lda #0
        sta irqs
        lda #$ff
        sta $1808
        sta $1809
        lda #<5000
        sta $1804
        lda #>5000
        sta $1805
        lda #$c0
        sta $180e
        cli
free:   lda irqs
        cmp #11
        bcc free
        sei
        lda #$40
        sta $180e
        lda acr
        and #$1f            ; timer 1 one-shot
        sta $180b
        lda #100            ; counted on from 100: no stamps kept
        sta irqs
        lda #$c0
        sta $180e
        lda #<2000
        sta $1804
        lda #>2000
        sta $1805
        cli
        ldx #0
        ldy #8              ; about 10000 cycles
oneshot: dex
        bne oneshot
        dey
        bne oneshot
        sei
        lda irqs
        sec
        sbc #100
        sta results+8
        lda #$40
        sta $180e
        lda oldvec
        sta $02a9
        lda oldvec+1
        sta $02aa
        lda acr
        sta $180b
        lda ier1
        sta $180e
        lda ier2
        sta $1c0e
)"
    "SENDRESULTS"
    R"(
        cli
        rts

irq:    pha
        txa
        pha
        lda $1809
        sta stamp
        lda $1808
        sta stamp+1
        lda $1809
        sta stamp+2
        lda $1804           ; (also clears the flag)
        sta stamp+3
        inc irqs
        ldx irqs
        cpx #1
        beq first
        cpx #11
        bne done
        ldx #4
        bne keep
first:  ldx #0
keep:   lda stamp
        sta results,x
        lda stamp+1
        sta results+1,x
        lda stamp+2
        sta results+2,x
        lda stamp+3
        sta results+3,x
done:   pla
        tax
        pla
        rti

ier1:   .byte 0
ier2:   .byte 0
acr:    .byte 0
oldvec: .byte 0,0
irqs:   .byte 0
stamp:  .byte 0,0,0,0
results: .byte 0,0,0,0,0,0,0,0,0
)";

TEST_F(FastLoaderTest, A1571TakesVia1TimerInterruptsInDriveCode)
{
    std::string source = TIMER_IRQ_PROGRAM;
    source.replace(source.find("SENDRESULTS"), 11, drive_send_table("results", 9));
    Bytes got = run(source, 9, "1571");
    ASSERT_EQ(got.size(), 9u);
    int elapsed = timer_elapsed(&got[4]) - timer_elapsed(&got[0]);
    int latency_change = (signed char)(got[7] - got[3]);
    EXPECT_EQ(elapsed + latency_change, 10 * 5002);
    EXPECT_EQ(got[8], 1) << "one-shot interrupts";
}

// The transfer works exactly inside the window the cycle counts allow and
// fails just outside it, which holds only while the drive's clock keeps
// its ratio to the machine's cycle for cycle.
// On an NTSC machine its cycles are 2.2% shorter than the drive's: the
// last read must still come after the last pair begins and the first, seen
// up to 7 cycles late, before the second begins; 10 to 21 cycles.
TEST_F(FastLoaderTest, TheReadWindowIsAsWideAsTheCyclesAllow)
{
    Bytes want = sector_data(3, 4);
    struct Case {
        const char *standard;
        int delay;
        bool works;
    };
    for (Case c : {Case{"-pal", 6, false}, {"-pal", 8, true}, {"-pal", 19, true}, {"-pal", 20, false},
                   {"-ntsc", 9, false}, {"-ntsc", 10, true}, {"-ntsc", 21, true}, {"-ntsc", 22, false}}) {
        Bytes got = run(read_job_program(3, 4), 257, "1541", c.delay, 400, "", {c.standard});
        ASSERT_EQ(got.size(), 257u) << c.standard << " " << c.delay;
        EXPECT_EQ(Bytes(got.begin() + 1, got.end()) == want, c.works)
            << c.standard << ": first read " << c.delay << " cycles late";
    }
}

}  // namespace
