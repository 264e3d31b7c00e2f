// The 1541 under true drive emulation end to end, through the run harness
// with the real ROMs: the directory listing matches the virtual drive's, a
// program loads by name and runs, a SAVE through the drive is read back by
// the virtual drive, an error byte of the image reaches the status channel,
// a file is copied from unit 8 to unit 9 in BASIC, a disk formatted by the
// drive is read by the virtual drive, and block commands and a failing
// validation answer as on the virtual drive. Each test builds its own disks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../media/disk_fixture.h"
#include "support/harness.h"
#include "support/testdata.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A tokenised one-line BASIC program at $0801: line 10, then `body`
// (tokens already in it), then the end link.
Bytes basic_program(const std::string &body)
{
    Bytes p = {0x01, 0x08};
    unsigned next = 0x0801 + 4 + (unsigned)body.size() + 1;
    p.push_back((unsigned char)(next & 0xff));
    p.push_back((unsigned char)(next >> 8));
    p.push_back(10);
    p.push_back(0);
    p.insert(p.end(), body.begin(), body.end());
    p.push_back(0);
    p.push_back(0);
    p.push_back(0);
    return p;
}

constexpr char TOKEN_PRINT = (char)0x99;
constexpr char TOKEN_OPEN = (char)0x9f;
constexpr char TOKEN_GET = (char)0xa1;
constexpr char TOKEN_INPUT_FILE = (char)0x84;

const std::string MARKER = "TRUEDRIVE MARKER 1541";

// Sectors per track of a 1541 disk.
int d64_sectors(int track)
{
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

long d64_block_index(int track, int sector)
{
    long index = 0;
    for (int t = 1; t < track; t++)
        index += d64_sectors(t);
    return index + sector;
}

class TrueDriveTest : public ::testing::Test {
protected:
    DiskTempDir dir;
    std::string roms;

    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/DRIVES/dos1541"))
            GTEST_SKIP() << "C64 or 1541 ROM images not found below " << testdata_path("roms");
        roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    }

    // A formatted D64 holding the given files (name, PRG bytes with their
    // load address).
    std::string make_disk(const std::vector<std::pair<std::string, Bytes>> &files,
                          const std::string &name = "disk.d64")
    {
        std::string path = dir.file(name);
        disk_make_formatted(path, DISK_IMAGE_TYPE_D64, 35, "TRUE DRIVE", "TD");
        Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
        EXPECT_NE(drive, nullptr);
        if (drive == nullptr)
            return path;
        for (const auto &f : files)
            EXPECT_EQ(disk_save(drive, f.first, f.second), 0) << f.first;
        vdrive_close_image_temporary(drive);
        return path;
    }

    RunResult run(int frames, const std::string &text, const std::vector<std::string> &options,
                  const std::vector<std::string> &harness_extra = {})
    {
        std::vector<std::string> args = {"--frames", std::to_string(frames), "--warp", "--screen-text"};
        if (!text.empty()) {
            args.push_back("--type");
            args.push_back(text);
        }
        args.insert(args.end(), harness_extra.begin(), harness_extra.end());
        args.push_back("--");
        args.push_back("-directory");
        args.push_back(roms);
        args.insert(args.end(), options.begin(), options.end());
        return run_harness(args);
    }

    // A file (or the listing) as the virtual drive reads it.
    static Bytes load(const std::string &path, const std::string &name, int *status)
    {
        Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 1);
        if (drive == nullptr)
            return {};
        Bytes back = disk_load(drive, name, status);
        vdrive_close_image_temporary(drive);
        return back;
    }

    // The 25 screen lines the harness prints before its closing line.
    static std::string screen(const RunResult &r)
    {
        size_t end = r.output.rfind("\nframes ");
        if (end == std::string::npos)
            return "";
        size_t start = end;
        for (int line = 0; line < 25 && start != std::string::npos && start > 0; line++)
            start = r.output.rfind('\n', start - 1);
        return r.output.substr(start == std::string::npos ? 0 : start + 1, end - start);
    }
};

TEST_F(TrueDriveTest, DirectoryListingMatchesTheVirtualDrive)
{
    std::string disk = make_disk({{"FIRST", basic_program(TOKEN_PRINT + std::string("\"A\""))},
                                  {"SECOND FILE", Bytes(3000, 0x42)}});
    const std::string text = "LOAD\"$\",8\nLIST\n";
    RunResult virt = run(1500, text, {"-8", disk});
    RunResult real = run(1500, text, {"-truedrive", "-8", disk});
    ASSERT_EQ(virt.status, 0) << virt.output;
    ASSERT_EQ(real.status, 0) << real.output;
    EXPECT_NE(screen(virt).find("\"SECOND FILE\""), std::string::npos) << virt.output;
    EXPECT_EQ(screen(real), screen(virt)) << real.output;
    EXPECT_EQ(real.output.find("JAM"), std::string::npos) << real.output;
}

