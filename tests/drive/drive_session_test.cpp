// True drive emulation used the way a user works a session: disks swapped
// through the fliplist, true drive emulation switched off and on, the drive
// type changed and the machine reset while the drive is busy, with the real
// ROMs. Each session runs in a child process (the program starts once per
// process) whose frame hook plays a script of typed lines and user actions;
// the parent checks the screen and the image files afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../media/disk_fixture.h"
#include "app/main.h"
#include "core/resources.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/fliplist.h"
#include "media/vdrive-command.h"
#include "support/testdata.h"
#include "video/vicii.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One thing the user does. Typed lines wait for "READY." before the next
// step; a pause runs the frames given.
struct SessionStep {
    enum Kind { TYPE, START, PAUSE, ATTACH, DETACH, FLIP_ADD, FLIP_NEXT, SETTING, RESET, RUN_STOP } kind;
    std::string text;  // typed line, image path or setting name
    int value = 0;     // frames of a pause, value of a setting
};

SessionStep type(const std::string &line)
{
    return {SessionStep::TYPE, line + "\r"};
}
// Typed without waiting for the prompt: the next step comes while the
// command runs.
SessionStep start(const std::string &line, int frames)
{
    return {SessionStep::START, line + "\r", frames};
}
SessionStep pause(int frames)
{
    return {SessionStep::PAUSE, "", frames};
}
SessionStep attach(const std::string &path)
{
    return {SessionStep::ATTACH, path};
}
SessionStep setting(const std::string &name, int value)
{
    return {SessionStep::SETTING, name, value};
}
// RUN/STOP held for a few frames; the next step waits for the prompt.
SessionStep run_stop()
{
    return {SessionStep::RUN_STOP, "", 10};
}

struct Session {
    std::vector<SessionStep> steps;
    size_t next;
    int wait_frames;      // frames still to pass before the next step
    bool wait_ready;      // the next step waits for the prompt
    int frames_left;      // the whole session's budget
    bool key_held;        // RUN/STOP is down until the wait is over
    std::string result_file;
};
Session session;

char screen_char(BYTE code)
{
    code &= 0x7f;
    if (code == 0)
        return '@';
    if (code <= 0x1a)
        return (char)('A' + code - 1);
    if (code >= 0x20 && code < 0x40)
        return (char)code;
    return ' ';
}

