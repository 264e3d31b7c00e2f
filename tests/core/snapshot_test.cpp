// Snapshot container: round trip of every value type, a byte-exact fixture of
// the file layout, refusals (machine name, truncation) and module lookup.
#include "core/snapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/log.h"
#include "core/platform/platform.h"
#include "log_capture.h"
#include "../support/temp_dir.h"

namespace {

// Each test runs in its own fresh folder, so fixed file names such as quick.osf can recur between
// tests. The raw fixtures come from header_bytes() and append_module(), which build the layout
// without the snapshot code, so a change to the format shows up here even if writer and reader
// still agree with each other.
class SnapshotTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        // mkdtemp() replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/orba-snapshot-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const char *name) { return dir + "/" + name; }

    // Replaces the whole file, which lets a test reuse one path for several contents. It must
    // return void because the ASSERT macros leave the function with a plain return; such a failure
    // ends only this helper and not the calling test.
    void write_bytes(const std::string &p, const std::vector<BYTE> &bytes)
    {
        FILE *f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty vector may hand out a null data pointer, so the write is skipped; the file is
        // still created with length zero, which the truncation test needs.
        if (!bytes.empty()) {
            ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        fclose(f);
    }
};

// The file header of a C64 snapshot, version 1.0, as the layout table says.
std::vector<BYTE> header_bytes(const char *machine = "C64")
{
    std::vector<BYTE> b;
    for (const char *p = "ORBA Snapshot File"; *p; p++)
        b.push_back((BYTE)*p);
    b.push_back(0x1a);
    b.push_back(1);
    b.push_back(0);
    // The name is padded with zeros to 16 bytes; "C64" gives three letters and 13 zeros.
    for (int i = 0; i < 16; i++)
        b.push_back(i < (int)strlen(machine) ? (BYTE)machine[i] : 0);
    return b;
}

// Appends a 22-byte module header (name 16, version 2, size 4) and then the data. The size is
// normally 22 plus the data length, so three data bytes give 25. size_override stores a false size
// without changing the data; its default is 0xffffffff and not 0, because 0 is itself a corrupt
// size that a test has to store.
void append_module(std::vector<BYTE> &b, const char *name, BYTE major, BYTE minor,
                   const std::vector<BYTE> &data, DWORD size_override = 0xffffffff)
{
    // A name of 16 characters fills the field and leaves no terminating zero, so a reader can't
    // treat the field as a C string.
    for (int i = 0; i < 16; i++)
        b.push_back(i < (int)strlen(name) ? (BYTE)name[i] : 0);
    b.push_back(major);
    b.push_back(minor);
    DWORD size = size_override != 0xffffffff ? size_override : (DWORD)(22 + data.size());
    // Low byte first: a size of 0x0136 is stored as 36 01 00 00.
    for (int i = 0; i < 4; i++)
        b.push_back((BYTE)(size >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
}

}  // namespace

TEST_F(SnapshotTest, EveryValueTypeRoundTrips)
{
    // Writes two modules through the API, checks a few raw bytes, then reads everything back. The
    // reads of MAINCPU must follow the order of the writes, since values carry no type or name and
    // only their position tells them apart.
    std::string p = path("all.osf");
    Snapshot *s = snapshot_create(p.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    SnapshotModule *m = snapshot_module_create(s, "MAINCPU", 1, 0);
    ASSERT_NE(m, nullptr);
    const BYTE array[5] = {1, 2, 3, 250, 255};
    EXPECT_EQ(snapshot_module_write_byte(m, 0xab), 0);
    EXPECT_EQ(snapshot_module_write_word(m, 0xbeef), 0);
    EXPECT_EQ(snapshot_module_write_dword(m, 0xdeadbeef), 0);
    EXPECT_EQ(snapshot_module_write_byte_array(m, array, 5), 0);
    EXPECT_EQ(snapshot_module_write_string(m, "hello"), 0);
    // A null string takes just its two-byte length word, whereas "hello" takes 2 + 6 bytes with
    // its terminating zero. The read below must give null again and not an empty string.
    EXPECT_EQ(snapshot_module_write_string(m, nullptr), 0);
    // Pads to exactly four bytes with 0x20 and stores no length, so it is read back as a plain
    // array of four bytes.
    EXPECT_EQ(snapshot_module_write_padded_string(m, "ab", 0x20, 4), 0);
    EXPECT_EQ(snapshot_module_close(m), 0);
    m = snapshot_module_create(s, "EXACTLY16CHARSXX", 2, 3);  // no room for a zero
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(snapshot_module_write_byte(m, 7), 0);
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);

    // Bytes of the first module: the size field counts the header.
    std::vector<BYTE> bytes = read_file_bytes(p);
    // Guards the indexing that follows: the 37-byte file header and one 22-byte module header must
    // be there.
    ASSERT_GE(bytes.size(), 37u + 22u);
    // The size field sits 18 bytes into the module header, after the 16-byte name and two version
    // bytes.
    DWORD size = bytes[37 + 18] | (bytes[37 + 19] << 8) | (bytes[37 + 20] << 16) | (bytes[37 + 21] << 24);
    // The terms follow the writes above: header, byte, word, dword, array, "hello", null string
    // and padded string, 48 in all.
    EXPECT_EQ(size, 22u + 1 + 2 + 4 + 5 + (2 + 6) + 2 + 4);
    // Data starts at 37 + 22 with the byte 0xab, so the word 0xbeef begins one byte later.
    EXPECT_EQ(bytes[37 + 22 + 1], 0xef);  // word, low byte first

    BYTE major = 0, minor = 0;
    s = snapshot_open(p.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);

    // Modules may be read in any order.
    m = snapshot_module_open(s, "EXACTLY16CHARSXX", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 3);
    BYTE b;
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(b, 7);
    // The module holds a single byte. The second read has to fail at the module's end, whatever
    // follows it in the file.
    EXPECT_EQ(snapshot_module_read_byte(m, &b), -1);  // module end
    EXPECT_EQ(snapshot_module_close(m), 0);

    m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    WORD w;
    DWORD d;
    BYTE arr[5];
    char *text = nullptr;
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(b, 0xab);
    EXPECT_EQ(snapshot_module_read_word(m, &w), 0);
    EXPECT_EQ(w, 0xbeef);
    EXPECT_EQ(snapshot_module_read_dword(m, &d), 0);
    EXPECT_EQ(d, 0xdeadbeefu);
    EXPECT_EQ(snapshot_module_read_byte_array(m, arr, 5), 0);
    EXPECT_EQ(memcmp(arr, array, 5), 0);
    EXPECT_EQ(snapshot_module_read_string(m, &text), 0);
    EXPECT_STREQ(text, "hello");
    // The string that was read belongs to the caller, who releases it with free().
    free(text);
    // A non-null start value proves that reading a null string stores null in the pointer and
    // doesn't just leave it alone. The literal must not reach free().
    text = (char *)"untouched";
    EXPECT_EQ(snapshot_module_read_string(m, &text), 0);
    EXPECT_EQ(text, nullptr);
    BYTE padded[4];
    EXPECT_EQ(snapshot_module_read_byte_array(m, padded, 4), 0);
    EXPECT_EQ(memcmp(padded, "ab  ", 4), 0);
    // The values read so far add up to the whole data part, so one more byte must be refused. This
    // catches a reader that consumes too little for one of the types.
    EXPECT_EQ(snapshot_module_read_byte(m, &b), -1);
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);
}

TEST_F(SnapshotTest, HexFixtureFromLayoutReads)
{
    std::vector<BYTE> bytes = header_bytes();
    append_module(bytes, "CIA1", 1, 2, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    append_module(bytes, "VIC-II", 1, 1, {0x99});
    std::string p = path("fixture.osf");
    write_bytes(p, bytes);

    BYTE major, minor;
    Snapshot *s = snapshot_open(p.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    // The second module is opened first, so the lookup has to step over CIA1 by its stored size,
    // 22 + 7 = 29 bytes, from offset 37 to 66.
    SnapshotModule *m = snapshot_module_open(s, "VIC-II", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    BYTE b;
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(b, 0x99);
    snapshot_module_close(m);

    m = snapshot_module_open(s, "CIA1", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(minor, 2);
    WORD w;
    DWORD d;
    // The seven data bytes split into a word (11 22), a dword (33 44 55 66) and a last byte 77,
    // all low byte first.
    EXPECT_EQ(snapshot_module_read_word(m, &w), 0);
    EXPECT_EQ(w, 0x2211);
    EXPECT_EQ(snapshot_module_read_dword(m, &d), 0);
    EXPECT_EQ(d, 0x66554433u);
    // One data byte left: a word does not fit and nothing is consumed.
    EXPECT_EQ(snapshot_module_read_word(m, &w), -1);
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(b, 0x77);
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(SnapshotTest, WrongMachineNameRefused)
{
    std::vector<BYTE> bytes = header_bytes("C128");
    std::string p = path("c128.osf");
    write_bytes(p, bytes);
    LogCapture log;
    BYTE major, minor;
    EXPECT_EQ(snapshot_open(p.c_str(), &major, &minor, "C64"), nullptr);
    EXPECT_NE(log.text().find("SNAPSHOT: Wrong machine type."), std::string::npos);

    // "C64" must not match a stored "C64X" either.
    write_bytes(p, header_bytes("C64X"));
    EXPECT_EQ(snapshot_open(p.c_str(), &major, &minor, "C64"), nullptr);
}

TEST_F(SnapshotTest, TruncatedFilesRefused)
{
    LogCapture log;
    BYTE major, minor;
    std::vector<BYTE> full = header_bytes();
    std::string p = path("short.osf");

    // A header cut short, or a bad magic: refused, and the log says which.
    struct Cut {
        size_t len;
        const char *reason;
    };
    // The lengths fall on both sides of the 19-byte magic. With 0 or 10 bytes the magic is
    // incomplete, so the file isn't recognised; 19 has the magic and nothing after it, and 30 ends
    // inside the machine name.
    for (const Cut &c : {Cut{0, "is not a snapshot file"}, Cut{10, "is not a snapshot file"},
                         Cut{19, "is cut short in its header"}, Cut{30, "is cut short in its header"}}) {
        write_bytes(p, std::vector<BYTE>(full.begin(), full.begin() + (long)c.len));
        EXPECT_EQ(snapshot_open(p.c_str(), &major, &minor, "C64"), nullptr) << c.len;
        EXPECT_TRUE(log.contains("SNAPSHOT: `" + p + "' " + c.reason + ".")) << c.len << log.text();
        // The probe needs only the magic: it says yes from 19 bytes on, even where opening the
        // file fails because the rest of the header is absent.
        EXPECT_EQ(snapshot_is_snapshot_file(p.c_str()), c.len >= 19 ? 1 : 0) << c.len;
    }
    std::vector<BYTE> bad = full;
    // Offset 18 is the 0x1a that closes the magic. The text before it is intact, so this shows
    // that the last byte is compared as well.
    bad[18] = 0;
    write_bytes(p, bad);
    EXPECT_EQ(snapshot_open(p.c_str(), &major, &minor, "C64"), nullptr);
    EXPECT_TRUE(log.contains("SNAPSHOT: `" + p + "' is not a snapshot file.")) << log.text();
    EXPECT_EQ(snapshot_is_snapshot_file(p.c_str()), 0);
    // One that cannot be opened names the system's reason; the probe is
    // quiet about every kind of file.
    {
        std::string missing = path("missing.osf");
        EXPECT_EQ(snapshot_open(missing.c_str(), &major, &minor, "C64"), nullptr);
        EXPECT_TRUE(log.contains("SNAPSHOT: Cannot open `" + missing + "': No such file or directory."))
            << log.text();
        EXPECT_EQ(snapshot_open(dir.c_str(), &major, &minor, "C64"), nullptr);
        EXPECT_TRUE(log.contains("SNAPSHOT: Cannot open `" + dir + "': Is a directory.")) << log.text();
        // Comparing the log size before and after shows that the probe adds nothing, while the
        // earlier messages stay in the capture.
        size_t before = log.text().size();
        EXPECT_EQ(snapshot_is_snapshot_file(missing.c_str()), 0);
        EXPECT_EQ(snapshot_is_snapshot_file(dir.c_str()), 0);
        EXPECT_EQ(log.text().size(), before) << log.text();
    }

    // A module whose stored size runs past the end of the file: its reader
    // gets -1 where the data ends.
    std::vector<BYTE> bytes = full;
    // The header promises 32 data bytes but three follow. Opening the module still succeeds; the
    // failure comes from the reads, where even a four-byte dword finds too little.
    append_module(bytes, "SID", 1, 0, {1, 2, 3}, 22 + 32);
    write_bytes(p, bytes);
    Snapshot *s = snapshot_open(p.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    SnapshotModule *m = snapshot_module_open(s, "SID", &major, &minor);
    ASSERT_NE(m, nullptr);
    DWORD d;
    EXPECT_EQ(snapshot_module_read_dword(m, &d), -1);
    BYTE buf[8];
    EXPECT_EQ(snapshot_module_read_byte_array(m, buf, 8), -1);
    snapshot_module_close(m);
    snapshot_close(s);

    // A string whose length word points past the module end.
    bytes = full;
    // The length word 50 00 means 50 bytes, but only two remain in the module. The read must fail
    // and leave the caller's pointer null, so there is nothing to free.
    append_module(bytes, "STR", 1, 0, {50, 0, 'a', 'b'});
    write_bytes(p, bytes);
    s = snapshot_open(p.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "STR", &major, &minor);
    ASSERT_NE(m, nullptr);
    char *text = nullptr;
    EXPECT_EQ(snapshot_module_read_string(m, &text), -1);
    EXPECT_EQ(text, nullptr);
    snapshot_module_close(m);
    snapshot_close(s);
}

// The check a machine makes before it reads anything: the whole chain of
// modules inside the file, and the modules it needs there.
TEST_F(SnapshotTest, CheckFindsCutDamagedAndMissingModules)
{
    std::vector<BYTE> good = header_bytes();
    append_module(good, "CIA1", 1, 2, {1, 2, 3});
    append_module(good, "SID", 1, 0, std::vector<BYTE>(32, 7));
    // The required names end with a null pointer. They are listed in the opposite order to the
    // file, so the check can't depend on the order of modules.
    const char *const needed[] = {"SID", "CIA1", nullptr};
    const char *const more[] = {"CIA1", "VIC-II", nullptr};

    std::vector<BYTE> damaged = header_bytes();
    // A size of 5 is less than the 22-byte header it should include, so stepping by it would land
    // inside the same header.
    append_module(damaged, "CIA1", 1, 2, {1}, 5);
    append_module(damaged, "SID", 1, 0, {});
    struct Case {
        const char *name;
        std::vector<BYTE> bytes;
        const char *const *required;
        const char *message;  // null: accepted
    } cases[] = {
        {"whole", good, needed, nullptr},
        {"no modules needed, none there", header_bytes(), more + 2, nullptr},
        {"cut in a module's data", std::vector<BYTE>(good.begin(), good.end() - 1), needed,
         "is cut short: module `SID' needs 54 bytes, 53 are left."},
        {"cut in a module header", std::vector<BYTE>(good.begin(), good.begin() + 37 + 25 + 10), needed,
         "is cut short inside the module header at offset 62."},
        {"size below the header", damaged, needed, "is damaged: module `CIA1' at offset 37 gives a size of 5."},
        {"module missing", good, more, "holds no module `VIC-II'."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("check.osf");
        write_bytes(p, c.bytes);
        BYTE major, minor;
        Snapshot *s = snapshot_open(p.c_str(), &major, &minor, "C64");
        // Opening succeeds even for the damaged cases, because it's snapshot_check() that walks
        // the modules.
        ASSERT_NE(s, nullptr);
        // The capture starts after the open, so the accepted cases can demand an empty log from
        // the check alone.
        LogCapture log;
        EXPECT_EQ(snapshot_check(s, p.c_str(), c.required), c.message ? -1 : 0);
        if (c.message) {
            EXPECT_NE(log.text().find("SNAPSHOT: `" + p + "' " + c.message), std::string::npos) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
            // The check leaves the file where readers start.
            SnapshotModule *m = snapshot_module_open(s, "CIA1", &major, &minor);
            // A file of exactly 37 bytes holds no modules, so there is no CIA1 to read in that
            // case.
            if (c.bytes.size() > 37) {
                ASSERT_NE(m, nullptr);
                BYTE b = 0;
                EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
                EXPECT_EQ(b, 1);
                snapshot_module_close(m);
            }
        }
        snapshot_close(s);
    }
}

TEST_F(SnapshotTest, LookupOfAbsentModuleAndCorruptSizes)
{
    std::vector<BYTE> bytes = header_bytes();
    append_module(bytes, "CIA1", 1, 2, {1});
    // The order matters: CIA1 lies before the corrupt entry and stays reachable, while CIA2 lies
    // behind it and can't be found, although its own bytes are intact.
    append_module(bytes, "BROKEN", 1, 0, {}, 0);  // size 0 would never advance
    append_module(bytes, "CIA2", 1, 2, {2});
    std::string p = path("lookup.osf");
    write_bytes(p, bytes);

    BYTE major, minor;
    Snapshot *s = snapshot_open(p.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(snapshot_module_open(s, "NOSUCH", &major, &minor), nullptr);
    // The prefix of a stored name is no match.
    EXPECT_EQ(snapshot_module_open(s, "CIA", &major, &minor), nullptr);
    // The search stops at the corrupt size instead of looping.
    EXPECT_EQ(snapshot_module_open(s, "CIA2", &major, &minor), nullptr);
    // And the file is back at the first module, so the next lookup works.
    SnapshotModule *m = snapshot_module_open(s, "CIA1", &major, &minor);
    ASSERT_NE(m, nullptr);
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(SnapshotTest, GzipCompressedSnapshotReads)
{
    std::vector<BYTE> bytes = header_bytes();
    append_module(bytes, "MAINCPU", 1, 0, {0x42, 0x43});
    std::string p = path("packed.osf.gz");
    gzFile gz = gzopen(p.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    // gzwrite() returns the count of uncompressed bytes, so the comparison is with the fixture's
    // length and not with the size on disk.
    ASSERT_EQ(gzwrite(gz, bytes.data(), (unsigned)bytes.size()), (int)bytes.size());
    gzclose(gz);

    BYTE major, minor;
    Snapshot *s = snapshot_open(p.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    SnapshotModule *m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    WORD w;
    EXPECT_EQ(snapshot_module_read_word(m, &w), 0);
    EXPECT_EQ(w, 0x4342);
    snapshot_module_close(m);
    EXPECT_EQ(snapshot_close(s), 0);
}

// Saving over a snapshot the user made read-only keeps it as it is; the
// rename of the written temporary would have replaced it.
TEST_F(SnapshotTest, CreateLeavesAReadOnlyFileAlone)
{
    std::string p = path("kept.osf");
    write_bytes(p, {1, 2, 3});
    // Renaming a file over another needs write permission on the folder, not on the file, so the
    // mode alone wouldn't stop the replacement; snapshot_create() has to refuse by itself.
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    LogCapture log;
    EXPECT_EQ(snapshot_create(p.c_str(), 1, 0, "C64"), nullptr);
    EXPECT_NE(log.text().find("SNAPSHOT: `" + p + "' is read-only; it is left as it is."), std::string::npos)
        << log.text();
    FILE *f = fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    BYTE back[8];
    // Asks for eight bytes and gets three, which shows that the file was neither emptied nor
    // extended.
    EXPECT_EQ(fread(back, 1, sizeof back, f), 3u);
    fclose(f);
    chmod(p.c_str(), 0644);
}

TEST_F(SnapshotTest, CreateInMissingFolderFails)
{
    LogCapture log;
    std::string p = path("no/such/folder.osf");
    EXPECT_EQ(snapshot_create(p.c_str(), 1, 0, "C64"), nullptr);
}

namespace {

// Number of writes that still succeed. A test sets it before installing snapshot_test_fwrite().
int snapshot_test_writes_left;
// Stands in for fwrite() in platform_sys and imitates a disk that fills up. With 3 left, three
// calls pass through and the fourth and later ones fail, until the counter is set again or the
// real function is put back.
size_t snapshot_test_fwrite(const void *data, size_t size, size_t n, FILE *f)
{
    if (snapshot_test_writes_left-- <= 0) {
        errno = ENOSPC;
        return 0;
    }
    return fwrite(data, size, n, f);
}

// Counts directory entries. The -A option includes hidden names but not "." and "..", so a
// leftover temporary file is counted even if its name starts with a dot. A failure to run the
// command gives 0, which the callers' expected 1 turns into a test failure.
size_t files_in(const std::string &dir)
{
    std::string cmd = "ls -A '" + dir + "' | wc -l";
    FILE *p = popen(cmd.c_str(), "r");
    size_t n = 0;
    if (p != nullptr) {
        if (fscanf(p, "%zu", &n) != 1)
            n = 0;
        pclose(p);
    }
    return n;
}

}  // namespace

// A full disk while a snapshot is written over an older one: the older one
// must survive whole, with no half-written file beside it.
TEST_F(SnapshotTest, FailedWriteLeavesTheOldSnapshotAsItWas)
{
    std::string p = path("quick.osf");
    std::vector<BYTE> old = header_bytes();
    append_module(old, "OLD", 1, 0, {1, 2, 3});
    write_bytes(p, old);

    // Each round lets one more write through, so the failure moves from the start of the save
    // towards its end. The limit must stay below the number of writes a full save makes; otherwise
    // a round would succeed and the expected -1 would not come.
    for (int allowed = 0; allowed < 8; allowed++) {
        SCOPED_TRACE(allowed);
        snapshot_test_writes_left = allowed;
        platform_sys.fwrite = snapshot_test_fwrite;
        Snapshot *s = snapshot_create(p.c_str(), 1, 0, "C64");
        // Stays -1 if the snapshot can't even be created, so a failure at that early point counts
        // the same as one reported by the close.
        int result = -1;
        if (s != nullptr) {
            SnapshotModule *m = snapshot_module_create(s, "MAINCPU", 1, 0);
            if (m != nullptr) {
                // The results of these writes are ignored on purpose: snapshot_close() must still
                // report a failure that happened earlier.
                for (int i = 0; i < 4; i++)
                    snapshot_module_write_dword(m, 0x12345678);
                snapshot_module_close(m);
            }
            result = snapshot_close(s);
        }
        // Puts the real fwrite() back before the checks, so that no later code writes through the
        // failing one.
        platform_syscalls_reset();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(read_file_bytes(p), old);
        EXPECT_EQ(files_in(dir), 1u);
    }
}

TEST_F(SnapshotTest, AbortedSnapshotLeavesTheOldOneAndCompletedOneReplacesIt)
{
    std::string p = path("quick.osf");
    std::vector<BYTE> old = header_bytes();
    append_module(old, "OLD", 1, 0, {1, 2, 3});
    write_bytes(p, old);

    // A module writer that gives up (not a failed write) aborts the file.
    Snapshot *s = snapshot_create(p.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    SnapshotModule *m = snapshot_module_create(s, "MAINCPU", 1, 0);
    ASSERT_NE(m, nullptr);
    snapshot_module_close(m);
    // Takes the place of snapshot_close(): the new data is dropped, the old file stays and no
    // temporary file remains beside it.
    snapshot_abort(s);
    EXPECT_EQ(read_file_bytes(p), old);
    EXPECT_EQ(files_in(dir), 1u);

    s = snapshot_create(p.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_create(s, "MAINCPU", 1, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_write_byte(m, 0x42), 0);
    snapshot_module_close(m);
    ASSERT_EQ(snapshot_close(s), 0);
    std::vector<BYTE> want = header_bytes();
    append_module(want, "MAINCPU", 1, 0, {0x42});
    // Compares the API's output with the hand-built layout byte for byte, including the module
    // size of 22 + 1 = 23.
    EXPECT_EQ(read_file_bytes(p), want);
    EXPECT_EQ(files_in(dir), 1u);
}
