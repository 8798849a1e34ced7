// The vector steps of the colour-model adjustments (saturation, hue,
// selective colour), of replace, vignette, grayscale, sepia and the level
// tables, written once over a lane type: each step takes several sets of O::L
// pixels side by side, so that the long chains of dependent operations of
// one set overlap with the others'. The kernels run them through
// vector_passes_sse2.cpp, vector_passes_avx2.cpp and vector_passes_avx512.cpp,
// each compiled for its instruction set as a whole and instantiating them
// with its lane type. This header holds templates only, so nothing of the
// wider units can be shared with baseline code. Internal.
#ifndef VELMORA_VECTOR_PASSES_H
#define VELMORA_VECTOR_PASSES_H

#include <cstdint>

#include "colour_lanes.h"
#include "cpu.h"

namespace velmora {

// ---- what each pass needs, worked out once per call ----------------------------

struct SaturationPass {
    float factor;  // the saturation scale, above 0
};

struct HuePass {
    float shift;  // a fraction of a turn, in (0, 1)
};

// How selective colour weighs a selected pixel by its saturation: always 1
// (no floor), 0 or 1 (a floor of 100%), or a ramp up from the floor.
enum class Feather { none, step, ramp };

struct SelectivePass {
    int target;     // 0..359
    int sat_min;    // 0..100
    int hue_range;  // 1..180
    float full[3];  // each channel's shift at weight 1
    Feather feather;
    float floor;    // sat_min / 100
    float span;     // 1 - floor
};

struct ReplacePass {
    int from[3];    // R, G, B
    uint32_t to;    // the new R, G and B as the low three bytes of a pixel word
    int tolerance;  // 0..255
};

struct VignettePass {
    float s, r, cx, cy, rim;
};

// A run of one row of the vignette: the row's squared vertical offset, and
// the column of the run's first pixel.
struct VignetteRow {
    const VignettePass *pass;
    float dy2;
    int32_t x;
};

// Per-channel tables that only add a constant to every level, limited to
// 0..255: each byte of a pixel word raised by its byte of `up`, then lowered
// by its byte of `down`, both saturating (A's bytes are 0 in both).
struct ShiftPass {
    uint32_t up, down;
};

// Per-channel levels that are an affine function of the old level, rounded
// as round_clamp() does: round_clamp((v + pre) * mul + post), channel by
// channel (red, green, blue), in single precision in that order.
struct AffinePass {
    float pre[3], mul[3], post[3];
};

// A weighted sum of R, G and B in double precision, as grayscale and sepia
// add it: ((w0 * r + w1 * g) + w2 * b) + 0.5, truncated.
struct WeightedSum {
    double weight[3];
};

// Grayscale: the luma's weights. Sepia: one sum per new channel.
struct GreyPass {
    WeightedSum luma;
};
struct SepiaPass {
    WeightedSum channel[3];  // new R, G, B
};

// Any per-channel tables, looked up sixteen pixels at a time by byte
// permutes: each channel's 256 levels, red, green and blue.
struct TablePass {
    unsigned char level[3][256];
};

// ---- the steps, over lane types ---------------------------------------------------

namespace lanes {

// `step(p + 4 * i, i)` on groups of two sets of O::L pixels from pixel
// `from` of `p` on; returns the index of the first pixel not done.
template <class O, class Step>
inline uint64_t for_groups(unsigned char *p, uint64_t from, uint64_t count, Step step) {
    constexpr uint64_t n = 2 * O::L;
    uint64_t i = from;
    for (; i + n <= count; i += n) step(p + 4 * i, i);
    return i;
}

// Sets of pixels through the HSV model, as a software pipeline: the way
// there (rgb_to_hsv) of one group of three sets is written beside the way
// back (`change(c, px)`, which gives the new pixels) of the group before it,
// so that the long dependent chains of the two, divisions above all, run
// side by side. Three sets measured best.
constexpr int kHsvSets = 3;

template <class O, int Sets>
inline void hsv_forward(const unsigned char *px, Hsv<O> (&c)[Sets]) {
    for (int k = 0; k < Sets; ++k) c[k] = rgb_to_hsv<O>(split<O>(O::load(px + 4 * O::L * k)));
}

template <class O, int Sets, class Change>
inline void hsv_back(unsigned char *px, const Hsv<O> (&c)[Sets], Change change) {
    for (int k = 0; k < Sets; ++k) {
        unsigned char *at = px + 4 * O::L * k;
        O::store(at, change(c[k], O::load(at)));
    }
}

template <class O, class Change>
inline uint64_t hsv_pass(unsigned char *p, uint64_t from, uint64_t count, Change change) {
    constexpr uint64_t n = kHsvSets * O::L;
    uint64_t i = from;
    if (i + n <= count) {
        Hsv<O> c[kHsvSets];
        hsv_forward<O>(p + 4 * i, c);
        for (; i + 2 * n <= count; i += n) {
            Hsv<O> next[kHsvSets];
            hsv_forward<O>(p + 4 * (i + n), next);
            hsv_back<O>(p + 4 * i, c, change);
            for (int k = 0; k < kHsvSets; ++k) c[k] = next[k];
        }
        hsv_back<O>(p + 4 * i, c, change);
        i += n;
    }
    for (; i + O::L <= count; i += O::L) {  // the last whole sets, one by one
        Hsv<O> c[1];
        hsv_forward<O>(p + 4 * i, c);
        hsv_back<O>(p + 4 * i, c, change);
    }
    return i;
}

template <class O>
inline uint64_t saturate(unsigned char *p, uint64_t from, uint64_t count, const SaturationPass &pass) {
    using F = typename O::F;
    const F factor = O::set(pass.factor), one = O::set(1.0f);
    return hsv_pass<O>(p, from, count, [&](const Hsv<O> &c, typename O::I px) {
        const F s = O::mul(c.s, factor);
        // h comes from rgb_to_hsv, so it lies in [0, 1); s is at most 1.
        return hsv_to_pixels<O>(c.h, O::select(O::gt(s, one), one, s), c.v, px);
    });
}

template <class O>
inline uint64_t turn_hue(unsigned char *p, uint64_t from, uint64_t count, const HuePass &pass) {
    const typename O::F turn = O::set(pass.shift);
    // Greys (s = 0), which the scalar code leaves alone, need no select:
    // with s = 0, p, q and t all equal v, and v = k / 255 comes back as k.
    return hsv_pass<O>(p, from, count, [&](const Hsv<O> &c, typename O::I px) {
        return hsv_to_pixels<O>(wrap_turn<O>(O::add(c.h, turn)), c.s, c.v, px);
    });
}

// The feather weight of L saturations.
template <class O, class F = typename O::F>
inline F feather(F s, const SelectivePass &pass) {
    const F zero = O::zero(), one = O::set(1.0f);
    if (pass.feather == Feather::none) return one;
    const F above = O::sub(s, O::set(pass.floor));
    if (pass.feather == Feather::step) return O::and_not(O::lt(above, zero), one);
    // max and min clamp as the scalar branches do: w is never -0 (s - floor
    // is +0 where they are equal) nor NaN, and where w equals 0 or 1 they
    // give that same value.
    return O::min(O::max(O::div(above, O::set(pass.span)), zero), one);
}

template <class O>
inline uint64_t select_colour(unsigned char *p, uint64_t from, uint64_t count, const SelectivePass &pass) {
    using F = typename O::F;
    using I = typename O::I;
    const I target = O::set(pass.target), range = O::set(pass.hue_range);
    const I sat_min = O::set(pass.sat_min);
    const I k180 = O::set(180), k360 = O::set(360);
    const F half = O::set(0.5f);
    const F full[3] = {O::set(pass.full[0]), O::set(pass.full[1]), O::set(pass.full[2])};
    // Each shift full * w is rounded half away from zero, as round_half_away()
    // does: + 0.5 when it is at least 0, - 0.5 below. The weight w is never
    // negative, so the shift has the sign of full, a constant of the call,
    // or is 0 or -0, where + 0.5 and - 0.5 both truncate to 0.
    const auto away_of = [](float f) { return O::set(f >= 0.0f ? 0.5f : -0.5f); };
    const F away[3] = {away_of(pass.full[0]), away_of(pass.full[1]), away_of(pass.full[2])};
    return hsv_pass<O>(p, from, count, [&](const Hsv<O> &c, I px) {
        const I hue_deg = O::truncate(O::add(O::mul(c.h, O::set(360.0f)), half));
        const I d0 = O::abs(O::sub(hue_deg, target));
        const I d = O::select(O::gt(d0, k180), O::sub(k360, d0), d0);
        const I sat_pct = O::truncate(O::add(O::mul(c.s, O::set(100.0f)), half));
        const I skip = O::bit_or(O::gt(d, range), O::gt(sat_min, sat_pct));
        if (O::all(skip)) return px;  // none of the set is selected
        const Channels<O> ch = split<O>(px);
        const F w = feather<O>(c.s, pass);
        const I r = O::add(ch.red, O::truncate(O::add(O::mul(full[0], w), away[0])));
        const I g = O::add(ch.green, O::truncate(O::add(O::mul(full[1], w), away[1])));
        const I b = O::add(ch.blue, O::truncate(O::add(O::mul(full[2], w), away[2])));
        return O::select(skip, px, join<O>(r, g, b, px));
    });
}

// A match takes the new colour whole and keeps its alpha; no branch per pixel.
template <class O>
inline uint64_t replace(unsigned char *p, uint64_t from, uint64_t count, const ReplacePass &pass) {
    using I = typename O::I;
    const I red = O::set(pass.from[0]), green = O::set(pass.from[1]), blue = O::set(pass.from[2]);
    const I tolerance = O::set(pass.tolerance);
    const I to = O::set(static_cast<int>(pass.to)), alpha = O::set(static_cast<int>(0xFF000000u));
    return for_groups<O>(p, from, count, [&](unsigned char *px, uint64_t) {
        for (int k = 0; k < 2; ++k) {
            const I in = O::load(px + 4 * O::L * k);
            const Channels<O> c = split<O>(in);
            // City-block distance, 0..765.
            const I d = O::add(O::add(O::abs(O::sub(c.red, red)), O::abs(O::sub(c.green, green))),
                               O::abs(O::sub(c.blue, blue)));
            const I replaced = O::bit_or(to, O::bit_and(in, alpha));
            O::store(px + 4 * O::L * k, O::select(O::gt(d, tolerance), in, replaced));
        }
    });
}

template <class O>
inline uint64_t affine_levels(unsigned char *p, uint64_t from, uint64_t count, const AffinePass &pass) {
    using F = typename O::F;
    using I = typename O::I;
    F pre[3], mul[3], post[3];
    for (int c = 0; c < 3; ++c) {
        pre[c] = O::set(pass.pre[c]);
        mul[c] = O::set(pass.mul[c]);
        post[c] = O::set(pass.post[c]);
    }
    const F half = O::set(0.5f);
    return for_groups<O>(p, from, count, [&](unsigned char *px, uint64_t) {
        for (int k = 0; k < 2; ++k) {
            const I in = O::load(px + 4 * O::L * k);
            const Channels<O> ch = split<O>(in);
            const I levels[3] = {ch.red, ch.green, ch.blue};
            I out[3];
            for (int c = 0; c < 3; ++c) {
                const F x = O::add(O::mul(O::add(O::to_float(levels[c]), pre[c]), mul[c]), post[c]);
                out[c] = O::truncate(O::add(x, half));  // join() clamps to 0..255
            }
            O::store(px + 4 * O::L * k, join<O>(out[0], out[1], out[2], in));
        }
    });
}

// Channel values of L pixels times k, rounded as the scalar vignette does.
// k is 1 - s beyond the radius and 1 - (s * d) * d within it (d <= 1): both
// lie in [0, 1], as rounding keeps products of such numbers there. So
// v * k + 0.5 lies in [0.5, 255.5], and the clamp never applies.
template <class O, class I = typename O::I>
inline I darkened(I level, typename O::F k) {
    return O::truncate(O::add(O::mul(O::to_float(level), k), O::set(0.5f)));
}

template <class O>
inline uint64_t darken(unsigned char *p, uint64_t from, uint64_t count, const VignetteRow &row) {
    using F = typename O::F;
    using I = typename O::I;
    const VignettePass &v = *row.pass;
    const F one = O::set(1.0f), dy2 = O::set(row.dy2);
    const F s = O::set(v.s), r = O::set(v.r), cx = O::set(v.cx), rim = O::set(v.rim);
    return for_groups<O>(p, from, count, [&](unsigned char *px, uint64_t i) {
        I column = O::iota(row.x + static_cast<int32_t>(i));
        F k[2];
        for (int g = 0; g < 2; ++g) {
            const F dx = O::sub(O::to_float(column), cx);
            column = O::add(column, O::set(O::L));
            const F d2 = O::add(O::mul(dx, dx), dy2);
            const F d = O::div(O::sqrt(d2), r);
            const F near = O::sub(one, O::mul(O::mul(s, d), d));
            k[g] = O::select(O::gt(d, one), rim, near);
        }
        for (int g = 0; g < 2; ++g) {
            const I in = O::load(px + 4 * O::L * g);
            const Channels<O> ch = split<O>(in);
            O::store(px + 4 * O::L * g,
                     join_levels<O>(darkened<O>(ch.red, k[g]), darkened<O>(ch.green, k[g]),
                                    darkened<O>(ch.blue, k[g]), in));
        }
    });
}

// A weighted sum's weights, broadcast once per call (lane types with doubles
// only: AVX2 and AVX-512).
template <class O>
struct Weights {
    typename O::D w0, w1, w2;
    explicit Weights(const WeightedSum &sum)
        : w0(O::set(sum.weight[0])), w1(O::set(sum.weight[1])), w2(O::set(sum.weight[2])) {}
};

// ((w0 * r + w1 * g) + w2 * b) + 0.5 truncated, for L pixels' levels: the
// scalar steps in double precision, half the lanes at a time.
template <class O, class I = typename O::I>
inline I weighted_sum(const Channels<O> &c, const Weights<O> &w) {
    using D = typename O::D;
    const auto add_up = [&w](D r, D g, D b) {
        return O::add(O::add(O::add(O::mul(w.w0, r), O::mul(w.w1, g)), O::mul(w.w2, b)),
                      O::set(0.5));
    };
    return O::truncate(add_up(O::low_doubles(c.red), O::low_doubles(c.green), O::low_doubles(c.blue)),
                       add_up(O::high_doubles(c.red), O::high_doubles(c.green),
                              O::high_doubles(c.blue)));
}

template <class O>
inline uint64_t grey(unsigned char *p, uint64_t from, uint64_t count, const GreyPass &pass) {
    using I = typename O::I;
    const I alpha = O::set(static_cast<int>(0xFF000000u));
    const Weights<O> luma(pass.luma);
    return for_groups<O>(p, from, count, [&](unsigned char *px, uint64_t) {
        for (int k = 0; k < 2; ++k) {
            const I in = O::load(px + 4 * O::L * k);
            // The luma lies in 0..255 and goes to R, G and B.
            const I y = weighted_sum<O>(split<O>(in), luma);
            O::store(px + 4 * O::L * k, O::bit_or(O::bit_and(in, alpha), O::times(y, 0x010101)));
        }
    });
}

template <class O>
inline uint64_t sepia(unsigned char *p, uint64_t from, uint64_t count, const SepiaPass &pass) {
    using I = typename O::I;
    const I top = O::set(255);
    const Weights<O> rows[3] = {Weights<O>(pass.channel[0]), Weights<O>(pass.channel[1]),
                                Weights<O>(pass.channel[2])};
    return for_groups<O>(p, from, count, [&](unsigned char *px, uint64_t) {
        for (int k = 0; k < 2; ++k) {
            const I in = O::load(px + 4 * O::L * k);
            const Channels<O> ch = split<O>(in);
            // Every weight is positive, so only the top clamp can bite.
            I level[3];
            for (int c = 0; c < 3; ++c) level[c] = O::min(weighted_sum<O>(ch, rows[c]), top);
            O::store(px + 4 * O::L * k, join_levels<O>(level[0], level[1], level[2], in));
        }
    });
}

}  // namespace lanes

// ---- the instantiations ---------------------------------------------------------------

// Four lanes in vector_passes_sse2.cpp, eight in vector_passes_avx2.cpp,
// sixteen in vector_passes_avx512.cpp; call each only where resolve() gives
// its set or a wider one. Each does whole groups
// of pixels of `p` from pixel `from` on, and returns the index of the first
// it did not do.
#define VELMORA_VECTOR_PASSES(suffix)                                                          \
    uint64_t saturate_##suffix(unsigned char *p, uint64_t from, uint64_t count, const SaturationPass &pass); \
    uint64_t turn_hue_##suffix(unsigned char *p, uint64_t from, uint64_t count, const HuePass &pass);        \
    uint64_t select_colour_##suffix(unsigned char *p, uint64_t from, uint64_t count,          \
                                    const SelectivePass &pass);                               \
    uint64_t replace_##suffix(unsigned char *p, uint64_t from, uint64_t count,                \
                              const ReplacePass &pass);                                       \
    uint64_t darken_##suffix(unsigned char *p, uint64_t from, uint64_t count, const VignetteRow &row); \
    uint64_t shift_levels_##suffix(unsigned char *p, uint64_t from, uint64_t count,           \
                                   const ShiftPass &pass);
