// Tapes in the whole machine with the real ROMs:
//  - the harness autostarts a T64 image made here: the Kernal's LOAD goes
//    through the tape traps and the program runs;
//  - a BASIC program SAVEd by the Kernal's own tape code onto a new empty
//    TAP image (record pressed), the tape rewound and LOADed again (play)
//    comes back byte for byte, and the image's length field then matches
//    its pulse data. The motor and write lines of the processor port, CIA1's
//    FLAG and the datasette are all on this road. The harness then
//    autostarts the tape made;
//  - a snapshot of the machine restored while a TAP image plays: the tape is
//    no part of the snapshot and goes on from where it stands at once (the
//    Kernal, back at its search, finds the next file); a snapshot with the
//    ROMs taken while a T64 image was in (its traps in the Kernal) and read
//    while a TAP image is in leaves the Kernal's own tape code to run;
//  - with a T64 image, VERIFY compares (and changes nothing in memory) and
//    a SAVE, which cannot go onto it, ends in an error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/main.h"
#include "harness.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "machine/mem.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "media/datasette.h"
#include "media/tap.h"
#include "media/tape.h"
#include "tape_fixture.h"
#include "tape_script.h"
#include "testdata.h"

namespace {

class TapeMachineTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/C64/basic")
            || !testdata_exists("roms/C64/chargen"))
            GTEST_SKIP() << "C64 ROM images not found below " << testdata_path("roms/C64");
    }
    std::string roms() { return testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES"); }
};

