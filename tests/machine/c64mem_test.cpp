// ROM loading, checksums, the Kernal revision patch, the RAM power-up
// pattern and the "C64MEM"/"C64ROM" snapshot modules. The settings the
// loaders read (ROM names, KernalRev, VirtualDevices) are registered here by
// the fixture, with a VirtualDevices setter that plays the trap manager on
// one trap so the trap handling around image changes can be seen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "machine/cart/reu.h"
#include "machine/mem.h"
#include "support/testdata.h"
#include "../support/temp_dir.h"

namespace {

// Storage behind the resources registered below, written by set_string and set_virtual_devices. It
// lives as long as the process, so a value set in one test is still there in the next. SetUp puts
// back VirtualDevices and KernalRev alone; a ROM name stays as the last test left it, so a test
// that calls mem_load has to set the names it depends on first.
char *kernal_name;
char *basic_name;
char *chargen_name;
char *kernal_rev;
int virtual_devices;

// One trap at $ED24 whose check byte is $20, as the trap manager would put
// it into and take it out of the Kernal image.
constexpr WORD TRAP_ADDR = 0xed24;
constexpr BYTE TRAP_CHECK = 0x20;

int set_string(const char *value, int param)
{
    // The resource's param is the index into this array, so the order must match the numbers 0 to
    // 3 in test_resources. Setting a name or a revision here just stores the text: no ROM is
    // loaded or patched until a test calls the loader or the checksum itself.
    char **slot[] = {&kernal_name, &basic_name, &chargen_name, &kernal_rev};
    util_replace_string(slot[param], value);
    return 0;
}

// Acts on a change of the setting, and then just if the byte at the trap address is the one
// expected: 0x00 to take the trap out, the check byte to put it in. Setting the same value twice,
// or switching over an image with some other byte there, leaves the image alone.
int set_virtual_devices(int value, int)
{
    if (virtual_devices && !value && mem_rom_trap_read(TRAP_ADDR) == 0x00)
        mem_rom_trap_store(TRAP_ADDR, TRAP_CHECK);
    if (!virtual_devices && value && mem_rom_trap_read(TRAP_ADDR) == TRAP_CHECK)
        mem_rom_trap_store(TRAP_ADDR, 0x00);
    // Stored last, because both tests above compare the new value with the old one.
    virtual_devices = value;
    return 0;
}

// The fifth argument of each string entry picks its slot in set_string, and the end marker has to
// stay last.
const Resource test_resources[] = {
    resource_string("KernalName", "kernal", &kernal_name, set_string, 0),
    resource_string("BasicName", "basic", &basic_name, set_string, 1),
    resource_string("ChargenName", "chargen", &chargen_name, set_string, 2),
    resource_string("KernalRev", "", &kernal_rev, set_string, 3),
    resource_int("VirtualDevices", 0, &virtual_devices, set_virtual_devices),
    RESOURCE_LIST_END,
};

// A Kernal image that the checksum recognises as revision 3 (sum 50954),
// with the trap's check byte in place.
void make_known_kernal()
{
    // The revision byte and the check byte go in first, and the rest of the sum is spread from
    // offset 0 in bytes of at most 0xff. 50954 - 3 - 32 leaves 50919, which is 199 bytes of 0xff
    // and one of 174, so the filler ends at offset 0xc7. That is well below the trap at offset
    // 0x0d24 and the revision at 0x1f80, so it overwrites neither, and the first byte of the image
    // is 0xff.
    memset(mem_kernal_rom, 0, sizeof mem_kernal_rom);
    mem_kernal_rom[0x1f80] = 3;
    mem_kernal_rom[TRAP_ADDR & 0x1fff] = TRAP_CHECK;
    int rest = 50954 - 3 - TRAP_CHECK;
    for (int i = 0; rest > 0; i++) {
        BYTE b = rest > 0xff ? 0xff : (BYTE)rest;
        mem_kernal_rom[i] = b;
        rest -= b;
    }
}

void make_known_basic()
{
    // Same filling as for the Kernal, with the sum 15702 that passes as known: 61 bytes of 0xff
    // and one of 147 at offset 61, all others zero.
    memset(mem_basic_rom, 0, sizeof mem_basic_rom);
    int rest = 15702;
    for (int i = 0; rest > 0; i++) {
        BYTE b = rest > 0xff ? 0xff : (BYTE)rest;
        mem_basic_rom[i] = b;
        rest -= b;
    }
}

// The resources are registered once for the suite, while each test gets its own log file and list
// of temporary files. The ROM images, RAM and the loader's start-up state are globals that outlast
// a test, so tests fill the images they check, and the order of the first test matters.
class C64MemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(resources_register(test_resources), 0);
        resources_set_defaults();
    }

    void SetUp() override
    {
        log_file = tmpfile();
        ASSERT_NE(log_file, nullptr);
        log_set_file(log_file);
        // Goes through the setter, so a trap that an earlier test left in the Kernal image is
        // taken out again before this test fills or checks it.
        resources_set_value("VirtualDevices", 0);
        resources_set_value("KernalRev", "");
        // Drops a table that an earlier test installed, so that patching is back on the built-in
        // one.
        mem_set_kernal_patch_table(nullptr);
        reu_enabled = 0;
        // Brings the memory configuration back to its start value, 7, which the refused snapshot
        // test relies on.
        mem_build_tables();
    }

    void TearDown() override
    {
        // The logger is pointed elsewhere before the file is closed; the other order would leave
        // it holding a closed stream.
        log_set_file(stderr);
        fclose(log_file);
        for (const std::string &p : temp_files)
            unlink(p.c_str());
    }

    // Everything logged since the test began.
    std::string log_text()
    {
        // The same stream is written by the logger and read here. C requires a flush or a seek
        // between writing and reading, and a seek again before the next write; the seek to the end
        // also makes later messages append. Nothing is cut off, so each call returns the whole
        // text since SetUp, and a check that a message is absent has to come before the step that
        // logs it.
        fflush(log_file);
        std::string text;
        rewind(log_file);
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, log_file)) > 0)
            text.append(buf, n);
        fseek(log_file, 0, SEEK_END);
        return text;
    }

    std::string temp_path(const char *tag)
    {
        // mkstemp needs a writable array that ends in the six X's, so the tag can't be part of the
        // template. The name it makes is used as a unique stem: the file itself is removed again,
        // and the path with the tag doesn't exist until the caller writes it. It is listed for
        // TearDown at once, so it is removed even if the test stops early.
        char name[] = "/tmp/orba_c64mem_XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        std::string path = std::string(name) + tag;
        unlink(name);
        temp_files.push_back(path);
        return path;
    }

    std::string write_file(const char *tag, size_t size, BYTE fill)
    {
        std::string path = temp_path(tag);
        std::vector<BYTE> data(size, fill);
        EXPECT_EQ(save_file(path.c_str(), data.data(), data.size()), 0);
        return path;
    }

    // After mem_load has begun, the setters' reloads load at once; a
    // missing Kernal ends the start-up load but the reloads are armed.
    static void arm_reloads()
    {
        // KernalName stays on the missing path afterwards, and the failed load adds its error to
        // the log.
        resources_set_value("KernalName", "/nonexistent/orba/kernal");
        EXPECT_EQ(mem_load(), -1);
    }

    FILE *log_file = nullptr;
    std::vector<std::string> temp_files;
};

