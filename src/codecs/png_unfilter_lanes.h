// The fused PNG unfilter (8-bit RGB and RGBA rows unfiltered and put out as
// RGBA in one pass), written once over 128-bit lanes and compiled in two
// units: png_unfilter.cpp for SSE2, png_unfilter_avx2.cpp with the VEX forms
// and the absolute value and blend of later sets, the same operations on the
// same lanes. Everything here has internal linkage, so each unit keeps its
// own code. Internal.
#ifndef VELMORA_PNG_UNFILTER_LANES_H
#define VELMORA_PNG_UNFILTER_LANES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

#include "png_unfilter.h"

namespace velmora {
namespace {

#if defined(__AVX2__)
inline __m128i lane_abs16(__m128i v) { return _mm_abs_epi16(v); }
// Where `mask` (whole 16-bit lanes of ones or zeros) is set, `yes`.
inline __m128i lane_select(__m128i mask, __m128i yes, __m128i no) { return _mm_blendv_epi8(no, yes, mask); }
#else
inline __m128i lane_abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline __m128i lane_select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
#endif

inline __m128i load4(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void store4(uint8_t *p, __m128i v) {
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

// Paeth's predictor on 16-bit lanes, without a branch: a where it is
// nearest (ties included), else b where nearer than c, else c. With
// pa = |b - c|, pb = |a - c| and pc = |a + b - 2c|, the format's distances.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i ac = _mm_sub_epi16(a, c), bc = _mm_sub_epi16(b, c);
    const __m128i pa = lane_abs16(bc);
    const __m128i pb = lane_abs16(ac);
    const __m128i pc = lane_abs16(_mm_add_epi16(ac, bc));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
    return lane_select(not_a, lane_select(take_c, c, b), a);
}

// The alpha an RGB pixel gets, or'ed into its four bytes as stored.
template <int bpp>
inline __m128i opaque() {
    return _mm_cvtsi32_si128(bpp == 3 ? int32_t(0xff000000u) : 0);
}

// Sub, Average and Paeth: pixel after pixel, each one's four (or three)
// channels in lanes; stored four bytes at a time, the fourth of an RGB
// pixel overwritten by the next (the rows have room past the end).
template <int bpp, int filter>
void serial_rgba(const RgbaRow &row, const uint8_t *prior, size_t width) {
    const __m128i zero = _mm_setzero_si128(), mask = _mm_set1_epi16(0xff), alpha = opaque<bpp>();
    const uint8_t *const raw = row.raw;
    uint8_t *const rec = row.rec, *const out = row.out;
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < width; ++i) {
        const __m128i x = _mm_unpacklo_epi8(load4(raw + i * bpp), zero);
        __m128i pred;
        if (filter == 1) {
            pred = a;
        } else {
            const __m128i b = _mm_unpacklo_epi8(load4(prior + i * bpp), zero);
            if (filter == 3) {
                pred = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
            } else {
                pred = paeth16(a, b, c);
                c = b;
            }
        }
        a = _mm_and_si128(_mm_add_epi16(x, pred), mask);
        const __m128i px = _mm_packus_epi16(a, a);
        store4(rec + i * bpp, px);
        store4(out + i * 4, _mm_or_si128(px, alpha));
    }
}

// None and Up: sixteen bytes at a time, then the pixels spread to RGBA.
template <int bpp>
void whole_rgba(const RgbaRow &row, const uint8_t *prior, size_t width) {
    const size_t n = width * bpp;
    for (size_t k = 0; k < n; k += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row.raw + k));
        if (row.filter == 2)
            v = _mm_add_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(prior + k)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row.rec + k), v);
    }
    if (bpp == 4) {
        std::memcpy(row.out, row.rec, n);
        return;
    }
    const __m128i alpha = opaque<bpp>();
    for (size_t i = 0; i < width; ++i) store4(row.out + i * 4, _mm_or_si128(load4(row.rec + i * bpp), alpha));
}

