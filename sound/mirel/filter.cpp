// MirelFilter and MirelExternalFilter: construction, chip models, the
// cutoff curves and the coefficients (the clocking is inline in filter.h).
//
// Each model's cutoff curve (cutoff in Hz by the 11-bit fc register) is a
// piecewise cubic through measured points, plotted at every integer fc by
// forward differences. The first and last points are repeated so that the
// curve passes through them; the 6581's repeated pair at fc 1023/1024 makes
// the curve step down there instead of bending.
#include "sound/mirel/filter.h"

#include <cmath>

namespace {

const int f0_points_6581[31][2] = {
    {0, 220},     {0, 220},     {128, 230},   {256, 250},   {384, 300},   {512, 420},   {640, 780},
    {768, 1600},  {832, 2300},  {896, 3200},  {960, 4300},  {992, 5000},  {1008, 5400}, {1016, 5700},
    {1023, 6000}, {1023, 6000}, {1024, 4600}, {1024, 4600}, {1032, 4800}, {1056, 5300}, {1088, 6000},
    {1120, 6600}, {1152, 7200}, {1280, 9500}, {1408, 12000}, {1536, 14500}, {1664, 16000},
    {1792, 17100}, {1920, 17700}, {2047, 18000}, {2047, 18000},
};

const int f0_points_8580[19][2] = {
    {0, 0},       {0, 0},       {128, 800},   {256, 1600},  {384, 2500},  {512, 3300},  {640, 4100},
    {768, 4800},  {896, 5600},  {1024, 6500}, {1152, 7500}, {1280, 8400}, {1408, 9200}, {1536, 9800},
    {1664, 10500}, {1792, 11000}, {1920, 11700}, {2047, 12500}, {2047, 12500},
};

// One cubic segment from (x1, y1) to (x2, y2) with slopes k1, k2.
void mirel_cubic(double x1, double y1, double x2, double y2, double k1, double k2, int *table)
{
    const double dx = x2 - x1, dy = y2 - y1;
    const double a = ((k1 + k2) - 2 * dy / dx) / (dx * dx);
    const double b = ((k2 - k1) / dx - 3 * (x1 + x2) * a) / 2;
    const double c = k1 - (3 * x1 * a + 2 * b) * x1;
    const double d = y1 - ((x1 * a + b) * x1 + c) * x1;
    double y = ((a * x1 + b) * x1 + c) * x1 + d;
    double dy1 = (3 * a * (x1 + 1) + 2 * b) * x1 + ((a + b) + c);
    double d2y = 6 * a * (x1 + 1) + 2 * b;
    const double d3y = 6 * a;
    // Rounded rather than truncated: the differences accumulate rounding
    // errors, and truncation would put the curve 1 Hz below its end points.
    for (double x = x1; x <= x2; x += 1) {
        table[(int)x] = (int)std::lround(y);
        y += dy1;
        dy1 += d2y;
        d2y += d3y;
    }
}

void mirel_interpolate(const int (*p)[2], int count, int *table)
{
    for (int i = 0; i + 3 < count; i++) {
        const double x0 = p[i][0], y0 = p[i][1];
        const double x1 = p[i + 1][0], y1 = p[i + 1][1];
        const double x2 = p[i + 2][0], y2 = p[i + 2][1];
        const double x3 = p[i + 3][0], y3 = p[i + 3][1];
        if (x1 == x2)
            continue;
        double k1, k2;
        if (x0 == x1 && x2 == x3) {
            k1 = k2 = (y2 - y1) / (x2 - x1);
        } else if (x0 == x1) {
            k2 = (y3 - y1) / (x3 - x1);
            k1 = (3 * (y2 - y1) / (x2 - x1) - k2) / 2;
        } else if (x2 == x3) {
            k1 = (y2 - y0) / (x2 - x0);
            k2 = (3 * (y2 - y1) / (x2 - x1) - k1) / 2;
        } else {
            k1 = (y2 - y0) / (x2 - x0);
            k2 = (y3 - y1) / (x3 - x1);
        }
        mirel_cubic(x1, y1, x2, y2, k1, k2, table);
    }
}

}  // namespace

MirelFilter::MirelFilter()
{
    enabled = true;
    mirel_interpolate(f0_points_8580, 19, f0_8580);
    mirel_interpolate(f0_points_6581, 31, f0_6581);
    set_chip_model(1);
    set_chip_model(0);
    reset();
}

void MirelFilter::set_chip_model(int model)
{
    if (model) {
        mixer_dc = 0;
        f0 = f0_8580;
        f0_points = f0_points_8580;
        f0_count = 19;
    } else {
        mixer_dc = -454;
        f0 = f0_6581;
        f0_points = f0_points_6581;
        f0_count = 31;
    }
}

void MirelFilter::reset()
{
    fc = res = filtex = filt = voice3off = mode = vol = 0;
    Vhp = Vbp = Vlp = Vnf = 0;
    set_w0();
    set_q();
    set_routing();
}

void MirelFilter::set_routing()
{
    const bool mute3 = voice3off && !(filt & 0x04);
    for (int i = 0; i < 3; i++) {
        const bool in = enabled && (filt & (1u << i));
        in_mask[i] = in ? -1 : 0;
        nf_mask[i] = in || (i == 2 && mute3) ? 0 : -1;
    }
    lp_mask = enabled && (mode & 1) ? -1 : 0;
    bp_mask = enabled && (mode & 2) ? -1 : 0;
    hp_mask = enabled && (mode & 4) ? -1 : 0;
}

void MirelFilter::set_w0()
{
    const double pi = 3.1415926535897932385;
    w0 = (int32_t)(2 * pi * f0[fc] * 1.048576);
}

void MirelFilter::set_q()
{
    q_1024_div = (int32_t)(1024.0 / (0.707 + 1.0 * res / 15));
}

MirelExternalFilter::MirelExternalFilter()
{
    reset();
    enable_filter(true);
    set_chip_model(0);
    w0lp = 104858;
    w0hp = 105;
}
