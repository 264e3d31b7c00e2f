// A monitor over fake processors: three flat 64 KB memory spaces with their
// own registers and interrupt status, a window whose input is a list of
// lines and whose output is collected, and a tiny CPU loop that runs NOP,
// JSR, RTS and RTI so that steps can be followed through subroutines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_ops.h"
#include "monitor/mon_window.h"

struct FakeSpace {
    BYTE mem[0x10000];
    CpuRegisters regs;
    InterruptStatus ints;
    Clock clk;
    MonitorInterface mi;
};

class MonitorFixture : public ::testing::Test {
protected:
    static inline FakeSpace *spaces[MONITOR_NUM_MEMSPACES];
    static inline std::deque<std::string> input;
    static inline std::string output;
    static inline int (*output_hook)(const std::string &text);
    static inline int entries;
    static inline std::vector<WORD> entry_pcs;

    static BYTE fake_read(int /*bank*/, WORD addr, void *context)
    {
        return static_cast<FakeSpace *>(context)->mem[addr];
    }
    static void fake_write(int /*bank*/, WORD addr, BYTE value, void *context)
    {
        static_cast<FakeSpace *>(context)->mem[addr] = value;
    }
    static char *next_line()
    {
        if (input.empty())
            return nullptr;
        std::string line = input.front();
        input.pop_front();
        return strdup(line.c_str());
    }
    static int collect(const char *text)
    {
        output += text;
        return output_hook ? output_hook(text) : 0;
    }

    void SetUp() override
    {
        static MonitorCpuType cpu;
        static MonitorCpuType *cpus[] = {&cpu, nullptr};
        mon_cpu6502_init(&cpu);
        for (int i = 1; i < MONITOR_NUM_MEMSPACES; i++) {
            spaces[i] = static_cast<FakeSpace *>(calloc(1, sizeof(FakeSpace)));
            FakeSpace *s = spaces[i];
            interrupt_status_init(&s->ints, 1, nullptr);
            s->regs.sp = 0xff;
            s->regs.z = 1;
            s->mi = MonitorInterface{&s->regs, s, &s->ints, &s->clk, 0, nullptr, nullptr, fake_read, fake_read,
                                     fake_write, nullptr, nullptr, nullptr};
        }
        input.clear();
        output.clear();
        output_hook = nullptr;
        entries = 0;
        entry_pcs.clear();
        monitor_window_set_line_source(next_line);
        monitor_window_set_output(collect);
        mon_init(&spaces[1]->mi, &spaces[2]->mi, &spaces[3]->mi, cpus);
        free(mon_state.last_command);
        mon_state.last_command = nullptr;
        mon_state.console = nullptr;
    }
    // The monitor as at start-up, over the same fake processors.
    void reset()
    {
        static MonitorCpuType cpu;
        static MonitorCpuType *cpus[] = {&cpu, nullptr};
        mon_cpu6502_init(&cpu);
        mon_init(&spaces[1]->mi, &spaces[2]->mi, &spaces[3]->mi, cpus);
        output.clear();
    }

    void TearDown() override
    {
        monitor_window_set_line_source(nullptr);
        monitor_window_set_output(nullptr);
        for (int i = 1; i < MONITOR_NUM_MEMSPACES; i++)
            free(spaces[i]);
    }

    // One line through the command loop, as if typed; returns its output.
    std::string run(const std::string &line)
    {
        output.clear();
        mon_process_line(line.c_str());
        return output;
    }

    // What a line prints, without the prompt that follows (a line that
    // leaves the monitor gets none).
    std::string printed(const std::string &line)
    {
        std::string out = run(line);
        if (mon_state.exit_request != 0)
            return out;
        size_t prompt = out.rfind('(');
        EXPECT_NE(prompt, std::string::npos) << out;
        return out.substr(0, prompt);
    }

    // Entries of the monitor in the output so far.
    int count_entries() const
    {
        int n = 0;
        for (size_t at = output.find("** Monitor"); at != std::string::npos; at = output.find("** Monitor", at + 1))
            n++;
        return n;
    }

    // Enters the monitor at the computer's PC with these lines as input
    // (then "x" once they run out); returns the output.
    std::string enter(std::deque<std::string> lines)
    {
        input = std::move(lines);
        output.clear();
        caller_space = e_comp_space;
        mon_enter((WORD)spaces[1]->regs.pc);
        return output;
    }

    // Runs the computer's fake CPU for at most n instructions, calling the
    // monitor's hooks the way the CPU loop does; the lines are the input of
    // every entry. Returns the PCs at which the monitor was entered.
    std::vector<WORD> run_cpu(int n, std::deque<std::string> lines = {})
    {
        input = std::move(lines);
        std::vector<WORD> pcs;
        FakeSpace *s = spaces[1];
        for (int i = 0; i < n; i++) {
            caller_space = e_comp_space;
            if (s->ints.pending & IK_MONITOR) {
                mon_registers_changed(e_comp_space);
                if (monitor_mask[e_comp_space] & MI_STEP) {
                    size_t before = output.size();
                    mon_check_step_count((WORD)s->regs.pc);
                    if (output.size() != before)
                        pcs.push_back((WORD)s->regs.pc);
                }
            }
            WORD pc = (WORD)s->regs.pc;
            BYTE op = s->mem[pc];
            s->clk += 2;
            if (op == 0x20) {  // JSR
                WORD ret = (WORD)(pc + 2);
                s->mem[0x100 + s->regs.sp--] = (BYTE)(ret >> 8);
                s->mem[0x100 + s->regs.sp--] = (BYTE)ret;
                s->regs.pc = (WORD)(s->mem[(WORD)(pc + 1)] | s->mem[(WORD)(pc + 2)] << 8);
            } else if (op == 0x60) {  // RTS
                WORD lo = s->mem[0x100 + ++s->regs.sp];
                WORD hi = s->mem[0x100 + ++s->regs.sp];
                s->regs.pc = (WORD)((lo | hi << 8) + 1);
            } else {
                s->regs.pc = (WORD)(pc + 1);
            }
        }
        return pcs;
    }
};
