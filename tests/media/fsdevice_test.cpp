// File-system device: the "$" listing of a host folder, SAVE into P00
// containers, the status channel, the channel-15 commands, and confinement:
// every escape from the unit's folder is refused and a sibling folder is
// never touched. Driven through the unit's serial callbacks as the bus
// drives them; the end-to-end cases run the real Kernal through orba-run.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/resources.h"
#include "harness.h"
#include "log_capture.h"
#include "machine/mem.h"
#include "media/attach.h"
#include "media/fsdevice.h"
#include "media/serial.h"
#include "media/vdrive.h"
#include "temp_dir.h"
#include "testdata.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A missing file and an empty one both come back as no bytes, so callers check the size or the
// contents they expect.
Bytes disk_bytes(const std::string &path)
{
    std::string s = read_text_file(path);
    return s == "<missing>" ? Bytes() : Bytes(s.begin(), s.end());
}

// One line of the "$" listing, which arrives as a BASIC program: number is the line number, used
// for the block count, and text is the rest of the line up to its zero byte.
struct ListingLine {
    int number;
    std::string text;
};

// Plays the part of the serial bus for unit 8: open, read_all, load and save call the device's
// callbacks directly, and status reads channel 15. The served folder and its sibling, outside,
// share one parent, so "../outside" is a real path that the device has to refuse.
class FsdeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        attach_resources_init();
        fsdevice_resources_init();
        mem_build_tables();
        vdrive_init();
        serial_init(nullptr, 0xa4);
        attach_init();
    }

    TempDir tmp;
    std::string served, outside;

    void SetUp() override
    {
        served = tmp.file("served");
        outside = tmp.file("outside");
        mkdir(served.c_str(), 0777);
        mkdir(outside.c_str(), 0777);
        mkdir((outside + "/sibdir").c_str(), 0777);
        write_text_file(outside + "/victim", "keep me");
        // Resource values outlast a test, so each one that some test changes is set again here.
        resources_set_value("FSDevice8Dir", served.c_str());
        resources_set_value("FSDevice8ConvertP00", 1);
        resources_set_value("FSDevice8HideCBMFiles", 0);
        resources_set_value("FSDevice8SaveP00", 1);
        resources_set_value("FileSystemDevice8", 1);
        attach_detach_disk(8);
        // Detaching also puts the driver's start-up text on the status channel, and this read
        // drains it, so that a test's first status is its own.
        status();  // a failure left unread by an earlier case would hide this one's
    }

    SerialDevice *dev() { return serial_get_device(8); }
    Vdrive *drive() { return attach_get_vdrive(8); }

    // The name goes over as pointer and length, so it may hold zero bytes. The flush tells the
    // device that the name is complete, and on channel 15 it runs the command. The result is that
    // of the open alone; what a command did has to be read with status.
    int open(const std::string &name, int sa)
    {
        int st = dev()->open_channel(drive(), name.data(), (int)name.size(), sa);
        if (dev()->flush_channel != nullptr)
            dev()->flush_channel(drive(), sa);
        return st;
    }
    // Collects bytes until the device reports an error (bit 2) or the end (0x40). The byte that
    // comes with either status is dropped, so a file's last byte has to arrive with status 0 and
    // the end with the call after it.
    Bytes read_all(int sa)
    {
        Bytes out;
        BYTE b;
        // The bound of 1048576 bytes keeps a device that does not report an end from hanging the
        // test.
        for (int n = 0; n < 1 << 20; n++) {
            int st = dev()->get_byte(drive(), &b, sa);
            if (st & 2)
                break;
            if (st & 0x40)
                break;
            out.push_back(b);
        }
        return out;
    }
    // LOAD: the file's bytes, or the open's failure status in *status.
    Bytes load(const std::string &name, int *status = nullptr, int sa = 0)
    {
        int st = open(name, sa);
        if (status != nullptr)
            *status = st;
        Bytes out = st == 0 ? read_all(sa) : Bytes();
        // The channel is closed after a failed open too, so that the next open on it starts fresh.
        dev()->close_channel(drive(), sa);
        return out;
    }
    // Stores data on the channel and returns the first status that is not 0, from the open or from
    // a byte. The result of the close is not returned, so an error found there shows up through
    // status.
    int save(const std::string &name, const Bytes &data, int sa = 1)
    {
        int st = open(name, sa);
        if (st != 0) {
            dev()->close_channel(drive(), sa);
            return st;
        }
        for (BYTE b : data)
            if ((st = dev()->put_byte(drive(), b, sa)) != 0)
                break;
        dev()->close_channel(drive(), sa);
        return st;
    }
    // Reads channel 15 up to the first status that is not 0. Reading uses the message up: a second
    // call gets the next one, normally "00, OK,00,00". The carriage return at the end is part of
    // the result.
    std::string status()
    {
        std::string s;
        BYTE b;
        for (int n = 0; n < 2000; n++) {
            int st = dev()->get_byte(drive(), &b, 15);
            if (st != 0)
                break;
            s += (char)b;
        }
        return s;
    }
    // A command as PRINT#15 sends it; the status line it leaves.
    std::string command(const std::string &text)
    {
        open(text, 15);
        return status();
    }
    // Takes the BASIC program apart into its lines. A failed load gives no bytes and so no lines;
    // pass st to tell that from a listing that is empty.
    std::vector<ListingLine> listing(const std::string &name = "$", int *st = nullptr)
    {
        Bytes b = load(name, st);
        std::vector<ListingLine> lines;
        // The first two bytes are the load address.
        size_t i = 2;
        // Each line starts with a two-byte link, and a link of zero ends the program. The number
        // follows, low byte first: 0x2c, 0x01 gives 44 + 256 = 300.
        while (i + 4 <= b.size() && (b[i] | b[i + 1]) != 0) {
            ListingLine l{b[i + 2] | (b[i + 3] << 8), ""};
            for (i += 4; i < b.size() && b[i] != 0; i++)
                l.text += (char)b[i];
            // Step over the zero byte that ends the text, on to the next link.
            i++;
            lines.push_back(l);
        }
        return lines;
    }
    // Matching the quotes as well keeps "ANT" from being found in "GIANT". The result points into
    // lines, so with a temporary vector it may be compared with null but not kept past that
    // expression.
    const ListingLine *find(const std::vector<ListingLine> &lines, const std::string &quoted)
    {
        for (const ListingLine &l : lines)
            if (l.text.find("\"" + quoted + "\"") != std::string::npos)
                return &l;
        return nullptr;
    }
    // Names and contents of every file below dir.
    std::map<std::string, std::string> snapshot(const std::string &dir)
    {
        std::map<std::string, std::string> m;
        std::error_code ec;
        // With an error code passed in, a folder that cannot be opened gives an empty map instead
        // of an exception.
        for (auto &e : std::filesystem::recursive_directory_iterator(dir, ec))
            m[e.path().string()] = e.is_regular_file() ? read_text_file(e.path().string()) : "<dir>";
        return m;
    }
};

