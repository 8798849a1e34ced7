/*
 * Reverses the PNG row filters, in two forms: one row of any pixel size in place, and the fused
 * form that turns 8-bit RGB or RGBA rows into RGBA output. The scalar functions hold the plain
 * per-byte arithmetic, and the SSE2 single-row path falls back to them for anything it does not
 * handle. unfilter_for and unfilter_rgba_for choose a function from the resolved instruction set.
 * Callers keep the returned pointer and pass each row with its reconstructed predecessor, so the
 * rows must run top to bottom.
 */
#include "png_unfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(VELMORA_HAVE_SSE2)
#include <emmintrin.h>

#include "png_unfilter_lanes.h"
#endif

namespace velmora {

namespace {

// Ties go to a, then to b. For example, a=10, b=20, c=15 gives p=15, pa=5, pb=5 and pc=0, so the
// result is c.
inline int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

}  // namespace

// Filter 0 and any value outside 1-4 fall to the default branch and leave the row untouched. For
// Sub, the first bpp bytes keep their values because the left neighbour counts as zero.
void unfilter_row_scalar(int filter, uint8_t *row, const uint8_t *prior, size_t n, int bpp) {
    const size_t step = size_t(bpp);
    switch (filter) {
    case 1:
        for (size_t k = step; k < n; ++k) row[k] = uint8_t(row[k] + row[k - step]);
        break;
    case 2:
        for (size_t k = 0; k < n; ++k) row[k] = uint8_t(row[k] + prior[k]);
        break;
    case 3:
        // For the first pixel the left neighbour is zero, so Average reduces to prior>>1. Paeth
        // reduces to prior, since paeth(0, b, 0) returns b.
        for (size_t k = 0; k < n && k < step; ++k) row[k] = uint8_t(row[k] + (prior[k] >> 1));
        for (size_t k = step; k < n; ++k)
            row[k] = uint8_t(row[k] + ((prior[k] + row[k - step]) >> 1));
        break;
    case 4:
        for (size_t k = 0; k < n && k < step; ++k) row[k] = uint8_t(row[k] + prior[k]);
        for (size_t k = step; k < n; ++k)
            row[k] = uint8_t(row[k] + paeth(row[k - step], prior[k], prior[k - step]));
        break;
    default: break;
    }
}

// Copying into rec first keeps raw unchanged. Each reconstructed rec then serves as the prior row
// for the next row.
void unfilter_rgba_scalar(const RgbaRow *rows, int count, const uint8_t *prior, size_t width,
                          int bpp) {
    const size_t n = width * size_t(bpp);
    for (int r = 0; r < count; ++r) {
        const RgbaRow &row = rows[r];
        std::memcpy(row.rec, row.raw, n);
        unfilter_row_scalar(row.filter, row.rec, prior, n, bpp);
        for (size_t i = 0; i < width; ++i) {
            const uint8_t *s = row.rec + i * size_t(bpp);
            uint8_t *o = row.out + i * 4;
            o[0] = s[0];
            o[1] = s[1];
            o[2] = s[2];
            o[3] = bpp == 4 ? s[3] : 255;
        }
        prior = row.rec;
    }
}

#if defined(VELMORA_HAVE_SSE2)
namespace {

// One pixel of `bpp` bytes as 16-bit lanes; the load may read past the
// pixel (the rows have room), the store writes only the pixel.
template <int bpp>
inline __m128i load_px(const uint8_t *p) {
    // With bpp 3 this reads 4 bytes, and with bpp 6 it reads 8, so it reads past the pixel into
    // the row's spare bytes.
    const __m128i zero = _mm_setzero_si128();
    if (bpp <= 4) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    }
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero);
}

template <int bpp>
inline void store_px(uint8_t *p, __m128i v) {
    const __m128i packed = _mm_packus_epi16(v, v);
    uint8_t tmp[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(tmp), packed);
    std::memcpy(p, tmp, bpp);
}

template <int bpp>
void unfilter_pixels(int filter, uint8_t *row, const uint8_t *prior, size_t n) {
    // The lane sums can reach 510, and masking with 0xff gives the modulo-256 result that the byte
    // arithmetic in the format requires.
    const __m128i mask = _mm_set1_epi16(0xff);
    // a and c start at zero, matching the missing left and upper-left neighbours of the first
    // pixel.
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i + bpp <= n; i += bpp) {
        const __m128i x = load_px<bpp>(row + i);
        __m128i pred;
        if (filter == 1) {
            pred = a;
        } else if (filter == 3) {
            pred = _mm_srli_epi16(_mm_add_epi16(a, load_px<bpp>(prior + i)), 1);
        } else {
            const __m128i b = load_px<bpp>(prior + i);
            pred = paeth16(a, b, c);
            c = b;
        }
        a = _mm_and_si128(_mm_add_epi16(x, pred), mask);
        store_px<bpp>(row + i, a);
    }
}

void unfilter_row_sse2(int filter, uint8_t *row, const uint8_t *prior, size_t n, int bpp) {
    // None and Up have no dependence on the left neighbour, so they go to the scalar loop.
    if (filter == 1 || filter == 3 || filter == 4) {
        // Whole pixels only: a row of whole pixels is every row with 3 or
        // more bytes per pixel.
        switch (bpp) {
        // Pixels of 1 or 2 bytes fall through to the scalar loop.
        case 3: return unfilter_pixels<3>(filter, row, prior, n);
        case 4: return unfilter_pixels<4>(filter, row, prior, n);
        case 6: return unfilter_pixels<6>(filter, row, prior, n);
        case 8: return unfilter_pixels<8>(filter, row, prior, n);
        default: break;
        }
    }
    unfilter_row_scalar(filter, row, prior, n, bpp);
}

}  // namespace
#endif

#if defined(VELMORA_HAVE_SSE2)
static void unfilter_rgba_sse2(const RgbaRow *rows, int count, const uint8_t *prior, size_t width,
                               int bpp) {
    unfilter_rgba_lanes(rows, count, prior, width, bpp);
}
#endif

// AVX2 wins when the resolved isa includes it; otherwise any non-scalar isa gets SSE2.
UnfilterRgba unfilter_rgba_for(Isa isa) {
#if defined(VELMORA_HAVE_AVX2)
    if (includes(resolve(isa), Isa::avx2)) return unfilter_rgba_avx2;
#endif
#if defined(VELMORA_HAVE_SSE2)
    if (resolve(isa) != Isa::scalar) return unfilter_rgba_sse2;
#else
    (void)isa;
#endif
    return unfilter_rgba_scalar;
}

// There is no AVX2 single-row variant, so SSE2 is the fastest choice here.
Unfilter unfilter_for(Isa isa) {
#if defined(VELMORA_HAVE_SSE2)
    if (resolve(isa) != Isa::scalar) return unfilter_row_sse2;
#else
    (void)isa;
#endif
    return unfilter_row_scalar;
}

}  // namespace velmora
