// Renderers: the twenty converters (five families x four depths) from the
// draw buffer to a display surface, and the choice among them.
//
// Families, by the source of screen pixel (x, y) in the rectangle:
//   1x1          (x, y)
//   1x1 PAL-mix  (x, y) mixed with (x - 1, y - 1)
//   1x2          (x, y / 2)                     double height
//   2x2          (x / 2, y / 2)                 double height and width
//   2x2 PAL-mix  (x / 2, y / 2) mixed with (x / 2 - 1, y / 2 - 1)
// Coordinates are those of the source in screen pixels, so a rectangle that
// starts on an odd x begins with the right half of a source pixel, and the
// line parity of double height follows the source y: odd lines show line
// y / 2, even lines show it too with double scan, else colour 0 (the dark
// gaps of a television picture).
//
// A mixed pixel of index c after upper-left neighbour u takes surface colour
// u * 16 + c, the entry of the 16 x 16 palette that keeps c's luminance and
// averages the two chromas. Pixels of the buffer's first line or first column
// have no neighbour; they are mixed with themselves, which is the plain colour.
//
// Each line runs in three parts: single pixels up to an aligned destination,
// unrolled groups, the rest. The result equals a plain per-pixel loop; the
// tests hold it to one. Nothing here allocates.
#include "video/render.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/video_color.h"

// ---------------------------------------------------------------------------
// Pixel stores by depth. put2 writes two equal pixels; at 8 and 16 bits the
// physical value already holds the pixel twice, so one store does it.