TEST_F(TrueDriveTest, DriveOneAnswersAsUnitNine)
{
    std::string disk = make_disk({{"ON UNIT NINE", Bytes(300, 0x24)}});
    const std::string text = "LOAD\"$\",9\nLIST\n";
    RunResult virt = run(1500, text, {"-9", disk});
    RunResult real = run(1500, text, {"-truedrive", "-drive9type", "1541", "-9", disk});
    ASSERT_EQ(real.status, 0) << real.output;
    EXPECT_NE(screen(real).find("\"ON UNIT NINE\""), std::string::npos) << real.output;
    EXPECT_EQ(screen(real), screen(virt)) << real.output;
    EXPECT_NE(real.output.find("Drive 9: RESET."), std::string::npos) << real.output;
}

TEST_F(TrueDriveTest, AProgramLoadsByNameAndRuns)
{
    Bytes program = basic_program(TOKEN_PRINT + ("\"" + MARKER + "\""));
    std::string disk = make_disk({{"OTHER", Bytes(600, 0x11)}, {"MARKER", program}});
    std::string dump = dir.file("dump.bin");
    RunResult r = run(1500, "LOAD\"MARKER\",8\nRUN\n", {"-truedrive", "-8", disk},
                      {"--dump", "2049:" + std::to_string(program.size() - 2), dump});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string s = screen(r);
    EXPECT_NE(s.find("LOADING"), std::string::npos) << r.output;
    EXPECT_NE(s.find("\n" + MARKER), std::string::npos) << r.output;
    EXPECT_EQ(disk_read_bytes(dump), Bytes(program.begin() + 2, program.end()));
}

TEST_F(TrueDriveTest, ASaveThroughTheDriveIsReadBackByTheVirtualDrive)
{
    std::string disk = make_disk({});
    // Ten lines of 78 bytes each (the screen editor takes at most 80
    // characters a line): 784 bytes with the load address, four blocks.
    std::string text;
    for (int line = 1; line <= 10; line++)
        text += std::to_string(line) + " ?\"" + std::string(70, (char)('A' + line)) + "\"\n";
    RunResult saved = run(2500, text + "SAVE\"SAVED BY DRIVE\",8\n", {"-truedrive", "-8", disk});
    ASSERT_EQ(saved.status, 0) << saved.output;
    EXPECT_NE(screen(saved).find("SAVING SAVED BY DRIVE"), std::string::npos) << saved.output;

    Vdrive *drive = vdrive_open_image_temporary(disk.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    int status = -1;
    Bytes back = disk_load(drive, "SAVED BY DRIVE", &status);
    vdrive_close_image_temporary(drive);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(back.size(), 784u);
    EXPECT_EQ(back[0], 0x01);
    EXPECT_EQ(back[1], 0x08);
    EXPECT_EQ(back[2 + 4 + 1 + 1], 'B') << "line 1 holds its text";

    RunResult listed = run(400, "LOAD\"$\",8\nLIST\n", {"-8", disk});
    EXPECT_NE(screen(listed).find("4    \"SAVED BY DRIVE\"   PRG"), std::string::npos) << listed.output;
}

TEST_F(TrueDriveTest, ASectorMarked23ReportsAReadErrorOnTheStatusChannel)
{
    Bytes reader = basic_program(TOKEN_OPEN + std::string("2,8,2,\"BAD\":") + TOKEN_GET + "#2,A$:" + TOKEN_OPEN
                                 + "15,8,15:" + TOKEN_INPUT_FILE + "15,E,E$:" + TOKEN_PRINT + "\"STATUS\";E;E$");
    std::string disk = make_disk({{"READER", reader}, {"BAD", Bytes(500, 0x33)}});
    // The second directory entry's first block gets error 23 in an error
    // table appended to the image (code 5 there; 1 is no error).
    Bytes image = disk_read_bytes(disk);
    ASSERT_EQ(image.size(), 174848u);
    const long dir_block = d64_block_index(18, 1) * 256;
    int track = image[dir_block + 32 + 3], sector = image[dir_block + 32 + 4];
    ASSERT_GT(track, 0);
    Bytes errors(683, 1);
    errors[d64_block_index(track, sector)] = 5;
    image.insert(image.end(), errors.begin(), errors.end());
    disk_write_bytes(disk, image);

    RunResult r = run(2000, "LOAD\"READER\",8\nRUN\n", {"-truedrive", "-8", disk});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(screen(r).find("STATUS 23 READ ERROR"), std::string::npos) << r.output;
}

// A program saved through the drive onto blocks that the image's error
// bytes marked bad (23) is read back afterwards: the drive recorded those
// blocks anew, so the image no longer calls them bad.
TEST_F(TrueDriveTest, ASaveOverBlocksMarkedBadReadsBackAfterwards)
{
    std::string disk = make_disk({});
    Bytes image = disk_read_bytes(disk);
    Bytes errors(683, 1);
    for (int sector = 0; sector < 21; sector++)
        errors[d64_block_index(17, sector)] = 5;
    image.insert(image.end(), errors.begin(), errors.end());
    disk_write_bytes(disk, image);

    RunResult r = run(1500, "10 " + std::string(1, TOKEN_PRINT) + "\"" + MARKER + "\"\nSAVE\"KEPT\",8\n",
                      {"-truedrive", "-8", disk});
    ASSERT_EQ(r.status, 0) << r.output;
    Vdrive *drive = vdrive_open_image_temporary(disk.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    int status = -1;
    Bytes back = disk_load(drive, "KEPT", &status);
    vdrive_close_image_temporary(drive);
    EXPECT_EQ(status, 0) << r.output;
    EXPECT_NE(std::string(back.begin(), back.end()).find(MARKER), std::string::npos) << r.output;
}

// Line 20 copies byte by byte until the status says the end was read; the
// file holds no zero byte (GET# gives an empty string for it).
TEST_F(TrueDriveTest, AFileCopiedFromUnitEightToUnitNine)
{
    Bytes data = {0x01, 0x08};
    for (int i = 0; i < 700; i++)
        data.push_back((unsigned char)(1 + i % 250));
    std::string a = make_disk({{"FILE", data}}, "a.d64");
    std::string b = make_disk({}, "b.d64");
    const std::string text = "10 OPEN2,8,2,\"FILE,P,R\":OPEN3,9,3,\"COPY,P,W\"\n"
                             "20 GET#2,A$:S=ST:PRINT#3,A$;:IF S=0 THEN 20\n"
                             "30 CLOSE3:CLOSE2:PRINT\"COPIED\"\nRUN\n";
    RunResult r = run(8000, text, {"-truedrive", "-drive9type", "1541", "-8", a, "-9", b});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nCOPIED"), std::string::npos) << r.output;
    int status = -1;
    EXPECT_EQ(load(b, "COPY", &status), data) << r.output;
    EXPECT_EQ(status, 0) << r.output;
    EXPECT_EQ(load(a, "FILE", &status), data) << "the source stays as it was";
}

TEST_F(TrueDriveTest, ADriveOnUnitNineAloneLoadsAndSaves)
{
    std::string b = make_disk({{"ON NINE", Bytes(300, 0x24)}}, "b.d64");
    RunResult r = run(2000, "LOAD\"$\",9\nLIST\nSAVE\"NINE\",9\n",
                      {"-truedrive", "-drive8type", "0", "-drive9type", "1541", "-9", b});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"ON NINE\""), std::string::npos) << r.output;
    int status = -1;
    load(b, "NINE", &status);
    EXPECT_EQ(status, 0) << r.output;
}

