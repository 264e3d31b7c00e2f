// The IEEE-488 bus: party bits and the data byte, the virtual devices'
// handshake against a recording device on unit 8, and a whole exchange with
// the virtual drive played by a test acting as the computer through the
// interface cartridge's TPI registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/resources.h"
#include "attach_setup.h"
#include "disk_fixture.h"
#include "drive/drive.h"
#include "machine/cart/tpi.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/ieee488.h"
#include "media/serial.h"
#include "tpi_computer.h"

namespace {

constexpr BYTE CPU = 2;
constexpr BYTE CPU_OFF = 0xfd;
constexpr BYTE DRV0 = 4;
constexpr BYTE DRV0_OFF = 0xfb;

const Ieee488Lines &lines = ieee488_bus.lines;

// A device that records what reaches it and answers reads from a buffer.
struct Recorder {
    std::vector<BYTE> put;
    std::vector<int> flushed_after;  // number of bytes put when each flush ran
    std::vector<BYTE> data;          // what reads deliver; end of file after the last
    size_t read_pos = 0;
    int calls = 0;
};
Recorder rec;

int rec_get(Vdrive *, BYTE *b, int)
{
    rec.calls++;
    if (rec.read_pos >= rec.data.size())
        return 0x40;
    *b = rec.data[rec.read_pos++];
    return 0;
}
int rec_put(Vdrive *, BYTE b, int)
{
    rec.calls++;
    rec.put.push_back(b);
    return 0;
}
int rec_open(Vdrive *, const char *, int, int)
{
    rec.calls++;
    return 0;
}
int rec_close(Vdrive *, int)
{
    rec.calls++;
    return 0;
}
void rec_flush(Vdrive *, int)
{
    rec.calls++;
    rec.flushed_after.push_back((int)rec.put.size());
}

// The computer's side at the line level, party bit 2.
void atn(bool on)
{
    ieee488_cpu_set_atn(on ? 1 : 0);
}

void send(BYTE b)
{
    cpu_set_bus((BYTE)~b);
    set_dav(CPU);
    clr_dav(CPU_OFF);
    cpu_set_bus(0xff);
}

// Under ATN: become the listener, then let the talker go.
void turn_round()
{
    set_ndac(CPU);
    set_nrfd(CPU);
    atn(false);
}

// One byte from a talker; false when no byte came.
bool receive(BYTE *b, bool *eoi)
{
    clr_nrfd(CPU_OFF);
    if (!lines.dav)
        return false;
    *b = (BYTE)~lines.bus;
    *eoi = lines.eoi != 0;
    set_nrfd(CPU);
    clr_ndac(CPU_OFF);
    set_ndac(CPU);
    return true;
}

void release_all_lines()
{
    clr_ndac(CPU_OFF);
    clr_nrfd(CPU_OFF);
    clr_dav(CPU_OFF);
    clr_eoi(CPU_OFF);
    clr_ndac(DRV0_OFF);
    atn(false);
}

class Ieee488Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { serial_init(nullptr, 0xa4); }
    void SetUp() override
    {
        rec = Recorder{};
        drive[0].enable = drive[1].enable = 0;
        ieee488_set_virtual_devices(1);
        ieee488_reset();
        serial_attach_device(8, "Recorder", rec_get, rec_put, rec_open, rec_close, rec_flush);
    }
    void TearDown() override
    {
        release_all_lines();
        serial_detach_device(8);
        drive[0].enable = 0;
    }
    // TALK 8 on a channel, turned round; the devices then talk.
    void talk(BYTE secondary)
    {
        atn(true);
        send(0x48);
        send(secondary);
        turn_round();
    }
};

TEST_F(Ieee488Test, BusValueIsTheAndOfTheParties)
{
    cpu_set_bus(0x00);
    EXPECT_EQ(lines.bus, 0x00);
    cpu_set_bus(0xff);
    drv0_set_bus(0xf0);
    drv1_set_bus(0x3f);
    EXPECT_EQ(lines.bus, 0x30);
    drv0_set_bus(0xff);
    drv1_set_bus(0xff);
    EXPECT_EQ(lines.bus, 0xff);
}

TEST_F(Ieee488Test, LinesHoldWhileAnyPartyAssertsThem)
{
    struct Case {
        void (*set)(BYTE);
        void (*clr)(BYTE);
        const BYTE *line;
    } cases[] = {
        {set_dav, clr_dav, &lines.dav}, {set_ndac, clr_ndac, &lines.ndac},
        {set_nrfd, clr_nrfd, &lines.nrfd}, {set_eoi, clr_eoi, &lines.eoi},
    };
    ieee488_set_virtual_devices(0);  // lines only, no handshake
    for (const Case &c : cases) {
        c.set(CPU);
        c.set(DRV0);
        c.clr(CPU_OFF);
        EXPECT_NE(*c.line, 0);
        c.clr(DRV0_OFF);
        EXPECT_EQ(*c.line, 0);
    }
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_WAIT_ATN);
}