namespace {

template <int Depth>
struct RenderPixel;

template <>
struct RenderPixel<8> {
    static constexpr int bytes = 1;
    static void put(BYTE *p, DWORD v) { *p = static_cast<BYTE>(v); }
    static void put2(BYTE *p, DWORD v)
    {
        WORD w = static_cast<WORD>(v);
        std::memcpy(p, &w, 2);
    }
};

template <>
struct RenderPixel<16> {
    static constexpr int bytes = 2;
    static void put(BYTE *p, DWORD v)
    {
        WORD w = static_cast<WORD>(v);
        std::memcpy(p, &w, 2);
    }
    static void put2(BYTE *p, DWORD v) { std::memcpy(p, &v, 4); }
};

template <>
struct RenderPixel<24> {
    static constexpr int bytes = 3;
    static void put(BYTE *p, DWORD v)
    {
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
    }
    static void put2(BYTE *p, DWORD v)
    {
        put(p, v);
        put(p + 3, v);
    }
};

template <>
struct RenderPixel<32> {
    static constexpr int bytes = 4;
    static void put(BYTE *p, DWORD v) { std::memcpy(p, &v, 4); }
    static void put2(BYTE *p, DWORD v)
    {
        std::memcpy(p, &v, 4);
        std::memcpy(p + 4, &v, 4);
    }
};

// Source pixel colour of a line, plain or PAL-mixed.
struct RenderPlain {
    const BYTE *line;
    const DWORD *colors;
    DWORD operator()(int x) const { return colors[line[x]]; }
};

struct RenderMixed {
    const BYTE *line;
    const BYTE *above;  // the line above, or null on the buffer's first line
    const DWORD *colors;
    DWORD operator()(int x) const
    {
        unsigned int c = line[x];
        unsigned int u = (above != nullptr && x > 0) ? above[x - 1] : c;
        // Masked so an index of 16 or more cannot reach past the table.
        return colors[((u << 4) + c) & 0xff];
    }
};

// Group size of the unrolled middle run and the destination alignment that
// the single pixels before it reach.
template <int Depth>
constexpr int render_group = Depth == 24 ? 4 : 8;
template <int Depth>
constexpr uintptr_t render_align_mask = Depth == 24 ? 3 : 7;

// n pixels from source pixels x0, x0 + 1, ...
template <int Depth, class Get>
inline void render_line_1x(const Get &get, int x0, BYTE *t, int n)
{
    using P = RenderPixel<Depth>;
    constexpr int B = P::bytes;
    constexpr int G = render_group<Depth>;
    int x = x0;

    if (n > G - 1) {
        for (int i = 0; i < G - 1 && (reinterpret_cast<uintptr_t>(t) & render_align_mask<Depth>);
             i++) {
            P::put(t, get(x++));
            t += B;
            n--;
        }
        for (; n >= G; n -= G) {
            for (int k = 0; k < G; k++)
                P::put(t + k * B, get(x + k));
            x += G;
            t += G * B;
        }
    }
    for (; n > 0; n--) {
        P::put(t, get(x++));
        t += B;
    }
}

// n target pixels of a double-width line starting at screen x X: source
// pixel X / 2, each written twice, halves at either end where X or the end
// fall inside a source pixel.
template <int Depth, class Get>
inline void render_line_2x(const Get &get, int X, BYTE *t, int n)
{
    using P = RenderPixel<Depth>;
    constexpr int B = P::bytes;
    int x = X >> 1;

    if (n <= 0)
        return;
    if (X & 1) {
        P::put(t, get(x++));
        t += B;
        n--;
    }
    int pairs = n >> 1;
    if (n > 15) {
        for (; pairs >= 4; pairs -= 4) {
            P::put2(t, get(x));
            P::put2(t + 2 * B, get(x + 1));
            P::put2(t + 4 * B, get(x + 2));
            P::put2(t + 6 * B, get(x + 3));
            x += 4;
            t += 8 * B;
        }
    }
    for (; pairs > 0; pairs--) {
        P::put2(t, get(x++));
        t += 2 * B;
    }
    if (n & 1)
        P::put(t, get(x));
}

template <int Depth>
inline void render_fill(BYTE *t, int n, DWORD value)
{
    using P = RenderPixel<Depth>;
    for (; n >= 2; n -= 2) {
        P::put2(t, value);
        t += 2 * P::bytes;
    }
    if (n)
        P::put(t, value);
}

// ---------------------------------------------------------------------------
// The converters.

typedef void (*RenderConverter)(const RenderConfig *config, const BYTE *src, BYTE *trg, int width,
                                int height, int xs, int ys, int xt, int yt, int pitchs, int pitcht);

template <int Depth>
void render_1x1(const RenderConfig *config, const BYTE *src, BYTE *trg, int width, int height,
                int xs, int ys, int xt, int yt, int pitchs, int pitcht)
{
    BYTE *t = trg + static_cast<std::ptrdiff_t>(yt) * pitcht + xt * RenderPixel<Depth>::bytes;
    for (int y = ys; y < ys + height; y++, t += pitcht) {
        RenderPlain get{src + static_cast<std::ptrdiff_t>(y) * pitchs, config->physical_colors};
        render_line_1x<Depth>(get, xs, t, width);
    }
}

template <int Depth>
void render_1x1_pal(const RenderConfig *config, const BYTE *src, BYTE *trg, int width, int height,
                    int xs, int ys, int xt, int yt, int pitchs, int pitcht)
{
    BYTE *t = trg + static_cast<std::ptrdiff_t>(yt) * pitcht + xt * RenderPixel<Depth>::bytes;
    for (int y = ys; y < ys + height; y++, t += pitcht) {
        const BYTE *line = src + static_cast<std::ptrdiff_t>(y) * pitchs;
        RenderMixed get{line, y > 0 ? line - pitchs : nullptr, config->physical_colors};
        render_line_1x<Depth>(get, xs, t, width);
    }
}

// The double-height families: an odd target line shows source line y / 2,
// an even one shows it too with double scan, else it is a gap in colour 0.
// Wide doubles the width, Mixed mixes each pixel with its upper-left one.
template <int Depth, bool Wide, bool Mixed>
void render_double_height(const RenderConfig *config, const BYTE *src, BYTE *trg, int width,
                          int height, int xs, int ys, int xt, int yt, int pitchs, int pitcht)
{
    BYTE *t = trg + static_cast<std::ptrdiff_t>(yt) * pitcht + xt * RenderPixel<Depth>::bytes;
    for (int y = ys; y < ys + height; y++, t += pitcht) {
        if (!(y & 1) && !config->double_scan) {
            render_fill<Depth>(t, width, config->physical_colors[0]);
            continue;
        }
        const int sy = y >> 1;
        const BYTE *line = src + static_cast<std::ptrdiff_t>(sy) * pitchs;
        if constexpr (Mixed) {
            RenderMixed get{line, sy > 0 ? line - pitchs : nullptr, config->physical_colors};
            render_line_2x<Depth>(get, xs, t, width);
        } else if constexpr (Wide) {
            RenderPlain get{line, config->physical_colors};
            render_line_2x<Depth>(get, xs, t, width);
        } else {
            RenderPlain get{line, config->physical_colors};
            render_line_1x<Depth>(get, xs, t, width);
        }
    }
}

template <int Depth>
constexpr RenderConverter render_1x2 = render_double_height<Depth, false, false>;
template <int Depth>
constexpr RenderConverter render_2x2 = render_double_height<Depth, true, false>;
template <int Depth>
constexpr RenderConverter render_2x2_pal = render_double_height<Depth, true, true>;

enum RenderFamily {
    RENDER_FAMILY_1X1,
    RENDER_FAMILY_1X1_PAL,
    RENDER_FAMILY_1X2,
    RENDER_FAMILY_2X2,
    RENDER_FAMILY_2X2_PAL,
    RENDER_FAMILY_COUNT,
};

// [family][depth 8, 16, 24, 32]
const RenderConverter render_converters[RENDER_FAMILY_COUNT][4] = {
    {render_1x1<8>, render_1x1<16>, render_1x1<24>, render_1x1<32>},
    {render_1x1_pal<8>, render_1x1_pal<16>, render_1x1_pal<24>, render_1x1_pal<32>},
    {render_1x2<8>, render_1x2<16>, render_1x2<24>, render_1x2<32>},
    {render_2x2<8>, render_2x2<16>, render_2x2<24>, render_2x2<32>},
    {render_2x2_pal<8>, render_2x2_pal<16>, render_2x2_pal<24>, render_2x2_pal<32>},
};

}  // namespace