TEST_F(TapeMachineTest, HarnessAutostartsAT64Image)
{
    TapeBytes prg = tape_basic_print_program("T64 MARKER 2612");
    TapeBytes other = tape_basic_print_program("WRONG FILE");
    std::string image = dir.file("prog.t64");
    tape_write_file(image, t64_build({{1, 0x0801, (unsigned)(0x0801 + prg.size()), "PROG", prg},
                                      {1, 0x0801, (unsigned)(0x0801 + other.size()), "OTHER", other}},
                                     2, 2));
    RunResult r = run_harness({"--frames", "1500", "--warp", "--screen-text", "--", "-directory", roms(), image});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("FOUND PROG"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nT64 MARKER 2612"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("WRONG FILE"), std::string::npos) << r.output;
}

// --- SAVE to tape and LOAD back, driven frame by frame in a child process ---

enum TripStage { TYPE_PROGRAM, WAIT_RECORD, WAIT_SAVED, WAIT_STOPPED, WAIT_REWOUND, WAIT_PLAY, WAIT_LOADED };

int trip_stage;
int trip_frames;
int trip_wait;
std::vector<BYTE> trip_program;

std::vector<BYTE> basic_program()
{
    unsigned start = mem_ram[0x2b] | (mem_ram[0x2c] << 8), end = mem_ram[0x2d] | (mem_ram[0x2e] << 8);
    return std::vector<BYTE>(mem_ram + start, mem_ram + end);
}

void trip_fail(int code)
{
    std::fprintf(stderr, "stage %d after %d frames:\n%s", trip_stage, trip_frames, tape_screen_text().c_str());
    _exit(code);
}

void trip_observer()
{
    trip_frames++;
    if (trip_frames > 20000)
        trip_fail(10 + trip_stage);
    TapImage *tap = tape_get_tap_image();
    if (tap == nullptr)
        trip_fail(30);
    switch (trip_stage) {
    case TYPE_PROGRAM:
        if (tape_ready_after("BYTES FREE")) {
            keybuf_feed("10 PRINT\"TAPE ROUND TRIP\"\r20 GOTO 10\rSAVE\"PROG\"\r");
            trip_stage = WAIT_RECORD;
        }
        break;
    case WAIT_RECORD:
        if (tape_screen_has("PRESS RECORD & PLAY ON TAPE")) {
            trip_program = basic_program();
            datasette_control(DATASETTE_CONTROL_RECORD);
            trip_stage = WAIT_SAVED;
        }
        break;
    case WAIT_SAVED:
        if (tape_ready_after("SAVING PROG")) {
            if (tap->size < 1000 || !tap->has_changed)
                trip_fail(31);
            datasette_control(DATASETTE_CONTROL_STOP);
            trip_wait = trip_frames + 5;
            trip_stage = WAIT_STOPPED;
        }
        break;
    case WAIT_STOPPED:
        // The Kernal's interrupt lets go of the motor once it sees no key
        // down, and runs it again when the next key goes down.
        if (trip_frames >= trip_wait) {
            datasette_control(DATASETTE_CONTROL_REWIND);
            trip_stage = WAIT_REWOUND;
        }
        break;
    case WAIT_REWOUND:
        if (tap->mode == DATASETTE_CONTROL_STOP) {
            if (tap->current_file_seek_position != 0 || tap->counter != 0)
                trip_fail(32);
            keybuf_feed("NEW\rLOAD\r");
            trip_stage = WAIT_PLAY;
        }
        break;
    case WAIT_PLAY:
        if (tape_screen_has("PRESS PLAY ON TAPE")) {
            datasette_control(DATASETTE_CONTROL_START);
            trip_stage = WAIT_LOADED;
        }
        break;
    case WAIT_LOADED:
        if (tape_ready_after("LOADING")) {
            if (!tape_screen_has("FOUND PROG"))
                trip_fail(33);
            if (basic_program() != trip_program)
                trip_fail(34);
            if (tape_detach_image() != 0)
                trip_fail(35);
            _exit(0);
        }
        break;
    }
}

TEST_F(TapeMachineTest, SaveToANewTapRewindAndLoadBack)
{
    std::string image = dir.file("new.tap");
    tape_write_file(image, tap_build(1, {0, 0, 0, 0}));
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> args = {"tape_machine_test", "-console", "-logfile", "/dev/null", "-directory",
                                         roms(), "+sound", "-warp", "-1", image};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        machine_set_frame_observer(trip_observer);
        main_program((int)args.size(), argv.data());
        _exit(20);  // start-up failed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1x: timed out in stage x, 20: start-up, 3x: check x failed";

    TapeBytes file = tape_read_file(image);
    ASSERT_GT(file.size(), 1020u);
    unsigned long length = file[16] | (file[17] << 8) | (file[18] << 16) | ((unsigned long)file[19] << 24);
    EXPECT_EQ(length, file.size() - 20);

    // The tape just made autostarts: PLAY is pressed when the Kernal asks.
    RunResult r = run_harness({"--frames", "4000", "--warp", "--screen-text", "--", "-directory", roms(), image});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nTAPE ROUND TRIP\nTAPE ROUND TRIP"), std::string::npos) << r.output;
    EXPECT_EQ(tape_read_file(image), file);  // played, not changed
}

// Snapshots are written and read between two instructions, as from the menu.
std::string snapshot_path;
int snapshot_tape_position;

void snapshot_write_trap(WORD, void *)
{
    if (machine_write_snapshot(snapshot_path.c_str(), 0, 0) < 0)
        tape_script_fail(1);
}

void snapshot_write_roms_trap(WORD, void *)
{
    if (machine_write_snapshot(snapshot_path.c_str(), 1, 0) < 0)
        tape_script_fail(1);
}

void snapshot_read_trap(WORD, void *)
{
    if (machine_read_snapshot(snapshot_path.c_str()) < 0)
        tape_script_fail(2);
    snapshot_tape_position = tape_get_tap_image()->current_file_seek_position;
}

TEST_F(TapeMachineTest, TheTapeRunsOnAfterASnapshotIsRestored)
{
    TapeBytes pulses = tap_kernal_pulses("FIRST", 0x0801, tape_basic_print_program("FIRST FILE"));
    TapeBytes second = tap_kernal_pulses("SECOND", 0x0801, tape_basic_print_program("SECOND FILE"));
    pulses.insert(pulses.end(), second.begin(), second.end());
    std::string image = dir.file("two.tap");
    snapshot_path = dir.file("s.vsf");
    tape_write_file(image, tap_build(1, pulses));
    int rc = tape_script_run(
        {"-directory", roms(), "-1", image},
        {
            {[] { return tape_ready_after("BYTES FREE"); }, [] { keybuf_feed("LOAD\r"); }},
            {[] { return tape_screen_has("PRESS PLAY ON TAPE"); }, [] { datasette_control(DATASETTE_CONTROL_START); }},
            {[] { return tape_screen_has("SEARCHING"); },
             [] { interrupt_trigger_trap(&maincpu_int_status, snapshot_write_trap, nullptr); }},
            // Well into the first file's program, the motor running.
            {[] { return tape_screen_has("LOADING"); }, {}},
            tape_wait_frames(20, [] { interrupt_trigger_trap(&maincpu_int_status, snapshot_read_trap, nullptr); }),
            tape_wait_frames(20,
                             [] {
                                 if (tape_get_tap_image()->current_file_seek_position <= snapshot_tape_position)
                                     tape_script_fail(3);
                             }),
            {[] { return tape_screen_has("FOUND SECOND"); }, {}},
        },
        3000);
    EXPECT_EQ(rc, TAPE_SCRIPT_DONE) << "1xx: step xx never came, 5x: check x failed";
}

TEST_F(TapeMachineTest, ASnapshotWithTheRomsFromAT64LeavesATapToTheKernal)
{
    TapeBytes prg = tape_basic_print_program("T64 PROGRAM");
    std::string t64 = dir.file("a.t64");
    tape_write_file(t64, t64_build({{1, 0x0801, (unsigned)(0x0801 + prg.size()), "PROG", prg}}, 1, 1));
    static std::string tap;
    tap = dir.file("a.tap");
    tape_write_file(tap, tap_build(1, tap_kernal_pulses("PROG", 0x0801, tape_basic_print_program("TAP PROGRAM"))));
    snapshot_path = dir.file("roms.vsf");
    int rc = tape_script_run(
        {"-directory", roms(), "-1", t64},
        {
            {[] { return tape_ready_after("BYTES FREE"); },
             [] { interrupt_trigger_trap(&maincpu_int_status, snapshot_write_roms_trap, nullptr); }},
            tape_wait_frames(5,
                             [] {
                                 if (tape_attach_image(tap.c_str()) < 0)
                                     tape_script_fail(3);
                                 interrupt_trigger_trap(&maincpu_int_status, snapshot_read_trap, nullptr);
                             }),
            tape_wait_frames(5, [] { keybuf_feed("LOAD\r"); }),
            {[] { return tape_screen_has("PRESS PLAY ON TAPE"); }, [] { datasette_control(DATASETTE_CONTROL_START); }},
            {[] { return tape_ready_after("LOADING"); }, [] { keybuf_feed("RUN\r"); }},
            {[] { return tape_ready_after("RUN\nTAP PROGRAM"); }, {}},
        },
        4000);
    EXPECT_EQ(rc, TAPE_SCRIPT_DONE) << "1xx: step xx never came, 5x: check x failed";
}

TEST_F(TapeMachineTest, VerifyAgainstAT64ComparesAndSaveToItFails)
{
    TapeBytes prg = tape_basic_print_program("ON TAPE");
    std::string image = dir.file("v.t64");
    TapeBytes t64 = t64_build({{1, 0x0801, (unsigned)(0x0801 + prg.size()), "PROG", prg}}, 1, 1);
    tape_write_file(image, t64);
    int rc = tape_script_run(
        {"-directory", roms(), "-1", image},
        {
            {[] { return tape_ready_after("BYTES FREE"); }, [] { keybuf_feed("LOAD\"PROG\"\r"); }},
            {[] { return tape_ready_after("LOADING"); }, [] { keybuf_feed("VERIFY\"PROG\"\r"); }},
            {[] { return tape_ready_after("VERIFYING"); },
             [] {
                 if (!tape_screen_has("VERIFYING\nOK\n"))
                     tape_script_fail(1);
                 keybuf_feed("10 PRINT\"IN MEMORY\"\rVERIFY\"PROG\"\r");
             }},
            {[] { return tape_ready_after("?VERIFY  ERROR"); }, [] { keybuf_feed("LIST\r"); }},
            {[] { return tape_ready_after("LIST"); },
             [] {
                 if (!tape_screen_has("LIST\n\n10 PRINT\"IN MEMORY\"\nREADY."))
                     tape_script_fail(2);
                 keybuf_feed("SAVE\"NEW\"\r");
             }},
            {[] { return tape_ready_after("SAVE\"NEW\""); },
             [] {
                 if (!tape_screen_has("SAVING NEW\n?BREAK"))
                     tape_script_fail(3);
             }},
        });
    EXPECT_EQ(rc, TAPE_SCRIPT_DONE) << "1xx: step xx never came, 5x: check x failed";
    EXPECT_EQ(tape_read_file(image), t64);
}

}  // namespace