TEST_F(FsdeviceTest, StatusIsTheDriverTextFirstThenOk)
{
    // SetUp has already read the start-up text, so the unit is detached once more to bring it
    // back.
    attach_detach_disk(8);
    EXPECT_EQ(status(), "73,ORBA FS DRIVER V2.0,00,00\r");
    EXPECT_EQ(status(), "00, OK,00,00\r");
}

TEST_F(FsdeviceTest, ListingShowsBlocksTypesAndDirectories)
{
    // A block holds 254 data bytes and a part counts as a whole: 254 bytes make 1 block, 255 make
    // 2, and an empty file makes 0.
    write_text_file(served + "/b254", std::string(254, 'x'));
    write_text_file(served + "/b255", std::string(255, 'x'));
    write_text_file(served + "/empty", "");
    mkdir((served + "/sub").c_str(), 0777);
    std::vector<ListingLine> lines = listing();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].number, 0);
    EXPECT_EQ((unsigned char)lines[0].text[0], 0x12);  // reverse on
    struct Case {
        const char *name;
        int blocks;
        const char *type;
    };
    for (const Case &c : {Case{"B254", 1, "PRG"}, Case{"B255", 2, "PRG"}, Case{"EMPTY", 0, "PRG"},
                          Case{"SUB", 0, "DIR"}, Case{".", 0, "DIR"}, Case{"..", 0, "DIR"}}) {
        const ListingLine *l = find(lines, c.name);
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->number, c.blocks) << c.name;
        EXPECT_NE(l->text.find(c.type), std::string::npos) << c.name << ": " << l->text;
        // The padding makes up for the length of the name, so the lines are equally long and the
        // type column lines up.
        EXPECT_EQ(l->text.size(), 27u) << c.name;
    }

    // A pattern picks entries; a listing on another channel is refused.
    lines = listing("$:B25*");
    EXPECT_NE(find(lines, "B254"), nullptr);
    EXPECT_EQ(find(lines, "EMPTY"), nullptr);
    // The open itself fails with 2, and the reason, 60, waits on the status channel.
    EXPECT_EQ(open("$", 2), 2);
    dev()->close_channel(drive(), 2);
    EXPECT_EQ(status().substr(0, 2), "60");
}

