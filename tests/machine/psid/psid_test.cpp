// The PSID loader, the placing of driver and tune, the song start and the
// player's settings; the placed driver itself runs on the bare 6510 core
// over flat RAM (I/O registers are plain bytes there), with a Kernal
// stand-in for the interrupt entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/log.h"
#include "app/main.h"
#include "core/resources.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/psid/psid.h"
#include "../cpu6510_testbus.h"

namespace {

// Builds PSID files in memory from a set of header fields, writes them to a temporary file, loads
// them through the real loader and checks the log, the parsed tune and the bytes placed in
// mem_ram. The driver tests go one step further: they copy mem_ram into a separate RamBus and
// execute the placed driver there instruction by instruction. Loading comes first, then
// psid_init_driver places driver and tune, psid_set_tune picks a song and psid_init_tune starts
// it. The loaded tune, mem_ram, the resources and the log target are global, so the fixture drops
// the tune and redirects the log after each test.
struct PsidFields {
    int version = 2;
    int load = 0x1000;
    int init = 0x1000;
    int play = 0x1003;
    int songs = 3;
    int start = 1;
    DWORD speed = 0;
    int flags = 0;
    int page = 0;
    int pages = 0;
    // $60 is RTS, so the default init at $1000 and play at $1003 both return at once. The 256
    // bytes fill exactly page $10.
    std::vector<BYTE> data = std::vector<BYTE>(0x100, 0x60);
};

// Writes the low 16 bits of w, high byte first: $1003 becomes 10 03. Higher bits are cut off
// silently, so a 32-bit value needs two calls.
void put_be16(std::vector<BYTE> &v, int w)
{
    v.push_back((BYTE)(w >> 8));
    v.push_back((BYTE)w);
}

std::vector<BYTE> make_psid(const PsidFields &s)
{
    std::vector<BYTE> f = {'P', 'S', 'I', 'D'};
    put_be16(f, s.version);
    // The offset of the data: 22 bytes up to the end of the speed field plus three texts of 32
    // make 118 ($76); the 6 extra bytes after version 1 make 124 ($7C). It must change together
    // with the fields written below.
    put_be16(f, s.version == 1 ? 0x76 : 0x7C);
    put_be16(f, s.load);
    put_be16(f, s.init);
    put_be16(f, s.play);
    put_be16(f, s.songs);
    put_be16(f, s.start);
    put_be16(f, (int)(s.speed >> 16));
    put_be16(f, (int)(s.speed & 0xFFFF));
    for (const char *text : {"A name that is longer than thirty-one", "Author", "2026 ORBA"}) {
        std::string t(text);
        // Pads short texts with zeros but also cuts long ones: the first text has 37 characters,
        // so its field is filled to the last byte without a terminator, and the loader has to end
        // the string itself.
        t.resize(32, '\0');
        f.insert(f.end(), t.begin(), t.end());
    }
    if (s.version != 1) {
        put_be16(f, s.flags);
        f.push_back((BYTE)s.page);
        f.push_back((BYTE)s.pages);
        put_be16(f, 0);
    }
    f.insert(f.end(), s.data.begin(), s.data.end());
    return f;
}

class PsidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static because gtest makes a new fixture object for each test, while the resources are
        // registered once per process. Their values therefore carry over from one test to the
        // next.
        static bool registered = false;
        if (!registered) {
            resources_init("C64");
            psid_resources_init();
            registered = true;
        }
        log_file = std::tmpfile();
        log_set_file(log_file);
        console_mode = 1;
        char tmpl[] = "/tmp/psid-test-XXXXXX";
        int fd = mkstemp(tmpl);
        // Only the unique name is needed; load() opens the file again by its path.
        close(fd);
        path = tmpl;
    }
    void TearDown() override
    {
        // Selecting song -1 here drops the loaded tune, so the next test starts without one.
        psid_set_tune(-1);
        // The log has to leave the temporary file before that file is closed, or later messages
        // would go to a closed stream.
        log_set_file(stdout);
        std::fclose(log_file);
        std::remove(path.c_str());
    }
    int load(const std::vector<BYTE> &bytes)
    {
        // Mode "wb" truncates, so a short tune leaves no tail of a longer one before it. The file
        // is closed before loading because the bytes may still sit in the stdio buffer until then.
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return psid_load_file(path.c_str());
    }
    int load(const PsidFields &s) { return load(make_psid(s)); }
    // Returns everything logged since the file was made, not just the newest lines. Reading on to
    // the end of file puts the position back behind the last message and lets the stream go back
    // to writing, so logging can continue afterwards.
    std::string log_text()
    {
        std::fflush(log_file);
        std::string text;
        std::rewind(log_file);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, log_file)) > 0)
            text.append(buf, n);
        return text;
    }
    // Loads, places and starts song `song` (0 = the start song).
    WORD place(const PsidFields &s, int song = 0)
    {
        // EXPECT instead of ASSERT, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_EQ(load(s), 0) << log_text();
        // The $AA pattern makes it visible which bytes the placing changed and which it kept. It
        // has to come before psid_init_driver, whose output it would otherwise wipe out.
        std::memset(mem_ram, 0xAA, sizeof(mem_ram));
        psid_init_driver();
        // The song must be chosen before psid_init_tune, which writes the number into the driver's
        // parameter block at offset 12.
        psid_set_tune(song);
        psid_init_tune();
        return psid_driver_address();
    }
    FILE *log_file = nullptr;
    std::string path;
};

