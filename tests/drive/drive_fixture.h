// A drive of its own for the drive tests: a DriveCpuContext wired to a
// DriveState and a clock of the test (not the program's two drives), and a
// JAM question that records its text.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "drive/drive.h"
#include "drive/drivecpu.h"

class DriveFixture : public ::testing::Test {
protected:
    std::unique_ptr<DriveCpuContext> ctx = std::make_unique<DriveCpuContext>();
    std::unique_ptr<DriveState> state = std::make_unique<DriveState>();
    Clock clock = 0;

    // A cleared drive 0 with its logs dropped; set_up also runs the CPU's
    // two set-up steps (alarm context, clock guard, monitor interface).
    void wire(bool set_up)
    {
        std::memset(ctx.get(), 0, sizeof *ctx);
        std::memset(state.get(), 0, sizeof *state);
        clock = 0;
        state->log = LOG_HANDLE_NONE;
        state->clock = &clock;
        ctx->number = 0;
        ctx->clock = &clock;
        ctx->drive = state.get();
        ctx->memspace = 2;
        if (set_up) {
            drivecpu_setup(ctx.get());
            drivecpu_init(ctx.get());
        }
    }
    void TearDown() override
    {
        if (ctx->alarms != nullptr)
            alarm_context_destroy(ctx->alarms);
        if (ctx->clk_guard != nullptr)
            clk_guard_destroy(ctx->clk_guard);
        for (BYTE *&e : state->ram_expansion) {
            std::free(e);
            e = nullptr;
        }
    }
};

// Stands in for drivecpu_jam_question: keeps the text, gives the answer.
struct JamRecorder {
    static inline std::string text;
    static inline JamAction answer = JAM_NONE;

    static JamAction ask(const char *format, ...)
    {
        char buf[128];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        text = buf;
        return answer;
    }
};
