// Serial device layer: attention bytes, name collection, the one-byte
// look-ahead of the trap path, empty slots, and the IEEE-488 entry points,
// driven through the trap handlers with a scripted device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "machine/cpu6510.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "core/resources.h"
#include "attach_setup.h"
#include "disk_fixture.h"
#include "media/attach.h"
#include "media/serial.h"

namespace {

// Unit 12, so LISTEN goes out as 0x20 | 12 = 0x2c and TALK as 0x40 | 12 = 0x4c.
constexpr int DEV = 12;  // no virtual drive behind it: the callbacks get null

// Script and record of the device behind the callbacks. Tests fill file or first_status before
// talking, then read log, whose entries are the call's name followed by its channel, such as
// "get0" or "close3". SetUp replaces the whole object, so nothing carries over between tests.
struct FakeDevice {
    std::vector<BYTE> file;  // what get_byte hands out on any channel
    size_t pos = 0;
    int first_status = 0;   // a status for the very first fetch (0: none)
    std::vector<std::string> log;
    std::string opened_name;
    int opened_length = -1;
    std::vector<BYTE> written;
};
FakeDevice fake;

int fake_get(Vdrive *, BYTE *data, int sa)
{
    fake.log.push_back("get" + std::to_string(sa));
    // A scripted status is used up by the first fetch and comes with a filler byte, leaving pos
    // alone. Later fetches fall through to file.
    if (fake.first_status != 0) {
        int st = fake.first_status;
        fake.first_status = 0;
        *data = 0x99;
        return st;
    }
    // Past the end the device answers 0x40 without moving pos, however often it is asked. The last
    // real byte itself returned 0, so the serial layer can only learn that it was the last one by
    // fetching once more.
    if (fake.pos >= fake.file.size()) {
        *data = 0xc7;
        return 0x40;
    }
    *data = fake.file[fake.pos++];
    return 0;
}

int fake_put(Vdrive *, BYTE data, int sa)
{
    fake.log.push_back("put" + std::to_string(sa));
    fake.written.push_back(data);
    return 0;
}

int fake_open(Vdrive *, const char *name, int length, int sa)
{
    fake.log.push_back("open" + std::to_string(sa));
    // The name is taken by its length, not up to a terminator, so the string shows exactly the
    // bytes the layer handed over.
    fake.opened_name = name ? std::string(name, (size_t)length) : "<null>";
    fake.opened_length = length;
    return 0;
}

int fake_close(Vdrive *, int sa)
{
    fake.log.push_back("close" + std::to_string(sa));
    return 0;
}

void fake_flush(Vdrive *, int sa)
{
    fake.log.push_back("flush" + std::to_string(sa));
}

int eof_calls;
void count_eof()
{
    eof_calls++;
}

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The memory tables come first because the helpers pass bytes and status through mem_store
        // and mem_read. The 0xa4 given to serial_init is the address where receive() expects to
        // find the delivered byte.
        mem_build_tables();
        serial_init(nullptr, 0xa4);
        fake = FakeDevice();
        eof_calls = 0;
        serial_set_eof_callback(count_eof);
        ASSERT_EQ(serial_attach_device(DEV, "Fake", fake_get, fake_put, fake_open, fake_close, fake_flush), 0);
        // Status bits add up at 0x90 over several calls, so each test has to start from zero.
        mem_store(0x90, 0);
    }
    void TearDown() override
    {
        // The callback and the slot are global to the serial layer. Both are released here so that
        // later tests neither count into eof_calls nor find this device.
        serial_set_eof_callback(nullptr);
        serial_detach_device(DEV);
    }
    // The trap handlers take no argument: the byte to send is left at 0x95 first, as the Kernal
    // would do it.
    void atn(BYTE b)
    {
        mem_store(0x95, b);
        serial_trap_attention();
    }
    void send(BYTE b)
    {
        mem_store(0x95, b);
        serial_trap_send_byte();
    }
    BYTE receive()
    {
        serial_trap_receive_byte();
        // The byte has to arrive twice, in memory and in the accumulator, and every receive in
        // these tests checks that both agree.
        EXPECT_EQ(mem_read(0xa4), maincpu_regs.a);
        return maincpu_regs.a;
    }
    BYTE status() { return mem_read(0x90); }
    // LISTEN, then 0xf0 | sa to start an OPEN, then the name as ordinary data bytes. UNLISTEN
    // (0x3f) ends the name, so the results of the open are looked at only after this returns.
    void open_named(int sa, const std::string &name)
    {
        atn((BYTE)(0x20 | DEV));
        atn((BYTE)(0xf0 | sa));
        for (char c : name)
            send((BYTE)c);
        atn(0x3f);
    }
    void talk(int sa)
    {
        atn((BYTE)(0x40 | DEV));
        atn((BYTE)(0x60 | sa));
    }
};

