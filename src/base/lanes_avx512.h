// The lane operations of lanes.h sixteen lanes wide, with AVX-512 (F, BW, DQ
// and VL): the same operations with the same predicates on __m512 and
// __m512i. AVX-512 compares give bit masks; here they are widened back to
// all-ones lanes so that the templates written over lanes.h's shape run
// unchanged, and a select reads the top bit of each lane (or byte) as the
// AVX2 blend does. Only units compiled for AVX-512 as a whole include this,
// and everything here is local to such a unit. Internal.
#ifndef VELMORA_LANES_AVX512_H
#define VELMORA_LANES_AVX512_H

#include <immintrin.h>

namespace velmora {
namespace {

struct Avx512Lanes {
    static constexpr int L = 16;
    using F = __m512;
    using I = __m512i;

    static F set(float v) { return _mm512_set1_ps(v); }
    static I set(int v) { return _mm512_set1_epi32(v); }
    static F zero() { return _mm512_setzero_ps(); }
    static I iota(int x) {
        return _mm512_add_epi32(_mm512_set1_epi32(x),
                                _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }

    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F div(F a, F b) { return _mm512_div_ps(a, b); }
    static F sqrt(F a) { return _mm512_sqrt_ps(a); }
    static F max(F a, F b) { return _mm512_max_ps(a, b); }
    static F min(F a, F b) { return _mm512_min_ps(a, b); }
    static I add(I a, I b) { return _mm512_add_epi32(a, b); }
    static I sub(I a, I b) { return _mm512_sub_epi32(a, b); }
    static I abs(I a) { return _mm512_abs_epi32(a); }

    static F lanes_of(__mmask16 m) { return _mm512_castsi512_ps(_mm512_movm_epi32(m)); }
    static F eq(F a, F b) { return lanes_of(_mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ)); }
    static F gt(F a, F b) { return lanes_of(_mm512_cmp_ps_mask(a, b, _CMP_GT_OS)); }
    static F ge(F a, F b) { return lanes_of(_mm512_cmp_ps_mask(a, b, _CMP_GE_OS)); }
    static F lt(F a, F b) { return lanes_of(_mm512_cmp_ps_mask(a, b, _CMP_LT_OS)); }
    static I eq(I a, I b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
    static I gt(I a, I b) { return _mm512_movm_epi32(_mm512_cmpgt_epi32_mask(a, b)); }

    static F bit_and(F a, F b) { return _mm512_and_ps(a, b); }
    static F and_not(F mask, F a) { return _mm512_andnot_ps(mask, a); }
    static F bit_xor(F a, F b) { return _mm512_xor_ps(a, b); }
    static I bit_and(I a, I b) { return _mm512_and_si512(a, b); }
    static I bit_or(I a, I b) { return _mm512_or_si512(a, b); }
    static I shift_left(I a, int n) { return _mm512_slli_epi32(a, static_cast<unsigned>(n)); }
    static I shift_right(I a, int n) { return _mm512_srli_epi32(a, static_cast<unsigned>(n)); }
    static F as_float(I a) { return _mm512_castsi512_ps(a); }

    static F select(F mask, F a, F b) {
        return _mm512_mask_blend_ps(_mm512_movepi32_mask(_mm512_castps_si512(mask)), b, a);
    }
    static I select(I mask, I a, I b) {
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(mask), b, a);
    }
    static bool all(I mask) { return _mm512_movepi8_mask(mask) == ~0ull; }

    static constexpr bool kShufflesBytes = true;
    static I lookup(I table, I index) { return _mm512_permutexvar_epi32(index, table); }
    static F pick(I flags, int bit, F a, F b) {
        return _mm512_mask_blend_ps(_mm512_test_epi32_mask(flags, _mm512_set1_epi32(1 << bit)), b, a);
    }
    static I shuffle_bytes(I data, I order) {
        const I place = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0);
        return _mm512_shuffle_epi8(data, _mm512_add_epi32(order, place));
    }

    static F to_float(I a) { return _mm512_cvtepi32_ps(a); }
    static I truncate(F a) { return _mm512_cvttps_epi32(a); }

    // Doubles, half the lanes at a time: the low and the high half of the
    // int32 lanes converted exactly, and both halves truncated back.
    using D = __m512d;
    static D set(double v) { return _mm512_set1_pd(v); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D low_doubles(I a) { return _mm512_cvtepi32_pd(_mm512_castsi512_si256(a)); }
    static D high_doubles(I a) { return _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1)); }
    static I truncate(D low, D high) {
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(low)),
                                  _mm512_cvttpd_epi32(high), 1);
    }
    static I min(I a, I b) { return _mm512_min_epi32(a, b); }
    static I times(I a, int k) { return _mm512_mullo_epi32(a, _mm512_set1_epi32(k)); }

    static I load(const unsigned char *p) { return _mm512_loadu_si512(p); }
    static void store(unsigned char *p, I px) { _mm512_storeu_si512(p, px); }

    // The packs work within each 128-bit quarter, which holds four whole
    // pixels: each quarter becomes four red, four green, four blue and four
    // alpha bytes, which one byte shuffle puts in pixel order.
    static I pack(I red, I green, I blue, I alpha) {
        const I planes = _mm512_packus_epi16(_mm512_packs_epi32(red, green),
                                             _mm512_packs_epi32(blue, alpha));
        return _mm512_shuffle_epi8(planes, _mm512_set4_epi32(0x0F0B0703, 0x0E0A0602, 0x0D090501,
                                                             0x0C080400));
    }
};

}  // namespace
}  // namespace velmora

#endif
