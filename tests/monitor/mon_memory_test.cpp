// Memory and monitor-state commands over fake 64 KB spaces: listings sized
// by the pane, fill, move, compare, hunt, I/O regions, banks and the
// monitor's own directory.
#include "mon_fixture.h"

#include <unistd.h>

#include "temp_dir.h"

namespace {

class MonitorMemory : public MonitorFixture {
protected:
    Console pane{80, 25, 1, 0};
    void SetUp() override
    {
        MonitorFixture::SetUp();
        // The base SetUp() sets the console to null, so the pane has to be attached after it.
        mon_state.console = &pane;
    }
    void TearDown() override
    {
        // The pane is a member of this test object and dies with it, so the global state must not
        // keep pointing at it. The directory is freed and set to null so that the next test starts
        // without one.
        mon_state.console = nullptr;
        free(mon_state.directory);
        mon_state.directory = nullptr;
        MonitorFixture::TearDown();
    }
    static int lines(const std::string &s) { return (int)std::count(s.begin(), s.end(), '\n'); }
};

TEST_F(MonitorMemory, ListingFillsThePaneAndContinues)
{
    for (int i = 0; i < 256; i++)
        spaces[1]->mem[0x1000 + i] = (BYTE)i;
    // The bits above the low 16 hold the memory space, so this is $1000 in the computer. Nine
    // lines of 16 bytes cover $90 bytes: the second listing starts at $1090 and leaves the dot
    // address at $1120.
    mon_state.dot_addr[e_comp_space] = 0x11000;
    std::string out = printed("m");
    EXPECT_EQ(lines(out), 9);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              ">C:1000  00 01 02 03  04 05 06 07  08 09 0a 0b  0c 0d 0e 0f   ................\n");
    std::string next = printed("m");
    EXPECT_EQ(next.rfind(">C:1090  90 91", 0), 0u) << next;
    EXPECT_EQ(mon_state.dot_addr[e_comp_space], 0x11120u);
}

TEST_F(MonitorMemory, RadixListings)
{
    spaces[1]->mem[0x1000] = 0x41;
    spaces[1]->mem[0x1001] = 0x80;
    // 0x41 is 65 in decimal and 101 in octal, and shows as A in the text column, where 0x80 shows
    // as a dot.
    EXPECT_EQ(printed("m D 1000 1001"), ">C:1000  65 128" + std::string(43, ' ') + "A.\n");
    EXPECT_EQ(printed("m O 1000 1001"), ">C:1000 101 200" + std::string(43, ' ') + "A.\n");
    EXPECT_EQ(printed("m B 1000 1001"), ">C:1000 01000001 10000000" + std::string(21, ' ') + "A.\n");
}

TEST_F(MonitorMemory, TextListingShowsWholeLines)
{
    memcpy(&spaces[1]->mem[0x1000], "\x08\x05\x0c\x0c\x0f", 5);
    // The range has five bytes, but a text line holds 40 characters and is printed in full.
    std::string out = printed("i 1000 1004");
    EXPECT_EQ(lines(out), 1);
    EXPECT_EQ(out.size(), std::string(">C:1000 ").size() + 40 + 1) << out;
}

TEST_F(MonitorMemory, NarrowPaneStillEnds)
{
    // Just one binary byte fits a line at this width, and $1000 to $1010 inclusive is 17 bytes. A
    // pane of size zero must still give one line.
    pane = {30, 5, 1, 0};
    std::string out = printed("m B 1000 1010");
    EXPECT_EQ(lines(out), 17) << "one byte a line";
    pane = {0, 0, 1, 0};
    out = printed("m 1000");
    EXPECT_EQ(lines(out), 1);
}

TEST_F(MonitorMemory, CharacterAndSpritePatterns)
{
    // 0x81 has its two outermost bits set, so a set bit prints as a dot and a clear one as a star.
    spaces[1]->mem[0x2000] = 0x81;
    std::string out = printed("mc 2000");
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), ">C:2000 .******.\n");
    EXPECT_EQ(lines(out), 9);
    EXPECT_EQ(lines(printed("ms 3000")), 22);
}

TEST_F(MonitorMemory, FillRepeatsTheList)
{
    // Eight addresses take the three-byte list two and two-thirds times. The end address is
    // included, and the ninth byte stays 0.
    run("f 1000 1007 1 2 3");
    const BYTE want[] = {1, 2, 3, 1, 2, 3, 1, 2, 0};
    EXPECT_EQ(memcmp(&spaces[1]->mem[0x1000], want, sizeof(want)), 0);
    // A number above $ff is stored as two bytes, low byte first, and a string as its characters.
    run("> 2000 $1234 \"AB\"");
    const BYTE want2[] = {0x34, 0x12, 'A', 'B', 0};
    EXPECT_EQ(memcmp(&spaces[1]->mem[0x2000], want2, sizeof(want2)), 0);
}

