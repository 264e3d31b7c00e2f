// The drives' share of a machine snapshot, with the whole program and the
// real ROMs, each machine in a child process of its own (the program starts
// once per process): the module names and order per drive type (an 8050
// on the IEEE-488 bus among them), the "DRIVE" module field by field, true
// drive emulation off, a newer module version, bad fields, no alarm of a
// chip the drive's type lacks, a 1541 (with each idle method), a 1571 and a
// 1581 resumed in the middle of a LOAD, and the disk modules (a GCR disk
// held in memory, a D81 in a temporary file gone at detach, no temporary
// left by a failed read, both D80s of a dual drive).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../media/disk_fixture.h"
#include "app/main.h"
#include "core/resources.h"
#include "drive/cia1571d.h"
#include "drive/cia1581d.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/fdc.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "drive/viacore.h"
#include "machine/c64.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "support/testdata.h"
#include "video/vicii.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector and no error, so callers notice it by a size
// or a module that is not there.
Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The stream is flushed and closed on return. The children rely on that: they mostly end through
// _exit, which would drop data still held in a buffer.
void write_file(const std::string &path, const Bytes &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char *)data.data(), (std::streamsize)data.size());
}

// The body starts at offset + 22 and the next module at offset + size.
struct Module {
    std::string name;
    int major, minor;
    size_t offset;  // of the header
    size_t size;    // with the 22-byte header
};

// Walks the chain of modules by their sizes. A header is 16 bytes of name, the major and minor
// version at 16 and 17, and a little-endian 32-bit size at 18. The loop asks only for a whole
// header, so a module whose body is cut short is still listed.
std::vector<Module> modules_of(const Bytes &file)
{
    std::vector<Module> list;
    // The first module starts at byte 37, behind the file's own header.
    size_t pos = 37;
    while (pos + 22 <= file.size()) {
        // A name may fill all 16 bytes with no terminating zero, so its length is bounded here.
        std::string name((const char *)&file[pos], strnlen((const char *)&file[pos], 16));
        size_t size = file[pos + 18] | file[pos + 19] << 8 | file[pos + 20] << 16 | (size_t)file[pos + 21] << 24;
        // A size counts its own header, so less than 22 is not a module. A size of 0 would also
        // keep the walk on the same spot for good.
        if (size < 22)
            break;
        list.push_back({name, file[pos + 16], file[pos + 17], pos, size});
        pos += size;
    }
    return list;
}

const Module *find_module(const std::vector<Module> &list, const std::string &name)
{
    for (const Module &m : list)
        if (m.name == name)
            return &m;
    return nullptr;
}

// The drives' names in file order (from "DRIVE" up to the VIC-II's).
std::vector<std::string> drive_names(const std::vector<Module> &list)
{
    std::vector<std::string> names;
    // The flag goes up before the name is stored and down before it as well, so "DRIVE" is in the
    // result and the VIC-II's module is not. With no "DRIVE" module the result is empty.
    bool in = false;
    for (const Module &m : list) {
        if (m.name == "DRIVE")
            in = true;
        if (m.name.rfind("VIC", 0) == 0)
            in = false;
        if (in)
            names.push_back(m.name);
    }
    return names;
}

// --- one machine in a child process --------------------------------------

// What the child does at a frame (between two instructions); a non-zero
// result ends the child with that status, 0 runs on, and the child exits
// with 0 after the last step.
struct ChildStep {
    // Counted in calls of the frame observer, from 1. Steps have to be in rising order: the
    // observer tests for equality, so a step whose frame has passed when its turn comes would
    // never run.
    int frame;
    std::function<int()> action;
};

// The state of the script the child works through. It is filled after the fork, so the parent's
// copy stays empty and one run cannot leak into the next.
std::vector<ChildStep> child_steps;
size_t child_next;
int child_frames;
int child_status;

// Does one step from the CPU's trap. It only records the result; the observer acts on it at the
// next frame. The index moves on after a failed step too, which does no harm because the observer
// looks at the status first.
void child_trap(WORD, void *)
{
    child_status = child_steps[child_next].action();
    child_next++;
}

// Called once a frame, it ends the child or asks for the next step. For a step at 100 the trap is
// requested in call 100, and call 101 sees its result. The test for the end has to come before the
// index is used, since child_next equals the size after the last step.
void child_observer()
{
    child_frames++;
    // _exit leaves out the exit handlers and the stdio buffers copied from the parent. A step that
    // wants the program's own cleanup calls std::exit itself.
    if (child_status != 0)
        _exit(child_status);
    if (child_next >= child_steps.size())
        _exit(0);
    if (child_frames == child_steps[child_next].frame)
        interrupt_trigger_trap(&maincpu_int_status, child_trap, nullptr);
}