// Runs first (tests run in file order): before mem_load the setters' reloads
// only keep the name.
TEST_F(C64MemTest, ReloadsWaitForTheStartUpLoad)
{
    // The file would be the right size for the Kernal and BASIC but is twice that of a character
    // ROM. A result of 0 from all three therefore means that the file isn't judged yet, and the
    // Kernal's first byte stays 0 instead of turning into 0xab.
    std::string path = write_file(".bin", 0x2000, 0xab);
    memset(mem_kernal_rom, 0, sizeof mem_kernal_rom);
    EXPECT_EQ(mem_load_kernal(path.c_str()), 0);
    EXPECT_EQ(mem_load_basic(path.c_str()), 0);
    EXPECT_EQ(mem_load_chargen(path.c_str()), 0);
    EXPECT_EQ(mem_kernal_rom[0], 0);
}

TEST_F(C64MemTest, PowerUpPattern)
{
    // 0x5a is neither of the two pattern values, so a byte that mem_powerup skipped would fail.
    // The pattern follows address bit 6: $0000-$003F hold 0x00, $0040-$007F hold 0xff, and so on
    // in runs of 64.
    memset(mem_ram, 0x5a, sizeof mem_ram);
    mem_powerup();
    for (int a = 0; a < 0x10000; a++)
        ASSERT_EQ(mem_ram[a], (a & 0x40) ? 0xff : 0x00) << "at " << a;
}