TEST_F(PsidTest, BadFilesAreRefusedWithTheirReason)
{
    struct Case {
        const char *what;
        std::vector<BYTE> file;
        const char *message;  // null: refused without a message
    };
    std::vector<BYTE> bad_magic = make_psid({});
    bad_magic[0] = 'R';
    std::vector<BYTE> version3 = make_psid({});
    // Offset 5 is the low byte of the big-endian version field at offsets 4 and 5.
    version3[5] = 3;
    std::vector<BYTE> short_header = make_psid({});
    // 80 bytes end inside the author text, well short of the 124 that a version 2 header needs.
    short_header.resize(0x50);
    PsidFields mus;
    mus.flags = 1;
    PsidFields no_load_address;
    no_load_address.version = 1;
    no_load_address.load = 0;
    // With a load address of 0 the first two data bytes hold the address, so a single byte cannot
    // supply it.
    no_load_address.data = {0x00};
    PsidFields too_much;
    too_much.load = 0;
    // Two address bytes and 65536 bytes of tune, one more than the largest size that
    // DataUpTo65535BytesPassTheSizeCheck gets through the size check.
    too_much.data = std::vector<BYTE>(2 + 65536, 0);
    PsidFields page_ff;
    page_ff.page = 0xFF;
    page_ff.pages = 4;
    PsidFields one_page;
    one_page.page = 0x40;
    one_page.pages = 1;
    PsidFields area_past_64k;
    area_past_64k.page = 0xF0;
    // Page $F0 plus $20 pages ends at page $110, beyond the last page $FF.
    area_past_64k.pages = 0x20;
    PsidFields area_on_tune;
    // Pages $0F-$12 include page $10, where the default tune lies.
    area_on_tune.page = 0x0F;
    area_on_tune.pages = 4;
    // The driver's two pages must be free RAM.
    struct {
        const char *what;
        BYTE page;
    } const taken[] = {{"driver in the low pages", 0x02},   {"driver running into BASIC ROM", 0x9F},
                       {"driver in BASIC ROM", 0xA0},       {"driver running into I/O", 0xCF},
                       {"driver in I/O", 0xD0},             {"driver in the Kernal", 0xE0},
                       {"driver running into the tune", 0x0F}};
    PsidFields past_64k;
    past_64k.load = 0xF000;
    // $1001 bytes from $F000 end at $10000, a single byte too far.
    past_64k.data = std::vector<BYTE>(0x1001, 0);
    PsidFields no_songs;
    no_songs.songs = 0;
    PsidFields too_many_songs;
    too_many_songs.songs = 257;
    PsidFields no_data;
    no_data.data.clear();
    const Case cases[] = {
        {"magic", bad_magic, nullptr},
        {"too short for the magic", {'P', 'S', 'I'}, nullptr},
        {"version", version3, "Melo: Error - Unknown PSID version number: 3.\n"},
        {"header", short_header, "Melo: Error - Reading PSID header.\n"},
        {"MUS data", make_psid(mus), "Melo: Error - SIDPLAYER MUS files not supported.\n"},
        {"load address", make_psid(no_load_address), "Melo: Error - Reading PSID load address.\n"},
        {"65536 data bytes", make_psid(too_much), "Melo: Error - More than 64K PSID data.\n"},
        {"driver page $FF", make_psid(page_ff), "Melo: Error - No space for driver.\n"},
        {"one driver page", make_psid(one_page), "Melo: Error - No space for driver.\n"},
        {"driver area past 64K", make_psid(area_past_64k), "Melo: Error - No space for driver.\n"},
        {"driver area on the tune", make_psid(area_on_tune), "Melo: Error - No space for driver.\n"},
        {"data past 64K", make_psid(past_64k),
         "Melo: Error - PSID data ($F000-$10000) beyond the 64K address space.\n"},
        {"no songs", make_psid(no_songs), "Melo: Error - Number of PSID songs out of range: 0.\n"},
        {"257 songs", make_psid(too_many_songs), "Melo: Error - Number of PSID songs out of range: 257.\n"},
        {"no data", make_psid(no_data), "Melo: Error - No PSID data.\n"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const auto &t : taken) {
        PsidFields f;
        f.page = t.page;
        f.pages = 2;
        all.push_back({t.what, make_psid(f), "Melo: Error - No space for driver.\n"});
    }
    // Each case gets an empty log, since the comparison covers the whole text. That also shows
    // that loading the good tune beforehand logs nothing.
    for (const Case &c : all) {
        std::fclose(log_file);
        log_file = std::tmpfile();
        log_set_file(log_file);
        ASSERT_EQ(load(make_psid({})), 0) << c.what;  // a tune to be dropped
        EXPECT_EQ(load(c.file), -1) << c.what;
        // A refused file must leave no tune at all, not the good one loaded just before it.
        EXPECT_EQ(psid_get_tune(), nullptr) << c.what;
        EXPECT_EQ(log_text(), c.message ? c.message : "") << c.what;
    }
    // A tune that does not open is named with the system's reason.
    std::fclose(log_file);
    log_file = std::tmpfile();
    log_set_file(log_file);
    EXPECT_EQ(psid_load_file("/nonexistent/tune.sid"), -1);
    EXPECT_EQ(log_text(), "Melo: Error - Cannot open `/nonexistent/tune.sid': No such file or directory.\n");
}

TEST_F(PsidTest, HeaderFieldsAreReadAndTextsCut)
{
    PsidFields s;
    s.init = 0;
    s.songs = 10;
    s.start = 4;
    s.speed = 0x80000005;
    s.flags = 0x24;
    ASSERT_EQ(load(s), 0) << log_text();
    const PsidTune *t = psid_get_tune();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->version, 2);
    EXPECT_EQ(t->init_address, 0x1000);  // 0 means the load address
    EXPECT_EQ(t->play_address, 0x1003);
    EXPECT_EQ(t->songs, 10);
    EXPECT_EQ(t->start_song, 4);
    EXPECT_EQ(t->speed, 0x80000005u);
    EXPECT_EQ(t->flags, 0x24);
    EXPECT_STREQ(t->name, "A name that is longer than thir");
    EXPECT_EQ(std::strlen(t->name), 31u);
    EXPECT_STREQ(t->author, "Author");
    EXPECT_EQ(t->data_length, 0x100u);
}

