// Disk image access: format recognition by size and header, block numbering
// of every geometry, error bytes, and bounds on every access.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/platform/platform.h"
#include "core/util.h"
#include "disk_fixture.h"
#include "log_capture.h"
#include "media/diskimage.h"

namespace {

// Checks the disk image layer against files built here: the format chosen from size or header, the
// mapping of track and sector to a block, DOS error codes, read-only access and locking. A test
// writes a file into a temporary folder and opens it through OpenedImage, which keeps the open's
// result and closes the image at the end of its scope, or frees the name itself when the open
// failed. Scopes therefore matter: they decide when a lock is released and when a file can be
// written again. Several tests swap an entry of the global platform_sys table and must reset it
// before they go on.
struct OpenedImage {
    DiskImage image{};
    int result = -1;
    OpenedImage(const std::string &path, int read_only = 0)
    {
        image.name = strdup(path.c_str());
        image.read_only = read_only;
        result = disk_image_open(&image);
        if (result < 0)
            std::free(image.name);
    }
    ~OpenedImage()
    {
        if (result == 0)
            disk_image_close(&image);
    }
};

// Each block filled with its own block number (low byte) so reads show where they landed.
std::vector<unsigned char> numbered_blocks(long blocks, long extra = 0)
{
    std::vector<unsigned char> data((size_t)(blocks * 256 + extra), 0);
    for (long b = 0; b < blocks; b++) {
        // Two bytes are needed because block numbers pass 255: block 683 is stored as $AB $02, and
        // block_of returns 171 + 2 * 256 = 683. Any extra bytes at the end stay zero until a test
        // sets them.
        data[(size_t)(b * 256)] = (unsigned char)(b & 0xff);
        data[(size_t)(b * 256 + 1)] = (unsigned char)(b >> 8);
    }
    return data;
}

int block_of(const BYTE *buf)
{
    return buf[0] | (buf[1] << 8);
}

TEST(DiskImageTest, SizesSelectTheFormat)
{
    DiskTempDir dir;
    // The errors flag marks sizes with one more byte per block: 174848 + 683 = 175531 for 35
    // tracks, 196608 + 768 for 40, and 802 * 257 for 42.
    struct Case {
        long size;
        int type;
        int tracks;
        bool errors;
    } cases[] = {
        {174848, DISK_IMAGE_TYPE_D64, 35, false}, {175531, DISK_IMAGE_TYPE_D64, 35, true},
        {196608, DISK_IMAGE_TYPE_D64, 40, false}, {196608 + 768, DISK_IMAGE_TYPE_D64, 40, true},
        {802 * 257, DISK_IMAGE_TYPE_D64, 42, true}, {176640, DISK_IMAGE_TYPE_D67, 35, false},
        {349696, DISK_IMAGE_TYPE_D71, 70, false}, {819200, DISK_IMAGE_TYPE_D81, 80, false},
        {533248, DISK_IMAGE_TYPE_D80, 77, false}, {1066496, DISK_IMAGE_TYPE_D82, 154, false},
    };
    for (const Case &c : cases) {
        std::string path = dir.file("img" + std::to_string(c.size));
        disk_write_bytes(path, std::vector<unsigned char>((size_t)c.size, 0));
        OpenedImage img(path);
        ASSERT_EQ(img.result, 0) << c.size;
        EXPECT_EQ(img.image.type, c.type) << c.size;
        EXPECT_EQ(img.image.tracks, c.tracks) << c.size;
        // The error table exists exactly when the file carries error bytes.
        EXPECT_EQ(img.image.error_info != nullptr, c.errors) << c.size;
    }
}

TEST(DiskImageTest, TruncatedOrOversizedFilesAreRefused)
{
    DiskTempDir dir;
    // The sizes are an empty file, one byte below and above a 35-track D64, one byte above the
    // largest format, and a D64 with 100 error bytes where 683 are needed.
    for (long size : {0L, 174847L, 174849L, 1066497L, 683L * 256 + 100}) {
        std::string path = dir.file("bad" + std::to_string(size));
        disk_write_bytes(path, std::vector<unsigned char>((size_t)size, 0));
        OpenedImage img(path);
        EXPECT_EQ(img.result, -1) << size;
        // A failed open must leave no file handle in the record.
        EXPECT_EQ(img.image.fd, nullptr) << size;
    }
    OpenedImage missing(dir.path + "/no-such-file.d64");
    EXPECT_EQ(missing.result, -1);
}

TEST(DiskImageTest, BlockNumbersOfEveryGeometry)
{
    // Blocks count from 0 through the tracks in order, and -1 means the place does not exist. D64
    // track 18 starts at 17 * 21 = 357. The second side of a D71 continues at 683, so its track 53
    // starts at 683 + 357 = 1040. D80 track 39 starts at 38 * 29 = 1102.
    struct Case {
        int type, track, sector, block;
    } cases[] = {
        {DISK_IMAGE_TYPE_D64, 1, 0, 0},     {DISK_IMAGE_TYPE_D64, 18, 0, 357},  {DISK_IMAGE_TYPE_D64, 35, 16, 682},
        {DISK_IMAGE_TYPE_D64, 36, 0, 683},  {DISK_IMAGE_TYPE_D64, 42, 16, 801}, {DISK_IMAGE_TYPE_D64, 43, 0, -1},
        {DISK_IMAGE_TYPE_D64, 0, 0, -1},    {DISK_IMAGE_TYPE_D64, 1, 21, -1},   {DISK_IMAGE_TYPE_D64, 18, 19, -1},
        {DISK_IMAGE_TYPE_D71, 36, 0, 683},  {DISK_IMAGE_TYPE_D71, 18, 0, 357},  {DISK_IMAGE_TYPE_D71, 53, 0, 1040},
        {DISK_IMAGE_TYPE_D71, 70, 16, 1365}, {DISK_IMAGE_TYPE_D71, 71, 0, -1},  {DISK_IMAGE_TYPE_D81, 1, 39, 39},
        {DISK_IMAGE_TYPE_D81, 1, 40, -1},   {DISK_IMAGE_TYPE_D81, 80, 39, 3199}, {DISK_IMAGE_TYPE_D81, 81, 0, -1},
        {DISK_IMAGE_TYPE_D80, 39, 0, 1102}, {DISK_IMAGE_TYPE_D80, 77, 22, 2082}, {DISK_IMAGE_TYPE_D80, 1, 29, -1},
        {DISK_IMAGE_TYPE_D82, 78, 0, 2083}, {DISK_IMAGE_TYPE_D82, 154, 22, 4165}, {DISK_IMAGE_TYPE_D82, 155, 0, -1},
        {DISK_IMAGE_TYPE_D67, 18, 19, 376}, {DISK_IMAGE_TYPE_D67, 35, 16, 689}, {DISK_IMAGE_TYPE_D67, 36, 0, -1},
        {DISK_IMAGE_TYPE_ZUB, 18, 0, 357},  {DISK_IMAGE_TYPE_G64, 1, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(disk_image_block_number(c.type, c.track, c.sector), c.block)
            << c.type << " " << c.track << "/" << c.sector;

    // The D67 has 20 sectors on track 18 where the D64 stops at 19. Zero is the answer for a track
    // outside the geometry, and also for D81 and G64, although D81 blocks do have numbers.
    EXPECT_EQ(disk_image_sectors_per_track(DISK_IMAGE_TYPE_D71, 53), 19);
    EXPECT_EQ(disk_image_sectors_per_track(DISK_IMAGE_TYPE_D67, 18), 20);
    EXPECT_EQ(disk_image_sectors_per_track(DISK_IMAGE_TYPE_D80, 40), 27);
    EXPECT_EQ(disk_image_sectors_per_track(DISK_IMAGE_TYPE_D64, 43), 0);
    EXPECT_EQ(disk_image_sectors_per_track(DISK_IMAGE_TYPE_D81, 1), 0);
    EXPECT_EQ(disk_image_sectors_per_track(DISK_IMAGE_TYPE_G64, 1), 0);
}

TEST(DiskImageTest, SectorsReadFromTheirBlocks)
{
    DiskTempDir dir;
    struct Case {
        long blocks;
        // The block counts match whole images: 1366 is a D71, 4166 a D82 and 3200 a D81. Both D71
        // cases share one file name, which works because the image is closed at the end of each
        // pass.
        int track, sector, block;
    } cases[] = {{1366, 36, 0, 683}, {1366, 18, 0, 357}, {4166, 78, 0, 2083}, {3200, 1, 39, 39}};
    for (const Case &c : cases) {
        std::string path = dir.file("n" + std::to_string(c.blocks));
        disk_write_bytes(path, numbered_blocks(c.blocks));
        OpenedImage img(path);
        ASSERT_EQ(img.result, 0);
        BYTE buf[256];
        EXPECT_EQ(disk_image_read_sector(&img.image, buf, c.track, c.sector), 0);
        EXPECT_EQ(block_of(buf), c.block);
    }
}

TEST(DiskImageTest, OutOfGeometryAccessIsRefused)
{
    DiskTempDir dir;
    std::string path = dir.file("a.d64");
    disk_write_bytes(path, numbered_blocks(683));
    OpenedImage img(path);
    ASSERT_EQ(img.result, 0);
    BYTE buf[256] = {0};
    // Refused reads answer with a DOS code, 66 for an illegal track or sector and 74 when no image
    // is open; refused writes answer -1.
    EXPECT_EQ(disk_image_read_sector(&img.image, buf, 0, 0), 66);
    EXPECT_EQ(disk_image_read_sector(&img.image, buf, 1, 21), 66);
    EXPECT_EQ(disk_image_read_sector(&img.image, buf, 36, 0), 66);  // a 35-track disk has no track 36
    EXPECT_EQ(disk_image_write_sector(&img.image, buf, 36, 0), -1);
    EXPECT_EQ(disk_image_write_sector(&img.image, buf, 18, 19), -1);
    // Track 36 would start at block 683, right at the end of the file, so an accepted write would
    // have made it longer than 683 * 256 bytes.
    EXPECT_EQ(util_file_length(img.image.fd), 174848u);

    DiskImage closed{};
    EXPECT_EQ(disk_image_read_sector(&closed, buf, 1, 0), 74);
    EXPECT_EQ(disk_image_write_sector(&closed, buf, 1, 0), -1);
}

TEST(DiskImageTest, ErrorBytesBecomeDosCodes)
{
    DiskTempDir dir;
    std::string path = dir.file("err.d64");
    std::vector<unsigned char> data = numbered_blocks(683, 683);
    // Pairs of the stored error byte and the code a read returns. The bytes 1 and 6 and the
    // unknown value 99 count as no error.
    const int codes[][2] = {{2, 20}, {3, 21}, {4, 22}, {5, 23}, {6, 0}, {7, 25}, {8, 26},
                            {9, 27}, {10, 28}, {11, 29}, {15, 74}, {16, 24}, {1, 0}, {99, 0}};
    // The error bytes follow the 683 data blocks in block order. Track 1 starts at block 0, so
    // entry i belongs to sector i of track 1.
    for (int i = 0; i < (int)(sizeof(codes) / sizeof(codes[0])); i++)
        data[(size_t)(683 * 256 + i)] = (unsigned char)codes[i][0];
    disk_write_bytes(path, data);
    OpenedImage img(path);
    ASSERT_EQ(img.result, 0);
    for (int i = 0; i < (int)(sizeof(codes) / sizeof(codes[0])); i++) {
        BYTE buf[256] = {0};
        EXPECT_EQ(disk_image_read_sector(&img.image, buf, 1, i), codes[i][1]) << codes[i][0];
        EXPECT_EQ(block_of(buf), i);  // the data is read all the same
    }
    // A write leaves the error bytes alone.
    BYTE buf[256] = {0};
    ASSERT_EQ(disk_image_write_sector(&img.image, buf, 1, 0), 0);
    EXPECT_EQ(disk_image_read_sector(&img.image, buf, 1, 0), 20);
}

TEST(DiskImageTest, ZubTakesItsTracksFromTheHeader)
{
    DiskTempDir dir;
    std::string path = dir.file("a.zub");
    std::vector<unsigned char> data(64 + 683 * 256, 0);
    // The byte at index 7 is the track count. It says 36 here, but the file has blocks for just 35
    // tracks.
    const unsigned char header[] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 36, 1};
    std::memcpy(data.data(), header, sizeof(header));
    // Data starts behind the 64 header bytes, so block 357, track 18 sector 0, begins at 64 +
    // 91392 = 91456.
    data[64 + 357 * 256] = 0x5a;
    disk_write_bytes(path, data);
    {
        OpenedImage img(path);
        ASSERT_EQ(img.result, 0);
        EXPECT_EQ(img.image.type, DISK_IMAGE_TYPE_ZUB);
        EXPECT_EQ(img.image.tracks, 36);
        BYTE buf[256];
        EXPECT_EQ(disk_image_read_sector(&img.image, buf, 18, 0), 0);
        EXPECT_EQ(buf[0], 0x5a);
        // Track 36 lies beyond the blocks this file holds: refused, and the
        // file does not grow.
        EXPECT_EQ(disk_image_read_sector(&img.image, buf, 36, 0), 66);
        EXPECT_EQ(disk_image_write_sector(&img.image, buf, 36, 0), -1);
    }
    // The image was closed with the scope above, so a write delayed until then would show in this
    // size too.
    EXPECT_EQ(disk_read_bytes(path).size(), data.size());

    // 42 is the highest track count the D64 layout numbers; a header that claims 43 must fail the
    // open.
    data[7] = 43;
    disk_write_bytes(path, data);
    OpenedImage bad(path);
    EXPECT_EQ(bad.result, -1);
}

TEST(DiskImageTest, ReadOnlyImagesRefuseWrites)
{
    DiskTempDir dir;
    std::string path = dir.file("ro.d64");
    disk_write_bytes(path, numbered_blocks(683));
    BYTE buf[256] = {0};
    {
        OpenedImage img(path, 1);
        ASSERT_EQ(img.result, 0);
        EXPECT_EQ(img.image.read_only, 1);
        EXPECT_EQ(disk_image_write_sector(&img.image, buf, 1, 0), -1);
    }
    EXPECT_EQ(disk_read_bytes(path)[1 * 256 - 256], 0);

    // A file the host will not open for writing is opened read-only. The
    // refusal comes from the platform table, so it holds for root as well.
    platform_sys.fopen = [](const char *p, const char *mode) -> FILE * {
        // Both ways to get a writable handle are refused, an update mode with + and a w mode.
        // Plain reading goes through to the real fopen, so the image can still open.
        if (std::strchr(mode, '+') != nullptr || std::strchr(mode, 'w') != nullptr) {
            errno = EACCES;
            return nullptr;
        }
        return std::fopen(p, mode);
    };
    {
        OpenedImage img(path, 0);
        // The stub is needed for the open alone, and resetting here keeps it from outliving the
        // test if the next assertion ends it.
        platform_syscalls_reset();
        ASSERT_EQ(img.result, 0);
        // The open changes the caller's request for write access instead of failing, so callers
        // have to look at read_only afterwards.
        EXPECT_EQ(img.image.read_only, 1);
        BYTE ones[256];
        // Block 0 starts with zeros, so ones would show if the refused write got through.
        std::memset(ones, 1, sizeof(ones));
        EXPECT_EQ(disk_image_write_sector(&img.image, ones, 1, 0), -1);
        BYTE back[256];
        ASSERT_EQ(disk_image_read_sector(&img.image, back, 1, 0), 0);
        EXPECT_EQ(back[0], 0);
    }
    platform_syscalls_reset();
    EXPECT_EQ(disk_read_bytes(path)[0], 0);
    // With writing allowed again the same file opens writable.
    OpenedImage writable(path, 0);
    ASSERT_EQ(writable.result, 0);
    EXPECT_EQ(writable.image.read_only, 0);
}

TEST(DiskImageTest, CloseReleasesTheRecord)
{
    DiskTempDir dir;
    std::string path = dir.file("c.d64");
    // Error bytes are included so that error_info is allocated and its release can be seen.
    disk_write_bytes(path, numbered_blocks(683, 683));
    // A bare record is used because its fields are examined after the close. The name must come
    // from the heap, since disk_image_close releases it.
    DiskImage image{};
    image.name = strdup(path.c_str());
    ASSERT_EQ(disk_image_open(&image), 0);
    EXPECT_EQ(disk_image_close(&image), 0);
    EXPECT_EQ(image.fd, nullptr);
    EXPECT_EQ(image.name, nullptr);
    EXPECT_EQ(image.error_info, nullptr);
    // The cleared record makes a second close fail with -1 instead of releasing anything twice.
    EXPECT_EQ(disk_image_close(&image), -1);
}

}  // namespace

namespace {

// An image attached for writing is locked: a second opener (another
// process, or another unit of this one) gets it read-only and is told why,
// so two block maps never hand out the same sectors.
TEST(DiskImageLock, SecondWriterGetsTheImageReadOnly)
{
    DiskTempDir dir;
    std::string path = dir.file("shared.d64");
    disk_make_formatted(path, DISK_IMAGE_TYPE_D64);
    disk_image_init();
    LogCapture log;
    {
        OpenedImage first(path, 0);
        ASSERT_EQ(first.result, 0);
        EXPECT_EQ(first.image.read_only, 0);
        EXPECT_EQ(first.image.lock_refused, 0);
        // The second open succeeds but loses write access. An flock lock belongs to the open file
        // and not to the process, so two opens in one process conflict as well.
        OpenedImage second(path, 0);
        ASSERT_EQ(second.result, 0);
        EXPECT_EQ(second.image.read_only, 1);
        EXPECT_EQ(second.image.lock_refused, 1);
        EXPECT_TRUE(log.contains("is in use by another program")) << log.text();
        // A reader needs no lock and takes none.
        OpenedImage reader(path, 1);
        ASSERT_EQ(reader.result, 0);
        EXPECT_EQ(reader.image.lock_refused, 0);
    }
    // Another process is refused the same way while the lock is held.
    {
        OpenedImage holder(path, 0);
        ASSERT_EQ(holder.image.read_only, 0);
        // Output still buffered at the fork would exist in both processes and could be printed
        // twice.
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child inherits the holder's handle, but this open makes a new one, which has to
            // ask for the lock itself.
            OpenedImage other(path, 0);
            // The exit code carries the verdict, as a failed expectation in the child would not
            // reach the parent. _exit skips the destructors, so the child does not delete the
            // temporary folder the parent still uses.
            _exit(other.result == 0 && other.image.read_only == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal counts as a failure, not just a wrong exit code.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Closed, the lock is gone.
    OpenedImage again(path, 0);
    ASSERT_EQ(again.result, 0);
    EXPECT_EQ(again.image.read_only, 0);

    // The lock is asked for through the platform table.
    platform_sys.flock = [](int, int) -> int {
        // This is what flock reports when another holder has the lock and the caller asked not to
        // wait.
        errno = EWOULDBLOCK;
        return -1;
    };
    OpenedImage refused(path, 0);
    platform_syscalls_reset();
    ASSERT_EQ(refused.result, 0);
    EXPECT_EQ(refused.image.read_only, 1);
}

// A named pipe (bash's <(...) gives one) is refused at once: neither the
// lock nor the open waits for a writer.
TEST(DiskImageLock, APipeIsRefusedWithoutWaiting)
{
    DiskTempDir dir;
    std::string fifo = dir.file("pipe.d64");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    disk_image_init();
    LogCapture log;
    // Opening a pipe for reading normally blocks until a writer appears, so a wrong order of
    // checks would hang the test rather than fail it. Both access modes are tried, with and
    // without the lock.
    for (int read_only : {0, 1}) {
        OpenedImage pipe(fifo, read_only);
        EXPECT_EQ(pipe.result, -1) << read_only;
    }
    // The reason given is that a pipe cannot be positioned, which an image file must allow.
    EXPECT_TRUE(log.contains("Cannot open file `" + fifo + "': Illegal seek.")) << log.text();
}

}  // namespace