TEST_F(C64MemTest, RealRomsLoadWithoutWarnings)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    ORBA_REQUIRE_TESTDATA("roms/C64/basic");
    ORBA_REQUIRE_TESTDATA("roms/C64/chargen");
    resources_set_value("KernalName", testdata_path("roms/C64/kernal").c_str());
    resources_set_value("BasicName", testdata_path("roms/C64/basic").c_str());
    resources_set_value("ChargenName", testdata_path("roms/C64/chargen").c_str());
    // Bit 6 of $1234 is clear, so the power-up pattern has 0x00 here and the 0x99 must be gone
    // after the load.
    mem_ram[0x1234] = 0x99;

    ASSERT_EQ(mem_load(), 0);
    std::string log = log_text();
    EXPECT_NE(log.find("Kernal rev #3."), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unknown"), std::string::npos) << log;
    EXPECT_EQ(mem_ram[0x1234], 0x00) << "start-up applies the power-up pattern";
    // Check bytes of the Kernal's serial routine, where a trap goes.
    EXPECT_EQ(mem_rom_trap_read(0xed24), 0x20);
    EXPECT_EQ(mem_rom_trap_read(0xed25), 0x97);
    EXPECT_EQ(mem_rom_trap_read(0xed26), 0xee);
}

TEST_F(C64MemTest, WrongSizedRomIsRefusedWithTheError)
{
    // 4000 bytes is short of both the 8192 of a Kernal and the 4096 of a character ROM, so one
    // file serves for both refusals.
    std::string small = write_file(".rom", 4000, 0x11);
    resources_set_value("KernalName", small.c_str());
    EXPECT_EQ(mem_load(), -1);
    std::string expect = "Couldn't load kernal ROM `" + small + "'.";
    EXPECT_NE(log_text().find(expect), std::string::npos) << log_text();

    // A reload of a short character ROM reports the same way.
    arm_reloads();
    EXPECT_EQ(mem_load_chargen(small.c_str()), -1);
    EXPECT_NE(log_text().find("Couldn't load character ROM `" + small + "'."), std::string::npos);
    EXPECT_EQ(mem_load_basic("/nonexistent/orba/basic"), -1);
    EXPECT_NE(log_text().find("Couldn't load basic ROM `/nonexistent/orba/basic'."),
              std::string::npos);
}

TEST_F(C64MemTest, KernalReloadKeepsTheTrapsInTheNewImage)
{
    // The image is saved with VirtualDevices off, so the file has the check byte 0x20 at the trap
    // address and the sum 50954.
    std::string path = temp_path(".rom");
    make_known_kernal();
    ASSERT_EQ(save_file(path.c_str(), mem_kernal_rom, sizeof mem_kernal_rom), 0);
    // The old image is filled with 0xee to tell it from the file, but needs the check byte, or
    // switching VirtualDevices on would find nothing to replace.
    memset(mem_kernal_rom, 0xee, sizeof mem_kernal_rom);
    mem_kernal_rom[TRAP_ADDR & 0x1fff] = TRAP_CHECK;
    resources_set_value("VirtualDevices", 1);
    ASSERT_EQ(mem_rom_trap_read(TRAP_ADDR), 0x00);

    arm_reloads();
    // The file brings 0x20 at the trap address, so reading 0x00 afterwards means the trap was put
    // in again after loading. The 0xff at $E000 comes from the file, where the old image had 0xee.
    // If the trap went in before the checksum, the sum would be 32 too low, 50922, and the log
    // would call the Kernal unknown.
    ASSERT_EQ(mem_load_kernal(path.c_str()), 0);
    EXPECT_EQ(mem_rom_trap_read(TRAP_ADDR), 0x00) << "trap installed into the new image";
    EXPECT_EQ(mem_rom_trap_read(0xe000), 0xff);
    EXPECT_EQ(log_text().find("Unknown Kernal"), std::string::npos)
        << "the checksum sees the image without traps";
}