// Their definitions for one lane type, in the unit compiled for its set
// (shift_levels is each unit's own: saturating byte additions need no lanes).
#define VELMORA_DEFINE_LANE_PASSES(suffix, Lanes)                                              \
    uint64_t saturate_##suffix(unsigned char *p, uint64_t from, uint64_t count,               \
                               const SaturationPass &pass) {                                  \
        return lanes::saturate<Lanes>(p, from, count, pass);                                   \
    }                                                                                          \
    uint64_t turn_hue_##suffix(unsigned char *p, uint64_t from, uint64_t count,               \
                               const HuePass &pass) {                                         \
        return lanes::turn_hue<Lanes>(p, from, count, pass);                                   \
    }                                                                                          \
    uint64_t select_colour_##suffix(unsigned char *p, uint64_t from, uint64_t count,          \
                                    const SelectivePass &pass) {                              \
        return lanes::select_colour<Lanes>(p, from, count, pass);                              \
    }                                                                                          \
    uint64_t replace_##suffix(unsigned char *p, uint64_t from, uint64_t count,                \
                              const ReplacePass &pass) {                                      \
        return lanes::replace<Lanes>(p, from, count, pass);                                    \
    }                                                                                          \
    uint64_t darken_##suffix(unsigned char *p, uint64_t from, uint64_t count,                 \
                             const VignetteRow &row) {                                        \
        return lanes::darken<Lanes>(p, from, count, row);                                      \
    }