TEST_F(FsdeviceTest, LongNamesAndFolderNamesStayInTheLine)
{
    std::string long_name(200, 'q');
    write_text_file(served + "/" + long_name, "x");
    // The folder's own name goes into the first line of the listing, so a 120-character name tests
    // that line, as the 200-character file name tests an entry.
    std::string deep = tmp.file(std::string(120, 'd'));
    mkdir(deep.c_str(), 0777);
    resources_set_value("FSDevice8Dir", deep.c_str());
    std::vector<ListingLine> lines = listing();
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines[0].text.size(), 1024u);
    resources_set_value("FSDevice8Dir", served.c_str());
    lines = listing();
    const ListingLine *l = find(lines, std::string(200, 'Q'));
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l->text.find("\"PRG"), std::string::npos);  // no padding after a long name
}

TEST_F(FsdeviceTest, ListingOfAFolderBelowWithAPattern)
{
    mkdir((served + "/games").c_str(), 0777);
    mkdir((served + "/games/old").c_str(), 0777);
    for (const char *name : {"apple", "avocado", "banana", "old/ant"})
        write_text_file(served + "/games/" + name, "x");
    int st = 0;
    // The part before the last slash picks the folder and the part after it is the pattern, so
    // banana, in the same folder, has to be left out.
    std::vector<ListingLine> lines = listing("$:GAMES/A*", &st);
    ASSERT_EQ(st, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].text.find("\"GAMES"), std::string::npos) << lines[0].text;
    EXPECT_NE(find(lines, "APPLE"), nullptr);
    EXPECT_NE(find(lines, "AVOCADO"), nullptr);
    EXPECT_EQ(find(lines, "BANANA"), nullptr);
    // Without a slash the name of a folder lists what is in it, rather than the folder's own
    // entry.
    EXPECT_NE(find(listing("$:GAMES"), "BANANA"), nullptr);
    lines = listing("$0:GAMES/OLD/?NT");
    EXPECT_NE(find(lines, "ANT"), nullptr);
    // A path that leaves the folder, a folder that does not exist and a plain file used as a
    // folder get the same answer, 62.
    for (const char *refused : {"$:GAMES/../../outside/*", "$:NONE/*", "$:GAMES/APPLE/*"}) {
        listing(refused, &st);
        EXPECT_EQ(st, 2) << refused;
        EXPECT_EQ(status().substr(0, 2), "62") << refused;
    }
}