// Two Paeth rows at once, the second one pixel behind: the first row's
// pixel i in the low four lanes beside the second's pixel i - 1 in the high
// four, whose neighbours above are the first row's pixels just made. Two
// independent chains in one register, where one row alone waits on each
// pixel before the next.
template <int bpp>
void paeth_two_rows(const RgbaRow &r1, const RgbaRow &r2, const uint8_t *prior, size_t width) {
    const __m128i zero = _mm_setzero_si128(), mask = _mm_set1_epi16(0xff), alpha = opaque<bpp>();
    // Locals, so that the stores are not taken to change the rows' pointers.
    const uint8_t *const raw1 = r1.raw, *const raw2 = r2.raw;
    uint8_t *const out1 = r1.out, *const out2 = r2.out, *const rec2 = r2.rec;
    // a: the pixels made last (row 1's i - 1, row 2's i - 2); before: the
    // ones made before those; p: the prior row's pixel i - 1.
    __m128i a = zero, before = zero, p = zero;
    auto step = [&](size_t i, __m128i x2) {
        const __m128i up = _mm_unpacklo_epi8(load4(prior + i * bpp), zero);
        const __m128i x = _mm_unpacklo_epi8(_mm_unpacklo_epi32(load4(raw1 + i * bpp), x2), zero);
        const __m128i b = _mm_unpacklo_epi64(up, a);
        const __m128i c = _mm_unpacklo_epi64(p, before);
        const __m128i made = _mm_and_si128(_mm_add_epi16(x, paeth16(a, b, c)), mask);
        p = up;
        before = a;
        a = made;
        return _mm_packus_epi16(made, made);
    };
    // Row 1's first pixel alone (row 2's half works on zeros), then both,
    // then row 2's last pixel alone (row 1's half reads the rows' spare
    // bytes and is dropped). Row 1's reconstruction stays in registers:
    // only the second row is the next one's prior.
    __m128i px = step(0, zero);
    store4(out1, _mm_or_si128(px, alpha));
    for (size_t i = 1; i < width; ++i) {
        px = step(i, load4(raw2 + (i - 1) * bpp));
        store4(out1 + i * 4, _mm_or_si128(px, alpha));
        const __m128i px2 = _mm_srli_si128(px, 4);
        store4(rec2 + (i - 1) * bpp, px2);
        store4(out2 + (i - 1) * 4, _mm_or_si128(px2, alpha));
    }
    px = _mm_srli_si128(step(width, load4(raw2 + (width - 1) * bpp)), 4);
    store4(rec2 + (width - 1) * bpp, px);
    store4(out2 + (width - 1) * 4, _mm_or_si128(px, alpha));
}