// Runs the program with the options; its exit status (-1 when it crashed).
int run_child(const std::vector<std::string> &options, const std::vector<ChildStep> &steps,
              const std::string &logfile = "/dev/null", const std::string &tmpdir = "")
{
    pid_t pid = fork();
    if (pid == 0) {
        // Set in the child alone and before the program starts, so temporary files of this run go
        // to a directory the test can list while other runs keep the usual one.
        if (!tmpdir.empty())
            setenv("TMPDIR", tmpdir.c_str(), 1);
        child_steps = steps;
        child_next = 0;
        child_frames = 0;
        child_status = 0;
        std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
        // With sound off and warp on the machine need not keep real time, so runs of many hundred
        // frames stay short. The caller's options follow these.
        std::vector<std::string> args = {"drive_snapshot_test", "-console", "-logfile", logfile, "-directory",
                                         roms, "+sound", "-warp"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The observer has to be in place before main_program, because a machine that starts up
        // does not come back from that call; the steps end the process instead. Coming back is
        // therefore reported as status 90.
        machine_set_frame_observer(child_observer);
        main_program((int)args.size(), argv.data());
        _exit(90);  // start-up failed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, and -1 cannot be mistaken for one, as those
    // run from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The "DRIVE" module as the table lays it out, built from the records.
void put_le(Bytes &b, DWORD v, int n)
{
    // Low byte first: 1541 is $0605 and goes out in two bytes as 05 06. Negative numbers come in
    // cast to DWORD, so -1 in four bytes is FF FF FF FF.
    for (int i = 0; i < n; i++)
        b.push_back((unsigned char)(v >> (8 * i)));
}

// It reads the live drive records, so it has to run inside the child at the moment of the
// snapshot. The result is 4 bytes of video standard and then 46 bytes for each of the two drives,
// 96 in all. Widths and order here are what the offsets in the tests below rest on.
Bytes drive_module_fixture()
{
    Bytes b;
    int standard = 0;
    resources_get_value("VideoStandard", &standard);
    put_le(b, (DWORD)standard, 4);
    for (const DriveState &d : drive) {
        put_le(b, d.bit_fraction, 4);
        put_le(b, d.attach_clock, 4);
        put_le(b, d.bit_count, 4);
        put_le(b, (DWORD)d.byte_ready, 1);
        put_le(b, (DWORD)d.clock_multiplier, 1);
        put_le(b, (DWORD)d.half_track, 2);
        put_le(b, d.detach_clock, 4);
        put_le(b, d.disk_id[0], 1);
        put_le(b, d.disk_id[1], 1);
        put_le(b, (DWORD)d.extend_policy, 1);
        put_le(b, (DWORD)d.mode_change_pending, 1);
        put_le(b, d.head_offset, 4);
        put_le(b, d.read_latch, 1);
        put_le(b, d.write_latch, 1);
        put_le(b, (DWORD)d.idle_method, 1);
        put_le(b, (DWORD)d.mode, 1);
        put_le(b, (DWORD)d.parallel_cable_enabled, 1);
        put_le(b, (DWORD)d.read_only, 1);
        put_le(b, d.last_rotation_clock, 4);
        // The speed zone is stored scaled by 4096: zone 3 goes out as 12288, and a value that is
        // no multiple of 4096 does not come from any zone.
        put_le(b, (DWORD)d.zone * 4096, 4);
        put_le(b, (DWORD)d.type, 4);
    }
    return b;
}

// A small BASIC-less program file of `size` bytes for $C000 (well away
// from anything the Kernal and BASIC touch during a LOAD).
Bytes payload(size_t size)
{
    // The first two bytes are the load address, low byte first: $1000. The vector is thus two
    // bytes longer than `size`, and data byte n is at index n + 2.
    Bytes p = {0x00, 0x10};
    for (size_t i = 0; i < size; i++)
        p.push_back((unsigned char)(i * 7 + (i >> 8)));
    return p;
}

class DriveSnapshotTest : public ::testing::Test {
protected:
    DiskTempDir dir;

    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/DRIVES/dos1541"))
            GTEST_SKIP() << "C64 or drive ROM images not found below " << testdata_path("roms")
                         << " (set ORBA_TESTDATA to the shared data folder)";
    }

    // Makes a formatted image and, if given contents, saves them on it as "DATA" through the
    // virtual drive. The image is closed again before the path is handed out. A failure marks the
    // test through EXPECT but still returns the path, since ASSERT works only in functions that
    // return void.
    std::string make_disk(const std::string &name, int type, int tracks, const Bytes &file = {})
    {
        std::string path = dir.file(name);
        disk_make_formatted(path, type, tracks, "SNAPSHOT DISK", "SN");
        if (!file.empty()) {
            Vdrive *v = vdrive_open_image_temporary(path.c_str(), 0);
            EXPECT_NE(v, nullptr);
            if (v != nullptr) {
                EXPECT_EQ(disk_save(v, "DATA", file), 0);
                vdrive_close_image_temporary(v);
            }
        }
        return path;
    }

    // An IEEE-488 interface cartridge image (its ROM is never started), for
    // the drives on that bus.
    std::string ieee_cartridge()
    {
        std::string path = dir.file("ieee.bin");
        write_file(path, Bytes(0x1000, 0xff));
        return path;
    }

    std::string temp_dir(const std::string &name)
    {
        std::string path = dir.path + "/" + name;
        mkdir(path.c_str(), 0700);
        return path;
    }

    // Used to see which temporaries exist. A directory that cannot be opened counts as empty.
    static std::vector<std::string> files_in(const std::string &path)
    {
        std::vector<std::string> names;
        DIR *d = opendir(path.c_str());
        if (d == nullptr)
            return names;
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    // Writes a snapshot at frame 200 of a machine with the options.
    int write_snapshot(const std::vector<std::string> &options, const std::string &path, int disks, int roms,
                       const std::string &fixture = "")
    {
        // The fixture is built in the same trap as the snapshot, with no instruction run in
        // between, so both describe the same moment. Mind the order of the flags: this method
        // takes disks and then ROMs, machine_write_snapshot takes ROMs and then disks. The result
        // is the child's status, 11 when the write failed.
        return run_child(options, {{200, [=]() {
                                        if (machine_write_snapshot(path.c_str(), roms, disks) < 0)
                                            return 11;
                                        if (!fixture.empty())
                                            write_file(fixture, drive_module_fixture());
                                        return 0;
                                    }}});
    }
};

TEST_F(DriveSnapshotTest, ModuleNamesAndOrderPerDriveType)
{
    struct Case {
        const char *type;
        const char *rom;
        int image_type;
        int tracks;
        const char *image;
        std::vector<std::string> names;
        bool ieee = false;  // on the IEEE-488 bus of the interface cartridge
    };
    const Case cases[] = {
        {"1541", "roms/DRIVES/dos1541", DISK_IMAGE_TYPE_D64, 35, "a.d64",
         {"DRIVE", "DRIVECPU0", "VIA1D0", "VIA2D0", "GCRIMAGE0", "DRIVEROM0"}},
        {"1571", "roms/DRIVES/dos1571", DISK_IMAGE_TYPE_D71, 70, "b.d71",
         {"DRIVE", "DRIVECPU0", "VIA1D0", "VIA2D0", "CIA1571D0", "GCRIMAGE0", "DRIVEROM0"}},
        {"1581", "roms/DRIVES/dos1581", DISK_IMAGE_TYPE_D81, 80, "c.d81",
         {"DRIVE", "DRIVECPU0", "CIA1581D0", "IMAGE0", "DRIVEROM0"}},
        // A dual drive: unit 9's disk goes out as drive 1's.
        {"8050", "roms/DRIVES/dos1001", DISK_IMAGE_TYPE_D80, 77, "e.d80",
         {"DRIVE", "DRIVECPU0", "RIOT1D0", "RIOT2D0", "FDC0", "IMAGE0", "IMAGE1", "DRIVEROM0"}, true},
    };
    std::string cartridge = ieee_cartridge();
    for (const Case &c : cases) {
        // A type whose ROM is not there is passed over while the others are still tested.
        if (!testdata_exists(c.rom))
            continue;
        std::string disk = make_disk(c.image, c.image_type, c.tracks);
        std::string snap = dir.file(std::string(c.type) + ".osf");
        std::vector<std::string> options = {"-truedrive", "-drive8type", c.type, "-8", disk};
        if (c.ieee) {
            // The cartridge goes to the front of the options so that it precedes the drive type,
            // which needs its bus. Unit 9 gets a disk as well, because IMAGE1 is expected only for
            // the second half of the dual drive.
            options.insert(options.begin(), {"-cartieee488", cartridge});
            options.insert(options.end(), {"-9", make_disk("second.d80", c.image_type, c.tracks)});
        }
        ASSERT_EQ(write_snapshot(options, snap, 1, 1), 0) << c.type;
        std::vector<Module> list = modules_of(read_file(snap));
        EXPECT_EQ(drive_names(list), c.names) << c.type;
        // Without disks and ROMs only the drive and its chips.
        ASSERT_EQ(write_snapshot(options, snap, 0, 0), 0) << c.type;
        std::vector<std::string> names = drive_names(modules_of(read_file(snap)));
        // The expected list is the full one without the disk and ROM modules. "IMAGE" is searched
        // anywhere in the name, so it takes out GCRIMAGE0 as well as IMAGE0 and IMAGE1. For the
        // 1541, DRIVE, DRIVECPU0, VIA1D0 and VIA2D0 remain.
        std::vector<std::string> chips;
        for (const std::string &n : c.names)
            if (n.find("IMAGE") == std::string::npos && n.rfind("DRIVEROM", 0) != 0)
                chips.push_back(n);
        EXPECT_EQ(names, chips) << c.type;
    }
}

TEST_F(DriveSnapshotTest, DriveModuleMatchesTheRecordsFieldByField)
{
    std::string disk = make_disk("f.d64", DISK_IMAGE_TYPE_D64, 35);
    std::string snap = dir.file("f.osf"), fixture = dir.file("f.bin");
    // Unit 9 is switched on too, so the second record holds a drive of its own and a mix-up of the
    // two would show.
    ASSERT_EQ(write_snapshot({"-truedrive", "-drive9type", "1541", "-8", disk}, snap, 0, 0, fixture), 0);
    Bytes file = read_file(snap);
    const Module *m = find_module(modules_of(file), "DRIVE");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->major, 1);
    EXPECT_EQ(m->minor, 0);
    ASSERT_EQ(m->size, 22u + 96u);
    Bytes stored(file.begin() + (long)m->offset + 22, file.begin() + (long)(m->offset + m->size));
    Bytes expected = read_file(fixture);
    ASSERT_EQ(expected.size(), 96u);
    // Compared one by one so that a failure gives the position. Below 4 it is the video standard;
    // from there (i - 4) / 46 is the drive and (i - 4) % 46 the place in its record.
    for (size_t i = 0; i < 96; i++)
        EXPECT_EQ(stored[i], expected[i]) << "byte " << i;
    // Both drives are 1541s on their tracks.
    EXPECT_EQ(stored[4 + 42] | stored[4 + 43] << 8, 1541);
    // The second record starts at 4 + 46 = 50, and the type is at 42 within a record. Two of its
    // four bytes are enough for 1541.
    EXPECT_EQ(stored[50 + 42] | stored[50 + 43] << 8, 1541);
}

TEST_F(DriveSnapshotTest, TrueDriveEmulationOffWritesNoDriveModuleAndReadingSwitchesItOff)
{
    std::string disk = make_disk("o.d64", DISK_IMAGE_TYPE_D64, 35);
    std::string snap = dir.file("off.osf");
    ASSERT_EQ(write_snapshot({"+truedrive", "-8", disk}, snap, 1, 1), 0);
    std::vector<Module> list = modules_of(read_file(snap));
    EXPECT_EQ(find_module(list, "DRIVE"), nullptr);
    EXPECT_NE(find_module(list, "VDRIVEIMAGE8"), nullptr);
    // This child starts with true drive emulation on, so finding it off can only be the work of
    // the read. `on` starts as 1, so a setting that could not be fetched fails the step too.
    int rc = run_child({"-truedrive", "-8", disk}, {{100, [=]() {
                                                          if (machine_read_snapshot(snap.c_str()) < 0)
                                                              return 11;
                                                          int on = 1;
                                                          resources_get_value("DriveTrueEmulation", &on);
                                                          return on == 0 && !drive[0].enable ? 0 : 12;
                                                      }}});
    EXPECT_EQ(rc, 0);
}

TEST_F(DriveSnapshotTest, NewerDriveModuleIsLoggedAndRead)
{
    std::string disk = make_disk("v.d64", DISK_IMAGE_TYPE_D64, 35);
    std::string snap = dir.file("v.osf"), log = dir.file("v.log");
    ASSERT_EQ(write_snapshot({"-truedrive", "-8", disk}, snap, 0, 0), 0);
    Bytes file = read_file(snap);
    const Module *m = find_module(modules_of(file), "DRIVE");
    ASSERT_NE(m, nullptr);
    // Byte 17 of a header is the minor version. Nothing else changes, so the contents still fit
    // what the reader knows.
    file[m->offset + 17] = 1;  // version 1.1
    write_file(snap, file);
    int rc = run_child({"-truedrive", "-8", disk}, {{100, [=]() {
                                                          return machine_read_snapshot(snap.c_str()) < 0 ? 11 : 0;
                                                      }}},
                       log);
    EXPECT_EQ(rc, 0);
    Bytes text = read_file(log);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Snapshot module version (1.1) newer than 1.0."),
              std::string::npos);
}

TEST_F(DriveSnapshotTest, BadFieldsFailTheRead)
{
    std::string disk = make_disk("b.d64", DISK_IMAGE_TYPE_D64, 35);
    std::string snap = dir.file("b.osf");
    ASSERT_EQ(write_snapshot({"-truedrive", "-8", disk}, snap, 0, 0), 0);
    Bytes good = read_file(snap);
    const Module *m = find_module(modules_of(good), "DRIVE");
    ASSERT_NE(m, nullptr);
    // The start of drive 0's record: 22 bytes of header and 4 of video standard lie before it. The
    // offsets in the cases count from here, so drive 1's type is at 46 + 42 = 88.
    size_t block = m->offset + 22 + 4;
    // Each case breaks one field. The two zone values fail for different reasons: 4097 is no
    // multiple of 4096, while 16384 is one but means zone 4, and the zones run from 0 to 3.
    struct Case {
        const char *what;
        size_t offset;
        DWORD value;
        int size;
    } cases[] = {
        {"half-track", 14, 200, 2},
        {"zone index", 38, 4097, 4},
        {"zone index past the zones", 38, 16384, 4},
        {"head offset", 24, 7928, 4},
        {"type", 42, 1234, 4},
        {"drive 1 of type 2040", 46 + 42, 2040, 4},
    };
    for (const Case &c : cases) {
        // Every case starts again from the good file, so exactly one field is wrong each time.
        Bytes file = good;
        for (int i = 0; i < c.size; i++)
            file[block + c.offset + (size_t)i] = (unsigned char)(c.value >> (8 * i));
        std::string bad = dir.file("bad.osf");
        write_file(bad, file);
        int rc = run_child({"-truedrive", "-8", disk}, {{100, [=]() {
                                                              // The sense is turned round here: the child reports
                                                              // 0 when the read was refused and 11 when the bad
                                                              // file was accepted.
                                                              return machine_read_snapshot(bad.c_str()) < 0 ? 0 : 11;
                                                          }}});
        EXPECT_EQ(rc, 0) << c.what;
    }
}

// A chip the drive's type lacks keeps no alarm in the drive's context: it
// would wake a 1541 in the idle trap at moments no snapshot keeps. Each
// machine first runs its own type, then takes a 1541 from a snapshot.
TEST_F(DriveSnapshotTest, OnlyTheChipsOfTheTypeKeepAlarms)
{
    std::string disk = make_disk("c.d64", DISK_IMAGE_TYPE_D64, 35);
    std::string snap = dir.file("c1541.osf");
    ASSERT_EQ(write_snapshot({"-truedrive", "-8", disk}, snap, 0, 0), 0);
    std::string cartridge = ieee_cartridge();
    // Bit 0 the 1571's CIA, 1 the 1581's, 2 the IEEE-488 drives' controller.
    auto pending = [] {
        // An alarm that is set has an index of 0 or more in the pending list, a negative one is
        // idle. The bits match `own` in the cases below, so the value shows at once which chips
        // are armed.
        int bits = 0;
        if (cia1571_chip(0)->cia.alarm_tod->pending_idx >= 0)
            bits |= 1;
        if (cia1581_chip(0)->cia.alarm_tod->pending_idx >= 0)
            bits |= 2;
        if (fdc_state(0)->alarm->pending_idx >= 0)
            bits |= 4;
        return bits;
    };
    // `own` is what must be armed before the read: nothing for a 1541, otherwise just the bit of
    // the type's own chip.
    struct Case {
        const char *type, *rom;
        int own;
    } cases[] = {{"1541", "roms/DRIVES/dos1541", 0},
                 {"1571", "roms/DRIVES/dos1571", 1},
                 {"1581", "roms/DRIVES/dos1581", 2},
                 {"8050", "roms/DRIVES/dos1001", 4}};
    for (const Case &c : cases) {
        if (!testdata_exists(c.rom))
            continue;
        int own = c.own;
        // The status tells both the stage and the chips: 21 is the 1571's CIA armed before the
        // read when it should not be, or alone when another was due; 34 is the controller still
        // armed after it. The second step looks again 50 frames later, in case a chip armed itself
        // anew while the 1541 ran.
        int rc = run_child({"-cartieee488", cartridge, "-truedrive", "-drive8type", c.type},
                           {{100, [=] {
                                 if (pending() != own)
                                     return 20 + pending();
                                 if (machine_read_snapshot(snap.c_str()) < 0)
                                     return 11;
                                 if (drive[0].type != DRIVE_TYPE_1541)
                                     return 12;
                                 return pending() == 0 ? 0 : 30 + pending();
                             }},
                            {150, [=] { return pending() == 0 ? 0 : 40 + pending(); }}});
        EXPECT_EQ(rc, 0) << c.type << " (2x: before the read, 3x: after it, 4x: later; x: the chips with alarms)";
    }
}

// --- resuming in the middle of a LOAD -------------------------------------

constexpr int LOAD_TYPED_AT = 150;
// 300 frames after the LOAD was typed.
constexpr int SNAPSHOT_AT = 450;  // the drive is sending the file then
// Both machines are compared this many frames after the snapshot: the first at frame 1350, the
// second, which reads the snapshot at 60, at frame 960.
constexpr int RUN_ON = 900;       // frames after the snapshot: the load is over

// What must come out the same: C64 RAM and colour RAM, the drive's CPU,
// RAM and VIAs, and the surface of the track under the head.
Bytes machine_and_drive_state()
{
    // C64 RAM comes first, so an index below 65536 in the result is a C64 address. The length
    // depends on the drive type, so only states of the same type can be compared.
    Bytes s(mem_ram, mem_ram + 0x10000);
    // The colour under the cursor is read from the 4-bit colour RAM: its
    // upper half is whatever the bus held, which no snapshot keeps.
    s[0x0287] &= 0x0f;
    s.insert(s.end(), vicii.color_ram, vicii.color_ram + sizeof vicii.color_ram);
    DriveCpuContext *ctx = &drive0_context;
    // The clocks are part of the state: a resumed machine has to arrive at the same cycle, not
    // just at the same memory contents.
    put_le(s, maincpu_clk, 4);
    put_le(s, drive_clk[0], 4);
    const CpuRegisters &r = ctx->registers;
    for (DWORD v : {(DWORD)r.pc, (DWORD)r.a, (DWORD)r.x, (DWORD)r.y, (DWORD)r.sp})
        put_le(s, v, 4);
    s.insert(s.end(), ctx->ram, ctx->ram + drivecpu_snapshot_ram_size(drive[0].type));
    // The chips of the type: the VIAs of all but the 1581, and the CIA of a
    // 1571 or a 1581 with its timers, interrupts and time-of-day phase.
    if (drive[0].type != DRIVE_TYPE_1581)
        for (const ViaContext *via : {&ctx->via1, &ctx->via2}) {
            s.insert(s.end(), via->regs, via->regs + 16);
            // The counters are worked out for the drive's present clock, so they show where the
            // timers stand and not only what was last written to them.
            put_le(s, via_t1_counter(via, drive_clk[0]), 4);
            put_le(s, via_t2_counter(via, drive_clk[0]), 4);
            put_le(s, (DWORD)via->ifr, 4);
        }
    if (drive[0].type == DRIVE_TYPE_1571 || drive[0].type == DRIVE_TYPE_1581) {
        bool is_1571 = drive[0].type == DRIVE_TYPE_1571;
        CiaContext *cia = is_1571 ? &cia1571_chip(0)->cia : &cia1581_chip(0)->cia;
        // Registers 4 to 7 are the CIA's two timers and 13 its interrupt flags; 8 to 11, taken
        // straight from the array, are the time of day.
        for (WORD reg = 4; reg <= 7; reg++)
            s.push_back(is_1571 ? cia1571_peek(ctx, reg) : cia1581_peek(ctx, reg));
        s.push_back(is_1571 ? cia1571_peek(ctx, 13) : cia1581_peek(ctx, 13));
        s.insert(s.end(), cia->regs + 8, cia->regs + 12);
        put_le(s, cia->tod_tick_clock, 4);
    }
    const DriveState &d = drive[0];
    if (d.type == DRIVE_TYPE_1581)
        return s;  // no GCR surface
    put_le(s, (DWORD)d.half_track, 4);
    put_le(s, d.head_offset, 4);
    put_le(s, d.track_size, 4);
    s.insert(s.end(), d.gcr->data, d.gcr->data + sizeof d.gcr->data);
    return s;
}

// `name` becomes the end of the gtest name, so it has to be unique among the cases and may contain
// only letters, digits and underscores.
struct ResumeCase {
    const char *name;  // of the test
    const char *type, *rom, *image;
    int image_type, tracks;
    const char *idle_method;
};

// gtest finds this by argument lookup, so it has to be in the namespace of ResumeCase. Without it
// a failure would print the parameter as raw bytes.
void PrintTo(const ResumeCase &c, std::ostream *os)
{
    *os << c.type << " with idle method " << c.idle_method;
}

class DriveResumeTest : public DriveSnapshotTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(DriveResumeTest, InTheMiddleOfALoad)
{
    const ResumeCase &k = GetParam();
    if (!testdata_exists(k.rom))
        GTEST_SKIP() << k.type << " ROM image not found below " << testdata_path("roms");
    Bytes program = payload(6000);
    // The first round leaves disk and ROM out of the snapshot, so the second machine has to take
    // both from its own options. The next one carries them in the file.
    for (int with_disk_and_rom = 0; with_disk_and_rom <= 1; with_disk_and_rom++) {
        std::string what = std::string(k.type) + " with idle method " + k.idle_method
                           + (with_disk_and_rom ? ", disk and ROM saved" : "");
        std::string disk = make_disk(k.image, k.image_type, k.tracks, program);
        std::string snap = dir.file("load.osf"), a = dir.file("a.bin"), b = dir.file("b.bin");
        std::vector<std::string> options = {"-truedrive", "-drive8type", k.type, "-drive8idle", k.idle_method,
                                            "-8", disk};
        int flags = with_disk_and_rom;
        // The secondary address 1 makes LOAD use the file's own address, $1000. The next step
        // proves that the load is under way: byte 100 ($BC, at index 102 behind the load address)
        // has arrived and the last one, byte 5999 ($20), has not. Otherwise it ends with 14.
        int rc = run_child(options, {{LOAD_TYPED_AT, [] { return keybuf_feed("LOAD\"DATA\",8,1\r") < 0 ? 13 : 0; }},
                                     {SNAPSHOT_AT,
                                      [=] {
                                          // Mid-load: the file has begun to arrive, not ended.
                                          if (mem_ram[0x1000 + 100] != program[102] || mem_ram[0x1000 + 5999] == program.back())
                                              return 14;
                                          return machine_write_snapshot(snap.c_str(), flags, flags) < 0 ? 11 : 0;
                                      }},
                                     {SNAPSHOT_AT + RUN_ON, [=] {
                                          // This machine ran on without a break, so its state is
                                          // the reference for the resumed one.
                                          write_file(a, machine_and_drive_state());
                                          return 0;
                                      }}});
        ASSERT_EQ(rc, 0) << what << " (14: not in the middle of the load at the snapshot)";
        // A fresh process with the same options. The state it built in its first 60 frames is
        // replaced by the snapshot's, and it then runs as long as the first machine did after
        // writing it.
        rc = run_child(options, {{60, [=] { return machine_read_snapshot(snap.c_str()) < 0 ? 11 : 0; }},
                                 {60 + RUN_ON, [=] {
                                      write_file(b, machine_and_drive_state());
                                      return 0;
                                  }}});
        ASSERT_EQ(rc, 0) << what;
        Bytes sa = read_file(a), sb = read_file(b);
        // Has to hold before the bytes are compared, since the loops below use one index for both.
        ASSERT_EQ(sa.size(), sb.size()) << what;
        // The load has ended with the file's bytes in memory.
        EXPECT_TRUE(std::equal(program.begin() + 2, program.end(), sa.begin() + 0x1000)) << what;
        size_t first = 0;
        while (first < sa.size() && sa[first] == sb[first])
            first++;
        std::string diffs;
        // Lists at most 20 differences as index:first/resumed. The index leads to the part that
        // went wrong: up to 65535 it is C64 RAM, and the colour RAM follows from 65536.
        for (size_t i = 0, n = 0; i < sa.size() && n < 20; i++)
            if (sa[i] != sb[i]) {
                diffs += " " + std::to_string(i) + ":" + std::to_string(sa[i]) + "/" + std::to_string(sb[i]);
                n++;
            }
        EXPECT_EQ(first, sa.size()) << what << ":" << diffs << " first difference at byte " << first;
    }
}

// The idle trap patches only a 1541's DOS: the 1541 runs with each idle
// method, the others with the factory one.
INSTANTIATE_TEST_SUITE_P(
    Drives, DriveResumeTest,
    ::testing::Values(ResumeCase{"D1541", "1541", "roms/DRIVES/dos1541", "load.d64", DISK_IMAGE_TYPE_D64, 35, "0"},
                      ResumeCase{"D1541SkipCycles", "1541", "roms/DRIVES/dos1541", "load.d64", DISK_IMAGE_TYPE_D64,
                                 35, "1"},
                      ResumeCase{"D1541IdleTrap", "1541", "roms/DRIVES/dos1541", "load.d64", DISK_IMAGE_TYPE_D64,
                                 35, "2"},
                      ResumeCase{"D1571", "1571", "roms/DRIVES/dos1571", "load.d71", DISK_IMAGE_TYPE_D71, 70, "2"},
                      ResumeCase{"D1581", "1581", "roms/DRIVES/dos1581", "load.d81", DISK_IMAGE_TYPE_D81, 80, "2"}),
    [](const ::testing::TestParamInfo<ResumeCase> &info) { return std::string(info.param.name); });

// --- the disk modules -----------------------------------------------------

TEST_F(DriveSnapshotTest, GcrImageRestoreKeepsTheDiskInMemory)
{
    std::string disk = make_disk("g.d64", DISK_IMAGE_TYPE_D64, 35);
    std::string snap = dir.file("g.osf");
    ASSERT_EQ(write_snapshot({"-truedrive", "-8", disk}, snap, 1, 0), 0);
    // A second disk is in the drive when the snapshot is read. It is the one file the flush could
    // reach by mistake, so its bytes are kept for comparison.
    std::string other = make_disk("other.d64", DISK_IMAGE_TYPE_D64, 35);
    Bytes before = read_file(other);
    int rc = run_child({"-truedrive", "-8", other}, {{100, [=] {
                                                          if (machine_read_snapshot(snap.c_str()) < 0)
                                                              return 11;
                                                          // The restored disk exists only as GCR data: the
                                                          // drive counts as loaded but has no image file
                                                          // behind it.
                                                          if (drive[0].image != nullptr || !drive[0].image_loaded)
                                                              return 12;
                                                          // A write by the drive, flushed: no file changes.
                                                          drive[0].track_dirty = 1;
                                                          // With the track marked dirty the flush has
                                                          // something to write back and nowhere to put it. The
                                                          // empty step at 200 lets the machine run on for
                                                          // another 100 frames, so trouble that comes later is
                                                          // caught too.
                                                          drive_flush_track(0);
                                                          return 0;
                                                      }},
                                                     {200, [] { return 0; }}});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(other), before);
}