TEST_F(FsdeviceTest, SaveMakesShortP00NamesAndLoadFindsThemByCbmName)
{
    Bytes prg = {0x01, 0x08, 0xaa, 0xbb};
    ASSERT_EQ(save("MY PROGRAM", prg), 0);
    // The host name has room for eight characters. The space goes, which leaves the nine of
    // MYPROGRAM, and dropping the last vowel gives MYPROGRM.
    Bytes file = disk_bytes(served + "/MYPROGRM.P00");
    // A container is a 26-byte header followed by the data unchanged. The header is "C64File" and
    // a zero, then the Commodore name from offset 8, filled up with zeros.
    ASSERT_EQ(file.size(), 26u + prg.size());
    EXPECT_EQ(std::memcmp(file.data(), "C64File\0MY PROGRAM\0\0\0\0\0\0\0", 25), 0);
    EXPECT_EQ(file[25], 0);
    ASSERT_EQ(save("MY-PROGRAM", prg), 0);
    // MY-PROGRAM shortens to the same eight letters, so the number in the extension goes up
    // instead of the first file being overwritten.
    EXPECT_TRUE(std::filesystem::exists(served + "/MYPROGRM.P01"));

    // Both files share a short name, so the right one can be found only by the name in its header.
    EXPECT_EQ(load("MY PROGRAM"), prg);
    EXPECT_NE(find(listing(), "MY-PROGRAM"), nullptr);
    int st = 0;
    EXPECT_EQ(save("MY PROGRAM", prg), 2);  // exists
    EXPECT_EQ(status().substr(0, 2), "63");
    load("NO SUCH FILE", &st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00\r");

    // Without P00 the host file takes the name itself.
    resources_set_value("FSDevice8SaveP00", 0);
    ASSERT_EQ(save("PLAIN", prg), 0);
    // No header is added, and the PETSCII name turns into lower case on the host.
    EXPECT_EQ(disk_bytes(served + "/plain"), prg);
}

TEST_F(FsdeviceTest, AtSignReplacesTheFileAndNothingElse)
{
    ASSERT_EQ(save("GAME", {1, 2, 3}), 0);
    EXPECT_EQ(save("GAME", {4}), 2);  // without "@" the old file stays
    EXPECT_EQ(status().substr(0, 2), "63");
    EXPECT_EQ(save("@:GAME", {4, 5}), 0);
    EXPECT_EQ(status().substr(0, 2), "00");
    EXPECT_EQ(load("GAME"), Bytes({4, 5}));
    Bytes file = disk_bytes(served + "/GAME.P00");
    ASSERT_EQ(file.size(), 28u);  // still a container with its CBM name
    // Five bytes take in the zero after GAME, so a longer name in the header would fail here.
    EXPECT_EQ(std::memcmp(file.data() + 8, "GAME", 5), 0);

    write_text_file(served + "/plain", "old");
    write_text_file(outside + "/plain", "elsewhere");
    // SaveP00 is on, yet the existing plain file is replaced as a plain file; no container is made
    // beside it.
    EXPECT_EQ(save("@0:PLAIN", {'n', 'e', 'w'}), 0);
    EXPECT_EQ(read_text_file(served + "/plain"), "new");
    EXPECT_EQ(read_text_file(outside + "/plain"), "elsewhere");
    // A name not there yet is simply written.
    EXPECT_EQ(save("@:FRESH", {6}), 0);
    EXPECT_EQ(load("FRESH"), Bytes({6}));
    std::map<std::string, std::string> files = snapshot(served);
    // GAME.P00, plain and FRESH.P00.
    EXPECT_EQ(files.size(), 3u);  // no temporary file left behind
}

TEST_F(FsdeviceTest, MissingFolderIsNamedOnceAndNoFolderIsNoDevice)
{
    std::string gone = tmp.file("gone");
    resources_set_value("FSDevice8Dir", gone.c_str());
    LogCapture log;
    int st = 0;
    listing("$", &st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(save("PROG", {1}), 2);
    EXPECT_TRUE(log.contains("Fsdevice: the folder `" + gone + "' of unit 8 cannot be opened")) << log.text();
    // Both the listing and the save failed on the folder, but the log names it a single time.
    EXPECT_EQ(log.count("cannot be opened"), 1u) << log.text();
    EXPECT_FALSE(std::filesystem::exists(gone));

    // No folder at all: the unit is not there, and nothing lands in the
    // folder the program runs in.
    resources_set_value("FSDevice8Dir", "");
    listing("$", &st);
    // 0x80 says that no device answers, unlike the 2 of a device that is there but failed.
    EXPECT_EQ(st, 0x80);
    EXPECT_EQ(save("STRAY", {1}), 0x80);
    EXPECT_FALSE(std::filesystem::exists("STRAY.P00"));
    // Clears up after a failed check, so that a stray file does not spoil the next run in this
    // folder.
    std::filesystem::remove("STRAY.P00");
}

// The host refuses the bytes past a file-size limit, as a full disk would.
class FileSizeLimit {
public:
    // Going over the limit raises SIGXFSZ, which would end the process by default. With the signal
    // ignored, the write fails with an error that the device can report.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        // The soft limit alone is lowered. The hard limit stays, because a process without
        // privileges could not raise it again afterwards.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so there is no moment when a write over
        // the small limit could kill the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    // Limit and handler belong to the whole process, so the old values are kept here and the
    // object should live no longer than the writes it is meant for.
    struct rlimit saved_;
    void (*old_handler_)(int);
};

TEST_F(FsdeviceTest, WriteThatFailsIsReportedAndAReplacedFileStaysWhole)
{
    Bytes big(20000, 0x55);
    ASSERT_EQ(save("KEEP", {1, 2}), 0);
    {
        // 8192 bytes are far fewer than the 20000 of big, so the write breaks off in the middle.
        // The block ends the limit before the files are looked at.
        FileSizeLimit limit(8192);
        EXPECT_EQ(save("BIG", big), 2);
        EXPECT_EQ(status().substr(0, 14), "72,DISK FULL,0");
        EXPECT_EQ(save("@:KEEP", big), 2);
        EXPECT_EQ(status().substr(0, 2), "72");
    }
    // The old contents survive because a replacement that fails part way does not take the place
    // of the existing file.
    EXPECT_EQ(load("KEEP"), Bytes({1, 2}));
    std::map<std::string, std::string> files = snapshot(served);
    EXPECT_EQ(files.size(), 2u);  // KEEP and the part of BIG, no temporary
}

TEST_F(FsdeviceTest, FolderThatMayNotBeWrittenSaysPermissionDenied)
{
    // The child below runs as another user, who needs to pass through the parent folder to reach
    // served.
    chmod(tmp.path().c_str(), 0755);
    chmod(served.c_str(), 0555);
    // The saves' status lines; as root in a child that gives up root, which
    // writes anywhere.
    auto attempt = [this]() {
        std::string result;
        // Tries a container first and then a plain file, since each makes its host file under a
        // different kind of name. Two refusals give "81 81 ".
        for (int p00 = 1; p00 >= 0; p00--) {
            resources_set_value("FSDevice8SaveP00", p00);
            save("PROG", {1});
            result += status().substr(0, 2) + " ";
        }
        return result;
    };
    std::string result;
    // Permission bits do not stop root, so the refusal would not happen here. The child does the
    // saves and sends its result back through a pipe, as its memory is not shared with the parent.
    if (geteuid() == 0) {
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            // The group has to change first: once the user id is given up, the process may no
            // longer change its group.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            std::string r = attempt();
            ssize_t written = write(pipe_fds[1], r.data(), r.size());
            // Leaves without running destructors or exit handlers, which would otherwise act on
            // the parent's temporary folder and test report. The codes 2 and 3 tell a failed
            // change of user from a failed write.
            _exit(written == (ssize_t)r.size() ? 0 : 3);
        }
        // As long as the parent held this end open, the read loop below would not see the end of
        // the pipe.
        close(pipe_fds[1]);
        char buffer[64];
        ssize_t n;
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            result.append(buffer, (size_t)n);
        close(pipe_fds[0]);
        int wstatus = 0;
        // Waiting comes after the pipe is read to its end, and a child that failed shows here
        // instead of as a puzzling empty result.
        waitpid(child, &wstatus, 0);
        ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    } else {
        result = attempt();
    }
    // Write permission comes back first, so that the folder can be emptied and removed after the
    // test.
    chmod(served.c_str(), 0755);
    EXPECT_EQ(result, "81 81 ");
    EXPECT_TRUE(snapshot(served).empty());
}

TEST_F(FsdeviceTest, InitialiseIsAcceptedWithoutAnError)
{
    // The drive number and the colon are optional.
    EXPECT_EQ(command("I"), "00, OK,00,00\r");
    EXPECT_EQ(command("I0"), "00, OK,00,00\r");
    EXPECT_EQ(command("I0:"), "00, OK,00,00\r");
}

TEST_F(FsdeviceTest, LookupIsExactFirstThenIgnoresCase)
{
    write_text_file(served + "/Hello", "upper");
    write_text_file(served + "/hello", "lower");
    write_text_file(served + "/MiXeD", "mixed");
    EXPECT_EQ(load("HELLO"), Bytes({'l', 'o', 'w', 'e', 'r'}));  // PETSCII HELLO is host "hello"
    // No file is called "mixed", so the second search, which ignores case, finds MiXeD.
    EXPECT_EQ(load("MIXED"), Bytes({'m', 'i', 'x', 'e', 'd'}));
    EXPECT_EQ(load("MIX*"), Bytes({'m', 'i', 'x', 'e', 'd'}));
}

TEST_F(FsdeviceTest, WildcardFindsPlainFilesBeforeContainers)
{
    ASSERT_EQ(save("ZEBRA", {1, 2}), 0);
    EXPECT_EQ(load("ZEB*"), Bytes({1, 2}));  // only the container matches
    write_text_file(served + "/zebra2", "p");
    // The container is still there and still matches, but the plain file now wins.
    EXPECT_EQ(load("ZEB*"), Bytes({'p'}));
    // A pattern can pick a file to load but cannot name a new one, hence error 33.
    EXPECT_EQ(save("ZEB*", {1}), 2);
    EXPECT_EQ(status().substr(0, 2), "33");
}

TEST_F(FsdeviceTest, HiddenPlainFilesCannotBeLoadedOrListed)
{
    write_text_file(served + "/plain", "p");
    ASSERT_EQ(save("CONTAINED", {7}), 0);
    // Hiding depends on conversion, so with conversion off it is refused; the order of the next
    // settings matters for the same reason.
    EXPECT_EQ(resources_set_value("FSDevice8ConvertP00", 0), 0);
    EXPECT_NE(resources_set_value("FSDevice8HideCBMFiles", 1), 0);  // needs P00 conversion
    resources_set_value("FSDevice8ConvertP00", 1);
    ASSERT_EQ(resources_set_value("FSDevice8HideCBMFiles", 1), 0);
    int st = 0;
    load("PLAIN", &st);
    EXPECT_EQ(st, 2);
    std::vector<ListingLine> lines = listing();
    EXPECT_EQ(find(lines, "PLAIN"), nullptr);
    EXPECT_NE(find(lines, "CONTAINED"), nullptr);
    // A container stays visible under its Commodore name; hiding concerns the plain files.
    EXPECT_EQ(load("CONTAINED"), Bytes({7}));
}

TEST_F(FsdeviceTest, OverlongCommandIsASyntaxError)
{
    std::string cmd(1024, 'X');
    SerialDevice *d = dev();
    int last = 0;
    for (char c : cmd)
        last = d->put_byte(drive(), (BYTE)c, 15);
    // The byte that no longer fits is refused at once, while the error text is set when the flush
    // ends the command.
    EXPECT_EQ(last, 2);
    d->flush_channel(drive(), 15);
    EXPECT_EQ(status().substr(0, 2), "32");
    // A short command after it gets the ordinary answer for an unknown one, 30, so nothing of the
    // long one is left over.
    EXPECT_EQ(command("XYZ").substr(0, 2), "30");
}

TEST_F(FsdeviceTest, CommandsScratchRenameAndFolders)
{
    write_text_file(served + "/old", "o");
    write_text_file(served + "/taken", "t");
    // The new name comes first, the old one after the equals sign. An existing target is an error
    // and keeps its contents.
    EXPECT_EQ(command("R:TAKEN=OLD").substr(0, 2), "63");
    EXPECT_EQ(read_text_file(served + "/taken"), "t");
    EXPECT_EQ(command("R:NEW=OLD").substr(0, 2), "00");
    EXPECT_EQ(read_text_file(served + "/new"), "o");
    // 01 is the answer of a scratch that removed something; with nothing to remove it is 62.
    EXPECT_EQ(command("S:NEW").substr(0, 2), "01");
    EXPECT_FALSE(std::filesystem::exists(served + "/new"));
    EXPECT_EQ(command("S:NEW").substr(0, 2), "62");

    ASSERT_EQ(save("FIRST NAME", {9}), 0);
    EXPECT_EQ(command("R:SECOND=FIRST NAME").substr(0, 2), "00");
    // Loading goes by the name in the header, so the rename has to change that as well as the host
    // file's name.
    EXPECT_EQ(load("SECOND"), Bytes({9}));
    EXPECT_TRUE(std::filesystem::exists(served + "/SECOND.P00"));
    EXPECT_EQ(command("S:SECOND").substr(0, 2), "01");
    EXPECT_FALSE(std::filesystem::exists(served + "/SECOND.P00"));

    char before[4096];
    // CD moves a folder that the unit keeps for itself. The working directory is noted here to
    // compare after the unit has changed folder and saved.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(command("MD:FOLDER").substr(0, 2), "00");
    EXPECT_EQ(command("MD:FOLDER").substr(0, 2), "63");
    EXPECT_EQ(command("CD:FOLDER").substr(0, 2), "00");
    ASSERT_EQ(save("INNER", {5}), 0);
    EXPECT_TRUE(std::filesystem::exists(served + "/folder/INNER.P00"));
    EXPECT_EQ(load("INNER"), Bytes({5}));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);  // the process never moves
    EXPECT_EQ(command("CD:..").substr(0, 2), "00");
    EXPECT_EQ(command("CD:..").substr(0, 2), "81");  // above the unit's folder
    // INNER is still in the folder, so it cannot be removed until the scratch below has emptied
    // it.
    EXPECT_EQ(command("RD:FOLDER").substr(0, 2), "80");
    EXPECT_EQ(command("CD:FOLDER").substr(0, 2), "00");
    EXPECT_EQ(command("S:INNER").substr(0, 2), "01");
    EXPECT_EQ(command("CD:..").substr(0, 2), "00");
    EXPECT_EQ(command("RD:FOLDER").substr(0, 2), "00");
    EXPECT_FALSE(std::filesystem::exists(served + "/folder"));
}

