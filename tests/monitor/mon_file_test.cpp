// Disk, file and recording commands: program files saved and loaded, the
// BASIC pointers, the load limit, recordings played back, and sector reads
// and writes on a D64 made here.
#include "mon_fixture.h"

#include <fstream>

#include "core/platform/platform.h"
#include "core/resources.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "../media/attach_setup.h"
#include "media/disk_fixture.h"
#include "media/serial.h"
#include "temp_dir.h"

namespace {

// A file that can't be opened gives an empty vector, so comparing with the expected bytes fails
// instead of crashing.
std::vector<BYTE> file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class MonitorFiles : public MonitorFixture {
protected:
    TempDir dir;
    // The quotes let a whole path pass as one file name in a command. An empty name gives the
    // directory itself, which ReadingADirectoryFails relies on.
    std::string q(const std::string &name) { return "\"" + dir.file(name) + "\""; }
    // Installed as platform_sys.fwrite: writes_left writes succeed, then
    // every one fails.
    static inline int writes_left;
    // Static, so that it fits a plain function pointer. It counts calls and not bytes, and returns
    // 0 items as fwrite does when nothing was written. Tests that install it call
    // platform_syscalls_reset before they read files back.
    static size_t failing_fwrite(const void *data, size_t size, size_t n, FILE *f)
    {
        if (writes_left-- <= 0)
            return 0;
        return fwrite(data, size, n, f);
    }
};

TEST_F(MonitorFiles, SaveWritesTheLoadAddress)
{
    spaces[1]->mem[0x1000] = 0x42;
    // The "Saving file" notice goes to stdout and not to the monitor's output, so it is captured
    // apart; printed itself returns an empty string.
    testing::internal::CaptureStdout();
    EXPECT_EQ(printed("s " + q("one.prg") + " 1000 1000"), "");
    run("bs " + q("one.bin") + " 1000 1000");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Saving file `" + dir.file("one.prg") + "'...\nSaving file `" + dir.file("one.bin") + "'...\n");
    // s puts the start address in front, low byte first, so $1000 becomes 00 10; bs writes the
    // bare data. The end address is included, so 1000 1000 saves one byte.
    EXPECT_EQ(file_bytes(dir.file("one.prg")), (std::vector<BYTE>{0x00, 0x10, 0x42}));
    EXPECT_EQ(file_bytes(dir.file("one.bin")), (std::vector<BYTE>{0x42}));
    EXPECT_EQ(printed("s \"/nonexistent/x\" 1000 1000"), "Saving for `/nonexistent/x' failed.\n");
}

TEST_F(MonitorFiles, LoadAtTheBasicStartSetsThePointers)
{
    // $2B/$2C hold the start of BASIC text, low byte first, here $0801. The file's first two bytes
    // name the same address, which makes the load count as a BASIC program.
    mem_ram[0x2b] = 0x01;
    mem_ram[0x2c] = 0x08;
    std::ofstream(dir.file("basic.prg"), std::ios::binary) << std::string("\x01\x08\xaa\xbb\xcc", 5);
    EXPECT_EQ(printed("l " + q("basic.prg")), "Loading " + dir.file("basic.prg") + " from 0801\n3 bytes\n");
    EXPECT_EQ(spaces[1]->mem[0x0801], 0xaa);
    EXPECT_EQ(spaces[1]->mem[0x0803], 0xcc);
    // The end pointer is one past the last byte: $0801 plus three bytes is $0804. The two address
    // bytes of the file are not counted.
    EXPECT_EQ(mem_ram[0x2d] | mem_ram[0x2e] << 8, 0x0804);

    EXPECT_EQ(printed("l " + q("basic.prg") + " 1000"), "Loading " + dir.file("basic.prg") + " from 1000\n3 bytes\n");
    EXPECT_EQ(spaces[1]->mem[0x1000], 0xaa);
    EXPECT_EQ(mem_ram[0x2b] | mem_ram[0x2c] << 8, 0x1000) << "the pointers follow the given address";
    EXPECT_EQ(mem_ram[0x2d] | mem_ram[0x2e] << 8, 0x1003);

    // The length is passed because the string starts with a zero byte, which would otherwise end
    // it at once.
    std::ofstream(dir.file("c000.prg"), std::ios::binary) << std::string("\x00\xc0\x11", 3);
    run("l " + q("c000.prg"));
    EXPECT_EQ(spaces[1]->mem[0xc000], 0x11);

    // A drive's memory holds no BASIC program of the computer's.
    int text_start = mem_ram[0x2b] | mem_ram[0x2c] << 8, text_end = mem_ram[0x2d] | mem_ram[0x2e] << 8;
    // The given address replaces the one in the file, and the prefix 8: sends the bytes to the
    // drive's memory.
    EXPECT_EQ(printed("l " + q("basic.prg") + " 8:0300"), "Loading " + dir.file("basic.prg") + " from 0300\n3 bytes\n");
    EXPECT_EQ(spaces[2]->mem[0x0300], 0xaa);
    EXPECT_EQ(mem_ram[0x2b] | mem_ram[0x2c] << 8, text_start);
    EXPECT_EQ(mem_ram[0x2d] | mem_ram[0x2e] << 8, text_end);
}

TEST_F(MonitorFiles, BinaryLoad)
{
    std::ofstream(dir.file("raw.bin"), std::ios::binary) << std::string("\x01\x02", 2);
    // A raw file carries no load address, so without one in the command nothing is loaded, and
    // address 0 keeps its value.
    EXPECT_EQ(printed("bl " + q("raw.bin")), "No LOAD address given.\n");
    EXPECT_EQ(spaces[1]->mem[0], 0);
    EXPECT_EQ(printed("bl " + q("raw.bin") + " 2000"), "Loading " + dir.file("raw.bin") + " from 2000\n2 bytes\n");
    EXPECT_EQ(spaces[1]->mem[0x2000], 1);
    EXPECT_EQ(spaces[1]->mem[0x2001], 2);
    // /dev/zero has no end, so the load has to stop by itself. The count is printed in hex: 10000
    // is 65536 bytes.
    EXPECT_EQ(printed("bl \"/dev/zero\" 0"), "Loading /dev/zero from 0000\n10000 bytes\n") << "at most 64 KB";
}

TEST_F(MonitorFiles, ReadingADirectoryFails)
{
    // It opens like a file, but every read fails: nothing was loaded.
    spaces[1]->mem[0x2000] = 0x55;
    EXPECT_EQ(printed("bl " + q("") + " 2000"), "Loading " + dir.file("") + " failed.\n");
    EXPECT_EQ(printed("l " + q("") + " 2000"), "Loading " + dir.file("") + " failed.\n");
    EXPECT_EQ(spaces[1]->mem[0x2000], 0x55);
    EXPECT_EQ(printed("pb " + q("")), "Playback for `" + dir.file("") + "' failed.\n");
    // Label files are played back as commands, so a failing ll reports the same message as pb.
    EXPECT_EQ(printed("ll " + q("")), "Playback for `" + dir.file("") + "' failed.\n");
}

TEST_F(MonitorFiles, RecordingPlaysBackAsItsCommands)
{
    spaces[1]->mem[0x1000] = 0xea;
    run("rec " + q("rec.mon"));
    run("m 1000 1000");
    run("d 1000 1000");
    EXPECT_EQ(printed("stop"), "Closed file " + dir.file("rec.mon") + ".\n");
    std::ifstream in(dir.file("rec.mon"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the commands as typed, without their output, and ends with the stop that
    // closed it.
    EXPECT_EQ(text, "m 1000 1000\nd 1000 1000\nstop\n");
    std::string out = printed("pb " + q("rec.mon"));
    EXPECT_NE(out.find(">C:1000  ea"), std::string::npos) << out;
    EXPECT_NE(out.find(".C:1000   EA         NOP"), std::string::npos) << out;
    // Had the stop line been run as a command during playback, it would have complained that
    // nothing is being recorded.
    EXPECT_EQ(out.find("No file is currently being recorded"), std::string::npos) << "stopped at the stop line";
    EXPECT_EQ(printed("rec \"/nonexistent/r.mon\""), "Cannot create `/nonexistent/r.mon': No such file or directory.\n");
    run("rec " + q("second.mon"));
    // The refused command leaves the first recording open, so the stop below still has a file to
    // close.
    EXPECT_EQ(printed("rec " + q("third.mon")), "Recording already in progress. Use 'stop' to end recording.\n");
    run("stop");
}

TEST_F(MonitorFiles, FailedWrites)
{
    run("rec " + q("rec.mon"));
    // With no write allowed, recording the command fails first. The recording is closed, yet p 1
    // still runs and prints its result.
    writes_left = 0;
    platform_sys.fwrite = failing_fwrite;
    EXPECT_EQ(printed("p 1"), "Error while recording commands. Output file closed.\n\t1\n");
    platform_syscalls_reset();
    EXPECT_EQ(mon_state.recording, nullptr);
    EXPECT_EQ(printed("stop"), "No file is currently being recorded.\n");

    // Three calls succeed and leave four bytes of a longer save. The file didn't exist before, so
    // there is no older content to keep, unlike in the next test.
    writes_left = 3;
    platform_sys.fwrite = failing_fwrite;
    testing::internal::CaptureStdout();
    EXPECT_EQ(printed("s " + q("part.prg") + " 1000 10ff"), "Saving for `" + dir.file("part.prg") + "' failed.\n");
    testing::internal::GetCapturedStdout();
    platform_syscalls_reset();
    EXPECT_EQ(file_bytes(dir.file("part.prg")).size(), 4u) << "the bytes written so far stay";
}

TEST_F(MonitorFiles, FailedSaveLeavesAnExistingFileWhole)
{
    const std::string old_text = "the user's own file\n";
    // Gives sl a label to write, so that it too reaches the failing fwrite.
    run("al 1000 .start");
    const std::string name = dir.file("keep");
    for (const std::string &command : {"s " + q("keep") + " 1000 10ff", "bs " + q("keep") + " 1000 10ff",
                                       "sl " + q("keep")}) {
        // Written anew for each command, so one that damaged the file can't spoil the check of the
        // next.
        std::ofstream(name, std::ios::binary) << old_text;
        writes_left = 0;
        platform_sys.fwrite = failing_fwrite;
        testing::internal::CaptureStdout();
        std::string out = run(command);
        testing::internal::GetCapturedStdout();
        platform_syscalls_reset();
        EXPECT_NE(out.find("Saving for `" + name + "' failed.\n"), std::string::npos) << command << "\n" << out;
        std::vector<BYTE> now = file_bytes(name);
        EXPECT_EQ(std::string(now.begin(), now.end()), old_text) << command;
        int files = 0;
        // Counts regular files in the directory: the single one is the user's own, so a temporary
        // file left behind would make it two.
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1) << command << ": no temporary left";
    }
    // A save that works replaces it.
    spaces[1]->mem[0x1000] = 0x42;
    testing::internal::CaptureStdout();
    run("bs " + q("keep") + " 1000 1000");
    testing::internal::GetCapturedStdout();
    // The one byte is the whole content, so nothing of the longer old text remains behind it.
    EXPECT_EQ(file_bytes(dir.file("keep")), std::vector<BYTE>{0x42});
}

TEST_F(MonitorFiles, DumpAndUndumpThatFailSaySo)
{
    // Without a word the user would take the machine for the one restored.
    EXPECT_EQ(printed("undump " + q("missing.vsf")), "Cannot load snapshot file `" + dir.file("missing.vsf") + "'.\n");
    // An existing file with the wrong content gets the same message as a missing one.
    std::ofstream(dir.file("text.vsf"), std::ios::binary) << "not a snapshot";
    EXPECT_EQ(printed("undump " + q("text.vsf")), "Cannot load snapshot file `" + dir.file("text.vsf") + "'.\n");
    EXPECT_EQ(printed("dump \"/nonexistent/x.vsf\""), "Cannot save snapshot file `/nonexistent/x.vsf'.\n");
}

TEST_F(MonitorFiles, RelativeNamesComeFromTheMonitorDirectory)
{
    spaces[1]->mem[0x1000] = 0x42;
    run("cd " + dir.path());
    testing::internal::CaptureStdout();
    run("bs \"rel.bin\" 1000 1000");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_bytes(dir.file("rel.bin")), std::vector<BYTE>{0x42});
    // The directory set by cd is a malloc'd string in the global monitor state. Clearing the
    // pointer after freeing it keeps later tests from using a stale path.
    free(mon_state.directory);
    mon_state.directory = nullptr;
}

// Gives each test a freshly formatted 35-track image in its own directory, so a block write can't
// affect another test. The image is not attached yet, which leaves WithoutADisk with an empty
// drive.
class MonitorDisk : public MonitorFixture {
protected:
    static void SetUpTestSuite()
    {
        attach_setup_virtual_drives();
    }
    DiskTempDir disk_dir;
    std::string d64;
    void SetUp() override
    {
        MonitorFixture::SetUp();
        // The read-only test sets this to 1 and doesn't put it back, so it is cleared before each
        // test.
        resources_set_value("AttachDevice8Readonly", 0);
        d64 = disk_dir.file("mon.d64");
        disk_make_formatted(d64, DISK_IMAGE_TYPE_D64, 35, "MONITOR", "MN");
    }
    // Detaches the image while the monitor fixture is still up.
    void TearDown() override
    {
        attach_detach_disk(-1);
        MonitorFixture::TearDown();
    }
};

TEST_F(MonitorDisk, WithoutADisk)
{
    EXPECT_EQ(printed("br 12 0"), "No disk attached\n");
    EXPECT_EQ(printed("bw 12 0 1000"), "No disk attached\n");
}

TEST_F(MonitorDisk, BlockReadListsTheDirectorySector)
{
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    // Track and sector are read as hex, so 12 is track 18, the directory track of a D64. Without
    // an address the sector is listed, 16 bytes to a line, hence 16 lines for 256 bytes.
    std::string out = printed("br 12 0");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 16);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), ">0000  12 01 41 00  15 ff ff 1f  15 ff ff 1f  15 ff ff 1f\n");
    // The disk name given in SetUp, in the sector at $90 and followed by $A0 padding.
    EXPECT_NE(out.find(">0090  4d 4f 4e 49  54 4f 52 a0"), std::string::npos) << out;
    // Hex 50 is track 80, past the 35 tracks of the image; the message prints it in decimal.
    EXPECT_EQ(printed("br 50 0"), "Error reading track 80 sector 0\n");
}