TEST_F(C64MemTest, ChecksumWarnings)
{
    make_known_kernal();
    EXPECT_EQ(mem_kernal_checksum(), 0);
    EXPECT_EQ(log_text().find("Warning"), std::string::npos);

    mem_kernal_rom[0x100] ^= 1;  // one bit off: sum 50955 or 50953
    // Offset 0x100 lies past the filler, so the flipped byte goes from 0 to 1 and the sum is
    // 50955, or $C70B. The expected text is built from the image itself, with the sum held to 16
    // bits.
    WORD sum = 0;
    for (BYTE b : mem_kernal_rom)
        sum = (WORD)(sum + b);
    EXPECT_EQ(mem_kernal_checksum(), 0);
    char expect[96];
    snprintf(expect, sizeof expect, "Warning: Unknown Kernal image.  Sum: %d ($%04X).", sum, sum);
    EXPECT_NE(log_text().find(expect), std::string::npos) << log_text();

    // An unknown revision byte is accepted whatever the sum.
    mem_kernal_rom[0x1f80] = 7;
    EXPECT_EQ(mem_kernal_checksum(), 0);
    EXPECT_NE(log_text().find("Kernal rev #7."), std::string::npos);

    make_known_basic();
    EXPECT_EQ(mem_basic_checksum(), 0);
    EXPECT_EQ(log_text().find("Unknown Basic"), std::string::npos);
    // Byte 5 is part of the filler, so it drops from 0xff to 0x7f and the sum from 15702 to 15574.
    // The result is still 0: an unknown image brings a warning, not a failure.
    mem_basic_rom[5] ^= 0x80;
    EXPECT_EQ(mem_basic_checksum(), 0);
    EXPECT_NE(log_text().find("Warning: Unknown Basic image.  Sum: "), std::string::npos);
}

// A patch table whose every column is present: the mechanism, shown on
// three made-up entries.
const BYTE col_a[] = {0x10, 0x11, 0x12};
// The high digit of a value tells its column and the low digit its place in the entry, so 0x32
// read back from the ROM is the third byte of the third column.
const BYTE col_b[] = {0x20, 0x21, 0x22};
const BYTE col_c[] = {0x30, 0x31, 0x32};
const BYTE col_d[] = {0x40, 0x41, 0x42};
// One byte per column, holding the revision number itself: 0x43 is 67 and 0x64 is 100. $FF80 is
// offset 0x1f80, the revision byte, so patching this entry also changes what the next patch or
// checksum takes as the current revision.
const BYTE rev_0[] = {0x00};
const BYTE rev_3[] = {0x03};
const BYTE rev_67[] = {0x43};
const BYTE rev_100[] = {0x64};
// An entry is a byte count, an address and four columns, in the order of revisions 0, 3, 67 and
// 100. The entry with count 0 ends the table.
const MemKernalPatch full_table[] = {
    {3, 0xe42d, {col_a, col_b, col_c, col_d}},
    {1, 0xff80, {rev_0, rev_3, rev_67, rev_100}},
    {0, 0, {}},
};

