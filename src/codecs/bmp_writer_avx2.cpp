// The BMP writer's channel swap with AVX2's byte shuffle. This unit is
// compiled for AVX2 and runs only where the processor has it; it moves the
// same bytes as the scalar loop, eight pixels at a time.
#include <immintrin.h>

#include <cstddef>

namespace velmora {

void rgba_to_bgra_avx2(const unsigned char *in, unsigned char *out, size_t pixels) {
    // Within each pixel: bytes 2, 1, 0, 3.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                           2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * i), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * i + 32),
                            _mm256_shuffle_epi8(b, order));
    }
    for (; i + 8 <= pixels; i += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * i), _mm256_shuffle_epi8(a, order));
    }
    // The last few pixels one at a time (no code is shared with the baseline units).
    for (; i < pixels; ++i) {
        out[4 * i + 0] = in[4 * i + 2];
        out[4 * i + 1] = in[4 * i + 1];
        out[4 * i + 2] = in[4 * i + 0];
        out[4 * i + 3] = in[4 * i + 3];
    }
}

}  // namespace velmora