TEST_F(SerialTest, LoadSequenceOpensReadsAndCloses)
{
    // Three bytes take four fetches: receiving 1 also fetches 8, receiving 8 fetches 42, and
    // receiving 42 runs into the 0x40 that is then reported along with it.
    fake.file = {1, 8, 42};
    open_named(0, "NAME");
    EXPECT_EQ(fake.opened_name, "NAME");
    EXPECT_EQ(serial_get_device(DEV)->channel_state[0], 2);
    talk(0);
    EXPECT_EQ(receive(), 1);
    EXPECT_EQ(receive(), 8);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(eof_calls, 0);
    EXPECT_EQ(receive(), 42);  // the last byte comes with end of file
    EXPECT_EQ(status(), 0x40);
    EXPECT_EQ(eof_calls, 1);
    // UNTALK comes before the close, which is LISTEN, 0xe0 | channel and UNLISTEN. The channel
    // state goes back from 2 to 0.
    atn(0x5f);
    atn((BYTE)(0x20 | DEV));
    atn(0xe0);
    atn(0x3f);
    EXPECT_EQ(serial_get_device(DEV)->channel_state[0], 0);
    EXPECT_EQ(fake.log.back(), "close0");
}

TEST_F(SerialTest, EmptyFileReportsEndOfFileAtOnce)
{
    // The very first fetch already fails, so there is no good byte to hold back and the status
    // must show up with this receive.
    fake.first_status = 0x40;
    open_named(0, "E");
    talk(0);
    receive();
    EXPECT_EQ(status(), 0x40);
    // No look-ahead was fetched after the end of file.
    int gets = 0;
    for (const std::string &s : fake.log)
        gets += s == "get0";
    EXPECT_EQ(gets, 1);
}

TEST_F(SerialTest, LookAheadSurvivesUntalk)
{
    // The device has already moved past 20 when UNTALK arrives. If the layer dropped its
    // look-ahead there, the second talk would start with 30.
    fake.file = {10, 20, 30, 40};
    open_named(2, "F");
    talk(2);
    EXPECT_EQ(receive(), 10);
    atn(0x5f);  // UNTALK with 20 fetched ahead
    talk(2);
    EXPECT_EQ(receive(), 20);
    EXPECT_EQ(receive(), 30);
    EXPECT_EQ(receive(), 40);
    EXPECT_EQ(status(), 0x40);
}

TEST_F(SerialTest, LongNamesAreCutAt255Bytes)
{
    // The 45 bytes above the limit are dropped, and the open still goes through with the first
    // 255.
    open_named(1, std::string(300, 'X'));
    EXPECT_EQ(fake.opened_length, 255);
    EXPECT_EQ(fake.opened_name, std::string(255, 'X'));
}

TEST_F(SerialTest, CommandChannelSequenceEndsInAFlush)
{
    // Channel 15 takes data here without an OPEN before it: 0x6f is 0x60 | 15. The put has to
    // precede the flush, since UNLISTEN is what tells the device that the command is complete.
    atn((BYTE)(0x20 | DEV));
    atn(0x6f);
    send('I');
    atn(0x3f);
    ASSERT_GE(fake.log.size(), 2u);
    EXPECT_EQ(fake.log[fake.log.size() - 2], "put15");
    EXPECT_EQ(fake.log.back(), "flush15");
    EXPECT_EQ(fake.written, std::vector<BYTE>{'I'});
}