TEST_F(C64MemTest, PatchTextIsCheckedFirst)
{
    make_known_kernal();
    // The image is revision 3, so "3" succeeds with nothing to do. Text that isn't a number is
    // refused as invalid, though "sx" stands for 67 in either case. A number without patch data
    // fails with a different message; for the one too large for 32 bits, the digits that get
    // printed are left out of the check.
    struct {
        const char *text;
        int result;
        const char *message;
    } const cases[] = {
        {"3a", -1, "Invalid ROM revision `3a'."},
        {"-5", -1, "Invalid ROM revision `-5'."},
        {"s x", -1, "Invalid ROM revision `s x'."},
        {"3", 0, "ROM not patched: Already revision #3."},
        {"5", -1, "Cannot patch ROM to revision #5."},
        {"99999999999999", -1, "Cannot patch ROM to revision #"},
        // The built-in table carries no revision's bytes.
        {"0", -1, "Cannot patch ROM to revision #0."},
        {"sx", -1, "Cannot patch ROM to revision #67."},
        {"SX", -1, "Cannot patch ROM to revision #67."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mem_patch_kernal(c.text), c.result) << c.text;
        EXPECT_NE(log_text().find(c.message), std::string::npos) << c.text << "\n" << log_text();
    }
    // No text, empty or null, asks for no patch and counts as success.
    EXPECT_EQ(mem_patch_kernal(""), 0);
    EXPECT_EQ(mem_patch_kernal(nullptr), 0);
    EXPECT_EQ(mem_kernal_rom[0x1f80], 3) << "nothing patched";
}