std::string screen_line(int row)
{
    unsigned base = vicii_video_matrix_address();
    std::string line;
    for (int col = 0; col < 40; col++)
        line += screen_char(mem_ram[(base + (unsigned)(row * 40 + col)) & 0xffff]);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string screen_text()
{
    std::string text;
    for (int row = 0; row < 25; row++)
        text += screen_line(row) + "\n";
    return text;
}

// The prompt is the last line written and the typed text has been taken.
bool session_ready()
{
    if (!keybuf_is_empty())
        return false;
    for (int row = 24; row >= 0; row--) {
        std::string line = screen_line(row);
        if (!line.empty())
            return line == "READY.";
    }
    return false;
}

void session_end(int status)
{
    {
        std::ofstream f(session.result_file, std::ios::trunc);
        f << screen_text();
    }
    // Detaching writes back what the drive still holds, as leaving does.
    attach_detach_disk(-1);
    _exit(status);
}

void session_observer()
{
    if (--session.frames_left <= 0)
        session_end(3);
    if (session.wait_frames > 0) {
        session.wait_frames--;
        return;
    }
    if (session.key_held) {
        keyboard_set_key(7, 7, 0);
        session.key_held = false;
    }
    if (session.wait_ready && !session_ready())
        return;
    session.wait_ready = false;
    if (session.next == session.steps.size())
        session_end(0);
    const SessionStep &s = session.steps[session.next++];
    switch (s.kind) {
    case SessionStep::TYPE:
        keybuf_feed(s.text.c_str());
        session.wait_frames = 5;
        session.wait_ready = true;
        break;
    case SessionStep::START:
        keybuf_feed(s.text.c_str());
        session.wait_frames = s.value;
        break;
    case SessionStep::PAUSE:
        session.wait_frames = s.value;
        break;
    case SessionStep::ATTACH:
        if (attach_disk(8, s.text.c_str()) < 0)
            session_end(4);
        break;
    case SessionStep::DETACH:
        attach_detach_disk(8);
        break;
    case SessionStep::FLIP_ADD:
        fliplist_add_image(8);
        break;
    case SessionStep::FLIP_NEXT:
        if (fliplist_attach_head(8, 1) < 0)
            session_end(5);
        break;
    case SessionStep::SETTING:
        if (resources_set_value(s.text.c_str(), s.value) < 0)
            session_end(6);
        break;
    case SessionStep::RESET:
        interrupt_trigger_reset(&maincpu_int_status);
        session.wait_frames = 5;
        session.wait_ready = true;
        break;
    case SessionStep::RUN_STOP:
        keyboard_set_key(7, 7, 1);
        session.key_held = true;
        session.wait_frames = s.value;
        session.wait_ready = true;
        break;
    }
}

class DriveSessionTest : public ::testing::Test {
protected:
    DiskTempDir dir;

    void SetUp() override
    {
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/DRIVES/dos1541"))
            GTEST_SKIP() << "C64 or 1541 ROM images not found below " << testdata_path("roms")
                         << " (set ORBA_TESTDATA to the shared data folder)";
    }

    // A formatted image holding the given files (name, bytes after a load
    // address of $0801).
    std::string make_disk(const std::string &name, int type, const char *title, const char *id,
                          const std::vector<std::pair<std::string, int>> &files = {})
    {
        std::string path = dir.file(name);
        disk_make_formatted(path, type, type == DISK_IMAGE_TYPE_D81 ? 80 : type == DISK_IMAGE_TYPE_D71 ? 70 : 35,
                            title, id);
        Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 0);
        EXPECT_NE(drive, nullptr);
        if (drive == nullptr)
            return path;
        for (const auto &f : files) {
            Bytes data = {0x01, 0x08};
            for (int i = 0; i < f.second; i++)
                data.push_back((unsigned char)(i * 13 + f.first.size()));
            EXPECT_EQ(disk_save(drive, f.first, data), 0) << f.first;
        }
        vdrive_close_image_temporary(drive);
        return path;
    }

    // Runs the session with the program options (before the steps); the
    // screen at its end.
    std::string run(const std::vector<std::string> &options, const std::vector<SessionStep> &steps,
                    int frames = 6000)
    {
        std::string result = dir.file("screen.txt");
        pid_t pid = fork();
        if (pid == 0) {
            session = {steps, 0, 0, true, frames, false, result};
            std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
            std::vector<std::string> args = {"drive_session_test", "-console", "-logfile", "/dev/null",
                                             "-directory", roms, "+sound", "-warp"};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            machine_set_frame_observer(session_observer);
            main_program((int)args.size(), argv.data());
            _exit(90);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "child status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the session did not end (3: out of frames, 4-6: a step failed)";
        Bytes text = disk_read_bytes(result);
        return std::string(text.begin(), text.end());
    }

    // The directory as the virtual drive lists it, one line per entry
    // (blocks and text as LIST shows them).
    static std::string listing(const std::string &path)
    {
        Vdrive *drive = vdrive_open_image_temporary(path.c_str(), 1);
        if (drive == nullptr)
            return "(no image)";
        Bytes data = disk_load(drive, "$");
        vdrive_close_image_temporary(drive);
        std::string text;
        for (size_t i = 2; i + 4 <= data.size();) {
            if (data[i] == 0 && data[i + 1] == 0)
                break;
            text += std::to_string(data[i + 2] | data[i + 3] << 8) + " ";
            for (i += 4; i < data.size() && data[i] != 0; i++)
                text += (char)data[i];
            text += "\n";
            i++;
        }
        return text;
    }

    // Whether the block map agrees with the files: validating a copy
    // changes no byte of the image.
    bool blocks_consistent(const std::string &path)
    {
        std::string copy = dir.file("validate-copy");
        Bytes before = disk_read_bytes(path);
        disk_write_bytes(copy, before);
        Vdrive *drive = vdrive_open_image_temporary(copy.c_str(), 0);
        if (drive == nullptr)
            return false;
        const BYTE command[] = {'V'};
        vdrive_command_execute(drive, command, 1);
        vdrive_close_image_temporary(drive);
        return disk_read_bytes(copy) == before;
    }
};

// The drive types a session test runs on, each with its own kind of image.
struct SessionDrive {
    const char *type;
    int image_type;
    const char *extension;
    const char *rom;
};
const SessionDrive session_drives[] = {{"1541", DISK_IMAGE_TYPE_D64, ".d64", "roms/DRIVES/dos1541"},
                                       {"1571", DISK_IMAGE_TYPE_D71, ".d71", "roms/DRIVES/dos1571"},
                                       {"1581", DISK_IMAGE_TYPE_D81, ".d81", "roms/DRIVES/dos1581"}};

// The user swaps disks with the fliplist after the drive has read the
// first one; the drive notices the change and writes to the second disk
// with that disk's own block map and directory.
TEST_F(DriveSessionTest, FliplistSwapIsSeenByTheDrive)
{
    for (const SessionDrive &c : session_drives) {
        if (!testdata_exists(c.rom))
            continue;
        std::string a = make_disk(std::string("a") + c.extension, c.image_type, "DISK A", "AA", {{"ON A", 3000}});
        std::string b = make_disk(std::string("b") + c.extension, c.image_type, "DISK B", "BB", {{"ON B", 5000}});
        Bytes a_before = disk_read_bytes(a);
        std::string screen = run({"-truedrive", "-drive8type", c.type, "-8", b},
                                 {{SessionStep::FLIP_ADD, ""}, attach(a), {SessionStep::FLIP_ADD, ""},
                                  type("LOAD\"$\",8"), {SessionStep::FLIP_NEXT, ""}, pause(100),
                                  type("SAVE\"TRUE\",8"), type("LOAD\"$\",8"), type("LIST")});
        EXPECT_NE(screen.find("\"DISK B          \" BB"), std::string::npos) << c.type << "\n" << screen;
        EXPECT_EQ(disk_read_bytes(a), a_before) << c.type << ": the first disk was written to";
        std::string list = listing(b);
        EXPECT_NE(list.find("\"ON B\""), std::string::npos) << c.type << "\n" << list;
        EXPECT_NE(list.find("\"TRUE\""), std::string::npos) << c.type << "\n" << list;
        EXPECT_TRUE(blocks_consistent(b)) << c.type << "\n" << list;
    }
}

// True drive emulation switched off and on again in a running session: what
// the virtual drive saved meanwhile survives the next save through the
// drive, and the drive's save is seen after switching off again.
TEST_F(DriveSessionTest, SwitchingTrueDriveEmulationKeepsBothSaves)
{
    for (const SessionDrive &c : session_drives) {
        if (!testdata_exists(c.rom))
            continue;
        std::string a = make_disk(std::string("s") + c.extension, c.image_type, "SWITCH", "SW", {{"FIRST", 2000}});
        std::string screen =
            run({"-truedrive", "-drive8type", c.type, "-8", a},
                {type("LOAD\"$\",8"), setting("DriveTrueEmulation", 0), type("SAVE\"VIRTUAL\",8"),
                 setting("DriveTrueEmulation", 1), type("SAVE\"TRUE\",8"), type("LOAD\"$\",8"),
                 setting("DriveTrueEmulation", 0), type("LOAD\"$\",8"), type("LIST")});
        EXPECT_NE(screen.find("\"VIRTUAL\""), std::string::npos) << c.type << "\n" << screen;
        EXPECT_NE(screen.find("\"TRUE\""), std::string::npos) << c.type << "\n" << screen;
        std::string list = listing(a);
        for (const char *name : {"\"FIRST\"", "\"VIRTUAL\"", "\"TRUE\""})
            EXPECT_NE(list.find(name), std::string::npos) << c.type << " " << name << "\n" << list;
        EXPECT_TRUE(blocks_consistent(a)) << c.type << "\n" << list;
    }
}

// The drive type changes while a disk is in the unit that the old type
// could not take: the new drive reads it (after its own start, as a drive
// switched off and on again), with true drive emulation on at the change or
// switched on after it.
TEST_F(DriveSessionTest, ANewDriveTypeTakesTheDiskInTheUnit)
{
    if (!testdata_exists("roms/DRIVES/dos1571") || !testdata_exists("roms/DRIVES/dos1581"))
        GTEST_SKIP() << "1571 or 1581 ROM image not found below " << testdata_path("roms");
    std::string d64 = make_disk("a.d64", DISK_IMAGE_TYPE_D64, "FOR A 1541", "41", {{"FIRST", 3000}});
    std::string d71 = make_disk("b.d71", DISK_IMAGE_TYPE_D71, "FOR A 1571", "71", {{"SECOND", 3000}});
    struct Case {
        const char *old_type;
        std::string image;
        int new_type;
        bool switched_off;
        const char *header;
    };
    for (const Case &c : {Case{"1541", d71, 1571, false, "\"FOR A 1571      \" 71 2A"},
                          Case{"1541", d71, 1571, true, "\"FOR A 1571      \" 71 2A"},
                          Case{"1581", d64, 1541, false, "\"FOR A 1541      \" 41 2A"}}) {
        std::vector<SessionStep> steps = {type("LOAD\"$\",8")};
        if (c.switched_off)
            steps.push_back(setting("DriveTrueEmulation", 0));
        steps.push_back(setting("Drive8Type", c.new_type));
        if (c.switched_off)
            steps.push_back(setting("DriveTrueEmulation", 1));
        steps.insert(steps.end(), {pause(100), type("LOAD\"$\",8"), type("LIST")});
        std::string screen = run({"-truedrive", "-drive8type", c.old_type, "-8", c.image}, steps, 3000);
        EXPECT_NE(screen.find(c.header), std::string::npos)
            << c.old_type << " to " << c.new_type << (c.switched_off ? " while switched off" : "") << "\n" << screen;
    }
}

// The disk is pulled while the drive loads from it, the machine is reset
// and another disk goes in: the drive reads the new disk and the pulled one
// is left as it was.
TEST_F(DriveSessionTest, DetachDuringALoadThenResetAndLoadAnotherDisk)
{
    std::string a = make_disk("a.d64", DISK_IMAGE_TYPE_D64, "PULLED", "PU", {{"FIRST", 30000}});
    std::string b = make_disk("b.d64", DISK_IMAGE_TYPE_D64, "PUSHED IN", "PI", {{"SECOND", 3000}});
    Bytes a_before = disk_read_bytes(a);
    std::string screen = run({"-truedrive", "-8", a},
                             {start("LOAD\"FIRST\",8", 150), {SessionStep::DETACH, ""}, pause(50),
                              {SessionStep::RESET, ""}, pause(200), attach(b), pause(100), type("LOAD\"$\",8"),
                              type("LIST")});
    EXPECT_NE(screen.find("\"PUSHED IN       \" PI 2A"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\"SECOND\""), std::string::npos) << screen;
    EXPECT_EQ(disk_read_bytes(a), a_before);
}

// The disk is pulled, or a block of the file cannot be read, in the middle
// of a LOAD: the drive retries for some seconds (the machine waits for the
// next byte meanwhile and does not look at the keyboard), then keeps the
// error for the status channel and lets go of the bus. The machine's LOAD
// goes on asking for the rest of the file, as the Kernal does, until
// RUN/STOP ends it.
TEST_F(DriveSessionTest, ALoadThatLosesItsDataEndsWithRunStop)
{
    struct Case {
        const char *what;
        bool pulled;
        const char *error;
    };
    auto block_of = [](int track, int sector) {
        long block = 0;
        for (int t = 1; t < track; t++)
            block += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
        return block + sector;
    };
    for (const Case &c : {Case{"bad block", false, " 23 READ ERROR"}, Case{"disk pulled", true, " 21 READ ERROR"}}) {
        std::string a = make_disk("a.d64", DISK_IMAGE_TYPE_D64, "LOST", "LO", {{"FIRST", 30000}});
        if (!c.pulled) {
            // The file's tenth block is marked 23 in an error table behind
            // the blocks (code 5 there; 1 is no error).
            Bytes image = disk_read_bytes(a);
            const long entry = block_of(18, 1) * 256 + 2;
            int track = image[entry + 1], sector = image[entry + 2];
            for (int i = 0; i < 9 && track != 0; i++) {
                long at = block_of(track, sector) * 256;
                track = image[at];
                sector = image[at + 1];
            }
            ASSERT_NE(track, 0);
            Bytes errors(683, 1);
            errors[block_of(track, sector)] = 5;
            image.insert(image.end(), errors.begin(), errors.end());
            disk_write_bytes(a, image);
        }
        std::vector<SessionStep> steps = {start("LOAD\"FIRST\",8", 150)};
        if (c.pulled)
            steps.push_back({SessionStep::DETACH, ""});
        // NEW: the half-loaded program in memory has no proper line links.
        steps.insert(steps.end(), {pause(1500), run_stop(), type("NEW"),
                                   start("10 OPEN1,8,15:INPUT#1,A,B$:PRINTA;B$", 10), type("RUN")});
        std::string screen = run({"-truedrive", "-8", a}, steps, 5000);
        EXPECT_NE(screen.find("LOADING\n?BREAK   ERROR\nREADY."), std::string::npos) << c.what << "\n" << screen;
        EXPECT_NE(screen.find(c.error), std::string::npos) << c.what << "\n" << screen;
    }
}

// A 1581 that started without a disk: the first command after a disk goes
// in is LOAD"*", which loads the first file of the new disk.
TEST_F(DriveSessionTest, LoadStarFirstAfterADiskGoesIntoA1581)
{
    if (!testdata_exists("roms/DRIVES/dos1581"))
        GTEST_SKIP() << "1581 ROM image not found below " << testdata_path("roms");
    std::string a = make_disk("a.d81", DISK_IMAGE_TYPE_D81, "LATE", "LA");
    Vdrive *drive = vdrive_open_image_temporary(a.c_str(), 0);
    ASSERT_NE(drive, nullptr);
    // 10 PRINT"FIRST" and 10 PRINT"SECOND"
    for (const char *name : {"FIRST", "SECOND"}) {
        Bytes program = {0x01, 0x08, 0x00, 0x08, 0x0a, 0x00, 0x99, 0x22};
        program.insert(program.end(), name, name + std::strlen(name));
        program.insert(program.end(), {0x22, 0x00, 0x00, 0x00});
        program[2] = (unsigned char)(program.size() - 2 + 1 - 2);
        EXPECT_EQ(disk_save(drive, name, program), 0) << name;
    }
    vdrive_close_image_temporary(drive);
    std::string screen = run({"-truedrive", "-drive8type", "1581"},
                             {pause(100), attach(a), pause(50), type("LOAD\"*\",8"), type("RUN")}, 3000);
    EXPECT_NE(screen.find("SEARCHING FOR *\nLOADING\nREADY."), std::string::npos) << screen;
    EXPECT_NE(screen.find("RUN\nFIRST\n"), std::string::npos) << screen;
}

// After a SAVE the drive's last writes (the directory entry and the block
// map) stay on the track under the head until the head moves. A type change
// (also to a type that cannot read the disk) or true drive emulation set on
// again, which turn the image into a new surface, keep them.
TEST_F(DriveSessionTest, TheTrackUnderTheHeadSurvivesANewSurface)
{
    if (!testdata_exists("roms/DRIVES/dos1571") || !testdata_exists("roms/DRIVES/dos1581"))
        GTEST_SKIP() << "1571 or 1581 ROM image not found below " << testdata_path("roms");
    for (const SessionStep &change :
         {setting("Drive8Type", 1571), setting("Drive8Type", 1581), setting("DriveTrueEmulation", 1)}) {
        std::string a = make_disk("a.d64", DISK_IMAGE_TYPE_D64, "UNDER THE HEAD", "UH", {{"FIRST", 2000}});
        std::string screen =
            run({"-truedrive", "-8", a}, {type("SAVE\"TRUE\",8"), change, pause(100), type("LOAD\"$\",8"), type("LIST")});
        if (change.value != 1581) {  // a 1581 cannot read the D64
            EXPECT_NE(screen.find("1    \"TRUE\"             PRG"), std::string::npos) << change.text << "\n" << screen;
        }
        std::string list = listing(a);
        EXPECT_NE(list.find("\"TRUE\"             PRG"), std::string::npos) << change.text << "\n" << list;
        EXPECT_TRUE(blocks_consistent(a)) << change.text << "\n" << list;
    }
}

// A drive that starts to take part in a running session answers the very
// next command, as a drive switched on all along would: true drive
// emulation switched on after a start without it, or after a machine reset
// while it was off, and a drive type set anew (the drive starts again).
TEST_F(DriveSessionTest, ADriveThatStartsInASessionAnswersAtOnce)
{
    for (const SessionDrive &c : session_drives) {
        if (!testdata_exists(c.rom))
            continue;
        std::string a = make_disk(std::string("n") + c.extension, c.image_type, "AT ONCE", "AO", {{"FIRST", 3000}});
        const int type_code = std::stoi(c.type);
        struct Way {
            const char *what;
            std::vector<std::string> options;
            std::vector<SessionStep> steps;
        };
        for (const Way &w :
             {Way{"switched on", {}, {setting("DriveTrueEmulation", 1)}},
              Way{"switched on after a reset",
                  {"-truedrive"},
                  {setting("DriveTrueEmulation", 0), {SessionStep::RESET, ""}, pause(200), setting("DriveTrueEmulation", 1)}},
              Way{"type set", {"-truedrive"}, {type("LOAD\"$\",8"), setting("Drive8Type", type_code)}}}) {
            std::vector<std::string> options = w.options;
            options.insert(options.end(), {"-drive8type", c.type, "-8", a});
            std::vector<SessionStep> steps = w.steps;
            steps.insert(steps.end(), {type("LOAD\"$\",8"), type("LIST")});
            std::string screen = run(options, steps, 3000);
            EXPECT_NE(screen.find("\"AT ONCE         \" AO"), std::string::npos)
                << c.type << " " << w.what << "\n" << screen;
        }
    }
}

}  // namespace