// The drive formats an image the media code made (the G64 with all 42
// tracks), then saves to it; the virtual drive reads name, ID and file.
TEST_F(TrueDriveTest, ADiskFormattedByTheDriveIsReadByTheVirtualDrive)
{
    for (int type : {DISK_IMAGE_TYPE_D64, DISK_IMAGE_TYPE_G64}) {
        std::string path = dir.file(type == DISK_IMAGE_TYPE_G64 ? "f.g64" : "f.d64");
        ASSERT_EQ(vdrive_create_and_format_image(path.c_str(), "OLD,OL", type), 0);
        RunResult r =
            run(8000, "OPEN15,8,15,\"N:NEW DISK,ND\":CLOSE15\nSAVE\"AFTER\",8\n", {"-truedrive", "-8", path});
        ASSERT_EQ(r.status, 0) << r.output;
        int status = -1;
        Bytes list = load(path, "$", &status);
        std::string text(list.begin(), list.end());
        EXPECT_NE(text.find("\"NEW DISK        \" ND 2A"), std::string::npos) << type << "\n" << r.output;
        EXPECT_NE(text.find("\"AFTER\""), std::string::npos) << type << "\n" << r.output;
        EXPECT_EQ(text.find("SEQ"), std::string::npos) << type << ": empty directory slots listed\n" << r.output;
    }
}

