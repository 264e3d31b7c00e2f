// Frame pacing: frame durations from Speed and the video standard's refresh
// rate, and the frame-skip decisions of RefreshRate, warp and no limit.
#include <gtest/gtest.h>

#include <vector>

#include "core/platform/platform.h"
#include "core/resources.h"
#include "core/vsync.h"
#include "machine/maincpu.h"

namespace {

int frame_callbacks;
void count_frame() { frame_callbacks++; }

class VsyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(vsync_resources_init(), 0);
        maincpu_init();
        vsync_init(count_frame);
    }

    void SetUp() override
    {
        resources_set_value("WarpMode", 0);
        resources_set_value("RefreshRate", 0);
        resources_set_value("Speed", 100);
        vsync_set_machine_parameter(50.124542124542124, 985248);
    }

    // The skip answers of n frames (1 = skipped).
    std::vector<int> run_frames(int n)
    {
        std::vector<int> answers;
        int skipped = 0;
        for (int i = 0; i < n; i++) {
            skipped = vsync_do_end_of_frame(skipped);
            answers.push_back(skipped);
        }
        return answers;
    }
};

TEST_F(VsyncTest, FrameDurationFollowsSpeed)
{
    EXPECT_EQ(vsync_get_nominal_frame_duration(), 19950);  // 1e6 / 50.1245 us
    resources_set_value("Speed", 200);
    EXPECT_EQ(vsync_get_nominal_frame_duration(), 9975);
    resources_set_value("Speed", 50);
    EXPECT_EQ(vsync_get_nominal_frame_duration(), 39900);
    resources_set_value("Speed", 0);
    EXPECT_EQ(vsync_get_frame_duration(), 0);
    // A negative percentage is refused and the limit stays as it was.
    resources_set_value("Speed", 50);
    EXPECT_EQ(resources_set_value("Speed", -5), -1);
    EXPECT_EQ(vsync_get_nominal_frame_duration(), 39900);
}

TEST_F(VsyncTest, RefreshRateDrawsEveryNthFrame)
{
    resources_set_value("Speed", 0);  // no sleeping
    resources_set_value("RefreshRate", 3);
    std::vector<int> answers = run_frames(9);
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 0, 1, 1, 0, 1, 1, 0}));
}

TEST_F(VsyncTest, WarpDrawsEveryEleventhFrame)
{
    resources_set_value("WarpMode", 1);
    std::vector<int> answers = run_frames(22);
    int drawn = 0;
    for (int a : answers)
        drawn += a == 0;
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(answers[10], 0);
    EXPECT_EQ(answers[21], 0);
}

TEST_F(VsyncTest, NoLimitAutomaticSkipsTenOfEleven)
{
    resources_set_value("Speed", 0);
    std::vector<int> answers = run_frames(11);
    EXPECT_EQ(answers[10], 0);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(answers[i], 1);
}

TEST_F(VsyncTest, RunsTheFrameCallbackEveryFrame)
{
    resources_set_value("Speed", 0);
    frame_callbacks = 0;
    run_frames(5);
    EXPECT_EQ(frame_callbacks, 5);
}

TEST_F(VsyncTest, RefusesNegativeRefreshRate)
{
    EXPECT_LT(resources_set_value("RefreshRate", -1), 0);
}


// A host clock the test moves: reading it gives fake_now; a sleep records its
// deadline and moves the clock there.
uint64_t fake_now_ns;
std::vector<uint64_t> fake_sleep_deadlines;
int fake_sleep_relative;

int fake_clock_gettime(clockid_t, struct timespec *now)
{
    now->tv_sec = (time_t)(fake_now_ns / 1000000000u);
    now->tv_nsec = (long)(fake_now_ns % 1000000000u);
    return 0;
}

int fake_clock_nanosleep(clockid_t clock, int flags, const struct timespec *time, struct timespec *)
{
    if (clock != CLOCK_MONOTONIC || flags != TIMER_ABSTIME)
        fake_sleep_relative++;
    fake_now_ns = (uint64_t)time->tv_sec * 1000000000u + (uint64_t)time->tv_nsec;
    fake_sleep_deadlines.push_back(fake_now_ns);
    return 0;
}

TEST_F(VsyncTest, SleepsOnceAFrameToItsDeadline)
{
    fake_now_ns = 1000000000000ull;  // 1000 s
    fake_sleep_deadlines.clear();
    fake_sleep_relative = 0;
    platform_sys.clock_gettime = fake_clock_gettime;
    platform_sys.clock_nanosleep = fake_clock_nanosleep;
    vsync_suspend_speed_eval();
    const uint64_t start = fake_now_ns;
    run_frames(1);  // a fresh schedule: due now, no sleep
    for (int frame = 1; frame <= 3; frame++) {
        fake_now_ns += 5000000u;  // each frame's work takes 5 ms
        run_frames(1);
    }
    // The last frame came less than a millisecond early: no sleep.
    fake_now_ns += 19950000u - 500000u;
    run_frames(1);
    platform_syscalls_reset();
    EXPECT_EQ(fake_sleep_relative, 0);
    ASSERT_EQ(fake_sleep_deadlines.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(fake_sleep_deadlines[(size_t)i], start + (uint64_t)(i + 1) * 19950000u) << i;
}

}  // namespace