TEST_F(SerialTest, EmptySlotAnswersDeviceNotPresent)
{
    mem_store(0x90, 0);
    atn(0x2d);  // device 13: nothing registered
    EXPECT_EQ(status(), 0x80);
    // The failed send adds 0x03 to the 0x80 still standing from the LISTEN, which gives 0x83.
    atn(0x61);
    send('A');
    EXPECT_EQ(status(), 0x83);
    EXPECT_EQ(serial_detach_device(13), 0);   // empty: logged, nothing else
    // Slot 16 is out of range, and the two calls report it differently: detach with -1, attach
    // with 1.
    EXPECT_EQ(serial_detach_device(16), -1);
    EXPECT_EQ(serial_attach_device(16, "x", fake_get, fake_put, fake_open, fake_close, nullptr), 1);
}

TEST_F(SerialTest, TrapsLeaveTheRegistersAsTheKernalExpects)
{
    // Both flags are set beforehand so that the test can tell them apart: the ready trap must
    // clear the interrupt flag and leave carry alone.
    maincpu_regs.p = P_CARRY | P_INTERRUPT;
    serial_trap_ready();
    EXPECT_EQ(maincpu_regs.a, 1);
    EXPECT_EQ(maincpu_regs.p & P_INTERRUPT, 0);
    EXPECT_NE(maincpu_regs.p & P_CARRY, 0);
    // The register fields z and n hold a value rather than a flag: Z counts as set when z is 0,
    // and N is bit 7 of n. A nonzero z therefore means that Z is clear.
    EXPECT_NE(maincpu_regs.z, 0);

    fake.file = {0x80, 0};
    open_named(0, "N");
    talk(0);
    maincpu_regs.p = P_CARRY | P_INTERRUPT;
    receive();
    EXPECT_EQ(maincpu_regs.p & (P_CARRY | P_INTERRUPT), 0);
    EXPECT_NE(maincpu_regs.n & 0x80, 0);
    receive();
    EXPECT_EQ(maincpu_regs.z, 0);  // a zero byte sets Z
}

TEST_F(SerialTest, ResetClosesOpenChannels)
{
    open_named(3, "A");
    // No close sequence was sent for channel 3, so the close callback can only come from the
    // reset.
    serial_reset();
    EXPECT_EQ(serial_get_device(DEV)->channel_state[3], 0);
    EXPECT_EQ(fake.log.back(), "close3");
}

TEST_F(SerialTest, ParallelPathPrefetchesAndHandsOverTheDeviceByte)
{
    fake.file = {5, 6};
    // The IEEE-488 calls return the status in the low byte and the addressed device byte above it,
    // hence the masks and shifts below. For this device the upper part is 0x2c while listening.
    EXPECT_EQ(ParallelAttention(0x20 | DEV) & 0xff, 0);
    ParallelAttention(0xf0);
    EXPECT_EQ(serial_parallel_send_byte('P') >> 8, 0x20 | DEV);
    ParallelAttention(0x3f);
    EXPECT_EQ(fake.opened_name, "P");
    ParallelAttention(0x40 | DEV);
    int st = ParallelAttention(0x60);
    EXPECT_EQ(st & 0x40, 0);  // end of file is not reported at the secondary
    BYTE b;
    // 5 was fetched at the secondary address and 6 is fetched now, so the status stays 0 until 6
    // is handed over together with 0x40.
    EXPECT_EQ(serial_parallel_receive_byte(&b, 0) & 0xff, 0);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(serial_parallel_receive_byte(&b, 0) & 0xff, 0x40);
    EXPECT_EQ(b, 6);

    // With drive[0] enabled this path answers 0x83 for unit 8. The attention call still carries
    // the device byte, 0x2883 in all, while the data calls return the bare status.
    drive[0].enable = 1;
    ParallelAttention(0x28);
    EXPECT_EQ(ParallelAttention(0x60), 0x83 | (0x28 << 8));
    EXPECT_EQ(serial_parallel_send_byte(1), 0x83);
    EXPECT_EQ(serial_parallel_receive_byte(&b, 0), 0x83);
    // The drive array is global, and the tests further down use unit 8 as a virtual drive.
    drive[0].enable = 0;
    ParallelAttention(0x3f);
}

