// System-file locator: expansion of Directory, lookup along the search path
// and the tolerant ROM loader.
#include "core/sysfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/log.h"
#include "log_capture.h"
#include "core/platform/platform.h"
#include "core/resources.h"
#include "testdata.h"

namespace {

// Cuts at each semicolon and keeps empty parts, so "a;;b" gives three elements and an empty string
// gives one. Dropping them would hide what the locator makes of an empty element.
std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(';', start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            break;
        start = pos + 1;
    }
    return out;
}

// The data folder is shared by the whole suite, because the locator is initialised once, while dir
// is new for each test. The Directory setting carries over between tests, so a test that depends
// on it sets it first.
class SysfileTest : public ::testing::Test {
protected:
    static std::string data_home;
    std::string dir;
    std::string cwd;

    static void SetUpTestSuite()
    {
        // Fixed before the platform layer builds its folder list.
        char templ[] = "/tmp/orba-sysfile-xdg-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        data_home = templ;
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        // The resource system comes up before sysfile_resources_init(), and the tests set the
        // Directory resource only after both.
        resources_init("C64");
        sysfile_init("C64");
        ASSERT_EQ(sysfile_resources_init(), 0);
    }
    static void TearDownTestSuite()
    {
        std::string cmd = "rm -rf '" + data_home + "'";
        (void)system(cmd.c_str());
    }

    void SetUp() override
    {
        char templ[] = "/tmp/orba-sysfile-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        // Some tests change into dir, so the starting folder is remembered here and restored
        // before dir is deleted.
        cwd = buf;
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Creates the file with its parent folders, or overwrites it. Byte i holds (i + first) & 0xff,
    // so the contents tell which offset a loaded byte came from: with first = 7, offset 2 holds 9.
    std::string make_file(const std::string &rel, size_t size, int first = 0)
    {
        std::string p = dir + "/" + rel;
        size_t slash = p.rfind('/');
        std::string cmd = "mkdir -p '" + p.substr(0, slash) + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        FILE *f = fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        for (size_t i = 0; i < size; i++)
            fputc((int)((i + (size_t)first) & 0xff), f);
        fclose(f);
        return p;
    }
};

std::string SysfileTest::data_home;

}  // namespace

TEST_F(SysfileTest, DollarDollarExpandsToEachDataFolderInOrder)
{
    ASSERT_EQ(resources_set_value("Directory", "$$"), 0);
    std::vector<std::string> parts = split(sysfile_search_path());
    const std::string boot = platform_boot_path();
    std::vector<std::string> expected;
    // Four base folders with three subfolders each give 12 elements. The user's data folder comes
    // first, so a file there wins over an installed one.
    for (const std::string &base : {data_home + "/orba", boot + "/data", std::string("/usr/local/share/orba"),
                                    std::string("/usr/share/orba")}) {
        expected.push_back(base + "/C64");
        expected.push_back(base + "/DRIVES");
        expected.push_back(base + "/PRINTER");
    }
    EXPECT_EQ(parts, expected);
}

TEST_F(SysfileTest, RelativeAndEmptyElementsBecomeAbsolute)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char buf[4096];
    // The expected paths use what getcwd() reports and not dir, since the two can differ when /tmp
    // is a symbolic link.
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    std::string here = buf;
    ASSERT_EQ(resources_set_value("Directory", "roms;/abs/folder;;$$"), 0);
    std::vector<std::string> parts = split(sysfile_search_path());
    ASSERT_GE(parts.size(), 4u);
    EXPECT_EQ(parts[0], here + "/roms");
    EXPECT_EQ(parts[1], "/abs/folder");
    // The empty element between the two semicolons stands for the current folder and keeps a
    // trailing slash.
    EXPECT_EQ(parts[2], here + "/");
    EXPECT_EQ(parts[3], data_home + "/orba/C64");
}

TEST_F(SysfileTest, SearchTakesTheFirstFolderThatHasTheFile)
{
    make_file("b/kernal", 10, 1);
    make_file("c/kernal", 10, 2);
    // Folder a doesn't exist and must be passed over. The slash after b must not be doubled in the
    // result, and c also has the file but comes too late.
    std::string list = dir + "/a;" + dir + "/b/;" + dir + "/c";
    char *found = util_find_in_search_path("kernal", list.c_str(), SYSFILE_ACCESS_READ);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), dir + "/b/kernal");
    free(found);
    EXPECT_EQ(util_find_in_search_path("missing", list.c_str(), SYSFILE_ACCESS_READ), nullptr);
    EXPECT_EQ(util_find_in_search_path("kernal", nullptr, SYSFILE_ACCESS_READ), nullptr);
}