TEST_F(PsidTest, Version1LoadAddressComesFromTheData)
{
    PsidFields s;
    s.version = 1;
    s.load = 0;
    s.init = 0;
    // The address in the data is little-endian, unlike the header: 00 C0 gives $C000. These two
    // bytes are not part of the tune, so 2 of the 4 remain, and an init of 0 follows this address
    // rather than the header's 0.
    s.data = {0x00, 0xC0, 0x60, 0x61};
    ASSERT_EQ(load(s), 0) << log_text();
    const PsidTune *t = psid_get_tune();
    EXPECT_EQ(t->load_address, 0xC000);
    EXPECT_EQ(t->init_address, 0xC000);
    EXPECT_EQ(t->flags, 0);
    EXPECT_EQ(t->data_length, 2u);
    EXPECT_EQ(t->data[0], 0x60);
    psid_init_driver();
    EXPECT_EQ(mem_ram[0xC000], 0x60);
    EXPECT_EQ(mem_ram[0xC001], 0x61);
}

TEST_F(PsidTest, DataUpTo65535BytesPassTheSizeCheck)
{
    PsidFields s;
    s.load = 0;
    s.data = std::vector<BYTE>(2 + 65535, 0);
    s.data[0] = 0x01;  // $0001-$FFFF: no room for the driver is left
    EXPECT_EQ(load(s), -1);
    EXPECT_EQ(log_text(), "Melo: Error - No space for driver.\n");
}