// U1 reads the block map, B-P points into it, GET# reads the disk name; then
// two bytes go into the buffer and U2 writes it to 1/0.
TEST_F(TrueDriveTest, BlockCommandsAnswerAsTheVirtualDrive)
{
    const std::string text = "10 OPEN15,8,15:OPEN2,8,2,\"#\":PRINT#15,\"U1 2 0 18 0\"\n"
                             "20 PRINT#15,\"B-P 2 144\":FOR I=1TO5:GET#2,A$:PRINT ASC(A$+CHR$(0));:NEXT\n"
                             "30 INPUT#15,E,E$,T,S:PRINT:PRINT E;E$;T;S\n"
                             "40 PRINT#15,\"B-P 2 1\":PRINT#2,\"QQ\";:PRINT#15,\"U2 2 0 1 0\"\n"
                             "50 INPUT#15,E,E$,T,S:PRINT E;E$;T;S\nRUN\n";
    std::string results[2];
    for (int real = 0; real < 2; real++) {
        std::string a = make_disk({{"FILE", Bytes(700, 0x41)}}, real ? "real.d64" : "virtual.d64");
        std::vector<std::string> options = {"-8", a};
        if (real)
            options.insert(options.begin(), "-truedrive");
        RunResult r = run(1500, text, options);
        ASSERT_EQ(r.status, 0) << r.output;
        results[real] = screen(r);
        Bytes image = disk_read_bytes(a);
        ASSERT_GE(image.size(), 3u);
        EXPECT_EQ(image[0], 18) << real << ": the block map's link";
        EXPECT_EQ(image[1], 'Q') << real;
        EXPECT_EQ(image[2], 'Q') << real;
    }
    EXPECT_NE(results[0].find(" 84  82  85  69  32\n 0 OK 0  0\n 0 OK 0  0"), std::string::npos) << results[0];
    EXPECT_EQ(results[1], results[0]);
}

// The second file's first block links to track 50: validation stops with
// 66 naming that block, on both drives.
TEST_F(TrueDriveTest, ValidatingABrokenChainReportsTheBadLink)
{
    const std::string text = "10 OPEN15,8,15,\"V\":INPUT#15,E,E$,T,S:PRINTE;E$;T;S\nRUN\n";
    std::string results[2];
    for (int real = 0; real < 2; real++) {
        std::string a = make_disk({{"GOOD", Bytes(700, 0x41)}, {"BROKEN", Bytes(1200, 0x42)}},
                                  real ? "real.d64" : "virtual.d64");
        Bytes image = disk_read_bytes(a);
        const long entry = d64_block_index(18, 1) * 256 + 32 + 3;
        image[d64_block_index(image[entry], image[entry + 1]) * 256] = 50;
        disk_write_bytes(a, image);
        std::vector<std::string> options = {"-8", a};
        if (real)
            options.insert(options.begin(), "-truedrive");
        RunResult r = run(3000, text, options);
        ASSERT_EQ(r.status, 0) << r.output;
        results[real] = screen(r);
    }
    EXPECT_NE(results[0].find(" 66 ILLEGAL TRACK OR SECTOR 50 "), std::string::npos) << results[0];
    EXPECT_EQ(results[1], results[0]);
}

// A 1571 in its own mode formats both sides of a G64, which holds one side
// of 42 tracks: the format succeeds, side 0 is the new disk, and the
// image's tracks 36 to 42 (out of the 1571's reach on side 0) are not
// overwritten by what the drive wrote on side 1.
TEST_F(TrueDriveTest, A1571FormatsBothSidesOfAG64AndKeepsItsOuterTracks)
{
    if (!testdata_exists("roms/DRIVES/dos1571"))
        GTEST_SKIP() << "1571 ROM image not found below " << testdata_path("roms");
    std::string path = dir.file("both.g64");
    ASSERT_EQ(vdrive_create_and_format_image(path.c_str(), "OLD,OL", DISK_IMAGE_TYPE_G64), 0);
    Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    BYTE marker[256] = {'T', 'R', 'A', 'C', 'K', ' ', '3', '6'};
    EXPECT_EQ(disk_image_write_sector(drive->image, marker, 36, 0), 0);
    vdrive_close_image_temporary(drive);

    const std::string text = "10 OPEN15,8,15,\"U0>M1\":PRINT#15,\"N:DOUBLE,DS\"\n"
                             "20 INPUT#15,E,E$,T,S:PRINT\"FORMAT\";E;E$;T;S\nRUN\n";
    RunResult r = run(4000, text, {"-truedrive", "-drive8type", "1571", "-8", path});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(screen(r).find("FORMAT 0 OK 0  0"), std::string::npos) << r.output;

    drive = vdrive_open_image_temporary(path.c_str(), 1);
    ASSERT_NE(drive, nullptr);
    BYTE block[256] = {0};
    EXPECT_EQ(disk_image_read_sector(drive->image, block, 36, 0), 0);
    vdrive_close_image_temporary(drive);
    EXPECT_EQ(std::string((char *)block, 8), "TRACK 36") << r.output;
    int status = -1;
    Bytes list = load(path, "$", &status);
    EXPECT_NE(std::string(list.begin(), list.end()).find("\"DOUBLE          \" DS 2A"), std::string::npos)
        << r.output;
}

}  // namespace
