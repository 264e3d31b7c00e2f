// The cycle-exact engine's slots of the SID engine table: each handle is one
// MirelSid on the heap. The engine is cycle based: calculate_samples runs
// the cycles it is given and makes the samples that fall into them.
#include "sound/mirel/mirel.h"

#include <cstdlib>

#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "sound/mirel/sid.h"

namespace {

// Undoes the cast in mirel_open, so chip must be a handle that function returned.
MirelSid *mirel_chip(SidChip *chip) { return reinterpret_cast<MirelSid *>(chip); }

}  // namespace

// Reads 25 bytes ($00-$18) from saved_registers. The chip starts with the constructor's fast
// sampling until mirel_init chooses another method, and the caller ends its life with mirel_close.
SidChip *mirel_open(const BYTE *saved_registers)
{
    MirelSid *sid = new MirelSid();
    // Replaying the bytes as ordinary stores decodes them into the voices and filter; the last
    // one, $18, is left as the bus value.
    for (uint32_t r = 0; r <= 0x18; r++)
        sid->write(r, saved_registers[r]);
    return reinterpret_cast<SidChip *>(sid);
}

// Returns 1 on success and 0 when a setting can't be read or the rates don't suit the sampling
// method. In the second case the chip model and filter switches have already been applied.
int mirel_init(SidChip *chip, int sample_rate, int cycles_per_second)
{
    MirelSid *sid = mirel_chip(chip);
    int filters, model, sampling, passband;
    if (resources_get_value("SidFilters", &filters) < 0 || resources_get_value("SidModel", &model) < 0
        || resources_get_value("SidMirelSampling", &sampling) < 0
        || resources_get_value("SidMirelPassband", &passband) < 0)
        return 0;

    // The passband setting is a percentage of half the sample rate: 90 at 44100 Hz gives 19845 Hz.
    // Only resampling uses it.
    const double pass = sample_rate * passband / 200.0;
    sid->set_chip_model(model ? 1 : 0);
    sid->enable_filter(filters != 0);
    sid->enable_external_filter(filters != 0);

    char method_text[64];
    int method;
    if (sampling == 1) {
        method = MirelSid::SAMPLE_INTERPOLATE;
        snprintf(method_text, sizeof method_text, "interpolating");
    } else if (sampling == 2) {
        method = MirelSid::SAMPLE_RESAMPLE;
        snprintf(method_text, sizeof method_text, "resampling, pass to %dHz", (int)pass);
    } else {
        method = MirelSid::SAMPLE_FAST;
        snprintf(method_text, sizeof method_text, "fast");
    }
    if (!sid->set_sampling_parameters(cycles_per_second, method, sample_rate, pass)) {
        log_warning(LOG_HANDLE_DEFAULT, "Mirel: Out of spec, increase sampling rate or decrease maximum speed");
        return 0;
    }
    log_message(LOG_HANDLE_DEFAULT, "Mirel: %s, filter %s, sampling rate %dHz - %s",
                model ? "MOS8580" : "MOS6581", filters ? "on" : "off", sample_rate, method_text);
    return 1;
}

void mirel_close(SidChip *chip)
{
    delete mirel_chip(chip);
}

BYTE mirel_read(SidChip *chip, WORD addr)
{
    return mirel_chip(chip)->read(addr);
}

void mirel_store(SidChip *chip, WORD addr, BYTE value)
{
    mirel_chip(chip)->write(addr, value);
}

void mirel_reset(SidChip *chip, Clock)
{
    // Sampling method and sample timing survive this reset.
    mirel_chip(chip)->reset();
}

int mirel_calculate_samples(SidChip *chip, int16_t *buffer, int count, int interleave, int *cycles)
{
    return mirel_chip(chip)->clock(cycles, buffer, count, interleave);
}

void mirel_prevent_clk_overflow(SidChip *, Clock)
{
}

char *mirel_dump_state(SidChip *)
{
    return stralloc("");
}