// A driver area from the header is taken as given when the driver's two
// pages are free RAM, right up to the edges of what it may not take.
TEST_F(PsidTest, DriverAreaFromTheHeaderNextToTheTakenPages)
{
    // With two pages each: $04 is the lowest page allowed, $0E ends just below the tune at $10,
    // $9E just below BASIC ROM, $C0 starts right after it and $CE ends just below I/O.
    for (BYTE page : {0x04, 0x0E, 0x9E, 0xC0, 0xCE}) {
        PsidFields s;
        s.page = page;
        s.pages = 2;
        ASSERT_EQ(load(s), 0) << std::hex << (int)page << " " << log_text();
        EXPECT_EQ(psid_get_tune()->driver_page, page);
    }
}

TEST_F(PsidTest, DriverGoesToTheLongestFreeRun)
{
    struct Case {
        int load;
        int length;
        int page;
        int pages;
    };
    const Case cases[] = {
        {0x1000, 4096, 0x20, 128},   // $04-$0F 12, $20-$9F 128, $C0-$CF 16
        {0x0801, 0x97FF, 0xC0, 16},  // $08-$9F taken: $04-$07 4, $C0-$CF 16
        {0x0400, 0xC000, 0xC4, 12},  // only $C4-$CF left
        {0xC000, 0x100, 0x04, 156},  // $04-$9F
        {0x4C00, 0x2000, 0x04, 72},  // $04-$4B 72 before $6C-$9F 52
        {0x1400, 0x7C00, 0x04, 16},  // three runs of 16: the first wins
        {0x0400, 0xCC00, 0xFF, 0},   // $04-$CF taken: nothing left, refused
    };
    // The header's page and page count stay 0 here, which leaves the search to the loader. A page
    // touched by a single byte counts as taken: a tune from $0801 uses up page $08, leaving
    // $04-$07 below it.
    for (const Case &c : cases) {
        PsidFields s;
        s.load = c.load;
        // Moves init along with the tune; the default $1000 would lie outside some of these
        // images.
        s.init = c.load;
        s.data = std::vector<BYTE>((size_t)c.length, 0);
        int result = load(s);
        // Page $FF marks the case that has to be refused.
        if (c.page == 0xFF) {
            EXPECT_EQ(result, -1) << std::hex << c.load;
            EXPECT_EQ(psid_get_tune(), nullptr);
            continue;
        }
        ASSERT_EQ(result, 0) << std::hex << c.load;
        const PsidTune *t = psid_get_tune();
        EXPECT_EQ(t->driver_page, c.page) << std::hex << c.load;
        EXPECT_EQ(t->driver_pages, c.pages) << std::hex << c.load;
    }
}

TEST_F(PsidTest, DriverAndTuneArePlacedWithTheParameterBlock)
{
    PsidFields s;
    s.songs = 5;
    s.init = 0x1010;
    s.play = 0x1020;
    s.speed = 0x12345678;
    s.page = 0x60;
    s.pages = 2;
    s.data[0] = 0x42;
    ASSERT_EQ(load(s), 0) << log_text();
    std::memset(mem_ram, 0xAA, sizeof(mem_ram));
    psid_init_driver();
    // Low memory up to $07FF is cleared rather than left at $AA. A tune that loads there, such as
    // the one at $0300 further down, must still be intact afterwards, so clearing has to precede
    // copying the tune.
    for (int a = 0; a < 0x800; a++)
        ASSERT_EQ(mem_ram[a], 0) << a;
    EXPECT_EQ(mem_ram[0x1000], 0x42);
    const BYTE *b = mem_ram + 0x6000;
    EXPECT_EQ(b[0], 0x4C);  // JMP B+$20
    EXPECT_EQ(b[1], 0x20);
    EXPECT_EQ(b[2], 0x60);
    // Starts with the song number, still 0 until psid_init_tune sets it, then the number of songs;
    // load, init, play and speed follow low byte first, so $12345678 is stored as 78 56 34 12.
    const BYTE block[] = {0, 5, 0x00, 0x10, 0x10, 0x10, 0x20, 0x10, 0x78, 0x56, 0x34, 0x12, 1};
    EXPECT_EQ(std::memcmp(b + 12, block, sizeof block), 0);

    psid_init_tune();
    // The C64's cartridge signature: the Kernal's reset finds the marker in the last five bytes
    // and jumps through $8000, here to the driver at $6000. The nine bytes it covers are kept at
    // B+3. A second psid_init_tune must not save again, as it would then store the signature in
    // place of the tune's or RAM's own bytes.
    const BYTE signature[] = {0x00, 0x60, 0x00, 0x00, 0xC3, 0xC2, 0xCD, 0x38, 0x30};
    EXPECT_EQ(std::memcmp(mem_ram + 0x8000, signature, 9), 0);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(b[3 + i], 0xAA) << i;  // the borrowed bytes
    EXPECT_EQ(b[12], 1);
    // A second reset before the driver gave the bytes back keeps them.
    psid_init_tune();
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(b[3 + i], 0xAA) << i;
}