TEST_F(DriveSnapshotTest, D81ImageComesBackInATemporaryGoneAfterDetach)
{
    if (!testdata_exists("roms/DRIVES/dos1581"))
        GTEST_SKIP() << "1581 ROM image not found below " << testdata_path("roms");
    std::string disk = make_disk("d.d81", DISK_IMAGE_TYPE_D81, 80, payload(3000));
    std::string snap = dir.file("d.osf");
    std::vector<std::string> options = {"-truedrive", "-drive8type", "1581", "-8", disk};
    ASSERT_EQ(write_snapshot(options, snap, 1, 0), 0);
    ASSERT_NE(find_module(modules_of(read_file(snap)), "IMAGE0"), nullptr);
    std::string tmp = temp_dir("tmp");
    Bytes original = read_file(disk);
    // No disk is given on this command line, so a file that turns up in the directory was made by
    // reading the snapshot.
    int rc = run_child({"-truedrive", "-drive8type", "1581"},
                       {{100, [=] {
                             if (machine_read_snapshot(snap.c_str()) < 0)
                                 return 11;
                             std::vector<std::string> made = files_in(tmp);
                             if (made.size() != 1)
                                 return 12;
                             Bytes image = read_file(tmp + "/" + made[0]);
                             // A D81 has 80 tracks of 40 sectors of 256 bytes: 80 x 40 x 256 =
                             // 819200.
                             if (image.size() != 819200)
                                 return 13;
                             if (image != original)
                                 return 14;
                             attach_detach_disk(8);
                             return files_in(tmp).empty() ? 0 : 15;
                         }}},
                       "/dev/null", tmp);
    EXPECT_EQ(rc, 0) << "12: no temporary, 13: wrong size, 14: other sectors, 15: left after detach";
    EXPECT_TRUE(files_in(tmp).empty());

    // Still attached when the program ends: the exit removes it.
    rc = run_child({"-truedrive", "-drive8type", "1581"}, {{100, [=]() -> int {
                                                               if (machine_read_snapshot(snap.c_str()) < 0)
                                                                   return 11;
                                                               if (files_in(tmp).size() != 1)
                                                                   return 12;
                                                               // std::exit runs the exit handlers, which the usual
                                                               // end through _exit would leave out, and the
                                                               // temporary is removed on that way. It does not
                                                               // return, so the child ends inside the step with
                                                               // status 0.
                                                               std::exit(0);
                                                           }}},
                   "/dev/null", tmp);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(files_in(tmp).empty()) << "left at exit";

    // A cut file fails the read and leaves no temporary.
    Bytes file = read_file(snap);
    const Module *m = find_module(modules_of(file), "IMAGE0");
    ASSERT_NE(m, nullptr);
    // Keeps the module's header and 1002 bytes behind it, far less than the 819200 of the disk, so
    // the data runs out in the middle of the image.
    file.resize(m->offset + 22 + 2 + 1000);
    std::string cut = dir.file("cut.osf");
    write_file(cut, file);
    // As with the bad fields, 0 means that the read was refused.
    rc = run_child({"-truedrive", "-drive8type", "1581"},
                   {{100, [=] { return machine_read_snapshot(cut.c_str()) < 0 ? 0 : 11; }}}, "/dev/null", tmp);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(files_in(tmp).empty());
    // rmdir removes only an empty directory, so it comes after the check for leftovers.
    rmdir(tmp.c_str());
}