TEST_F(Ieee488Test, AtnMakesTheVirtualDevicesListeners)
{
    atn(true);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_IN1);
    EXPECT_EQ(lines.ndac, 1);  // waiting for a byte
    EXPECT_EQ(lines.nrfd, 0);  // ready for it
    atn(false);
}

TEST_F(Ieee488Test, VirtualDevicesOffTakeNoPart)
{
    ieee488_set_virtual_devices(0);
    atn(true);
    send(0x28);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_WAIT_ATN);
    EXPECT_EQ(lines.ndac, 0);
    EXPECT_EQ(rec.calls, 0);
}

TEST_F(Ieee488Test, ListenSequenceReachesTheDeviceAndFlushesAtUnlisten)
{
    atn(true);
    send(0x28);
    send(0x6f);
    atn(false);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_IN1);
    for (BYTE b : {'I', '0'})
        send(b);
    ASSERT_EQ(rec.put, (std::vector<BYTE>{'I', '0'}));
    size_t flushes = rec.flushed_after.size();
    atn(true);
    send(0x3f);
    ASSERT_EQ(rec.flushed_after.size(), flushes + 1);
    EXPECT_EQ(rec.flushed_after.back(), 2);  // after both bytes
    atn(false);
}

TEST_F(Ieee488Test, OneByteTalkEndsWithEoiAndWaitAtn)
{
    rec.data = {'X'};
    talk(0x62);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_OUT1);  // the listener is not ready yet
    BYTE b = 0;
    bool eoi = false;
    ASSERT_TRUE(receive(&b, &eoi));
    EXPECT_EQ(b, 'X');
    EXPECT_TRUE(eoi);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_WAIT_ATN);
    EXPECT_EQ(lines.dav, 0);
    EXPECT_EQ(lines.eoi, 0);
    EXPECT_EQ(lines.bus, 0xff);
}

TEST_F(Ieee488Test, BytesOfATalkCarryEoiOnlyOnTheLast)
{
    rec.data = {'A', 'B', 'C'};
    talk(0x62);
    std::string got;
    std::vector<bool> eois;
    BYTE b;
    bool eoi;
    while (got.size() < 5 && receive(&b, &eoi)) {
        got += (char)b;
        eois.push_back(eoi);
    }
    EXPECT_EQ(got, "ABC");
    EXPECT_EQ(eois, (std::vector<bool>{false, false, true}));
}

TEST_F(Ieee488Test, SecondNdacPartyKeepsTheLineAndTheHandlerWaits)
{
    rec.data = {'A', 'B'};
    talk(0x62);
    clr_nrfd(CPU_OFF);  // the first byte is driven
    ASSERT_EQ(ieee488_handshake_state(), IEEE488_OUT1A);
    set_nrfd(CPU);
    ASSERT_EQ(ieee488_handshake_state(), IEEE488_OUT2);
    set_ndac(DRV0);  // a second listener still busy
    clr_ndac(CPU_OFF);
    EXPECT_NE(lines.ndac, 0);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_OUT2);  // not accepted yet
    EXPECT_EQ(lines.dav, 1);
    clr_ndac(DRV0_OFF);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_OUT1);  // accepted by both
    EXPECT_EQ(lines.dav, 0);
}

TEST_F(Ieee488Test, AtnInMidTalkMakesListenersWithoutTheSerialLayer)
{
    for (int stop : {IEEE488_OLD_PET, IEEE488_OUT1, IEEE488_OUT1A, IEEE488_OUT2}) {
        SCOPED_TRACE(stop);
        release_all_lines();
        ieee488_reset();
        rec.data = {'A', 'B', 'C'};
        rec.read_pos = 0;
        atn(true);
        send(0x48);
        send(0x62);
        if (stop == IEEE488_OLD_PET) {
            atn(false);  // nobody listens yet
        } else {
            turn_round();
            if (stop != IEEE488_OUT1)
                clr_nrfd(CPU_OFF);
            if (stop == IEEE488_OUT2)
                set_nrfd(CPU);
        }
        ASSERT_EQ(ieee488_handshake_state(), stop);
        int calls = rec.calls;
        int status = ieee488_last_status();
        atn(true);
        EXPECT_EQ(ieee488_handshake_state(), IEEE488_IN1);
        EXPECT_EQ(rec.calls, calls);
        EXPECT_EQ(ieee488_last_status(), status);
        EXPECT_EQ(lines.dav, 0);
        EXPECT_EQ(lines.eoi, 0);
        EXPECT_EQ(lines.bus, 0xff);
        EXPECT_TRUE(lines.ndac & 1);  // the devices' own NDAC, waiting for a byte
    }
}

