// Mirel filters: the cutoff curves pass through their points, the
// coefficients, the n-cycle limits, and no overflow at full scale with
// resonance 15.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/mirel/filter.h"

namespace {

TEST(MirelFilter, CutoffCurvesPassThroughEveryPoint)
{
    MirelFilter f;
    for (int model = 0; model < 2; model++) {
        f.set_chip_model(model);
        int count = 0;
        const int(*points)[2] = f.cutoff_points(&count);
        ASSERT_EQ(count, model ? 19 : 31);
        const int *table = f.cutoff_table();
        for (int i = 0; i < count; i++) {
            const int x = points[i][0], y = points[i][1];
            // Where two points share an fc (the 6581's step at 1023/1024),
            // the later segment's value stands; both are points of the list.
            EXPECT_EQ(table[x], y) << "model " << model << " fc " << x;
        }
    }
}

TEST(MirelFilter, Curve6581StepsDownAt1024)
{
    MirelFilter f;
    f.set_chip_model(0);
    EXPECT_EQ(f.cutoff_table()[1023], 6000);
    EXPECT_EQ(f.cutoff_table()[1024], 4600);
    for (int fc = 1; fc < 1023; fc++)
        ASSERT_GE(f.cutoff_table()[fc], f.cutoff_table()[fc - 1] - 1) << fc;
}

TEST(MirelFilter, Coefficients)
{
    MirelFilter f;
    f.set_chip_model(1);
    f.write_fc_lo(0);
    f.write_fc_hi(0);
    EXPECT_EQ(f.w0, 0);  // 8580 at fc 0: 0 Hz, the states stop moving
    f.write_fc_hi(0x80);  // fc 1024
    EXPECT_EQ(f.w0, (int)(2 * M_PI * 6500 * 1.048576));
    f.write_res_filt(0xf0);
    EXPECT_EQ(f.q_1024_div, (int)(1024 / (0.707 + 1.0)));
    f.write_res_filt(0x00);
    EXPECT_EQ(f.q_1024_div, (int)(1024 / 0.707));
    // A model change keeps w0 until fc is stored again.
    const int w0 = f.w0;
    f.set_chip_model(0);
    EXPECT_EQ(f.w0, w0);
    f.write_fc_lo(0);
    EXPECT_EQ(f.w0, (int)(2 * M_PI * f.cutoff_table()[1024] * 1.048576));
}

TEST(MirelFilter, ZeroCutoffFreezesTheStates)
{
    MirelFilter f;
    f.set_chip_model(1);
    f.write_fc_lo(0);  // w0 follows the model from the next cutoff store
    f.write_res_filt(0x07);
    f.write_mode_vol(0x1f);
    for (int i = 0; i < 1000; i++)
        f.clock(3000, 3000, 3000);
    EXPECT_EQ(f.Vlp, 0);
    EXPECT_EQ(f.Vbp, 0);
}

TEST(MirelFilter, DisabledFilterStillMutesVoice3)
{
    MirelFilter f;
    f.enable_filter(false);
    f.write_mode_vol(0x8f);
    f.clock(100, 200, 400);
    EXPECT_EQ(f.Vnf, 300);
    f.write_res_filt(0x04);  // voice 3 routed to the filter: not muted
    f.clock(100, 200, 400);
    EXPECT_EQ(f.Vnf, 700);
    EXPECT_EQ(f.output(), (700 + f.mixer_dc) * 15);
}

// Full scale through every mode at resonance 15 with the highest cutoff:
// the states stay bounded and no 32-bit intermediate is needed (run under
// the undefined-behaviour sanitizer, any overflow would be reported).
TEST(MirelFilter, FullScaleResonance15StaysBounded)
{
    for (int model = 0; model < 2; model++)
        for (int mode = 1; mode < 8; mode++) {
            MirelFilter f;
            f.set_chip_model(model);
            f.write_fc_lo(7);
            f.write_fc_hi(0xff);
            f.write_res_filt(0xf7);
            f.write_mode_vol((uint32_t)(mode << 4) | 0x0f);
            MirelExternalFilter e;
            e.set_chip_model(model);
            for (int i = 0; i < 200000; i++) {
                const int v = ((i / 200) & 1) ? 10453 : -7000;
                if (i & 1)
                    f.clock(v, v, v);
                else
                    f.clock(3, v, v, v);
                e.clock(f.output());
                e.clock(2, f.output());
            }
            EXPECT_LT(std::abs((long)f.Vbp), 100000000L) << model << " " << mode;
        }
}

}  // namespace