TEST_F(DriveSnapshotTest, BothDisksOfADualDriveComeBack)
{
    if (!testdata_exists("roms/DRIVES/dos1001"))
        GTEST_SKIP() << "8050 ROM image not found below " << testdata_path("roms");
    std::string cartridge = ieee_cartridge();
    // The two disks hold files of different length, so their images differ and a swap of the
    // drives would be seen as other sectors.
    std::string unit8 = make_disk("u8.d80", DISK_IMAGE_TYPE_D80, 77, payload(2000));
    std::string unit9 = make_disk("u9.d80", DISK_IMAGE_TYPE_D80, 77, payload(500));
    std::string snap = dir.file("dual.osf");
    ASSERT_EQ(write_snapshot({"-cartieee488", cartridge, "-truedrive", "-drive8type", "8050", "-8", unit8, "-9", unit9},
                             snap, 1, 0),
              0);
    std::string tmp = temp_dir("dualtmp");
    // Kept from before the restore, as the contents the two temporaries have to match.
    Bytes first = read_file(unit8), second = read_file(unit9);
    // Taken by a machine whose drive 0 is a 1541: its controller starts
    // serving the restored type.
    int rc = run_child({"-cartieee488", cartridge, "-truedrive", "-drive8type", "1541"},
                       {{100, [=]() -> int {
                             if (machine_read_snapshot(snap.c_str()) < 0)
                                 return 11;
                             // The type is held in two places, the drive's record and its
                             // controller. Both have to change, or the controller would go on
                             // serving the 1541.
                             if (drive[0].type != DRIVE_TYPE_8050 || fdc_state(0)->drive_type != DRIVE_TYPE_8050)
                                 return 12;
                             DiskImage *a = fdc_state(0)->image, *b = fdc_state(1)->image;
                             if (a == nullptr || b == nullptr || a->type != DISK_IMAGE_TYPE_D80
                                 || b->type != DISK_IMAGE_TYPE_D80)
                                 return 13;
                             // Each image's name is the path of the file behind it, so this
                             // compares the restored files with the disks as they were attached:
                             // unit 9's must be back as drive 1's.
                             if (read_file(a->name) != first || read_file(b->name) != second)
                                 return 14;
                             if (files_in(tmp).size() != 2)
                                 return 15;
                             std::exit(0);  // still attached: the exit removes both
                         }}},
                       "/dev/null", tmp);
    EXPECT_EQ(rc, 0) << "12: not an 8050 with its controller, 13: a disk missing, 14: other sectors, "
                        "15: not two temporaries";
    // Checked from the parent, because the files go away only while the child is exiting.
    EXPECT_TRUE(files_in(tmp).empty()) << "left at exit";
    rmdir(tmp.c_str());
}

}  // namespace
