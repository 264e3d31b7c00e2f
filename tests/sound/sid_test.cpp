// SID glue: the second SID's address range and setting, the fallbacks with
// sound off, the read-modify-write double store, and the "SID" snapshot
// module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "core/snapshot.h"
#include "sound_fixture.h"

namespace {

class SidGlue : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound_test_setup();
        sound_close();
        resources_set_value("SidStereo", 0);
        resources_set_value("SidStereoAddressStart", 0xde00);
        resources_set_value("SidUseMirel", 0);
        resources_set_value("SoundDeviceArg", "");
        resources_set_value("Sound", 1);
        maincpu_rmw_flag = 0;
    }
    void TearDown() override
    {
        sound_close();
        resources_set_value("Sound", 1);
        resources_set_value("SidStereo", 0);
    }
};

TEST_F(SidGlue, StereoAddressSetting)
{
    struct Case {
        int address;
        int result;
    } cases[] = {{0xd420, 0}, {0xd430, 0}, {0xd7e0, 0}, {0xde00, 0}, {0xdfe0, 0},
                 {0xd410, -1}, {0xd800, -1}, {0xd7e1, -1}, {0xdfe1, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(resources_set_value("SidStereoAddressStart", c.address), c.result) << std::hex << c.address;
}

TEST_F(SidGlue, StereoRange)
{
    resources_set_value("SidStereoAddressStart", 0xd420);
    EXPECT_EQ(sid_in_stereo_range(0xd420), 0);  // stereo still off
    resources_set_value("SidStereo", 1);
    EXPECT_EQ(sid_in_stereo_range(0xd41f), 0);
    EXPECT_EQ(sid_in_stereo_range(0xd420), 1);
    EXPECT_EQ(sid_in_stereo_range(0xd43f), 1);
    EXPECT_EQ(sid_in_stereo_range(0xd440), 0);
    EXPECT_EQ(sid_get_channels(), 2);
}

TEST_F(SidGlue, StoresReachTheRightCopy)
{
    resources_set_value("Sound", 0);  // copies are kept with sound off too
    resources_set_value("SidStereoAddressStart", 0xd420);
    resources_set_value("SidStereo", 1);
    sid_store(0xd420, 0x11);
    sid_store(0xd400, 0x22);
    sid2_store(0xde05, 0x33);
    EXPECT_EQ(sid_get_registers(1)[0], 0x11);
    EXPECT_EQ(sid_get_registers(0)[0], 0x22);
    EXPECT_EQ(sid_get_registers(1)[5], 0x33);
    sid_reset();
    EXPECT_EQ(sid_get_registers(0)[0], 0);
    EXPECT_EQ(sid_get_registers(1)[0], 0);
}

TEST_F(SidGlue, SoundOffFallbacks)
{
    resources_set_value("Sound", 0);
    EXPECT_EQ(sid_read(0xd419), 0xff);
    EXPECT_EQ(sid_read(0xd41a), 0xff);
    EXPECT_EQ(sid_read(0xd400), 0x00);
    // OSC3 and ENV3 give random bytes: not all the same over many reads.
    int differ = 0, first = sid_read(0xd41b);
    for (int i = 0; i < 64; i++)
        differ += sid_read(0xd41b) != first || sid_read(0xd41c) != first;
    EXPECT_GT(differ, 0);
}

// A device that records every store with its cycles, to see the double
// write of a read-modify-write instruction.
std::string dump_trace;
int trace_dump(WORD addr, BYTE value, Clock cycles)
{
    dump_trace += std::to_string(cycles) + ":" + std::to_string(addr) + "=" + std::to_string(value) + " ";
    return 0;
}
int trace_write(int16_t *, int) { return 0; }
const SoundDevice trace_device = {"trace", nullptr, trace_write, trace_dump, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, 0};

TEST_F(SidGlue, ReadModifyWriteStoresTheOldValueFirst)
{
    static bool registered = false;
    if (!registered) {
        sound_register_device(&trace_device);
        registered = true;
    }
    resources_set_value("SoundDeviceName", "trace");
    maincpu_clk = 50000;
    sound_flush(100);
    maincpu_clk = 50100;
    sid_store(0xd418, 0x05);  // last value: what the store before read gave
    dump_trace.clear();
    sid_read(0xd418);  // open bus: the last value becomes 5
    maincpu_clk = 50200;
    maincpu_rmw_flag = 1;
    sid_store(0xd418, 0x06);
    maincpu_rmw_flag = 0;
    EXPECT_EQ(dump_trace, "99:24=5 1:24=6 ") << dump_trace;
    resources_set_value("SoundDeviceName", "");
}

TEST_F(SidGlue, SnapshotRoundTripAndNewerVersion)
{
    const std::string path = "/tmp/orba_sid_snap_" + std::to_string(getpid());
    resources_set_value("Sound", 0);
    for (int r = 0; r < 32; r++)
        sid_store((WORD)(0xd400 + r), (BYTE)(r * 7 + 1));
    Snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_TRUE(s);
    ASSERT_EQ(sid_snapshot_write_module(s), 0);
    // The same body under version 1.1 after it.
    SnapshotModule *m = snapshot_module_create(s, "SIDNEW", 1, 1);
    ASSERT_TRUE(m);
    snapshot_module_close(m);
    snapshot_close(s);

    sid_reset();
    BYTE major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_TRUE(s);
    ASSERT_EQ(sid_snapshot_read_module(s), 0);
    snapshot_close(s);
    for (int r = 0; r < 32; r++)
        EXPECT_EQ(sid_get_registers(0)[r], (BYTE)(r * 7 + 1)) << r;

    // A module of version 1.1 is skipped with the message; the copies stay.
    s = snapshot_create(path.c_str(), 1, 0, "C64");
    m = snapshot_module_create(s, "SID", 1, 1);
    BYTE zeros[32] = {0};
    snapshot_module_write_byte_array(m, zeros, 32);
    snapshot_module_close(m);
    snapshot_close(s);
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_TRUE(s);
    LogCapture log;
    EXPECT_EQ(sid_snapshot_read_module(s), 0);
    snapshot_close(s);
    EXPECT_TRUE(log.contains("SID: Snapshot module version (1.1) newer than 1.0.")) << log.text();
    EXPECT_EQ(sid_get_registers(0)[1], 8);
    unlink(path.c_str());
}

}  // namespace