TEST_F(PsidTest, SongSelectionAndInterruptSource)
{
    struct Case {
        int songs, start, selected, play;
        DWORD speed;
        int song;
        const char *irq;
        bool warns;
    };
    // Song n is governed by speed bit n-1, and songs from 32 on share bit 31. So song 2 with speed
    // $2 uses the CIA, song 33 uses bit 31, and song 32 with $7FFFFFFF finds it clear and uses the
    // VICII. Song 40 of 10 falls back to start song 4, whose bit 3 is set in $8. A play address of
    // 0 is reported as custom, with the source only as a guess.
    const Case cases[] = {
        {10, 4, 0, 0x1003, 0, 4, "VICII", false},
        {10, 4, 2, 0x1003, 0x2, 2, "CIA 1", false},
        {10, 4, 40, 0x1003, 0x8, 4, "CIA 1", true},
        {40, 1, 33, 0x1003, 0x80000000, 33, "CIA 1", false},
        {40, 1, 32, 0x1003, 0x7FFFFFFF, 32, "VICII", false},
        {3, 1, 0, 0, 0, 1, "custom (VICII ?)", false},
        {3, 1, 0, 0, 1, 1, "custom (CIA 1 ?)", false},
    };
    for (const Case &c : cases) {
        PsidFields s;
        s.songs = c.songs;
        s.start = c.start;
        s.play = c.play;
        s.speed = c.speed;
        WORD b = place(s, c.selected);
        EXPECT_EQ(mem_ram[b + 12], c.song) << c.selected;
        std::string log = log_text();
        char line[96];
        std::snprintf(line, sizeof line, "Melo: Using %s interrupt\n", c.irq);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        std::snprintf(line, sizeof line, "Melo: Playing tune %d out of %d (default=%d)\n", c.song, c.songs,
                      c.start);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find("Melo: Warning - Tune out of range.\n") != std::string::npos, c.warns) << log;
        // Without a new log, lines of earlier cases would still be found, above all the warning
        // that most cases must not show.
        std::fclose(log_file);
        log_file = std::tmpfile();
        log_set_file(log_file);
    }
}

TEST_F(PsidTest, ConsoleModeLogsTheTune)
{
    PsidFields s;
    // Bit 1 marks the tune as PlaySID specific. The driver goes to $1100 because $11-$9F, with 143
    // pages, is the longest free run beside a tune in page $10.
    s.flags = 2;
    place(s);
    std::string log = log_text();
    EXPECT_NE(log.find("Melo: driver=$1100, image=$1000-$10FF, init=$1000, play=$1003\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Melo: Warning - Image is PlaySID specific - trying anyway.\n"), std::string::npos);
    EXPECT_NE(log.find("Melo: Name: A name that is longer than thir\n"), std::string::npos);
    EXPECT_NE(log.find("Melo: Author: Author\n"), std::string::npos);
    EXPECT_NE(log.find("Melo: Copyright: 2026 ORBA\n"), std::string::npos);
    EXPECT_NE(log.find("Melo: Using PAL sync\n"), std::string::npos);
    EXPECT_NE(log.find("Melo: Using MOS6581 emulation\n"), std::string::npos);
}