TEST_F(FsdeviceTest, EscapesFromTheFolderAreRefused)
{
    // Three links lead outside: to a folder, to a file, and to a file that does not exist, which a
    // careless save through the link would create.
    symlink(outside.c_str(), (served + "/outlink").c_str());
    symlink((outside + "/victim").c_str(), (served + "/victimlink").c_str());
    symlink((outside + "/newfile").c_str(), (served + "/dangling").c_str());
    write_text_file(served + "/old", "o");
    // With containers off, the name given is used as a host path, so slashes and dots in it count.
    resources_set_value("FSDevice8SaveP00", 0);
    // Taken before the attempts and compared at the end, so that a change in outside is caught
    // even where the status looked right.
    std::map<std::string, std::string> before = snapshot(outside);

    const std::string rel = "../outside/victim";
    const std::string abs = outside + "/victim";
    struct Case {
        std::string name;
        bool is_load;
    };
    for (const Case &c : {Case{rel, true}, Case{abs, true}, Case{"outlink/victim", true}, Case{"victimlink", true},
                          Case{"..", true}, Case{rel, false}, Case{"../outside/made", false},
                          Case{"dangling", false}, Case{"outlink/made", false}}) {
        int st = 0;
        if (c.is_load)
            load(c.name, &st);
        else
            st = save(c.name, {1, 2, 3});
        EXPECT_EQ(st, 2) << c.name;
        std::string s = status();
        // A load or save may answer 62 or 63 here; what matters is that it fails.
        EXPECT_TRUE(s.substr(0, 2) == "62" || s.substr(0, 2) == "63") << c.name << ": " << s;
    }
    for (const char *listing_name : {"$:..", "$:../outside", "$:outlink", "$:outlink/*"}) {
        int st = 0;
        listing(listing_name, &st);
        EXPECT_EQ(st, 2) << listing_name;
        EXPECT_EQ(status().substr(0, 2), "62") << listing_name;
    }
    // Both sides of a rename are tried, as source and as target, and each folder command with a
    // path that climbs out or goes through a link.
    for (const std::string &cmd : std::vector<std::string>{"S:" + rel, "S:victimlink", "R:" + rel + "=old", "R:stolen=" + rel,
                                   "R:stolen=victimlink", "MD:../outside/newdir", "MD:outlink/newdir",
                                   "RD:../outside/sibdir", "RD:outlink/sibdir", "CD:" + outside,
                                   "CD:../outside"})
        EXPECT_EQ(command(cmd).substr(0, 2), "62") << cmd;
    // A link in the unit's own folder is found but not entered, so the answer is 81 where the
    // paths above give 62.
    EXPECT_EQ(command("CD:outlink").substr(0, 2), "81");

    // A container keeps such a Commodore name under its short name, inside.
    resources_set_value("FSDevice8SaveP00", 1);
    EXPECT_EQ(save("../OUTSIDE/MADE", {1}), 0);
    // 26 header bytes and one of data. OUTSIDEMADE loses its vowels from the end until eight
    // letters are left: OUTSIDMD.
    EXPECT_EQ(disk_bytes(served + "/OUTSIDMD.P00").size(), 27u);
    EXPECT_EQ(load("../OUTSIDE/MADE"), Bytes({1}));
    // The slash is just a character of the name in the header, so no folder called HI is needed.
    EXPECT_EQ(command("R:HI/SCORE=../OUTSIDE/MADE").substr(0, 2), "00");
    EXPECT_EQ(load("HI/SCORE"), Bytes({1}));
    EXPECT_EQ(command("S:HI/SCORE").substr(0, 2), "01");
    EXPECT_EQ(snapshot(outside), before);
    // The unit still works after all of it.
    ASSERT_EQ(save("FINE", {4}), 0);
    EXPECT_EQ(load("FINE"), Bytes({4}));
}

