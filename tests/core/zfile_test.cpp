// Compressed-file layer against fixtures made at test time by the real gzip,
// bzip2, zip, tar (and an uncompressed lha archive built here, since Debian's
// lha only extracts). Each case checks that the inner image opens, and that
// no temporary is left behind once the file is closed.
#include "core/zfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/log.h"
#include "app/main.h"
#include "core/platform/platform.h"
#include "../support/temp_dir.h"

namespace {

bool have_program(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

#define REQUIRE_PROGRAM(name)                                                                 \
    do {                                                                                      \
        if (!have_program(name))                                                              \
            GTEST_SKIP() << "program `" name "' is not installed (Debian: apt-get install "   \
                            "zip unzip bzip2 lhasa tar); the format it handles is not tested"; \
    } while (0)

std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

std::vector<BYTE> read_stream(FILE *f)
{
    std::vector<BYTE> out;
    int c;
    while ((c = fgetc(f)) != EOF)
        out.push_back((BYTE)c);
    return out;
}

void write_file(const std::string &p, const std::vector<BYTE> &data)
{
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    if (!data.empty()) {
        ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    }
    fclose(f);
}

// A D64-sized image with a recognisable pattern.
std::vector<BYTE> make_image(int seed)
{
    std::vector<BYTE> v(174848);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (BYTE)((i * 7 + (size_t)seed + (i >> 8)) & 0xff);
    return v;
}

class ZfileTest : public ::testing::Test {
protected:
    std::string work;  // fixtures; also the current directory
    std::string tmp;   // $TMPDIR for the layer's temporaries
    std::string old_cwd;
    std::vector<BYTE> image = make_image(1);

    void SetUp() override
    {
        char templ[] = "/tmp/orba-zfile-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        work = templ;
        tmp = work + "/tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        setenv("TMPDIR", tmp.c_str(), 1);
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd = buf;
        ASSERT_EQ(chdir(work.c_str()), 0);
        write_file(work + "/disk.d64", image);
        write_file(work + "/readme.txt", {'h', 'i', '\n'});
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        unsetenv("TMPDIR");
        std::string cmd = "rm -rf '" + work + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    void sh(const std::string &cmd)
    {
        std::string full = "cd '" + work + "' && ( " + cmd + " ) >/dev/null 2>&1";
        ASSERT_EQ(system(full.c_str()), 0) << cmd;
    }

    // Opens through the layer, checks the contents and that no temporary
    // survives the close.
    void expect_opens_to(const std::string &name, const std::vector<BYTE> &expected)
    {
        FILE *f = zfile_fopen((work + "/" + name).c_str(), "r");
        ASSERT_NE(f, nullptr) << name;
        std::vector<BYTE> got = read_stream(f);
        EXPECT_EQ(zfile_fclose(f), 0);
        EXPECT_TRUE(got == expected) << name << ": " << got.size() << " bytes, expected "
                                     << expected.size();
        EXPECT_TRUE(list_dir(tmp).empty()) << "temporary left after closing " << name;
    }
};

}  // namespace

TEST_F(ZfileTest, PlainFileOpensDirectlyWithoutTemporary)
{
    FILE *f = zfile_fopen((work + "/disk.d64").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(list_dir(tmp).empty());
    EXPECT_TRUE(read_stream(f) == image);
    EXPECT_EQ(zfile_fclose(f), 0);
}

TEST_F(ZfileTest, AFolderIsNoFile)
{
    // A folder named where an image is wanted: refused at once, for reading
    // and writing, and no unpacker is tried on it.
    for (const char *mode : {"rb", "rb+"}) {
        errno = 0;
        EXPECT_EQ(zfile_fopen(tmp.c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, EISDIR) << mode;
    }
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(ZfileTest, APipeIsNoFileAndDoesNotBlock)
{
    // A named pipe (or bash's <(...), a /dev/fd pipe) would block the open
    // until a writer comes, and an image cannot be read back from one.
    std::string fifo = tmp + "/pipe.d64";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char *mode : {"rb", "rb+"}) {
        errno = 0;
        EXPECT_EQ(zfile_fopen(fifo.c_str(), mode), nullptr) << mode;
        EXPECT_EQ(errno, ESPIPE) << mode;
    }
    unlink(fifo.c_str());
}

TEST_F(ZfileTest, ADeviceIsNoFile)
{
    // /dev/zero never ends: reading an image (or unpacking one) from it
    // would not finish.
    for (const char *dev : {"/dev/zero", "/dev/null"}) {
        for (const char *mode : {"rb", "rb+"}) {
            errno = 0;
            EXPECT_EQ(zfile_fopen(dev, mode), nullptr) << dev << " " << mode;
            EXPECT_EQ(errno, ESPIPE) << dev << " " << mode;
        }
    }
}

TEST_F(ZfileTest, GzipImageOpensTransparently)
{
    REQUIRE_PROGRAM("gzip");
    sh("gzip -c disk.d64 > disk.d64.gz && gzip -c disk.d64 > disk.d6z");
    expect_opens_to("disk.d64.gz", image);
    expect_opens_to("disk.d6z", image);
}

TEST_F(ZfileTest, Bzip2ImageOpensTransparently)
{
    REQUIRE_PROGRAM("bzip2");
    sh("bzip2 -c disk.d64 > disk.d64.bz2");
    expect_opens_to("disk.d64.bz2", image);
}

TEST_F(ZfileTest, ZipOpensFirstUsableMember)
{
    REQUIRE_PROGRAM("zip");
    REQUIRE_PROGRAM("unzip");
    std::vector<BYTE> other = make_image(2);
    write_file(work + "/second.d64", other);
    sh("zip -q game.zip readme.txt disk.d64 second.d64");
    expect_opens_to("game.zip", image);

    // Wildcard characters in a member name select exactly that member.
    write_file(work + "/game [a].d64", other);
    write_file(work + "/gamea.d64", image);
    sh("zip -q brackets.zip 'game [a].d64' gamea.d64");
    expect_opens_to("brackets.zip", other);

    // An archive without a usable member is an ordinary file.
    sh("zip -q text.zip readme.txt");
    expect_opens_to("text.zip", read_file_bytes(work + "/text.zip"));
}

// The member names come from a listing meant for programs: a zip comment
// that imitates the human listing cannot put a made-up member first.
TEST_F(ZfileTest, ZipCommentDoesNotHideTheRealMember)
{
    REQUIRE_PROGRAM("zip");
    REQUIRE_PROGRAM("unzip");
    sh("zip -q game.zip readme.txt disk.d64");
    sh("printf '  Length      Date    Time    Name\\n---------  ---------- -----   ----\\n"
       "   174848  2020-01-01 00:00   fake.d64\\n' | zip -q -z game.zip");
    expect_opens_to("game.zip", image);
}

// Unpacking stops at the limit: a small file that would fill the disk is
// refused with a message, and nothing of it is left behind.
TEST_F(ZfileTest, UnpackingStopsAtTheLimit)
{
    REQUIRE_PROGRAM("bzip2");
    std::string big = work + "/big.d64.gz";
    gzFile gz = gzopen(big.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    std::vector<BYTE> zeros(1 << 20, 0);
    for (long done = 0; done <= ZFILE_UNPACK_LIMIT; done += (long)zeros.size())
        ASSERT_EQ(gzwrite(gz, zeros.data(), (unsigned)zeros.size()), (int)zeros.size());
    gzclose(gz);
    sh("gzip -dc big.d64.gz | bzip2 -1 > big.d64.bz2");

    for (const char *name : {"big.d64.gz", "big.d64.bz2"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(zfile_fopen((work + "/" + name).c_str(), "r"), nullptr);
        EXPECT_EQ(errno, EFBIG);
        EXPECT_TRUE(list_dir(tmp).empty());
    }
    // Just below the limit is still unpacked.
    std::string fits = work + "/fits.d64.gz";
    gz = gzopen(fits.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, zeros.data(), (unsigned)zeros.size()), (int)zeros.size());
    gzclose(gz);
    FILE *f = zfile_fopen(fits.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f).size(), zeros.size());
    EXPECT_EQ(zfile_fclose(f), 0);
}

TEST_F(ZfileTest, ZipCannotBeOpenedForWriting)
{
    REQUIRE_PROGRAM("zip");
    REQUIRE_PROGRAM("unzip");
    sh("zip -q game.zip disk.d64");
    errno = 0;
    EXPECT_EQ(zfile_fopen((work + "/game.zip").c_str(), "r+"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(ZfileTest, TarAndCompressedTarOpenInnerImage)
{
    REQUIRE_PROGRAM("tar");
    REQUIRE_PROGRAM("gzip");
    sh("tar -cf disk.tar readme.txt disk.d64");
    sh("tar -czf disk.tar.gz readme.txt disk.d64");
    sh("cp disk.tar.gz disk.tgz");
    expect_opens_to("disk.tar", image);
    expect_opens_to("disk.tar.gz", image);
    expect_opens_to("disk.tgz", image);
}

TEST_F(ZfileTest, LhaOpensInnerImage)
{
    REQUIRE_PROGRAM("lha");
    // An uncompressed (-lh0-) level-0 archive: header, data, end marker.
    auto crc16 = [](const std::vector<BYTE> &d) {
        unsigned crc = 0;
        for (BYTE b : d) {
            crc ^= b;
            for (int i = 0; i < 8; i++)
                crc = (crc & 1) ? (crc >> 1) ^ 0xa001 : crc >> 1;
        }
        return crc;
    };
    std::vector<BYTE> h;
    for (char c : std::string("-lh0-"))
        h.push_back((BYTE)c);
    auto dword = [&h](uint32_t v) {
        for (int i = 0; i < 4; i++)
            h.push_back((BYTE)(v >> (8 * i)));
    };
    dword((uint32_t)image.size());
    dword((uint32_t)image.size());
    dword(0x5a8e0000);  // DOS time stamp
    h.push_back(0x20);  // attribute
    h.push_back(0);     // header level
    const std::string name = "disk.d64";
    h.push_back((BYTE)name.size());
    for (char c : name)
        h.push_back((BYTE)c);
    unsigned crc = crc16(image);
    h.push_back((BYTE)crc);
    h.push_back((BYTE)(crc >> 8));
    std::vector<BYTE> arc;
    arc.push_back((BYTE)h.size());
    unsigned sum = 0;
    for (BYTE b : h)
        sum += b;
    arc.push_back((BYTE)sum);
    arc.insert(arc.end(), h.begin(), h.end());
    arc.insert(arc.end(), image.begin(), image.end());
    arc.push_back(0);
    write_file(work + "/disk.lha", arc);
    expect_opens_to("disk.lha", image);
}

TEST_F(ZfileTest, MemberNamedLikeAnOptionRunsNothing)
{
    REQUIRE_PROGRAM("tar");
    // With the name on tar's command line as an option, tar would run
    // "touch PWNED.d64" for the member. The layer must refuse it and take
    // the next usable member instead.
    const std::string evil = "--to-command=touch PWNED.d64";
    write_file(work + "/" + evil, make_image(3));
    std::vector<BYTE> good = make_image(4);
    write_file(work + "/good.d64", good);
    sh("tar -cf evil.tar -- '" + evil + "' good.d64");
    sh("tar -cf onlyevil.tar -- '" + evil + "'");
    ASSERT_EQ(system(("rm -f -- '" + work + "/" + evil + "'").c_str()), 0);

    expect_opens_to("evil.tar", good);
    // With no other member the archive is not recognised: opened unchanged.
    expect_opens_to("onlyevil.tar", read_file_bytes(work + "/onlyevil.tar"));

    struct stat st;
    EXPECT_NE(stat((work + "/PWNED.d64").c_str(), &st), 0) << "a member name ran as a command";
    EXPECT_NE(stat((tmp + "/PWNED.d64").c_str(), &st), 0);
    EXPECT_NE(stat((old_cwd + "/PWNED.d64").c_str(), &st), 0);
}

TEST_F(ZfileTest, MemberLeavingTheArchiveIsRefused)
{
    REQUIRE_PROGRAM("tar");
    ASSERT_EQ(mkdir((work + "/sub").c_str(), 0700), 0);
    std::vector<BYTE> good = make_image(5);
    write_file(work + "/sub/good.d64", good);
    // -P keeps the "../" in the stored name.
    std::string cmd = "cd '" + work + "/sub' && tar -cPf ../escape.tar ../disk.d64 good.d64 >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    expect_opens_to("escape.tar", good);
}

TEST_F(ZfileTest, EditedGzipImageIsPackedAgainAndPassesGzipTest)
{
    REQUIRE_PROGRAM("gzip");
    sh("gzip -c disk.d64 > disk.d64.gz");
    std::string path = work + "/disk.d64.gz";

    FILE *f = zfile_fopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 0x16500, SEEK_SET), 0);  // track 18, the directory
    const char patch[] = "EDITED";
    ASSERT_EQ(fwrite(patch, 1, 6, f), 6u);
    EXPECT_EQ(zfile_fclose(f), 0);

    EXPECT_TRUE(list_dir(tmp).empty());
    struct stat st;
    EXPECT_NE(stat((work + "/disk.d64.g~").c_str(), &st), 0) << "backup left after success";
    sh("gzip -t disk.d64.gz");
    sh("gzip -dc disk.d64.gz > check.d64");
    std::vector<BYTE> expected = image;
    memcpy(expected.data() + 0x16500, patch, 6);
    EXPECT_TRUE(read_file_bytes(work + "/check.d64") == expected);
}

namespace {
std::string hook_original;
std::vector<BYTE> hook_original_bytes;
bool original_whole_during_pack;
bool fail_pack;
FILE *pack_fopen_hook(const char *path, const char *mode)
{
    // While the new file is written the old packed one stays where it is.
    original_whole_during_pack = read_file_bytes(hook_original) == hook_original_bytes;
    if (fail_pack) {
        errno = EIO;
        return nullptr;
    }
    return fopen(path, mode);
}
}  // namespace

TEST_F(ZfileTest, FailedRepackLeavesTheOriginalAsItWas)
{
    REQUIRE_PROGRAM("gzip");
    sh("gzip -c disk.d64 > disk.d64.gz");
    std::string path = work + "/disk.d64.gz";
    std::vector<BYTE> packed = read_file_bytes(path);
    hook_original = path;

    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing" : "working");
        FILE *f = zfile_fopen(path.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        fputc(fail ? 0x98 : 0x99, f);
        fail_pack = fail;
        original_whole_during_pack = false;
        hook_original_bytes = packed;
        platform_sys.fopen = pack_fopen_hook;
        int rc = zfile_fclose(f);
        platform_syscalls_reset();
        EXPECT_TRUE(original_whole_during_pack);
        if (!fail) {
            EXPECT_EQ(rc, 0);
            sh("gzip -t disk.d64.gz");
            packed = read_file_bytes(path);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(read_file_bytes(path) == packed) << "original changed";
            zfile_shutdown();  // the unpacked copy is kept until exit
        }
        EXPECT_TRUE(list_dir(tmp).empty());
        std::vector<std::string> names = list_dir(work);
        EXPECT_EQ(names.size(), 4u) << "only disk.d64, disk.d64.gz, readme.txt and tmp";
    }
}

// A packed file opened for writing but never written is left alone: same
// file, same time stamp. One that was written gets its new contents in the
// same place: a link stays a link, the target keeps its mode and group.
TEST_F(ZfileTest, PackedFileIsRewrittenOnlyWhenWrittenAndInPlace)
{
    REQUIRE_PROGRAM("gzip");
    sh("gzip -c disk.d64 > disk.d64.gz && chmod 640 disk.d64.gz && ln -s disk.d64.gz link.d64.gz");
    std::string target = work + "/disk.d64.gz";
    std::string link = work + "/link.d64.gz";
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    std::vector<BYTE> packed = read_file_bytes(target);

    FILE *f = zfile_fopen(link.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(read_stream(f) == image);
    EXPECT_EQ(zfile_fclose(f), 0);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(read_file_bytes(target) == packed);

    f = zfile_fopen(link.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    fputc(0x42, f);
    EXPECT_EQ(zfile_fclose(f), 0);
    struct stat lst;
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, before.st_gid);
    std::vector<BYTE> expected = image;
    expected[0] = 0x42;
    expect_opens_to("disk.d64.gz", expected);
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(ZfileTest, EditedBzip2ImageIsPackedAgain)
{
    REQUIRE_PROGRAM("bzip2");
    sh("bzip2 -c disk.d64 > disk.d64.bz2");
    FILE *f = zfile_fopen((work + "/disk.d64.bz2").c_str(), "r+");
    ASSERT_NE(f, nullptr);
    fputc(0x42, f);
    EXPECT_EQ(zfile_fclose(f), 0);
    EXPECT_TRUE(list_dir(tmp).empty());
    sh("bzip2 -t disk.d64.bz2");
    std::vector<BYTE> expected = image;
    expected[0] = 0x42;
    expect_opens_to("disk.d64.bz2", expected);
}

TEST_F(ZfileTest, MissingProgramLeavesFormatUnrecognised)
{
    REQUIRE_PROGRAM("bzip2");
    sh("bzip2 -c disk.d64 > disk.d64.bz2");
    std::string empty = work + "/nobin";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", empty.c_str(), 1);
    FILE *f = zfile_fopen((work + "/disk.d64.bz2").c_str(), "r");
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(read_stream(f) == read_file_bytes(work + "/disk.d64.bz2"));  // opened unchanged
    EXPECT_EQ(zfile_fclose(f), 0);
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(ZfileTest, TemporariesOfFilesLeftOpenAreRemovedAtExit)
{
    REQUIRE_PROGRAM("gzip");
    sh("gzip -c disk.d64 > disk.d64.gz");
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The program's exit handler, without a machine to shut down.
        main_calls.machine_shutdown = [] {};
        main_calls.sound_close = [] {};
        main_calls.joystick_close = [] {};
        atexit(main_exit_handler);
        FILE *f = zfile_fopen((work + "/disk.d64.gz").c_str(), "r");
        // Visible while open; the exit handler must remove it.
        if (f == nullptr || list_dir(tmp).size() != 1)
            _exit(2);
        exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(ZfileTest, CloseActionDeletesTheFile)
{
    std::string p = work + "/scratch.d64";
    write_file(p, {1, 2, 3});
    FILE *f = zfile_fopen(p.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zfile_close_action(p.c_str(), ZFILE_CLOSE_ACTION_DEL, nullptr), 0);
    EXPECT_EQ(zfile_close_action((work + "/other").c_str(), ZFILE_CLOSE_ACTION_DEL, nullptr), -1);
    EXPECT_EQ(zfile_fclose(f), 0);
    struct stat st;
    EXPECT_NE(stat(p.c_str(), &st), 0);
}

TEST_F(ZfileTest, FilesNotOpenedHereAreClosedPlainly)
{
    FILE *f = fopen((work + "/disk.d64").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zfile_fclose(f), 0);
}

TEST_F(ZfileTest, NewFileOpenedForWritingIsCreated)
{
    std::string p = work + "/new.d64";
    FILE *f = zfile_fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputc(9, f);
    EXPECT_EQ(zfile_fclose(f), 0);
    EXPECT_EQ(read_file_bytes(p), std::vector<BYTE>{9});
}

TEST_F(ZfileTest, NoZipcodePartIsOpenedUnchanged)
{
    std::vector<BYTE> junk(600, 0x55);
    write_file(work + "/1!game", junk);
    expect_opens_to("1!game", junk);
}

TEST(ZfileZipcode, SectorEncodings)
{
    struct Case {
        std::vector<BYTE> bytes;
        int track;
        int result;
        int sector;
        std::vector<BYTE> first;  // expected start of the decoded sector
    };
    std::vector<BYTE> plain = {0x01, 0x05};
    for (int i = 0; i < 256; i++)
        plain.push_back((BYTE)i);
    const Case cases[] = {
        {plain, 1, 0, 5, {0, 1, 2, 3}},
        {{0x41, 0x07, 0xaa}, 1, 0, 7, {0xaa, 0xaa, 0xaa}},  // fill
        // Run-length, marker 0xfe: 1 2, three 9s, 4, 249 zeros (the three
        // bytes of each run count towards the length).
        {{0x81, 0x02, 9, 0xfe, 1, 2, 0xfe, 3, 9, 4, 0xfe, 249, 0}, 1, 0, 2, {1, 2, 9, 9, 9, 4, 0, 0}},
        {{0x81, 0x02, 9, 0xfe, 1, 2}, 1, 1, 2, {}},  // packed data cut short
        {{0x81, 0x02, 5, 0xfe, 0xfe, 255, 1, 0xfe, 2, 7}, 1, 1, 2, {}},  // 257 bytes: too long
        {{0x02, 0x00}, 1, 1, 0, {}},  // wrong track
        {{0x01}, 1, 1, -1, {}},       // file ends
    };
    for (const Case &c : cases) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        rewind(f);
        BYTE buf[256] = {};
        int sector = -1;
        int rc = zfile_zipcode_read_sector(f, c.track, &sector, buf);
        EXPECT_EQ(rc, c.result) << (int)c.bytes[0] << " len " << c.bytes.size();
        if (c.sector >= 0) {
            EXPECT_EQ(sector, c.sector);
        }
        for (size_t i = 0; rc == 0 && i < c.first.size(); i++)
            EXPECT_EQ(buf[i], c.first[i]) << i;
        fclose(f);
    }
}

TEST(ZfileCompress, RefusesFormatsThatCannotBePackedAgain)
{
    for (int type : {(int)ZFILE_COMPRESSION_ARCHIVE, (int)ZFILE_COMPRESSION_ZIPCODE,
                     (int)ZFILE_COMPRESSION_LYNX, (int)ZFILE_COMPRESSION_TZX, 42})
        EXPECT_EQ(zfile_compress("/nonexistent/a", "/nonexistent/b", type), -1) << type;
}