#if defined(VELMORA_HAVE_SSE2)
VELMORA_VECTOR_PASSES(sse2)
#endif
#if defined(VELMORA_HAVE_AVX2)
VELMORA_VECTOR_PASSES(avx2)
#endif
#if defined(VELMORA_HAVE_AVX512)
VELMORA_VECTOR_PASSES(avx512)
#endif
#undef VELMORA_VECTOR_PASSES
#if defined(VELMORA_HAVE_AVX2)
// With SSE2's four lanes (two doubles for the weighted sums) this arithmetic
// is no faster than the table look-ups: AVX2 and up only.
uint64_t affine_levels_avx2(unsigned char *p, uint64_t from, uint64_t count, const AffinePass &pass);
uint64_t grey_avx2(unsigned char *p, uint64_t from, uint64_t count, const GreyPass &pass);
uint64_t sepia_avx2(unsigned char *p, uint64_t from, uint64_t count, const SepiaPass &pass);
#endif
#if defined(VELMORA_HAVE_AVX512)
// Byte permutes look up 64 levels at once: AVX-512 only.
uint64_t table_levels_avx512(unsigned char *p, uint64_t from, uint64_t count, const TablePass &pass);
uint64_t grey_avx512(unsigned char *p, uint64_t from, uint64_t count, const GreyPass &pass);
uint64_t sepia_avx512(unsigned char *p, uint64_t from, uint64_t count, const SepiaPass &pass);
#endif