TEST_F(FsdeviceTest, UnitWithoutImageAnswersFromItsFolder)
{
    int st = 0;
    load("X", &st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00\r");
    EXPECT_STREQ(serial_get_device(8)->name, "FS Drive");
    EXPECT_STREQ(fsdevice_get_path(8), served.c_str());
    LogCapture log;
    EXPECT_EQ(fsdevice_get_path(12), nullptr);
    EXPECT_TRUE(log.contains("Boom! fsdevice_get_path called with invalid device 12"));
}

TEST_F(FsdeviceTest, MemoryReadAnswersRawBytes)
{
    // The command holds raw bytes: the address 0x8000, low byte first, and the count 3. They are
    // added one at a time, because a zero byte inside a literal would end the string early.
    std::string cmd = "M-R";
    cmd += (char)0x00;
    cmd += (char)0x80;
    cmd += (char)3;
    open(cmd, 15);
    // Three bytes asked for, three returned, without a carriage return or status text.
    EXPECT_EQ(status().size(), 3u);
}

// End to end with the real Kernal: the harness's unit 8 serves a folder the
// test fills.
class FsdeviceHarnessTest : public ::testing::Test {
protected:
    TempDir tmp;
    void SetUp() override
    {
        // The ROM images are not part of every checkout, so without them the tests of this class
        // are skipped, not failed.
        if (!testdata_exists("roms/C64/kernal") || !testdata_exists("roms/C64/basic")
            || !testdata_exists("roms/C64/chargen"))
            GTEST_SKIP() << "C64 ROM images not found below " << testdata_path("roms/C64");
    }
    RunResult run(const std::string &typed, long frames = 900)
    {
        std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
        // Options before "--" are for the harness; those after it go to the emulator.
        return run_harness({"--frames", std::to_string(frames), "--warp", "--type", typed, "--screen-text", "--",
                            "-directory", roms, "-fs8", tmp.path()});
    }
};

// A folder named with -fs8 that does not open is said at start-up, not
// first by a FILE NOT FOUND much later.
TEST_F(FsdeviceHarnessTest, MissingFolderOnTheCommandLineIsNamed)
{
    std::string roms = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    std::string missing = tmp.file("gone");
    RunResult r = run_harness({"--frames", "5", "--", "-directory", roms, "-fs8", missing});
    // The missing folder is reported but does not stop the program.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Fsdevice: Cannot open folder `" + missing + "/' for unit 8: No such file or directory."),
              std::string::npos)
        << r.output;
    // The same start with a folder that exists, to show that the message depends on the folder.
    r = run_harness({"--frames", "5", "--", "-directory", roms, "-fs8", tmp.path()});
    EXPECT_EQ(r.output.find("Cannot open folder"), std::string::npos) << r.output;
}

