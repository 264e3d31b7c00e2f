/*
 * Runs the orba-run tool as a child process, reads its standard output through a pipe and turns
 * the last reported speed into a number; separately, it builds a one-file disk image in memory and
 * writes it out. The run and speed functions all end in one fork-and-exec helper and differ only
 * in the build tree and the arguments they hand it. No state is kept between calls, but two
 * environment variables are read afresh to find the binary and the ROMs.
 */
#include "bench_harness.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string bench_binary_dir()
{
    // An empty variable counts as unset. The fallback is relative to the working directory.
    const char *env = std::getenv("ORBA_BINARY_DIR");
    return (env && *env) ? env : "..";
}

static std::string bench_testdata()
{
    const char *env = std::getenv("ORBA_TESTDATA");
    if (env && *env)
        return env;
    std::string file = __FILE__;
    return file.substr(0, file.rfind('/')) + "/../../shared";
}

// One warp run of the harness in binary_dir: harness arguments, then the
// orba options; its standard output in output (when not null).
static int bench_harness_run_in(const std::string &binary_dir, int frames, const std::vector<std::string> &harness_args,
                                const std::vector<std::string> &options, std::string *output)
{
    const std::string harness = binary_dir + "/tools/orba-run";
    const std::string roms = bench_testdata() + "/roms/C64;" + bench_testdata() + "/roms/DRIVES";
    const std::string frame_text = std::to_string(frames);
    // The vector holds bare pointers into the strings above and the caller's vectors, so those
    // must stay alive and unchanged until execv.
    std::vector<const char *> argv = {harness.c_str(), "--warp", "--frames", frame_text.c_str()};
    for (const std::string &a : harness_args)
        argv.push_back(a.c_str());
    argv.push_back("--");
    argv.push_back("-directory");
    argv.push_back(roms.c_str());
    for (const std::string &o : options)
        argv.push_back(o.c_str());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) < 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        close(fds[0]);
        close(fds[1]);
        execv(harness.c_str(), const_cast<char *const *>(argv.data()));
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and 127 makes the run count as failed.
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Drain the pipe before waiting: a child blocked on a full pipe would never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr)
        *output = out;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int bench_harness_run(int frames, const std::vector<std::string> &options, std::string *output)
{
    return bench_harness_run_in(bench_binary_dir(), frames, {}, options, output);
}

double bench_harness_speed_in(const std::string &binary_dir, int frames, const std::vector<std::string> &harness_args,
                              const std::vector<std::string> &options)
{
    std::string out;
    if (bench_harness_run_in(binary_dir, frames, harness_args, options, &out) < 0)
        return -1;
    // The last match wins, and the number starts 6 characters on: "speed 12.5" gives 12.5.
    const size_t pos = out.rfind("speed ");
    if (pos == std::string::npos)
        return -1;
    return std::atof(out.c_str() + pos + 6);
}

double bench_harness_speed(int frames, const std::vector<std::string> &options)
{
    return bench_harness_speed_in(bench_binary_dir(), frames, {}, options);
}

double bench_harness_speed_with(const std::vector<std::string> &harness_options, int frames,
                                const std::vector<std::string> &options)
{
    return bench_harness_speed_in(bench_binary_dir(), frames, harness_options, options);
}

// A 35-track D64: tracks 1-17 hold 21 sectors, so track 17 sector 0 starts
// at sector 336 and the directory track 18 at 357.
bool bench_write_disk_program(const std::string &path)
{
    // The load address is not part of the loaded bytes: the 12-byte BASIC line fills $0801 to
    // $080C, so the code starts at $080D, which is 2061. A longer line would need another SYS
    // number.
    static const unsigned char program[] = {
        0x01, 0x08,                                            // load address $0801
        0x0b, 0x08, 0x0a, 0x00, 0x9e, '2', '0', '6', '1', 0x00, 0x00, 0x00,  // 10 SYS2061
        0xa9, 0x0f, 0x8d, 0x18, 0xd4,  // $080D  LDA #$0F, STA $D418  volume
        0xa9, 0xf0, 0x8d, 0x06, 0xd4,  //        LDA #$F0, STA $D406  sustain
        0xa9, 0x21, 0x8d, 0x04, 0xd4,  //        LDA #$21, STA $D404  sawtooth, gate
        0xa2, 0x00,                    // $081C  LDX #$00
        0xfe, 0x00, 0x04,              // $081E  INC $0400,X
        0xad, 0x12, 0xd0,              //        LDA $D012
        0x9d, 0x00, 0xd8,              //        STA $D800,X
        0x8d, 0x01, 0xd4,              //        STA $D401  pitch follows the raster
        0xe8,                          //        INX
        0xd0, 0xf1,                    //        BNE $081E
        0x4c, 0x1c, 0x08,              //        JMP $081C
    };
    // 683 sectors of 256 bytes.
    std::vector<unsigned char> image(174848, 0);
    unsigned char *file = &image[336 * 256];
    file[0] = 0;  // last sector: the second byte is the index of its last byte
    // The 49 program bytes occupy 2 to 50, so this stores 50. One sector holds at most 254.
    file[1] = (unsigned char)(sizeof program + 1);
    for (size_t i = 0; i < sizeof program; i++)
        file[2 + i] = program[i];

    unsigned char *bam = &image[357 * 256];
    bam[0] = 18;
    bam[1] = 1;
    bam[2] = 0x41;
    // Pad with shifted spaces first; the name and ID then overwrite their places.
    for (int i = 0x90; i < 0xab; i++)
        bam[i] = 0xa0;
    const char disk_name[] = "BENCH";
    for (int i = 0; disk_name[i]; i++)
        bam[0x90 + i] = (unsigned char)disk_name[i];
    bam[0xa2] = 'G';
    bam[0xa3] = '1';
    bam[0xa5] = '2';
    bam[0xa6] = 'A';

    // Track 18 sector 1. Byte 0 stays zero, so no further directory sector follows.
    unsigned char *dir = &image[358 * 256];
    dir[1] = 0xff;
    dir[2] = 0x82;  // closed PRG
    // Must name the sector filled above: track 17, sector 0.
    dir[3] = 17;
    dir[4] = 0;
    for (int i = 5; i < 21; i++)
        dir[i] = 0xa0;
    dir[5] = 'G';
    dir[6] = '1';
    dir[30] = 1;  // one block

    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // fclose comes first in the expression so the file is closed even after a short write; it also
    // reports errors from flushing buffered data.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}