TEST_F(MonitorMemory, MoveOverlappingUp)
{
    for (int i = 0; i < 0x100; i++)
        spaces[1]->mem[0x1000 + i] = (BYTE)i;
    // The target starts one byte above the source. A plain ascending copy would overwrite each
    // byte before reading it and spread the first value over the whole range.
    run("t 1000 10ff 1001");
    for (int i = 0; i < 0x100; i++)
        ASSERT_EQ(spaces[1]->mem[0x1001 + i], (BYTE)i) << i;
    run("t 1001 1100 8:0000");
    EXPECT_EQ(spaces[2]->mem[0xff], 0xff);
}

TEST_F(MonitorMemory, CompareAndHunt)
{
    spaces[1]->mem[0x1002] = 7;
    EXPECT_EQ(printed("c 1000 1003 2000"), "$1002 $2002: 07 00\n");
    spaces[1]->mem[0x10fe] = 0xaa;
    spaces[1]->mem[0x10ff] = 0x55;
    spaces[1]->mem[0x1010] = 0xaa;
    spaces[1]->mem[0x1011] = 0x55;
    // The second match ends exactly on the last byte of the range. A range shorter than the
    // pattern is refused, as the next check shows.
    EXPECT_EQ(printed("h 1000 10ff aa 55"), "1010\n10fe\n");
    EXPECT_EQ(printed("h 1000 1000 aa 55"), "Invalid range.\n");
}

TEST_F(MonitorMemory, InvalidRange)
{
    EXPECT_EQ(printed("t 1000 8:2000 3000"), "Invalid range.\n");
    EXPECT_EQ(printed("c 1000 8:2000 3000"), "Invalid range.\n");
}

TEST_F(MonitorMemory, NumberConversion)
{
    EXPECT_EQ(printed("~ +300"), "+300\n$012c\n0454\n0001 00101100\n");
    EXPECT_EQ(printed("~ 10"), "+16\n$10\n0020\n00010000\n");
    EXPECT_EQ(printed("~ 1234"), "+4660\n$1234\n0011064\n00010010 00110100\n");
}

TEST_F(MonitorMemory, IoRegionsAndBanks)
{
    static MonitorIoRegion *(*regions)(void *) = [](void *) {
        MonitorIoRegion *list = (MonitorIoRegion *)calloc(2, sizeof(MonitorIoRegion));
        list[0] = {"ONE", 0xd000, 0xd003, &list[1]};
        list[1] = {"TWO", 0xd400, 0xd400, nullptr};
        return list;
    };
    spaces[1]->mi.mem_ioreg_list_get = regions;
    std::string out = printed("io");
    EXPECT_EQ(out.rfind("ONE:\n>C:d000  00 00 00 00", 0), 0u) << out;
    EXPECT_NE(out.find("TWO:\n>C:d400  00"), std::string::npos) << out;

    EXPECT_EQ(printed("bank"), "Banks not available in this memspace\n");
    static const char *names[] = {"cpu", "ram", nullptr};
    // The interface takes plain function pointers, so these lambdas cannot capture anything; names
    // is static so that they can still reach it.
    spaces[1]->mi.mem_bank_list = []() { return names; };
    spaces[1]->mi.mem_bank_from_name = [](const char *n) { return strcmp(n, "ram") == 0 ? 1 : -1; };
    EXPECT_EQ(printed("bank"), "Available banks (some may be equivalent to others):\ncpu\tram\t\n");
    EXPECT_EQ(printed("bank rom"), "Unknown bank name `rom'\n");
    run("bank ram");
    EXPECT_EQ(spaces[1]->mi.current_bank, 1);
}

TEST_F(MonitorMemory, GotoSetsThePcAndLeaves)
{
    run("g c000");
    EXPECT_EQ(spaces[1]->regs.pc, 0xc000u);
    EXPECT_EQ(mon_state.exit_request, 1);
    EXPECT_EQ(mon_registers_changed(e_comp_space), 1);
}

TEST_F(MonitorMemory, ChangeDirectoryKeepsTheProcessDirectory)
{
    TempDir dir;
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    EXPECT_EQ(printed("cd " + dir.path()), "Changing to directory: `" + dir.path() + "'\n");
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(printed("cd " + dir.path() + "/missing"), "Cannot change to directory `" + dir.path() + "/missing':\n");

    // Relative names now come from there.
    FILE *f = fopen(dir.file("play.mon").c_str(), "w");
    // The file is written through its full path but played by its bare name, so it is found only
    // if pb looks in the directory set by cd.
    fputs("p 5\n", f);
    fclose(f);
    EXPECT_EQ(printed("pb \"play.mon\""), "\t5\n");
}

TEST_F(MonitorMemory, StackFrames)
{
    EXPECT_EQ(printed("up"), "Going up 1 stack frame(s).\n");
    EXPECT_EQ(printed("down 2"), "Going down 2 stack frame(s).\n");
}

}  // namespace
