// Fuzz target: writing to a packed file and packing it back. The input is
//   1 byte    bit 0: bzip2 instead of gzip; bit 1: the rest is the packed
//             file itself rather than data that is packed here first
//   1 byte    n, the number of writes
//   3 n bytes the writes: a 16-bit offset (little-endian, modulo the
//             unpacked length, or appended past the end when that is 0) and
//             the byte to write
//   the rest  the data (or the packed file)
// The file is opened for reading and writing through zfile_fopen, written
// and closed. Then: no temporary is left, nothing but the file is left in
// its folder (no backup, no half-written copy); a file that was not
// written, or whose writes changed nothing, is exactly as it was; a file
// that was changed unpacks to the data with the writes applied.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "core/zfile.h"
#include "fuzz_support.h"

extern char **environ;

static std::string tmp_dir;
static std::string file_dir;
static bool have_bzip2;

// Runs bzip2 with the argument vector, standard input and output from and
// to the named files; 0 on success.
static int run_bzip2(const char *option, const std::string &in, const std::string &out)
{
    char *argv[] = {(char *)"bzip2", (char *)option, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, "bzip2", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

static FuzzBytes pack(bool bzip2, const FuzzBytes &data)
{
    std::string plain = tmp_dir + "/../plain";
    std::string packed = tmp_dir + "/../packed";
    if (bzip2) {
        fuzz_save_seed(tmp_dir + "/..", "plain", data);
        FuzzBytes out;
        if (run_bzip2("-c", plain, packed) == 0)
            out = fuzz_read_file(packed);
        remove(plain.c_str());
        remove(packed.c_str());
        return out;
    }
    gzFile gz = gzopen(packed.c_str(), "wb");
    if (!data.empty())
        gzwrite(gz, data.data(), (unsigned)data.size());
    gzclose(gz);
    FuzzBytes out = fuzz_read_file(packed);
    remove(packed.c_str());
    return out;
}

// The unpacked contents of a packed file, or false when it does not unpack.
static bool unpack(bool bzip2, const std::string &path, FuzzBytes *out)
{
    if (bzip2) {
        std::string plain = tmp_dir + "/../plain";
        bool ok = run_bzip2("-dc", path, plain) == 0;
        if (ok)
            *out = fuzz_read_file(plain);
        remove(plain.c_str());
        return ok;
    }
    gzFile gz = gzopen(path.c_str(), "rb");
    if (gz == nullptr)
        return false;
    out->clear();
    BYTE buf[4096];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0)
        out->insert(out->end(), buf, buf + n);
    return gzclose(gz) == Z_OK && n == 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tmp_dir = fuzz_private_tmpdir();
    file_dir = fuzz_temp_dir() + "/files";
    mkdir(file_dir.c_str(), 0777);
    have_bzip2 = run_bzip2("-c", "/dev/null", "/dev/null") == 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    bool bzip2 = (data[0] & 1) != 0 && have_bzip2;
    bool raw = (data[0] & 2) != 0;
    size_t writes = data[1];
    data += 2;
    size -= 2;
    if (writes * 3 > size)
        writes = size / 3;
    const uint8_t *script = data;
    FuzzBytes payload(data + writes * 3, data + size);

    FuzzBytes file = raw ? payload : pack(bzip2, payload);
    std::string name = bzip2 ? "image.d64.bz2" : "image.d64.gz";
    std::string path = file_dir + "/" + name;
    fuzz_save_seed(file_dir, name, file);

    FILE *f = zfile_fopen(path.c_str(), "rb+");
    if (f == nullptr) {
        fuzz_check_unchanged(path, file.data(), file.size());
        remove(path.c_str());
        return 0;
    }
    // Open and packed: its unpacked copy sits in the temporary folder.
    bool packed = fuzz_count_entries(tmp_dir) == 1;
    FuzzBytes expected;
    int c;
    while ((c = fgetc(f)) != EOF)
        expected.push_back((BYTE)c);
    FuzzBytes before = expected;
    for (size_t i = 0; i < writes; i++) {
        size_t offset = (size_t)(script[3 * i] | script[3 * i + 1] << 8);
        offset = expected.empty() ? 0 : offset % expected.size();
        BYTE value = script[3 * i + 2];
        fseek(f, (long)offset, SEEK_SET);
        fputc(value, f);
        if (offset < expected.size())
            expected[offset] = value;
        else
            expected.push_back(value);
    }
    int rc = zfile_fclose(f);

    fuzz_check_no_temporary(tmp_dir);
    if (fuzz_count_entries(file_dir) != 1) {
        fprintf(stderr, "fuzz: packing left a file beside %s\n", path.c_str());
        abort();
    }
    if (!packed) {
        // Not packed after all (no unpacker took it): written as it is.
        if (rc != 0 || fuzz_read_file(path) != expected) {
            fprintf(stderr, "fuzz: a plain file lost its writes\n");
            abort();
        }
    } else if (expected == before) {
        fuzz_check_unchanged(path, file.data(), file.size());
    } else {
        FuzzBytes back;
        if (rc != 0 || !unpack(bzip2, path, &back) || back != expected) {
            fprintf(stderr, "fuzz: the packed file does not hold what was written (close %d)\n", rc);
            abort();
        }
    }
    remove(path.c_str());
    return 0;
}

// --- seeds -------------------------------------------------------------------

static FuzzBytes seed(int mode, const std::vector<std::pair<int, int>> &writes, const FuzzBytes &payload)
{
    FuzzBytes b = {(uint8_t)mode, (uint8_t)writes.size()};
    for (const auto &w : writes) {
        b.push_back((uint8_t)w.first);
        b.push_back((uint8_t)(w.first >> 8));
        b.push_back((uint8_t)w.second);
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

void fuzz_make_seeds(const std::string &dir)
{
    FuzzBytes image(2000);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = (uint8_t)(i % 29 == 0 ? i : 0);
    fuzz_save_seed(dir, "gzip-unwritten", seed(0, {}, image));
    fuzz_save_seed(dir, "gzip-same-byte", seed(0, {{0, 0}}, image));
    fuzz_save_seed(dir, "gzip-written", seed(0, {{3, 0x42}, {1999, 0x99}, {700, 1}}, image));
    fuzz_save_seed(dir, "gzip-empty", seed(0, {{0, 7}}, {}));
    fuzz_save_seed(dir, "bzip2-written", seed(1, {{5, 0x55}}, image));
    fuzz_save_seed(dir, "bzip2-unwritten", seed(1, {}, image));
    FuzzBytes gz = pack(false, image);
    fuzz_save_seed(dir, "raw-gzip", seed(2, {{10, 10}}, gz));
    fuzz_save_seed(dir, "raw-gzip-truncated", seed(2, {{10, 10}}, FuzzBytes(gz.begin(), gz.end() - 12)));
    fuzz_save_seed(dir, "raw-not-packed", seed(2, {{1, 1}}, image));
    if (have_bzip2) {
        FuzzBytes bz = pack(true, image);
        fuzz_save_seed(dir, "raw-bzip2", seed(3, {{10, 10}}, bz));
        fuzz_save_seed(dir, "raw-bzip2-truncated", seed(3, {{10, 10}}, FuzzBytes(bz.begin(), bz.begin() + 40)));
    }
}