// A pass's functions for each instruction set, null where the build has none.
template <class Pass>
struct VectorPass {
    using Fn = uint64_t (*)(unsigned char *p, uint64_t from, uint64_t count, const Pass &pass);
    Fn sse2, avx2, avx512;
};
#if defined(VELMORA_HAVE_SSE2)
#define VELMORA_SSE2_PASS(name) name##_sse2
#else
#define VELMORA_SSE2_PASS(name) nullptr
#endif
#if defined(VELMORA_HAVE_AVX2)
#define VELMORA_AVX2_PASS(name) name##_avx2
#else
#define VELMORA_AVX2_PASS(name) nullptr
#endif
#if defined(VELMORA_HAVE_AVX512)
#define VELMORA_AVX512_PASS(name) name##_avx512
#else
#define VELMORA_AVX512_PASS(name) nullptr
#endif
inline constexpr VectorPass<SaturationPass> kSaturate{VELMORA_SSE2_PASS(saturate),
                                                      VELMORA_AVX2_PASS(saturate),
    VELMORA_AVX512_PASS(saturate)};
inline constexpr VectorPass<HuePass> kTurnHue{VELMORA_SSE2_PASS(turn_hue),
                                              VELMORA_AVX2_PASS(turn_hue),
    VELMORA_AVX512_PASS(turn_hue)};