TEST_F(PsidTest, FramesCountFromTheSongStartAndPowerUpDropsTheTune)
{
    // Without a tune the count stays at 0 instead of advancing.
    EXPECT_EQ(psid_increment_frames(), 0u);
    place({});
    EXPECT_EQ(psid_increment_frames(), 1u);
    EXPECT_EQ(psid_increment_frames(), 2u);
    // Starting the song again sets the count back to 0, so the next frame is number 1.
    psid_init_tune();
    EXPECT_EQ(psid_increment_frames(), 1u);
    psid_set_tune(-1);
    EXPECT_EQ(psid_get_tune(), nullptr);
    EXPECT_EQ(psid_increment_frames(), 0u);
    psid_init_tune();  // no tune: nothing happens
    psid_init_driver();
}

TEST_F(PsidTest, PsidTuneSelectsTheSongAndResets)
{
    place({});
    // Clears any reset still pending, so that the one seen below can only come from setting the
    // resource. The resource merely requests the reset; psid_init_tune then stands for what the
    // reset does.
    interrupt_ack_reset(&maincpu_int_status);
    ASSERT_EQ(resources_set_value("PSIDTune", 3), 0);
    EXPECT_NE(maincpu_int_status.pending, 0);
    psid_init_tune();
    EXPECT_EQ(mem_ram[psid_driver_address() + 12], 3);
    // Through the resource, -1 selects the start song and keeps the tune loaded, whereas
    // psid_set_tune(-1) drops it.
    ASSERT_EQ(resources_set_value("PSIDTune", -1), 0);  // the start song
    psid_init_tune();
    EXPECT_EQ(mem_ram[psid_driver_address() + 12], 1);
    interrupt_ack_reset(&maincpu_int_status);
    ASSERT_EQ(resources_set_value("PSIDKeepEnv", 1), 0);
    EXPECT_EQ(maincpu_int_status.pending, 0);
    // Put back by hand because resource values outlive the test.
    resources_set_value("PSIDKeepEnv", 0);
}

// --- the driver on the bare CPU --------------------------------------------

using DriverCpu = Cpu6510<RamBus>;

// Kernal's interrupt entry: push A, X, Y; BRK through $0316, else $0314.
void put_kernal_entry(RamBus &bus)
{
    // After the three pushes TSX and LDA $0104,X fetch the status byte that the CPU pushed before
    // them. AND #$10 isolates the break flag; when it is clear, BEQ skips the jump through $0316
    // and reaches the one through $0314.
    const BYTE entry[] = {0x48, 0x8A, 0x48, 0x98, 0x48, 0xBA, 0xBD, 0x04, 0x01, 0x29, 0x10,
                          0xF0, 0x03, 0x6C, 0x16, 0x03, 0x6C, 0x14, 0x03};
    std::memcpy(bus.ram + 0xFF48, entry, sizeof entry);
    bus.ram[0xFFFE] = 0x48;
    bus.ram[0xFFFF] = 0xFF;
}

// The tune: init stores A at $1100, counts its calls at $1101; play counts
// at $1102 and clobbers every register.
std::vector<BYTE> counting_tune()
{
    // $110 bytes from $1000 reach $110F, so the counters at $1100-$1102 belong to the image and
    // start at 0 whatever RAM held before.
    std::vector<BYTE> d(0x110, 0);
    const BYTE init[] = {0x8D, 0x00, 0x11, 0xEE, 0x01, 0x11, 0x60};
    const BYTE play[] = {0xEE, 0x02, 0x11, 0xA9, 0x55, 0xA2, 0x66, 0xA0, 0x77, 0x60};
    std::memcpy(d.data(), init, sizeof init);
    std::memcpy(d.data() + 0x20, play, sizeof play);
    return d;
}

