// Combined SID waveforms, computed from a model of the chip's output bus.
//
// Each waveform generator drives the 12 bit lines into the waveform DAC
// through its own output transistors. With one waveform selected, each line
// follows that generator. With several selected, the lines are tied
// together: a generator that outputs 0 on a line sinks it, and a sinking
// transistor wins over the weak pull-up, so a line is only high where no
// selected generator pulls it low (a wired AND; a high pulse pulls nothing).
// The lines are not isolated from each other, though: the shared pull-up
// network and the DAC's resistor ladder couple every line to its neighbours,
// with a strength that falls off geometrically with the distance (ratio c
// per bit). A line left high but surrounded by sunk lines is dragged down,
// and the DAC's input stage reads it as 0 when its level is below a
// threshold T. Lines beyond either end of the bus count as low (the edge bits
// have fewer helpers, so bit 11 is the first to fail). Every selected
// generator beyond the second adds load to the whole bus, lowering all
// levels by a factor 1 / (1 + lambda), which is why three waveforms together
// give far less output than two.
//
//   r_k   = 1 when no selected waveform drives line k low, else 0
//   L_j   = sum_k c^|j-k| r_k  /  ((1 + c) / (1 - c))  /  (1 + lambda (m - 2))
//   out_j = r_j and L_j >= T
//
// (1 + c) / (1 - c) is the sum of c^|d| over all integers d: a line inside a
// long run of high lines has a level near 1. A line at either end of the
// bus has at most 1 / (1 + c). The 6581 couples more strongly and needs a
// higher level: its T lies above 1 / (1 + c), so bit 11 is never read as 1
// and every 6581 combination stays below 128 (combined waveforms are weak on
// that chip). The 8580 couples less (its combinations come close to a plain
// AND) and reaches bit 11. Inside combinations with the sawtooth, the
// sawtooth's MSB line takes over the triangle's fold, so the triangle
// contributes the unfolded phase shifted left by one.
#include "sound/sidwave.h"

#include <cstdlib>

namespace {

struct SidwaveParams {
    double coupling;   // c
    double threshold;  // T
    double load;       // lambda
};

constexpr SidwaveParams sidwave_params[2] = {
    {0.60, 0.70, 0.20},  // 6581
    {0.50, 0.62, 0.05},  // 8580
};

uint8_t sidwave_tables[2][4][SIDWAVE_TABLE_SIZE];
bool sidwave_built = false;

unsigned int sidwave_bus(unsigned int high_lines, int waveforms, const SidwaveParams &p)
{
    const double norm = (1.0 + p.coupling) / (1.0 - p.coupling);
    const double load = 1.0 + p.load * (waveforms - 2);
    double weight[12];
    weight[0] = 1.0;
    for (int d = 1; d < 12; d++)
        weight[d] = weight[d - 1] * p.coupling;
    unsigned int out = 0;
    for (int j = 0; j < 12; j++) {
        if (!((high_lines >> j) & 1))
            continue;
        double level = 0.0;
        for (int k = 0; k < 12; k++)
            if ((high_lines >> k) & 1)
                level += weight[std::abs(j - k)];
        if (level / norm / load >= p.threshold)
            out |= 1u << j;
    }
    return out;
}

void sidwave_build()
{
    for (int model = 0; model < 2; model++)
        for (int kind = 0; kind < 4; kind++)
            for (unsigned int i = 0; i < SIDWAVE_TABLE_SIZE; i++)
                sidwave_tables[model][kind][i] = sidwave_model_value(model, (SidwaveKind)kind, i);
    sidwave_built = true;
}

}  // namespace

uint8_t sidwave_model_value(int model, SidwaveKind kind, unsigned int index)
{
    const SidwaveParams &p = sidwave_params[model ? 1 : 0];
    const unsigned int phase = index & 0xfff;
    const unsigned int saw = phase;
    const unsigned int tri_unfolded = (phase << 1) & 0xfff;
    unsigned int lines;
    switch (kind) {
    case SIDWAVE_TRI_SAW:
        lines = sidwave_bus(saw & tri_unfolded, 2, p);
        break;
    case SIDWAVE_PULSE_TRI:
        // The index is already the folded triangle >> 1; beyond 2047 unused.
        if (index >= 2048)
            return 0;
        lines = sidwave_bus((index << 1) & 0xfff, 2, p);
        break;
    case SIDWAVE_PULSE_SAW:
        lines = sidwave_bus(saw, 2, p);
        break;
    case SIDWAVE_PULSE_TRI_SAW:
    default:
        lines = sidwave_bus(saw & tri_unfolded, 3, p);
        break;
    }
    return (uint8_t)(lines >> 4);
}

const uint8_t *sidwave_table(int model, SidwaveKind kind)
{
    if (!sidwave_built)
        sidwave_build();
    return sidwave_tables[model ? 1 : 0][kind];
}
