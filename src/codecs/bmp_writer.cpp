// The BMP writer. The reference writes a pixel at a time through a 64-byte
// buffer; the file itself is only the header and each pixel's bytes in
// another order, so here the rows are swapped a strip at a time into place.
#include "bmp_writer.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory.h"

#if defined(VELMORA_HAVE_SSE2)
#include <emmintrin.h>
#endif

namespace velmora {

#if defined(VELMORA_HAVE_AVX2)
// In bmp_writer_avx2.cpp, compiled for AVX2: a byte shuffle, 32 bytes at a time.
void rgba_to_bgra_avx2(const unsigned char *in, unsigned char *out, size_t pixels);
#endif

namespace {

using SwapFn = void (*)(const unsigned char *in, unsigned char *out, size_t pixels);

// The reference: stb writes d[2], d[1], d[0] and then the alpha, d[3].
void rgba_to_bgra_scalar(const unsigned char *in, unsigned char *out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
}

#if defined(VELMORA_HAVE_SSE2)
// SSE2 has no byte shuffle: each pixel is a 32-bit word, green and alpha
// stay, red and blue trade places by shifts of 16.
void rgba_to_bgra_sse2(const unsigned char *in, unsigned char *out, size_t pixels) {
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * i));
        const __m128i swapped =
            _mm_or_si128(_mm_and_si128(v, keep),
                         _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                      _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i), swapped);
    }
    rgba_to_bgra_scalar(in + 4 * i, out + 4 * i, pixels - i);
}
#endif

SwapFn swap_for(Isa isa) {
    isa = resolve(isa);
#if defined(VELMORA_HAVE_AVX2)
    if (includes(isa, Isa::avx2)) return rgba_to_bgra_avx2;
#endif
#if defined(VELMORA_HAVE_SSE2)
    if (includes(isa, Isa::sse2)) return rgba_to_bgra_sse2;
#endif
    return rgba_to_bgra_scalar;
}

void put32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The reference's two headers: 'BM', the file's size, two reserved words and
// the pixels' offset; then a version 4 header: its size, the sides (the
// height positive: the bottom row first), one plane of 32 bits, BI_BITFIELDS
// (3) with no image size, resolution or palette, the red, green, blue and
// alpha masks, and a colour space type, end points and gammas all zero.
void make_header(unsigned char h[kBmpHeaderSize], int width, int height, uint32_t file_size) {
    std::memset(h, 0, kBmpHeaderSize);
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, file_size);
    put32(h + 10, static_cast<uint32_t>(kBmpHeaderSize));
    put32(h + 14, 108);
    put32(h + 18, static_cast<uint32_t>(width));
    put32(h + 22, static_cast<uint32_t>(height));
    h[26] = 1;   // planes
    h[28] = 32;  // bits a pixel
    h[30] = 3;   // BI_BITFIELDS
    put32(h + 54, 0x00FF0000u);
    put32(h + 58, 0x0000FF00u);
    put32(h + 62, 0x000000FFu);
    put32(h + 66, 0xFF000000u);
}

// Rows swapped at once, about this many bytes of them: enough that each
// write to the output is large, few enough to stay in cache. At least 16
// rows, a multiple of 16, as the readers' bands are.
constexpr size_t kStripBytes = 512 * 1024;

int strip_rows(size_t row_bytes, int height) {
    size_t rows = kStripBytes / row_bytes / 16 * 16;
    if (rows < 16) rows = 16;
    return rows < static_cast<size_t>(height) ? static_cast<int>(rows) : height;
}

}  // namespace

unsigned long long bmp_file_size(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const unsigned long long size =
        kBmpHeaderSize + static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4;
    return size > static_cast<unsigned long long>(INT_MAX) ? 0 : size;
}

void rgba_to_bgra(const unsigned char *in, unsigned char *out, size_t pixels, Isa isa) {
    swap_for(isa)(in, out, pixels);
}

int write_bmp_rgba(WriteFn write, void *context, int width, int height,
                   const unsigned char *rgba, Isa isa) {
    const unsigned long long file_size = bmp_file_size(width, height);
    if (!write || !rgba || file_size == 0) return 0;
    unsigned char header[kBmpHeaderSize];
    make_header(header, width, height, static_cast<uint32_t>(file_size));
    if (!write(context, header, sizeof header)) return 0;
    const SwapFn swap = swap_for(isa);
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    const int per_strip = strip_rows(row_bytes, height);
    Buffer strip(static_cast<unsigned char *>(std::malloc(row_bytes * static_cast<size_t>(per_strip))));
    if (!strip) return 0;
    // The picture is all here: the rows go out bottom first, as stored.
    for (int bottom = height; bottom > 0;) {
        const int n = bottom < per_strip ? bottom : per_strip;
        for (int i = 0; i < n; ++i)
            swap(rgba + static_cast<size_t>(bottom - 1 - i) * row_bytes,
                 strip.get() + static_cast<size_t>(i) * row_bytes, static_cast<size_t>(width));
        if (!write(context, strip.get(), row_bytes * static_cast<size_t>(n))) return 0;
        bottom -= n;
    }
    return 1;
}

int write_bmp_rows(WriteFn write, void *context, int width, int height, RowSource &rows, Isa isa,
                   PatchFn patch, ExtendFn extend) {
    const unsigned long long file_size = bmp_file_size(width, height);
    if (!write || file_size == 0) return 0;
    const SwapFn swap = swap_for(isa);
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    const size_t pixel_bytes = static_cast<size_t>(file_size) - kBmpHeaderSize;
    const bool in_place = patch && extend;
    const int per_strip = strip_rows(row_bytes, height);
    // Either one strip, patched in at its place, or every row held until the end.
    Buffer held(static_cast<unsigned char *>(
        std::malloc(in_place ? row_bytes * static_cast<size_t>(per_strip) : pixel_bytes)));
    if (!held) return 0;
    // Untouched yet: a held picture can have huge pages, 512 times fewer faults.
    if (!in_place) advise_huge_pages(held.get(), pixel_bytes);

    unsigned char header[kBmpHeaderSize];
    make_header(header, width, height, static_cast<uint32_t>(file_size));
    if (!write(context, header, sizeof header)) return 0;
    if (in_place && !extend(context, static_cast<size_t>(file_size))) return 0;

    for (int top = 0; top < height;) {
        const int n = height - top < per_strip ? height - top : per_strip;
        const unsigned char *in = rows.next_rows(n);
        if (!in) return 0;
        const size_t stride = rows.stride();
        // Rows top..top+n-1 are stored as one block, bottom first, ending
        // where the rows below them begin.
        const size_t place = static_cast<size_t>(height - top - n) * row_bytes;
        unsigned char *block = in_place ? held.get() : held.get() + place;
        for (int i = 0; i < n; ++i)
            swap(in + static_cast<size_t>(i) * stride,
                 block + static_cast<size_t>(n - 1 - i) * row_bytes, static_cast<size_t>(width));
        if (in_place && !patch(context, kBmpHeaderSize + place, block, row_bytes * static_cast<size_t>(n)))
            return 0;
        top += n;
    }
    if (!in_place && !write(context, held.get(), pixel_bytes)) return 0;
    return 1;
}

}  // namespace velmora
