/*
 * Forks a child that runs the harness binary with stdout and stderr on one pipe, and reads that
 * pipe to its end before reaping the child, so long output cannot block it.
 */
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include "testdata.h"

std::string harness_path()
{
    return test_binary_dir() + "/tools/orba-run";
}

RunResult run_harness(const std::vector<std::string> &args)
{
    RunResult result;
    std::string path = harness_path();
    std::vector<char *> argv;
    argv.push_back(path.data());
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) < 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its own write end, or read() would never see end of file after the
    // child exits.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        result.output.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
