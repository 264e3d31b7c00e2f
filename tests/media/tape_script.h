// Runs the whole machine (real ROMs) in a child process and works it as a
// user would, frame by frame: a script of steps, each waiting for a
// condition (a text on the screen, the tape stopping) and then acting
// (typing, pressing a datasette key, detaching the tape). The child's exit
// status says how far it came.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/main.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "machine/mem.h"

struct TapeStep {
    std::function<bool()> ready;
    std::function<void()> act;  // may be empty
};

// Exit statuses of the child.
constexpr int TAPE_SCRIPT_DONE = 0;
constexpr int TAPE_SCRIPT_STARTUP = 99;
constexpr int TAPE_SCRIPT_TIMEOUT = 100;  // + the step that never became ready
constexpr int TAPE_SCRIPT_FAILED = 50;    // + the check given to tape_script_fail

namespace tape_script {
inline std::vector<TapeStep> *steps;
inline size_t step;
inline int frames;
inline int max_frames;
}  // namespace tape_script

// The screen as text, one line per row, trailing spaces cut.
inline std::string tape_screen_text()
{
    std::string s;
    for (int row = 0; row < 25; row++) {
        std::string line;
        for (int col = 0; col < 40; col++) {
            BYTE c = mem_ram[0x0400 + row * 40 + col] & 0x7f;
            line += (char)(c < 32 ? c + 64 : c);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        s += line + "\n";
    }
    return s;
}

inline bool tape_screen_has(const char *text)
{
    return tape_screen_text().find(text) != std::string::npos;
}

// READY. is the last line that is not empty, it came after the text, and
// nothing typed is still waiting.
inline bool tape_ready_after(const char *text)
{
    std::string s = tape_screen_text();
    size_t at = s.rfind(text);
    size_t ready = s.rfind("\nREADY.\n");
    return at != std::string::npos && ready != std::string::npos && ready > at
           && s.find_first_not_of("\n", ready + 8) == std::string::npos && keybuf_is_empty();
}

// Ends the child with a failed check, showing the screen on stderr.
[[noreturn]] inline void tape_script_fail(int check)
{
    std::fprintf(stderr, "check %d failed in step %zu after %d frames:\n%s", check, tape_script::step,
                 tape_script::frames, tape_screen_text().c_str());
    std::fflush(stderr);
    _exit(TAPE_SCRIPT_FAILED + check);
}

// A step that waits the given number of frames from when it is reached.
inline TapeStep tape_wait_frames(int n, std::function<void()> act = {})
{
    auto until = std::make_shared<int>(-1);
    return {[until, n] {
                if (*until < 0)
                    *until = tape_script::frames + n;
                return tape_script::frames >= *until;
            },
            std::move(act)};
}

inline void tape_script_observer()
{
    using namespace tape_script;
    frames++;
    if (frames > max_frames) {
        std::fprintf(stderr, "step %zu not reached in %d frames:\n%s", step, max_frames, tape_screen_text().c_str());
        std::fflush(stderr);
        _exit(TAPE_SCRIPT_TIMEOUT + (int)step);
    }
    // One step per frame, so what a step typed is on the screen before the
    // next one looks.
    TapeStep &s = (*steps)[step];
    if (!s.ready())
        return;
    if (s.act)
        s.act();
    if (++step == steps->size())
        _exit(TAPE_SCRIPT_DONE);
}

// Runs orba's start-up with the options (ROM directory, tape...) and the
// script; the child's exit status.
inline int tape_script_run(const std::vector<std::string> &options, std::vector<TapeStep> script,
                           int max_frames = 20000)
{
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> args = {"tape_script", "-console", "-logfile", "/dev/null", "+sound", "-warp"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        tape_script::steps = &script;
        tape_script::step = 0;
        tape_script::frames = 0;
        tape_script::max_frames = max_frames;
        machine_set_frame_observer(tape_script_observer);
        main_program((int)args.size(), argv.data());
        _exit(TAPE_SCRIPT_STARTUP);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