TEST_F(C64MemTest, PatchWritesTheRevisionColumn)
{
    mem_set_kernal_patch_table(full_table);
    make_known_kernal();
    // "SX" is revision 67, the third column: $E42D-$E42F become 0x30 to 0x32 and the revision byte
    // becomes 0x43.
    ASSERT_EQ(mem_patch_kernal("SX"), 0);
    EXPECT_EQ(mem_rom_trap_read(0xe42d), 0x30);
    EXPECT_EQ(mem_rom_trap_read(0xe42f), 0x32);
    EXPECT_EQ(mem_rom_trap_read(0xff80), 0x43);
    std::string log = log_text();
    EXPECT_NE(log.find("Installing ROM patch for revision #67:"), std::string::npos) << log;
    EXPECT_NE(log.find("E42D (3 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("FF80 (1 byte)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Patch installed."), std::string::npos) << log;

    // Patching to the revision it now has changes nothing.
    EXPECT_EQ(mem_patch_kernal("67"), 0);
    EXPECT_NE(log_text().find("ROM not patched: Already revision #67."), std::string::npos);
    // "4064" is the name for revision 100, the fourth column, whose revision byte is 0x64. This
    // patch goes on top of the previous one, without a fresh image.
    ASSERT_EQ(mem_patch_kernal("4064"), 0);
    EXPECT_EQ(mem_rom_trap_read(0xe42d), 0x40);
    EXPECT_EQ(mem_rom_trap_read(0xff80), 0x64);
}

TEST_F(C64MemTest, KernalRevAppliesAfterARecognisedChecksum)
{
    mem_set_kernal_patch_table(full_table);
    // Set before the checksum, which reads it once it has recognised the image; the setter itself
    // patches nothing. Revision 0 is the first column, hence 0x10 at $E42D.
    resources_set_value("KernalRev", "0");
    make_known_kernal();
    EXPECT_EQ(mem_kernal_checksum(), 0);
    EXPECT_EQ(mem_rom_trap_read(0xff80), 0x00);
    EXPECT_EQ(mem_rom_trap_read(0xe42d), 0x10);

    // An unrecognised image is left alone.
    make_known_kernal();
    // Offset 0x10 is in the filler, so the sum falls by one to 50953. The revision byte stays 3
    // although KernalRev still asks for 0.
    mem_kernal_rom[0x10] ^= 1;
    EXPECT_EQ(mem_kernal_checksum(), 0);
    EXPECT_EQ(mem_rom_trap_read(0xff80), 0x03);

    // A refused revision makes the check fail.
    resources_set_value("KernalRev", "9");
    // The image is rebuilt because the previous one wouldn't be recognised, and the revision would
    // then not be tried at all. No column exists for 9, and the failed patch becomes the result of
    // the checksum.
    make_known_kernal();
    EXPECT_EQ(mem_kernal_checksum(), -1);
}

TEST_F(C64MemTest, SnapshotRoundTripIsByteExact)
{
    // i * 7 alone repeats in every 256-byte page, so a page restored to the wrong place could go
    // unnoticed. Adding the page number makes neighbouring pages differ.
    for (int i = 0; i < 0x10000; i++)
        mem_ram[i] = (BYTE)(i * 7 + (i >> 8));
    make_known_kernal();
    make_known_basic();
    memset(mem_chargen_rom, 0x3c, sizeof mem_chargen_rom);
    mem_store(0x0000, 0x2f);
    mem_store(0x0001, 0x35);
    // Set directly, so mem_update_config has to work it into mem_config. The low three bits of the
    // port value 0x35 give 5 and EXROM adds 8, which makes 13, unlike the 7 that mem_build_tables
    // leaves.
    mem_exrom = 1;
    mem_update_config();
    ASSERT_EQ(mem_config, 13);
    // Copied after the port writes, so the comparison holds whatever they did to RAM.
    const std::vector<BYTE> ram(mem_ram, mem_ram + 0x10000);

    std::string first = temp_path(".osf");
    Snapshot *s = snapshot_create(first.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(mem_write_snapshot_module(s, 1), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    // Disturb everything the modules hold, then read them back.
    mem_build_tables();
    memset(mem_ram, 0, sizeof mem_ram);
    memset(mem_kernal_rom, 0, sizeof mem_kernal_rom);
    memset(mem_basic_rom, 0, sizeof mem_basic_rom);
    memset(mem_chargen_rom, 0, sizeof mem_chargen_rom);
    // Switched on so that the read has something to mark off.
    reu_enabled = 1;

    BYTE major = 0, minor = 0;
    s = snapshot_open(first.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(mem_read_snapshot_module(s), 0);
    snapshot_close(s);

    EXPECT_EQ(mem_config, 13);
    EXPECT_EQ(mem_pport.dir, 0x2f);
    EXPECT_EQ(mem_pport.data, 0x35);
    EXPECT_EQ(mem_exrom, 1);
    EXPECT_EQ(mem_game, 0);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), mem_ram));
    EXPECT_EQ(mem_basic_rom[0], 0xff);
    EXPECT_EQ(mem_chargen_rom[0xfff], 0x3c);
    EXPECT_EQ(mem_rom_trap_read(0xff80), 3);
    EXPECT_EQ(reu_enabled, 0) << "no REU module: the unit is marked off";
    EXPECT_EQ(log_text().find("Unknown"), std::string::npos) << log_text();

    // Writing the restored state again must give the same bytes, which also covers stored fields
    // that aren't compared one by one above.
    std::string second = temp_path(".osf");
    s = snapshot_create(second.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(mem_write_snapshot_module(s, 1), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    EXPECT_EQ(read_file_bytes(first), read_file_bytes(second));
}

TEST_F(C64MemTest, SnapshotKernalCarriesTrapsAndComesBackClean)
{
    make_known_kernal();
    make_known_basic();
    std::string path = temp_path(".osf");
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // VirtualDevices is off here, yet the stored image checked below has the trap in it. The
    // writer switches the setting on while it stores the ROMs, then puts the old value back, which
    // takes the trap out of the live image.
    ASSERT_EQ(mem_write_snapshot_module(s, 1), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    EXPECT_EQ(virtual_devices, 0) << "VirtualDevices restored after writing";
    EXPECT_EQ(mem_rom_trap_read(TRAP_ADDR), TRAP_CHECK);

    // The stored Kernal holds the trap opcode.
    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    SnapshotModule *m = snapshot_module_open(s, "C64ROM", &major, &minor);
    ASSERT_NE(m, nullptr);
    std::vector<BYTE> kernal(0x2000);
    // The Kernal is the first block of the module, so it can be read without skipping anything.
    ASSERT_EQ(snapshot_module_read_byte_array(m, kernal.data(), 0x2000), 0);
    EXPECT_EQ(kernal[TRAP_ADDR & 0x1fff], 0x00);
    snapshot_module_close(m);
    snapshot_close(s);

    // Read back with VirtualDevices off: the image is clean and recognised.
    memset(mem_kernal_rom, 0, sizeof mem_kernal_rom);
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    // The image was zeroed, so the check byte can come back only through the read. The trap in the
    // stored image has to be taken out before the checksum, or the sum would be 32 too low.
    ASSERT_EQ(mem_read_snapshot_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(mem_rom_trap_read(TRAP_ADDR), TRAP_CHECK);
    EXPECT_EQ(virtual_devices, 0);
    EXPECT_EQ(log_text().find("Unknown Kernal"), std::string::npos) << log_text();

    // With VirtualDevices on, the trap is in place after the read.
    resources_set_value("VirtualDevices", 1);
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(mem_read_snapshot_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(mem_rom_trap_read(TRAP_ADDR), 0x00);
    EXPECT_EQ(log_text().find("Unknown Kernal"), std::string::npos) << log_text();
}

TEST_F(C64MemTest, SnapshotWithoutRomsKeepsTheCurrentImages)
{
    make_known_kernal();
    std::string path = temp_path(".osf");
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    mem_ram[0x4000] = 0x42;
    // The second argument 0 leaves the ROM images out. RAM and the Kernal are both changed after
    // writing, so the read must bring back 0x42 in RAM and leave the 0x77 in the ROM.
    ASSERT_EQ(mem_write_snapshot_module(s, 0), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    mem_ram[0x4000] = 0;
    mem_kernal_rom[0] = 0x77;
    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(mem_read_snapshot_module(s), 0);
    snapshot_close(s);
    EXPECT_EQ(mem_ram[0x4000], 0x42);
    EXPECT_EQ(mem_kernal_rom[0], 0x77);
}

TEST_F(C64MemTest, BadSnapshotModulesAreRefusedWithoutChanges)
{
    // Version 1.0 of "C64MEM" is newer than this reader.
    std::string newer = temp_path(".osf");
    Snapshot *s = snapshot_create(newer.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    SnapshotModule *m = snapshot_module_create(s, "C64MEM", 1, 0);
    ASSERT_NE(m, nullptr);
    // The contents have the full length, four bytes and 64 KB of RAM, so the version number is the
    // one thing to refuse.
    for (int i = 0; i < 4; i++)
        snapshot_module_write_byte(m, 0);
    snapshot_module_write_byte_array(m, mem_ram, 0x10000);
    snapshot_module_close(m);
    snapshot_close(s);

    BYTE major, minor;
    s = snapshot_open(newer.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mem_read_snapshot_module(s), -1);
    snapshot_close(s);
    EXPECT_NE(log_text().find("Snapshot module version (1.0) newer than 0.0."), std::string::npos)
        << log_text();

    // A truncated module leaves RAM and the port alone.
    std::string shorter = temp_path(".osf");
    s = snapshot_create(shorter.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_create(s, "C64MEM", 0, 0);
    ASSERT_NE(m, nullptr);
    snapshot_module_write_byte(m, 0x30);
    snapshot_module_write_byte(m, 0x2f);
    snapshot_module_write_byte(m, 0);
    snapshot_module_write_byte(m, 0);
    // Half of the RAM block, so the reader runs out of data in the middle of it.
    std::vector<BYTE> half(0x8000, 0xaa);
    snapshot_module_write_byte_array(m, half.data(), (unsigned)half.size());
    snapshot_module_close(m);
    snapshot_close(s);

    // $0100 lies in the half that is present. A reader that filled mem_ram directly would leave
    // 0xaa here before it noticed the missing rest. Likewise, a port value of 0x30 taken over
    // early would move mem_config away from 7.
    mem_ram[0x100] = 0x12;
    s = snapshot_open(shorter.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mem_read_snapshot_module(s), -1);
    snapshot_close(s);
    EXPECT_EQ(mem_ram[0x100], 0x12);
    EXPECT_EQ(mem_config, 7);

    // No "C64MEM" at all.
    std::string empty = temp_path(".osf");
    // A snapshot with a header and no modules: it opens, but the read fails.
    s = snapshot_create(empty.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    s = snapshot_open(empty.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mem_read_snapshot_module(s), -1);
    snapshot_close(s);
}

}  // namespace