// Runs from B as the Kernal's reset does, until the idle loop.
DWORD run_to_idle(RamBus &bus, Cpu6510Regs &r, WORD b)
{
    r = Cpu6510Regs{};
    r.pc = b;
    r.sp = 0xFF;
    // Interrupts start out disabled as after a reset, so finding them enabled later proves that
    // the driver did it.
    r.p = P_INTERRUPT;
    r.z = 1;
    OpcodeInfo info = 0;
    DWORD last = 0xFFFFFFFF;
    // The idle loop is an instruction that jumps to itself, recognised by a pc that a step leaves
    // unchanged. The first value of last lies outside the 16-bit range and so matches no pc. The
    // limit of 5000 steps ends a run that never settles; the pc returned is then just where it
    // stopped. No interrupts are raised here, so play is not called from one.
    for (int i = 0; i < 5000 && r.pc != last; i++) {
        last = r.pc;
        DriverCpu::execute(bus, r, info);
    }
    return r.pc;
}

TEST_F(PsidTest, DriverStartsTheSongOnTheRasterInterrupt)
{
    PsidFields s;
    s.play = 0x1020;
    s.data = counting_tune();
    WORD b = place(s, 2);
    auto bus = std::make_unique<RamBus>();
    // The driver works on a copy, so mem_ram keeps the state as placed.
    std::memcpy(bus->ram, mem_ram, sizeof(mem_ram));
    put_kernal_entry(*bus);
    Cpu6510Regs r;
    DWORD idle = run_to_idle(*bus, r, b);
    // The idle loop has to lie within the driver's own two pages.
    EXPECT_GT(idle, b);
    EXPECT_LT(idle, b + 0x200u);
    EXPECT_EQ(bus->ram[0x1100], 1);  // song 2 -> index 1 in A
    EXPECT_EQ(bus->ram[0x1101], 1);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(bus->ram[0x8000 + i], 0xAA) << i;  // given back
    EXPECT_EQ(bus->ram[0xD01A], 0x81);
    EXPECT_EQ(bus->ram[0xD011], 0x1B);
    EXPECT_EQ(bus->ram[0xD012], 0x00);
    EXPECT_EQ(bus->ram[0xD418], 0x0F);
    // The timer is loaded with $4025 even though this song runs from the raster interrupt.
    EXPECT_EQ(bus->ram[0xDC04], 0x25);
    EXPECT_EQ(bus->ram[0xDC05], 0x40);
    EXPECT_EQ(bus->ram[0x00], 0x2F);
    // $36 switches BASIC ROM out and keeps the Kernal and I/O visible.
    EXPECT_EQ(bus->ram[0x01], 0x36);
    EXPECT_EQ(r.p & P_INTERRUPT, 0);
    int irq_vector = bus->ram[0x0314] | bus->ram[0x0315] << 8;
    // The driver's interrupt handler address is stored at B+$1A, low byte first, and must have
    // been copied to $0314.
    EXPECT_EQ(irq_vector, bus->ram[b + 0x1A] | bus->ram[b + 0x1B] << 8);

    // An interrupt: registers and stack come back as they were.
    r.a = 0x11;
    r.x = 0x22;
    r.y = 0x33;
    BYTE sp = r.sp;
    OpcodeInfo info = 0;
    // Three rounds, so that a byte left on the stack or a play call missed or doubled shows up in
    // sp or in the counter. The register values differ from the $55, $66 and $77 that play leaves
    // behind.
    for (int n = 1; n <= 3; n++) {
        // Pushes pc and status and enters through $FFFE, so the pc differs from idle when the loop
        // below starts, and returning to idle means that RTI was reached.
        DriverCpu::interrupt(*bus, r, info, 0xFFFE);
        for (int i = 0; i < 200 && r.pc != idle; i++)
            DriverCpu::execute(*bus, r, info);
        ASSERT_EQ(r.pc, idle);
        EXPECT_EQ(bus->ram[0x1102], n);
        EXPECT_EQ(r.a, 0x11);
        EXPECT_EQ(r.x, 0x22);
        EXPECT_EQ(r.y, 0x33);
        EXPECT_EQ(r.sp, sp);
        EXPECT_EQ(bus->ram[0x01], 0x36);
    }

    // BRK goes through $0316 and comes back past its padding byte.
    bus->ram[0x3000] = 0x00;
    r.pc = 0x3000;
    DriverCpu::execute(*bus, r, info);
    for (int i = 0; i < 200 && r.pc != 0x3002; i++)
        DriverCpu::execute(*bus, r, info);
    EXPECT_EQ(r.pc, 0x3002u);
    EXPECT_EQ(r.a, 0x11);
    EXPECT_EQ(r.x, 0x22);
    EXPECT_EQ(r.y, 0x33);
    EXPECT_EQ(r.sp, sp);
}

