// The fused PNG unfilter compiled for AVX2 (this unit is built with -mavx2
// and runs only where the processor has it).
#include "png_unfilter_lanes.h"

namespace velmora {

void unfilter_rgba_avx2(const RgbaRow *rows, int count, const uint8_t *prior, size_t width, int bpp) {
    unfilter_rgba_lanes(rows, count, prior, width, bpp);
}

}  // namespace velmora