TEST_F(Ieee488Test, UnitUnderTrueDriveEmulationIsLeftToItsDrive)
{
    drive[0].enable = 1;
    atn(true);
    send(0x28);
    send(0x6f);
    atn(false);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_WAIT_ATN);
    EXPECT_EQ(lines.ndac | lines.nrfd | lines.dav, 0);
    EXPECT_EQ(rec.calls, 0);
}

TEST_F(Ieee488Test, MissingDeviceStaysSilent)
{
    atn(true);
    send(0x2c);  // unit 12: nothing there
    send(0x6f);
    atn(false);
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_WAIT_ATN);
    EXPECT_EQ(lines.ndac | lines.nrfd, 0);  // no handshake: device not present
}

// ------------------------------------------------------------------------
// The computer through the TPI, the virtual drive on unit 8.

class Ieee488TpiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        attach_setup_virtual_drives();
    }
    DiskTempDir dir;
    TpiComputer pc;

    void SetUp() override
    {
        drive[0].enable = drive[1].enable = 0;
        ieee488_set_virtual_devices(1);
        ieee488_reset();
        resources_set_value("FileSystemDevice8", 1);
        resources_set_value("AttachDevice8Readonly", 0);
        pc.reset();
    }
    void TearDown() override
    {
        attach_detach_disk(-1);
        tpi_reset();
    }
    void under_atn(std::initializer_list<BYTE> bytes)
    {
        pc.set_atn(true);
        for (BYTE b : bytes)
            ASSERT_TRUE(pc.send(b)) << std::hex << (int)b;
    }
    // TALK on a channel, everything up to the byte with EOI, UNTALK.
    std::vector<BYTE> talk(BYTE secondary, std::vector<bool> *eois)
    {
        std::vector<BYTE> got;
        under_atn({0x48, secondary});
        pc.become_listener();
        pc.set_atn(false);
        BYTE b;
        bool eoi = false;
        while (got.size() < 100000 && pc.receive(&b, &eoi)) {
            got.push_back(b);
            eois->push_back(eoi);
            if (eoi)
                break;
        }
        pc.become_talker();
        under_atn({0x5f});
        pc.set_atn(false);
        return got;
    }
};

TEST_F(Ieee488TpiTest, ReadsTheErrorChannelAndLoadsAFile)
{
    std::string image = dir.file("ieee.d64");
    disk_make_formatted(image, DISK_IMAGE_TYPE_D64);
    std::vector<unsigned char> prg = {0x01, 0x08};
    for (int i = 0; i < 600; i++)
        prg.push_back((unsigned char)(i * 7));
    Vdrive *drive = vdrive_open_image_temporary(image.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(disk_save(drive, "PROG", prg), 0);
    vdrive_close_image_temporary(drive);
    ASSERT_EQ(attach_disk(8, image.c_str()), 0);

    std::vector<bool> eois;
    std::vector<BYTE> status = talk(0x6f, &eois);
    std::string text(status.begin(), status.end());
    EXPECT_EQ(text, "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    ASSERT_FALSE(eois.empty());
    EXPECT_TRUE(eois.back());  // the carriage return carries EOI
    EXPECT_EQ(std::count(eois.begin(), eois.end(), true), 1);

    // LISTEN, OPEN 0 with the name, UNLISTEN; then TALK on channel 0.
    under_atn({0x28, 0xf0});
    pc.set_atn(false);
    for (char c : std::string("PROG"))
        ASSERT_TRUE(pc.send((BYTE)c));
    under_atn({0x3f});
    pc.set_atn(false);
    eois.clear();
    std::vector<BYTE> loaded = talk(0x60, &eois);
    EXPECT_EQ(loaded, std::vector<BYTE>(prg.begin(), prg.end()));
    EXPECT_TRUE(eois.back());
    under_atn({0x28, 0xe0, 0x3f});
    pc.set_atn(false);
    // After UNLISTEN the devices stay ready listeners until the next ATN.
    EXPECT_EQ(ieee488_handshake_state(), IEEE488_IN1);
    EXPECT_EQ(ieee488_bus.lines.dav | ieee488_bus.lines.eoi, 0);
}

}  // namespace
