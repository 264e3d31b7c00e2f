// Speed of the booted machine: runs "orba-run --warp" with the shared ROM
// images (sound off; true drive emulation is off by default) and reports the speed multiple over real
// time that the harness measured (emulated seconds / host seconds).
//
// The harness binary is found beside this benchmark's build tree
// (ORBA_BINARY_DIR or ../tools/orba-run); the ROMs through ORBA_TESTDATA.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string boot_bench_binary_dir()
{
    const char *env = std::getenv("ORBA_BINARY_DIR");
    if (env && *env)
        return env;
    return "..";  // the benchmark runs from <build>/bench
}

std::string boot_bench_testdata()
{
    const char *env = std::getenv("ORBA_TESTDATA");
    if (env && *env)
        return env;
    // ../shared beside the checkout, as the tests use.
    std::string file = __FILE__;
    return file.substr(0, file.rfind('/')) + "/../../shared";
}

// Runs the harness and returns its output, or an empty string.
std::string boot_bench_run(int frames)
{
    std::string harness = boot_bench_binary_dir() + "/tools/orba-run";
    std::string roms = boot_bench_testdata() + "/roms/C64;" + boot_bench_testdata() + "/roms/DRIVES";
    std::string frame_text = std::to_string(frames);
    std::vector<const char *> argv = {harness.c_str(), "--warp", "--frames", frame_text.c_str(), "--",
                                      "-directory", roms.c_str(), "+sound", nullptr};
    int fds[2];
    if (pipe(fds) < 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        close(fds[0]);
        close(fds[1]);
        execv(harness.c_str(), (char *const *)argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return out;
}

void BM_BootWarpSpeed(benchmark::State &state)
{
    double speed = 0.0;
    for (auto _ : state) {
        std::string out = boot_bench_run((int)state.range(0));
        size_t pos = out.rfind("speed ");
        if (pos == std::string::npos) {
            state.SkipWithError("orba-run failed (ROMs or harness missing?)");
            return;
        }
        speed = std::atof(out.c_str() + pos + 6);
    }
    state.counters["speed_x_realtime"] = speed;
}

// 3000 frames: one minute of emulated PAL time, boot included.
BENCHMARK(BM_BootWarpSpeed)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
