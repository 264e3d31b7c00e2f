// The machine layer with the real Kernal: every Kernal trap installs against
// its check bytes and VirtualDevices restores the bytes; a whole-machine
// snapshot written after boot and read back resumes identically.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/main.h"
#include "harness.h"
#include "temp_dir.h"
#include "machine/c64.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/traps.h"
#include "testdata.h"
#include "video/vicii.h"

namespace {

bool load_real_kernal()
{
    std::ifstream f(testdata_path("roms/C64/kernal"), std::ios::binary);
    f.read((char *)mem_kernal_rom, sizeof(mem_kernal_rom));
    return f.gcount() == (std::streamsize)sizeof(mem_kernal_rom);
}

TEST(C64TrapsTest, EveryTrapInstallsAndVirtualDevicesRestores)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    ASSERT_TRUE(load_real_kernal());
    BYTE original[sizeof(mem_kernal_rom)];
    std::memcpy(original, mem_kernal_rom, sizeof(original));

    traps_set_virtual_devices(1);
    traps_init();
    for (const KernalTrap *tables : {c64_serial_traps, c64_tape_traps})
        for (const KernalTrap *t = tables; t->func; t++)
            traps_add(t);
    for (const KernalTrap *tables : {c64_serial_traps, c64_tape_traps}) {
        for (const KernalTrap *t = tables; t->func; t++) {
            // A BRK is written only when all three check bytes matched.
            EXPECT_EQ(mem_kernal_rom[t->address - 0xE000], 0x00) << t->name;
            EXPECT_EQ(mem_kernal_rom[t->address + 1 - 0xE000], t->check[1]) << t->name;
        }
    }
    traps_set_virtual_devices(0);
    EXPECT_EQ(std::memcmp(original, mem_kernal_rom, sizeof(original)), 0);
    traps_set_virtual_devices(1);
    traps_set_virtual_devices(0);
    traps_shutdown();
    traps_set_virtual_devices(1);
}

TEST(C64MachineTest, TimingTableAndUnknownStandard)
{
    interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
    machine_change_timing(-2);
    EXPECT_EQ(machine_timing.cycles_per_sec, 1022730u);
    EXPECT_EQ(machine_timing.cycles_per_rfsh, 17095u);
    EXPECT_NE(maincpu_int_status.pending & IK_RESET, 0);  // a new standard resets the machine
    machine_change_timing(7);  // unknown: logged, previous timing kept
    EXPECT_EQ(machine_timing.cycles_per_rfsh, 17095u);
    machine_change_timing(-3);
    EXPECT_EQ(machine_timing.cycles_per_rfsh, 16768u);
    machine_change_timing(-1);
    EXPECT_EQ(machine_timing.cycles_per_sec, 985248u);
    EXPECT_EQ(machine_timing.cycles_per_rfsh, 19656u);
    EXPECT_DOUBLE_EQ(machine_timing.rfsh_per_sec, 50.124542124542124);
}

TEST(C64MachineTest, SecondSidRange)
{
    EXPECT_EQ(machine_in_second_sid_range(0xd41f), -1);
    EXPECT_EQ(machine_in_second_sid_range(0xd420), 0);
    EXPECT_EQ(machine_in_second_sid_range(0xd7e0), 0);
    EXPECT_EQ(machine_in_second_sid_range(0xd7e1), -1);
    EXPECT_EQ(machine_in_second_sid_range(0xde00), 0);
    EXPECT_EQ(machine_in_second_sid_range(0xdfe0), 0);
    EXPECT_EQ(machine_in_second_sid_range(0xdfe1), -1);
}

// --- snapshot round trip in a child process that runs the whole machine ---

std::string snapshot_path;
int observed_frames;
std::vector<BYTE> after_write;
std::vector<BYTE> after_read;
int snapshot_result = 0;

std::vector<BYTE> machine_state()
{
    std::vector<BYTE> state(mem_ram, mem_ram + sizeof(mem_ram));
    state.insert(state.end(), vicii.color_ram, vicii.color_ram + sizeof(vicii.color_ram));
    return state;
}

void write_trap(WORD, void *)
{
    if (machine_write_snapshot(snapshot_path.c_str(), 0, 0) < 0)
        snapshot_result = -1;
}

void read_trap(WORD, void *)
{
    if (machine_read_snapshot(snapshot_path.c_str()) < 0)
        snapshot_result = -2;
}

void snapshot_observer()
{
    observed_frames++;
    if (observed_frames == 150)
        interrupt_trigger_trap(&maincpu_int_status, write_trap, nullptr);
    else if (observed_frames == 151)
        after_write = machine_state();
    else if (observed_frames == 170)
        interrupt_trigger_trap(&maincpu_int_status, read_trap, nullptr);
    else if (observed_frames == 171) {
        after_read = machine_state();
        if (snapshot_result < 0)
            _exit(10 - snapshot_result);
        _exit(after_write == after_read ? 0 : 3);
    }
}

