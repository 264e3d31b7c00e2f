#include "bench_harness.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

static std::string bench_binary_dir()
{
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

int bench_harness_run(int frames, const std::vector<std::string> &options, std::string *output)
{
    const std::string harness = bench_binary_dir() + "/tools/orba-run";
    const std::string roms = bench_testdata() + "/roms/C64;" + bench_testdata() + "/roms/DRIVES";
    const std::string frame_text = std::to_string(frames);
    std::vector<const char *> argv = {harness.c_str(), "--warp", "--frames", frame_text.c_str(), "--",
                                      "-directory", roms.c_str()};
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
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr)
        *output = out;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

double bench_harness_speed(int frames, const std::vector<std::string> &options)
{
    std::string out;
    if (bench_harness_run(frames, options, &out) < 0)
        return -1;
    const size_t pos = out.rfind("speed ");
    if (pos == std::string::npos)
        return -1;
    return std::atof(out.c_str() + pos + 6);
}
