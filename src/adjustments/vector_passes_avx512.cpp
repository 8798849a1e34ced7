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

uint64_t grey_avx512(unsigned char *p, uint64_t from, uint64_t count, const GreyPass &pass) {
    return lanes::grey<Avx512Lanes>(p, from, count, pass);
}

uint64_t sepia_avx512(unsigned char *p, uint64_t from, uint64_t count, const SepiaPass &pass) {
    return lanes::sepia<Avx512Lanes>(p, from, count, pass);
}

}  // namespace velmora