TEST_F(MonitorDisk, BlockWriteThenReadRoundTrips)
{
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    // Counts down from 255, so a shifted or shortened sector shows up in the comparison.
    for (int i = 0; i < 256; i++)
        spaces[1]->mem[0x2000 + i] = (BYTE)(255 - i);
    EXPECT_EQ(printed("bw 1 0 2000"), "Write data from address $2000 to track 1 sector 0\n");
    // With an address br copies the sector into memory instead of listing it. Reading to $3000
    // leaves the source at $2000 intact for comparing.
    EXPECT_EQ(printed("br 1 0 c:3000"), "Read track 1 sector 0 into address $3000\n");
    EXPECT_EQ(memcmp(&spaces[1]->mem[0x2000], &spaces[1]->mem[0x3000], 256), 0);
}

TEST_F(MonitorDisk, WriteToAReadOnlyImage)
{
    // Set before attaching, so that the image is attached with the setting in force.
    resources_set_value("AttachDevice8Readonly", 1);
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    // The error message alone wouldn't prove that the image file stayed untouched, so its bytes
    // are compared as well.
    std::vector<BYTE> before = disk_read_bytes(d64);
    EXPECT_EQ(printed("bw 1 0 2000"), "Error writing track 1 sector 0\n");
    EXPECT_EQ(disk_read_bytes(d64), before);
}

TEST_F(MonitorDisk, DiskCommandShowsTheStatus)
{
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    // The text after @ goes to the drive as a DOS command and the drive's status line is printed:
    // 00 for the accepted I0, 31 for a command it doesn't know.
    EXPECT_EQ(printed("@I0"), "00, OK,00,00\n");
    EXPECT_EQ(printed("@xyz"), "31,SYNTAX ERROR,00,00\n");
}

}  // namespace