// Four Paeth rows at once in two registers, each row one pixel behind the
// one above: rows 1 and 2 as in paeth_two_rows, rows 3 and 4 two pixels
// further back, so that their neighbours above are row 2's pixels made in
// the step before. The two registers' chains are independent within a
// step. Only the last row's reconstruction is stored.
template <int bpp>
void paeth_four_rows(const RgbaRow *rows, const uint8_t *prior, size_t width) {
    const __m128i zero = _mm_setzero_si128(), mask = _mm_set1_epi16(0xff), alpha = opaque<bpp>();
    const uint8_t *const raw[4] = {rows[0].raw, rows[1].raw, rows[2].raw, rows[3].raw};
    uint8_t *const out[4] = {rows[0].out, rows[1].out, rows[2].out, rows[3].out};
    uint8_t *const rec = rows[3].rec;
    // a1, a2: the pixels made last (rows 1 and 2, rows 3 and 4); before1,
    // before2: the ones before those; p: the prior row's pixel i - 1.
    __m128i a1 = zero, before1 = zero, a2 = zero, before2 = zero, p = zero;
    auto high_low = [](__m128i x, __m128i y) {  // x's high half, then y's low half
        return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(y), 1));
    };
    // Step i makes row k's pixel i - k; `x` holds the four filtered pixels.
    auto step = [&](size_t i, const __m128i x[4]) {
        const __m128i up = _mm_unpacklo_epi8(load4(prior + i * bpp), zero);
        const __m128i x12 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(x[0], x[1]), zero);
        const __m128i x34 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(x[2], x[3]), zero);
        const __m128i b1 = _mm_unpacklo_epi64(up, a1), c1 = _mm_unpacklo_epi64(p, before1);
        const __m128i b2 = high_low(a1, a2), c2 = high_low(before1, before2);
        const __m128i m1 = _mm_and_si128(_mm_add_epi16(x12, paeth16(a1, b1, c1)), mask);
        const __m128i m2 = _mm_and_si128(_mm_add_epi16(x34, paeth16(a2, b2, c2)), mask);
        p = up;
        before1 = a1;
        a1 = m1;
        before2 = a2;
        a2 = m2;
        return _mm_packus_epi16(m1, m2);  // the four rows' pixels, four bytes each
    };
    auto store = [&](int k, size_t j, __m128i px) {
        __m128i one;
        switch (k) {
        case 0: one = px; break;
        case 1: one = _mm_srli_si128(px, 4); break;
        case 2: one = _mm_srli_si128(px, 8); break;
        default: one = _mm_srli_si128(px, 12); break;
        }
        store4(out[k] + j * 4, _mm_or_si128(one, alpha));
        if (k == 3) store4(rec + j * bpp, one);
    };
    // The edges: rows whose pixel is before the first read zeros (and make
    // zeros, as the format's missing neighbours are), and rows past their
    // last are not stored.
    auto edge = [&](size_t i) {
        __m128i x[4];
        for (int k = 0; k < 4; ++k) x[k] = i >= size_t(k) ? load4(raw[k] + (i - k) * bpp) : zero;
        const __m128i px = step(i, x);
        for (int k = 0; k < 4; ++k)
            if (i >= size_t(k) && i - k < width) store(k, i - k, px);
    };
    size_t i = 0;
    for (; i < 3 && i < width; ++i) edge(i);
    for (; i < width; ++i) {
        const __m128i x[4] = {load4(raw[0] + i * bpp), load4(raw[1] + (i - 1) * bpp),
                              load4(raw[2] + (i - 2) * bpp), load4(raw[3] + (i - 3) * bpp)};
        const __m128i px = step(i, x);
        store4(out[0] + i * 4, _mm_or_si128(px, alpha));
        store4(out[1] + (i - 1) * 4, _mm_or_si128(_mm_srli_si128(px, 4), alpha));
        store4(out[2] + (i - 2) * 4, _mm_or_si128(_mm_srli_si128(px, 8), alpha));
        const __m128i px4 = _mm_srli_si128(px, 12);
        store4(out[3] + (i - 3) * 4, _mm_or_si128(px4, alpha));
        store4(rec + (i - 3) * bpp, px4);
    }
    for (; i < width + 3; ++i) edge(i);
}

template <int bpp>
void one_rgba_row(const RgbaRow &row, const uint8_t *prior, size_t width) {
    switch (row.filter) {
    case 1: return serial_rgba<bpp, 1>(row, prior, width);
    case 3: return serial_rgba<bpp, 3>(row, prior, width);
    case 4: return serial_rgba<bpp, 4>(row, prior, width);
    default: return whole_rgba<bpp>(row, prior, width);
    }
}

template <int bpp>
void rgba_rows(const RgbaRow *rows, int count, const uint8_t *prior, size_t width) {
    auto paeth = [rows](int from, int n) {
        for (int r = from; r < from + n; ++r)
            if (rows[r].filter != 4) return false;
        return true;
    };
    for (int r = 0; r < count;) {
        const uint8_t *above = r ? rows[r - 1].rec : prior;
        if (count - r >= 4 && paeth(r, 4)) {
            paeth_four_rows<bpp>(rows + r, above, width);
            r += 4;
        } else if (count - r >= 2 && paeth(r, 2)) {
            paeth_two_rows<bpp>(rows[r], rows[r + 1], above, width);
            r += 2;
        } else {
            one_rgba_row<bpp>(rows[r], above, width);
            r += 1;
        }
    }
}

void unfilter_rgba_lanes(const RgbaRow *rows, int count, const uint8_t *prior, size_t width, int bpp) {
    if (bpp == 3) return rgba_rows<3>(rows, count, prior, width);
    rgba_rows<4>(rows, count, prior, width);
}

}  // namespace
}  // namespace velmora

#endif