TEST_F(SysfileTest, NameWithFolderIsMadeAbsoluteWithoutSearching)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    // Neither the file nor x and y exist, so the path is tidied purely as text: "./" and "//"
    // vanish and "y/.." cancels out. The result is not null even though there is nothing to open.
    char *p = util_find_in_search_path("./x//y/../nothere.rom", "/nowhere", SYSFILE_ACCESS_READ);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), std::string(buf) + "/x/nothere.rom");
    free(p);
    // With a folder in the name the search path isn't used, so null is accepted here.
    p = util_find_in_search_path("/abs/rom", nullptr, SYSFILE_ACCESS_READ);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "/abs/rom");
    free(p);
}

TEST_F(SysfileTest, OpenAndLocateAlongTheSetting)
{
    make_file("DRIVES/dos1541", 16);
    std::string setting = dir + "/C64;" + dir + "/DRIVES";
    ASSERT_EQ(resources_set_value("Directory", setting.c_str()), 0);
    char *path = nullptr;
    FILE *f = sysfile_open("dos1541", &path, "r");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(std::string(path), dir + "/DRIVES/dos1541");
    free(path);
    // Without a place for the path, the call only answers whether the file exists.
    EXPECT_EQ(sysfile_locate("dos1541", nullptr), 0);
    // The start value shows that a failed open stores null in the path, so a caller never sees a
    // stale pointer.
    path = (char *)"untouched";
    EXPECT_EQ(sysfile_open("nothere", &path, "r"), nullptr);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(sysfile_locate("nothere", nullptr), -1);
}

// A folder or a named pipe of the wanted name is refused at once and named;
// the pipe would otherwise hold the open until a writer comes.
TEST_F(SysfileTest, FolderOrPipeIsNoSystemFile)
{
    // The placeholder is only there to create the C64 folder, which mkdir() and mkfifo() below
    // need as their parent.
    make_file("C64/placeholder", 1);
    ASSERT_EQ(mkdir((dir + "/C64/kernal").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/C64/basic").c_str(), 0600), 0);
    ASSERT_EQ(resources_set_value("Directory", (dir + "/C64").c_str()), 0);
    LogCapture log;
    BYTE rom[8192];
    for (const char *name : {"kernal", "basic"}) {
        EXPECT_EQ(sysfile_load(name, rom, 8192, 8192), -1) << name;
        EXPECT_TRUE(log.contains("`" + dir + "/C64/" + name + "' is not a plain file.")) << log.text();
    }
}

struct LoadCase {
    size_t file_size;
    int min_size, max_size;
    int result;
    int dest_offset;    // where the first loaded byte lands
    int source_offset;  // which byte of the file that is
    const char *message;
};

TEST_F(SysfileTest, LoadSizesTable)
{
    const LoadCase cases[] = {
        {8192, 8192, 8192, 8192, 0, 0, "Loading system file"},
        {8194, 8192, 8192, 8192, 0, 2, "two bytes too large - removing assumed start address."},
        {4096, 4096, 8192, 4096, 4096, 0, "Loading system file"},
        {9000, 8192, 8192, 8192, 0, 0, "long file, discarding end."},
        {100, 8192, 8192, -1, 0, 0, "short file."},
    };
    std::string setting = dir + "/C64";
    ASSERT_EQ(resources_set_value("Directory", setting.c_str()), 0);
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.file_size);
        make_file("C64/rom", c.file_size, 7);
        // The filler 0xee marks bytes the loader must not write, which the check below dest_offset
        // relies on.
        std::vector<BYTE> buf((size_t)c.max_size, 0xee);
        LogCapture log;
        int rc = sysfile_load("rom", buf.data(), c.min_size, c.max_size);
        EXPECT_EQ(rc, c.result);
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        if (rc < 0)
            continue;
        for (int i = 0; i < c.dest_offset; i++)
            ASSERT_EQ(buf[(size_t)i], 0xee) << i;
        // Recomputes the pattern of make_file(). For the 8194-byte file, buffer byte 0 must be (0
        // + 2 + 7) & 0xff = 9.
        for (int i = 0; i < rc; i++)
            ASSERT_EQ(buf[(size_t)(c.dest_offset + i)], (BYTE)((i + c.source_offset + 7) & 0xff)) << i;
    }
    // The buffer is null, so a missing file has to be reported before anything is stored.
    EXPECT_EQ(sysfile_load("absent", nullptr, 1, 1), -1);
}

TEST_F(SysfileTest, LoadsTheRealKernalWithTheFactoryName)
{
    ORBA_REQUIRE_TESTDATA("roms/C64/kernal");
    std::string setting = testdata_path("roms/C64") + ";" + testdata_path("roms/DRIVES");
    ASSERT_EQ(resources_set_value("Directory", setting.c_str()), 0);
    std::vector<BYTE> buf(8192);
    LogCapture log;
    ASSERT_EQ(sysfile_load("kernal", buf.data(), 8192, 8192), 8192);
    // The Kernal ROM is mapped at $E000, so address $FF80 is offset 0x1f80 in the buffer. A wrong
    // placement of the image would show up here.
    EXPECT_EQ(buf[0xff80 - 0xe000], 0x03);  // Kernal revision byte
}