// A virtual drive on unit 8 reached through either path, as the Kernal (the
// traps) or the IEEE-488 bus would reach it. Commands that refill or move a
// data channel must not leave the byte fetched ahead from before.
class SerialDriveTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        attach_setup_virtual_drives();
    }
    DiskTempDir dir;
    bool parallel = false;

    void SetUp() override
    {
        parallel = GetParam();
        std::string d64 = dir.file("bus.d64");
        disk_make_formatted(d64, DISK_IMAGE_TYPE_D64, 35, "TESTDISK");
        ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
        mem_store(0x90, 0);
    }
    // This runs before the member dir is destroyed, so the image is detached while its file still
    // exists.
    void TearDown() override { attach_detach_disk(-1); }

    void atn(BYTE b)
    {
        if (parallel) {
            ParallelAttention(b);
        } else {
            mem_store(0x95, b);
            serial_trap_attention();
        }
    }
    void send(BYTE b)
    {
        if (parallel) {
            serial_parallel_send_byte(b);
        } else {
            mem_store(0x95, b);
            serial_trap_send_byte();
        }
    }
    // Each byte gets its own TALK and UNTALK, so a byte fetched ahead has to wait across the
    // commands sent in between. That is what lets the tests notice a stale one.
    BYTE get(int sa)
    {
        atn(0x48);
        atn((BYTE)(0x60 | sa));
        BYTE b = 0;
        if (parallel) {
            serial_parallel_receive_byte(&b, 0);
        } else {
            serial_trap_receive_byte();
            b = maincpu_regs.a;
        }
        atn(0x5f);
        return b;
    }
    void open(int sa, const std::string &name)
    {
        atn(0x28);
        atn((BYTE)(0xf0 | sa));
        for (char c : name)
            send((BYTE)c);
        atn(0x3f);
    }
    void command(const std::string &text)
    {
        atn(0x28);
        atn(0x6f);
        for (char c : text)
            send((BYTE)c);
        atn(0x3f);
    }
};

TEST_P(SerialDriveTest, BlockCommandsDeliverTheNewDataFromItsFirstByte)
{
    open(15, "");
    open(2, "#");
    command("U1 2 0 18 0");
    // Reading 18 leaves the 1 of the link fetched ahead. After B-P the next byte must be the T at
    // offset 144, not that 1.
    EXPECT_EQ(get(2), 18);  // the BAM links to 18/1
    command("B-P 2 144");
    EXPECT_EQ(get(2), 'T');  // the disk name
    EXPECT_EQ(get(2), 'E');
    // The S of TESTDISK is waiting at this point and must give way to the new block.
    command("U1 2 0 18 1");
    EXPECT_EQ(get(2), 0);  // the only directory block: no link
    EXPECT_EQ(get(2), 0xff);
}

TEST_P(SerialDriveTest, RecordSelectedAfterAPartialReadStartsWithItsOwnFirstByte)
{
    ASSERT_TRUE(disk_make_rel_file(attach_get_vdrive(8), "RELF", 100, 3));
    open(15, "");
    open(2, "RELF");
    // P takes 0x60 | channel, the record number as low and high byte, and the position counted
    // from 1. Starting from a std::string keeps the zero byte and makes + append characters
    // instead of moving a pointer.
    command(std::string("P") + (char)0x62 + (char)1 + (char)0 + (char)1);
    EXPECT_EQ(get(2), disk_rel_data_byte(0));
    EXPECT_EQ(get(2), disk_rel_data_byte(1));
    command(std::string("P") + (char)0x62 + (char)3 + (char)0 + (char)1);
    // Records are 100 bytes long, so record 3 starts at (3 - 1) * 100 = 200. Byte 2 of record 1
    // was fetched ahead and must not appear here.
    EXPECT_EQ(get(2), disk_rel_data_byte(200));
    EXPECT_EQ(get(2), disk_rel_data_byte(201));
}

INSTANTIATE_TEST_SUITE_P(Paths, SerialDriveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // The suffix becomes part of the test name, which may not contain a
                             // hyphen.
                             return info.param ? "Ieee488" : "Traps";
                         });

}  // namespace