// ---------------------------------------------------------------------------

void video_render(const RenderConfig *config, const BYTE *src, BYTE *trg, int width, int height,
                  int xs, int ys, int xt, int yt, int pitchs, int pitcht, int depth)
{
    if (width <= 0 || height <= 0)
        return;

    int depth_index;
    switch (depth) {
    case 8: depth_index = 0; break;
    case 16: depth_index = 1; break;
    case 24: depth_index = 2; break;
    case 32: depth_index = 3; break;
    default: return;
    }

    // Mixing needs the generated 16 x 16 palette; a loaded file has 16 entries.
    const VideoSettings *s = video_settings();
    int pal_mixing = s->delay_loop_emulation && !s->external_palette;

    int family;
    switch (config->render_mode) {
    case VIDEO_RENDER_PAL_1X1: family = pal_mixing ? RENDER_FAMILY_1X1_PAL : RENDER_FAMILY_1X1; break;
    case VIDEO_RENDER_PAL_2X2: family = pal_mixing ? RENDER_FAMILY_2X2_PAL : RENDER_FAMILY_2X2; break;
    case VIDEO_RENDER_RGB_1X1: family = RENDER_FAMILY_1X1; break;
    case VIDEO_RENDER_RGB_1X2: family = RENDER_FAMILY_1X2; break;
    case VIDEO_RENDER_RGB_2X2: family = RENDER_FAMILY_2X2; break;
    default: return;
    }

    render_converters[family][depth_index](config, src, trg, width, height, xs, ys, xt, yt, pitchs,
                                           pitcht);
}

void video_render_init_config(RenderConfig *config)
{
    config->render_mode = VIDEO_RENDER_NULL;
    config->double_scan = 0;
    std::memset(config->physical_colors, 0, sizeof(config->physical_colors));
}

void video_render_set_physical_color(RenderConfig *config, int index, DWORD value, int depth)
{
    DWORD v;
    switch (depth) {
    case 8: v = (value & 0xff) * 257u; break;
    case 16: v = (value & 0xffff) * 65537u; break;
    case 24: v = value & 0xffffff; break;
    default: v = value; break;
    }
    config->physical_colors[index & 0xff] = v;
}

int video_render_pal_mixing_active()
{
    const VideoSettings *s = video_settings();
    return (s->delay_loop_emulation || s->pal_emulation) ? 1 : 0;
}