TEST_F(PsidTest, DriverUsesTheCiaTimerWhenTheSpeedBitAsks)
{
    PsidFields s;
    s.play = 0x1020;
    s.songs = 40;
    s.speed = 0x80000000;  // songs 32 and above
    s.data = counting_tune();
    WORD b = place(s, 33);
    // Set back for later tests. The driver still gets song 33, because its number is already in
    // mem_ram and changes only with the next psid_init_tune.
    resources_set_value("PSIDTune", 0);
    auto bus = std::make_unique<RamBus>();
    std::memcpy(bus->ram, mem_ram, sizeof(mem_ram));
    Cpu6510Regs r;
    run_to_idle(*bus, r, b);
    // Init receives the song counted from 0, so 33 arrives as 32.
    EXPECT_EQ(bus->ram[0x1100], 32);
    // The raster interrupt stays off; instead timer A of CIA 1 may interrupt ($81) and is started
    // ($01).
    EXPECT_EQ(bus->ram[0xD01A], 0x00);
    EXPECT_EQ(bus->ram[0xDC0D], 0x81);
    EXPECT_EQ(bus->ram[0xDC0E], 0x01);
}

TEST_F(PsidTest, DriverWithoutPlayRoutineStartsTheTimerAndKeepsLowVectors)
{
    struct Case {
        int load;
        int init;
        BYTE config;  // $01 while init runs
    };
    // The value depends on what would hide the tune: $36 for low RAM, $35 takes the Kernal out for
    // a tune at $E000, and $34 also takes I/O out to reach the RAM under $D000.
    const Case cases[] = {{0x0300, 0x0380, 0x36}, {0xD000, 0xD000, 0x34}, {0xE000, 0xE000, 0x35}};
    for (const Case &c : cases) {
        PsidFields s;
        s.load = c.load;
        s.init = c.init;
        s.play = 0;
        // init: LDA $01 / STA $0200 / RTS
        s.data = std::vector<BYTE>(0x100, 0);
        const BYTE init[] = {0xA5, 0x01, 0x8D, 0x00, 0x02, 0x60};
        // The offset of init in the image: $80 for the tune at $0300, 0 for the other two.
        std::memcpy(s.data.data() + (c.init - c.load), init, sizeof init);
        if (c.load == 0x0300) {
            // Offset $14 from $0300 is $0314. Since the image covers the vectors, the driver must
            // leave them alone instead of installing its own handler.
            s.data[0x14] = 0x34;  // the tune's own IRQ vector
            s.data[0x15] = 0x12;
        }
        WORD b = place(s);
        auto bus = std::make_unique<RamBus>();
        std::memcpy(bus->ram, mem_ram, sizeof(mem_ram));
        Cpu6510Regs r;
        run_to_idle(*bus, r, b);
        EXPECT_EQ(bus->ram[0x0200], c.config) << std::hex << c.load;
        // With no play routine the setting used for init stays in force afterwards.
        EXPECT_EQ(bus->ram[0x01], c.config) << std::hex << c.load;
        EXPECT_EQ(bus->ram[0xDC0D], 0x81);
        EXPECT_EQ(bus->ram[0xDC0E], 0x01);
        if (c.load == 0x0300) {
            EXPECT_EQ(bus->ram[0x0314], 0x34);
            EXPECT_EQ(bus->ram[0x0315], 0x12);
        }
    }
}

TEST(PsidDriverTable, IsUpToDateWithItsSource)
{
    std::string root = __FILE__;
    // Drops the file name and the directories psid, machine and tests:
    // /x/tests/machine/psid/psid_test.cpp becomes /x.
    for (int i = 0; i < 4; i++)
        root = root.substr(0, root.rfind('/'));
    std::string script = root + "/scripts/psid_driver.py";
    if (access(script.c_str(), R_OK) != 0 || system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 or " << script << " not available";
    pid_t pid = fork();
    if (pid == 0) {
        execlp("python3", "python3", script.c_str(), "--check", (char *)nullptr);
        // Reached only when python3 could not be started. _exit leaves without running the test
        // program's exit handlers in the child, and 127 makes the check below fail.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "machine/psid/psid_driver.inc is out of date: run scripts/psid_driver.py";
}

}  // namespace