inline constexpr VectorPass<SelectivePass> kSelectColour{VELMORA_SSE2_PASS(select_colour),
                                                         VELMORA_AVX2_PASS(select_colour),
    VELMORA_AVX512_PASS(select_colour)};
inline constexpr VectorPass<ReplacePass> kReplace{VELMORA_SSE2_PASS(replace),
                                                  VELMORA_AVX2_PASS(replace),
    VELMORA_AVX512_PASS(replace)};
inline constexpr VectorPass<VignetteRow> kDarken{VELMORA_SSE2_PASS(darken),
                                                 VELMORA_AVX2_PASS(darken),
    VELMORA_AVX512_PASS(darken)};
inline constexpr VectorPass<ShiftPass> kShiftLevels{VELMORA_SSE2_PASS(shift_levels),
                                                    VELMORA_AVX2_PASS(shift_levels),
    VELMORA_AVX512_PASS(shift_levels)};
inline constexpr VectorPass<AffinePass> kAffineLevels{nullptr, VELMORA_AVX2_PASS(affine_levels),
                                                    nullptr};
inline constexpr VectorPass<TablePass> kTableLevels{nullptr, nullptr,
                                                   VELMORA_AVX512_PASS(table_levels)};
inline constexpr VectorPass<GreyPass> kGrey{nullptr, VELMORA_AVX2_PASS(grey),
                                            VELMORA_AVX512_PASS(grey)};
inline constexpr VectorPass<SepiaPass> kSepiaPass{nullptr, VELMORA_AVX2_PASS(sepia),
                                                  VELMORA_AVX512_PASS(sepia)};
#undef VELMORA_SSE2_PASS
#undef VELMORA_AVX2_PASS
#undef VELMORA_AVX512_PASS

}  // namespace velmora

#endif
