// The IEEE-488 drives with their real DOS ROMs, true drive emulation on: a
// test acting as the computer on the bus through the interface cartridge's
// TPI reads the status channel after reset, a "$" listing (compared with
// the virtual drive's listing of the same image) and a file, byte for byte;
// a dual drive serves unit 9's image as its drive 1; a new disk is
// formatted (by the controller, or on the 2031 by its own DOS writing GCR
// tracks through VIA2); back on the virtual drive the bus is free and the
// new disk seen. The drive runs lazily behind the main clock, which the test moves
// on while it waits for each handshake step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/fdc.h"
#include "machine/cart/cartridge.h"
#include "machine/cart/tpi.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/ieee488.h"
#include "media/serial.h"
#include "../media/disk_fixture.h"
#include "../media/tpi_computer.h"
#include "drive_core_setup.h"
#include "../support/testdata.h"

namespace {

// What a "$" listing says: one "blocks name type" line per file, then the
// blocks free.
struct Listing {
    std::vector<std::string> files;
    int blocks_free = -1;
};

Listing parse_listing(const std::vector<BYTE> &data)
{
    Listing out;
    size_t p = 2;  // load address
    bool header = true;
    while (p + 4 <= data.size() && (data[p] | data[p + 1]) != 0) {
        int number = data[p + 2] | (data[p + 3] << 8);
        p += 4;
        std::string text;
        while (p < data.size() && data[p] != 0)
            text += (char)data[p++];
        p++;
        if (header) {
            header = false;
            continue;
        }
        if (text.find("BLOCKS FREE") != std::string::npos) {
            out.blocks_free = number;
            break;
        }
        // Collapse the padding so both listings compare as words.
        std::string words = std::to_string(number);
        std::string word;
        for (char c : text + " ") {
            if (c == ' ') {
                if (!word.empty())
                    words += " " + word;
                word.clear();
            } else {
                word += c;
            }
        }
        out.files.push_back(words);
    }
    return out;
}

std::string text_of(const std::vector<BYTE> &v)
{
    return std::string(v.begin(), v.end());
}

struct DriveCase {
    int drive_type;
    int image_type;
    const char *rom;
    const char *dos_name;  // part of the status line after reset
    int format_seconds;    // emulated time the "N" command takes
};

void PrintTo(const DriveCase &c, std::ostream *os)
{
    *os << c.drive_type << " with image type " << c.image_type;
}

class IeeeDriveTest : public ::testing::TestWithParam<DriveCase> {
protected:
    static void SetUpTestSuite()
    {
        maincpu_init();
        resources_init("C64");
        sysfile_init("C64");
        ASSERT_EQ(sysfile_resources_init(), 0);
        ASSERT_EQ(drive_resources_init(), 0);
        ASSERT_EQ(attach_resources_init(), 0);
        ASSERT_EQ(cartridge_resources_init(), 0);
        ASSERT_EQ(cmdline_init(), 0);
        cartridge_init();
        drive_setup_context();
        resources_set_defaults();
        mem_build_tables();
        serial_init(nullptr, 0xa4);
        attach_init();
    }

    DiskTempDir dir;
    TpiComputer pc;