TEST(C64SnapshotTest, SnapshotAfterBootResumesIdentically)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    char tmpl[] = "/tmp/orba-snapshot-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    snapshot_path = tmpl;

    pid_t pid = fork();
    if (pid == 0) {
        std::string dirs = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
        std::vector<std::string> args = {"c64_test", "-console", "-logfile", "/dev/null", "-directory", dirs};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        machine_set_frame_observer(snapshot_observer);
        main_program((int)args.size(), argv.data());
        _exit(20);  // start-up failed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::remove(tmpl);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1x: snapshot write/read failed, 3: state differs, 20: start-up";
}

// The harness in warp mode with the shared ROMs and no sound: its own
// arguments, then orba's options.
RunResult run_machine(std::vector<std::string> harness, const std::vector<std::string> &options)
{
    harness.insert(harness.begin(), "--warp");
    harness.insert(harness.end(), {"--", "-directory", testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"),
                                   "+sound"});
    harness.insert(harness.end(), options.begin(), options.end());
    return run_harness(harness);
}

// A snapshot that cannot be used, as a user picks one: cut short, of another
// version, missing a module. It is refused with its reason before anything
// is read, and the machine runs on as it was (no reset clears the screen).
TEST(C64SnapshotTest, RefusedSnapshotLeavesTheMachineRunning)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    TempDir dir;
    const std::string good = dir.file("good.osf");
    RunResult r = run_machine({"--frames", "100", "--monitor", "dump \"" + good + "\""}, {});
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(good, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 66000u);

    // The modules' offsets as the machine writes them: MAINCPU at 37, then
    // C64MEM with the 64 KB of RAM.
    std::vector<char> other_version = bytes;
    other_version[20] = 1;
    size_t vic = 37;
    while (vic + 22 <= bytes.size() && std::string(&bytes[vic]) != "VIC-II")
        vic += (unsigned char)bytes[vic + 18] | (unsigned char)bytes[vic + 19] << 8
               | (unsigned char)bytes[vic + 20] << 16;
    ASSERT_LT(vic, bytes.size());
    struct Case {
        const char *name;
        std::vector<char> data;
        const char *message;
    } cases[] = {
        {"cut in the RAM", std::vector<char>(bytes.begin(), bytes.begin() + 30000),
         "is cut short: module `C64MEM' needs"},
        {"other version", other_version, "Snapshot version (1.1) not valid: expecting 1.0."},
        {"no VIC-II", std::vector<char>(bytes.begin(), bytes.begin() + (long)vic), "holds no module `VIC-II'."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = dir.file("bad.osf");
        std::ofstream(bad, std::ios::binary).write(c.data.data(), (std::streamsize)c.data.size());
        r = run_machine({"--frames", "120", "--type", "PRINT 6*7\n", "--monitor", "undump \"" + bad + "\"", "--then",
                         "200", "--screen-text"},
                        {});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Cannot load snapshot file"), std::string::npos) << r.output;
        const size_t monitor = r.output.find("** Monitor");
        ASSERT_NE(monitor, std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("RESET", monitor), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("PRINT 6*7\n 42", monitor), std::string::npos) << "the session goes on: " << r.output;
    }
}

// A snapshot taken with an 8 KB cartridge in the port, loaded with none:
// the port is empty, so $8000 shows the RAM of the snapshot (the byte the
// monitor stored under the cartridge's ROM), not a cartridge that is gone.
TEST(C64SnapshotTest, CartridgeLinesNeedACartridge)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    TempDir dir;
    const std::string cart = dir.file("plain.bin");
    std::ofstream(cart, std::ios::binary).write(std::string(0x2000, '\x5a').data(), 0x2000);
    const std::string snap = dir.file("cart.osf");
    RunResult r =
        run_machine({"--frames", "120", "--monitor", "> 8000 a7\nm 8000 8000\ndump \"" + snap + "\""}, {"-cart8", cart});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find(">C:8000  5a"), std::string::npos) << "the cartridge shows at $8000: " << r.output;

    const std::vector<std::string> load = {"--frames", "20", "--monitor", "undump \"" + snap + "\"\nm 8000 8000"};
    r = run_machine(load, {});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("The snapshot was taken with a cartridge; none is attached, so the expansion port stays empty."),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(">C:8000  a7"), std::string::npos) << "RAM at $8000: " << r.output;

    r = run_machine(load, {"-cart8", cart});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(">C:8000  5a"), std::string::npos) << "with the cartridge attached it shows: " << r.output;
}

}  // namespace