TEST_F(FsdeviceHarnessTest, ListingOfTheFolder)
{
    write_text_file(tmp.file("hello.txt"), std::string(300, 'h'));
    RunResult r = run("LOAD\"$\",8\\nLIST\\n", 400);
    ASSERT_EQ(r.status, 0) << r.output;
    // 300 bytes need two blocks of 254.
    EXPECT_NE(r.output.find("2    \"HELLO.TXT\"        PRG"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("0    \".\"                DIR"), std::string::npos) << r.output;
}

TEST_F(FsdeviceHarnessTest, SaveThenLoadRoundTripsAndMissingFileIsNotFound)
{
    // NEW wipes the program from memory, so what RUN prints can only come from the file loaded
    // again.
    RunResult r = run("10 PRINT\"ROUND TRIP\"\\nSAVE\"MY PROGRAM\",8\\nNEW\\nLOAD\"MY PROGRAM\",8\\nRUN\\n"
                      "LOAD\"NOTHERE\",8\\n",
                      900);
    ASSERT_EQ(r.status, 0) << r.output;
    // The newline in front tells the printed line from the typed one, where the same words follow
    // a quote.
    EXPECT_NE(r.output.find("\nROUND TRIP"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("?FILE NOT FOUND  ERROR"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(tmp.file("MYPROGRM.P00")));
}

}  // namespace