    void SetUp() override
    {
        const DriveCase &c = GetParam();
        std::string rom = std::string("roms/DRIVES/") + c.rom;
        if (!testdata_exists(rom))
            GTEST_SKIP() << "test data " << testdata_path(rom)
                         << " not found (set ORBA_TESTDATA to the shared data folder)";
        maincpu_clk = 1000;
        interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
        interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
        ASSERT_NO_FATAL_FAILURE(drive_core_restart());
        ASSERT_EQ(resources_set_value("DriveTrueEmulation", 0), 0);
        ASSERT_EQ(resources_set_value("Drive8Type", DRIVE_TYPE_1541), 0);
        ASSERT_EQ(resources_set_value("Drive9Type", 0), 0);
        ASSERT_EQ(drive_init(985248, 1022730), 0);

        std::vector<unsigned char> cart(0x1000, 0xff);
        std::string cart_file = dir.file("ieee.bin");
        disk_write_bytes(cart_file, cart);
        ASSERT_EQ(cartridge_attach_image(CARTRIDGE_IEEE488, cart_file.c_str()), 0);
        ASSERT_EQ(resources_set_value("Drive8Type", c.drive_type), 0);
        ASSERT_EQ(drive[0].type, c.drive_type);

        ieee488_set_virtual_devices(1);
        ieee488_reset();
        resources_set_value("FileSystemDevice8", 1);
        resources_set_value("AttachDevice8Readonly", 0);
        pc.reset();
    }
    void TearDown() override
    {
        resources_set_value("DriveTrueEmulation", 0);
        attach_detach_disk(8);
        attach_detach_disk(9);
        tpi_reset();
        ieee488_reset();
        cartridge_shutdown();
    }
};

TEST_P(IeeeDriveTest, StatusListingAndFileMatchTheVirtualDrive)
{
    const DriveCase &c = GetParam();
    std::string image = dir.file("disk.img");
    disk_make_formatted(image, c.image_type);
    std::vector<unsigned char> prg = {0x01, 0x04};
    for (int i = 0; i < 700; i++)
        prg.push_back((unsigned char)(i * 13 + 5));
    Vdrive *vd = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(vd, nullptr);
    ASSERT_EQ(disk_save(vd, "PROGRAM", prg), 0);
    ASSERT_EQ(disk_save(vd, "SHORT", {0x00, 0x10, 1, 2, 3}), 0);
    vdrive_close_image_temporary(vd);
    ASSERT_EQ(attach_disk(8, image.c_str()), 0);
    // A dual drive serves unit 9's image as its drive 1.
    bool dual = drive_type_is_dual(c.drive_type);
    if (dual) {
        std::string second = dir.file("second.img");
        disk_make_formatted(second, c.image_type, 35, "SECOND", "CD");
        vd = vdrive_open_image_temporary(second.c_str(), 0);
        ASSERT_NE(vd, nullptr);
        ASSERT_EQ(disk_save(vd, "OTHER", {0x00, 0x10, 9}), 0);
        vdrive_close_image_temporary(vd);
        ASSERT_EQ(attach_disk(9, second.c_str()), 0);
    }

    // The virtual drive first, as the computer sees it on the bus.
    Listing virtual_listing = parse_listing(pc.load("$0"));
    ASSERT_EQ(virtual_listing.files.size(), 2u);
    ASSERT_GT(virtual_listing.blocks_free, 0);

    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    ASSERT_EQ(drive[0].enable, 1);
    pc.run(2000000);  // the DOS starts up
    std::string status = text_of(pc.talk(0x6f));
    EXPECT_EQ(status.substr(0, 3), "73,") << status;
    EXPECT_NE(status.find(c.dos_name), std::string::npos) << status;
    EXPECT_EQ(status.back(), '\r') << status;

    Listing listing = parse_listing(pc.load("$0"));
    EXPECT_EQ(listing.files, virtual_listing.files);
    EXPECT_EQ(listing.blocks_free, virtual_listing.blocks_free);

    std::vector<BYTE> loaded = pc.load("0:PROGRAM");
    EXPECT_EQ(loaded, std::vector<BYTE>(prg.begin(), prg.end()));
    if (dual) {
        Listing other = parse_listing(pc.load("$1"));
        EXPECT_EQ(other.files, std::vector<std::string>{"1 \"OTHER\" PRG"});
        EXPECT_EQ(pc.load("1:OTHER"), (std::vector<BYTE>{0x00, 0x10, 9}));
    }
    // The 2031 has no controller: its one processor drives the head.
    EXPECT_EQ(fdc_state(0)->state, c.drive_type == DRIVE_TYPE_2031 ? 0 : 4);

    // A new disk: the DOS hands the controller its own format routine; the
    // 2031 writes and verifies every track itself.
    ASSERT_TRUE(pc.open(15, "N0:FRESH,XY"));
    for (int i = 0; i < c.format_seconds; i++)
        pc.run(1000000);  // in steps: a drive left alone that long skips ahead
    EXPECT_EQ(text_of(pc.talk(0x6f)).substr(0, 6), "00, OK");
    Listing fresh = parse_listing(pc.load("$0"));
    EXPECT_TRUE(fresh.files.empty());
    EXPECT_GT(fresh.blocks_free, virtual_listing.blocks_free);

    // Back to the virtual drive: the drive lets go of the bus, and the
    // virtual drive sees the new disk.
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 0), 0);
    EXPECT_EQ(ieee488_bus.lines.nrfd & 4, 0);
    EXPECT_EQ(ieee488_bus.lines.ndac & 4, 0);
    Listing back = parse_listing(pc.load("$0"));
    EXPECT_EQ(back.files, fresh.files);
    EXPECT_EQ(back.blocks_free, fresh.blocks_free);
}

INSTANTIATE_TEST_SUITE_P(Drives, IeeeDriveTest,
                         ::testing::Values(DriveCase{DRIVE_TYPE_4040, DISK_IMAGE_TYPE_D64, "dos4040", "CBM DOS V2", 40},
                                           DriveCase{DRIVE_TYPE_8050, DISK_IMAGE_TYPE_D80, "dos1001", "CBM DOS V2.7", 40},
                                           DriveCase{DRIVE_TYPE_1001, DISK_IMAGE_TYPE_D82, "dos1001", "CBM DOS V2.7", 40},
                                           DriveCase{DRIVE_TYPE_2031, DISK_IMAGE_TYPE_D64, "dos2031",
                                                     "CBM DOS V2.6 2031", 100}),
                         [](const ::testing::TestParamInfo<DriveCase> &info) {
                             return "Type" + std::to_string(info.param.drive_type);
                         });

// The 2031 (one processor, VIA1 on the bus) right after its start-up: the
// whole status line, and the bus let go when true drive emulation goes off.
class Ieee2031Test : public IeeeDriveTest {};

TEST_P(Ieee2031Test, ReportsItsDosAfterReset)
{
    const DriveCase &c = GetParam();
    std::string image = dir.file("disk.d64");
    disk_make_formatted(image, c.image_type);
    ASSERT_EQ(attach_disk(8, image.c_str()), 0);
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 1), 0);
    pc.run(2000000);
    std::string status = text_of(pc.talk(0x6f));
    EXPECT_EQ(status, std::string("73,") + c.dos_name + ",00,00\r");
    ASSERT_EQ(resources_set_value("DriveTrueEmulation", 0), 0);
    EXPECT_EQ(ieee488_bus.lines.nrfd & 4, 0) << "the drive lets go of the bus";
}

INSTANTIATE_TEST_SUITE_P(Drives, Ieee2031Test,
                         ::testing::Values(DriveCase{DRIVE_TYPE_2031, DISK_IMAGE_TYPE_D64, "dos2031",
                                                     "CBM DOS V2.6 2031", 0}),
                         [](const ::testing::TestParamInfo<DriveCase> &) { return std::string("Type2031"); });

}  // namespace
