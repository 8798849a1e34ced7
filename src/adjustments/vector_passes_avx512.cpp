// The vector passes sixteen lanes wide. This unit alone is compiled for
// AVX-512 (F, BW, DQ, VL, VBMI; no FMA: the build never enables it) and runs
// only where the processor has it; the operations are the SSE2 passes', lane
// for lane.
#include "lanes_avx512.h"
#include "vector_passes.h"

namespace velmora {

VELMORA_DEFINE_LANE_PASSES(avx512, Avx512Lanes)

uint64_t shift_levels_avx512(unsigned char *p, uint64_t from, uint64_t count, const ShiftPass &pass) {
    const __m512i up = _mm512_set1_epi32(static_cast<int>(pass.up));
    const __m512i down = _mm512_set1_epi32(static_cast<int>(pass.down));
    uint64_t i = from;
    for (; i + 16 <= count; i += 16) {
        unsigned char *px = p + 4 * i;
        _mm512_storeu_si512(px, _mm512_subs_epu8(_mm512_adds_epu8(_mm512_loadu_si512(px), up), down));
    }
    return i;
}

// A byte permute looks up 128 entries by the low seven bits of each byte;
// two of them and the top bit give a 256-entry table, for all 64 bytes at
// once. Each channel's result is kept only in that channel's bytes, so alpha
// keeps its value.
uint64_t table_levels_avx512(unsigned char *p, uint64_t from, uint64_t count, const TablePass &pass) {
    __m512i table[3][4];
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 4; ++q) table[c][q] = _mm512_loadu_si512(pass.level[c] + 64 * q);
    const __mmask64 red = 0x1111111111111111ull;
    uint64_t i = from;
    for (; i + 16 <= count; i += 16) {
        unsigned char *px = p + 4 * i;
        const __m512i in = _mm512_loadu_si512(px);
        const __mmask64 high = _mm512_movepi8_mask(in);
        __m512i out = in;
        for (int c = 0; c < 3; ++c) {
            const __m512i low_half = _mm512_permutex2var_epi8(table[c][0], in, table[c][1]);
            const __m512i high_half = _mm512_permutex2var_epi8(table[c][2], in, table[c][3]);
            const __m512i level = _mm512_mask_blend_epi8(high, low_half, high_half);
            out = _mm512_mask_mov_epi8(out, red << c, level);
        }
        _mm512_storeu_si512(px, out);
    }
    return i;
}

namespace {

// ((w0 * r + w1 * g) + w2 * b) + 0.5 truncated, for sixteen pixels' levels
// (int32 lanes): the scalar steps in double precision, eight lanes at a time.
__m512i weighted_sum(__m512i r, __m512i g, __m512i b, const WeightedSum &sum) {
    const __m512d w0 = _mm512_set1_pd(sum.weight[0]), w1 = _mm512_set1_pd(sum.weight[1]),
                  w2 = _mm512_set1_pd(sum.weight[2]), half = _mm512_set1_pd(0.5);
    const auto eight = [&](__m256i r8, __m256i g8, __m256i b8) {
        __m512d s = _mm512_add_pd(_mm512_mul_pd(w0, _mm512_cvtepi32_pd(r8)),
                                  _mm512_mul_pd(w1, _mm512_cvtepi32_pd(g8)));
        s = _mm512_add_pd(s, _mm512_mul_pd(w2, _mm512_cvtepi32_pd(b8)));
        return _mm512_cvttpd_epi32(_mm512_add_pd(s, half));
    };
    const __m256i low = eight(_mm512_castsi512_si256(r), _mm512_castsi512_si256(g),
                              _mm512_castsi512_si256(b));
    const __m256i high = eight(_mm512_extracti64x4_epi64(r, 1), _mm512_extracti64x4_epi64(g, 1),
                               _mm512_extracti64x4_epi64(b, 1));
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// Sixteen pixels' channel c as int32 lanes.
__m512i channel(__m512i px, int c) {
    return _mm512_and_si512(_mm512_srli_epi32(px, static_cast<unsigned>(8 * c)),
                            _mm512_set1_epi32(0xFF));
}

}  // namespace

uint64_t grey_avx512(unsigned char *p, uint64_t from, uint64_t count, const GreyPass &pass) {
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    uint64_t i = from;
    for (; i + 16 <= count; i += 16) {
        unsigned char *px = p + 4 * i;
        const __m512i in = _mm512_loadu_si512(px);
        // The luma lies in 0..255 and goes to R, G and B.
        const __m512i y = weighted_sum(channel(in, 0), channel(in, 1), channel(in, 2), pass.luma);
        const __m512i grey = _mm512_mullo_epi32(y, _mm512_set1_epi32(0x010101));
        _mm512_storeu_si512(px, _mm512_or_si512(_mm512_and_si512(in, alpha), grey));
    }
    return i;
}

uint64_t sepia_avx512(unsigned char *p, uint64_t from, uint64_t count, const SepiaPass &pass) {
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __m512i top = _mm512_set1_epi32(255);
    uint64_t i = from;
    for (; i + 16 <= count; i += 16) {
        unsigned char *px = p + 4 * i;
        const __m512i in = _mm512_loadu_si512(px);
        const __m512i r = channel(in, 0), g = channel(in, 1), b = channel(in, 2);
        __m512i out = _mm512_and_si512(in, alpha);
        for (int c = 0; c < 3; ++c) {
            // Every weight is positive, so only the top clamp can bite.
            const __m512i level = _mm512_min_epi32(weighted_sum(r, g, b, pass.channel[c]), top);
            out = _mm512_or_si512(out, _mm512_slli_epi32(level, static_cast<unsigned>(8 * c)));
        }
        _mm512_storeu_si512(px, out);
    }
    return i;
}

}  // namespace velmora
