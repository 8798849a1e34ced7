// Undoing the PNG row filters as the reader needs them: the scalar code is the
// plain statement and the reference, SSE2 reconstructs a whole pixel at once
// for Sub, Average and Paeth (a pixel depends on the one before it, so the
// lanes are its channels). Internal.
#ifndef VELMORA_PNG_UNFILTER_H
#define VELMORA_PNG_UNFILTER_H

#include <cstddef>
#include <cstdint>

#include "cpu.h"

namespace velmora {

// Reconstructs `row` (n filtered bytes) in place with filter 0-4, `prior` the
// row above already reconstructed (zeros above the first row), `bpp` the
// bytes of a whole pixel (1 below 8 bits). Both rows must have 16 readable
// bytes past n.
using Unfilter = void (*)(int filter, uint8_t *row, const uint8_t *prior, size_t n, int bpp);

void unfilter_row_scalar(int filter, uint8_t *row, const uint8_t *prior, size_t n, int bpp);

// The unfilter `isa` runs (scalar where it has nothing faster).
Unfilter unfilter_for(Isa isa);

// One row of 8-bit RGB (bpp 3) or RGBA (bpp 4) unfiltered and put out as
// RGBA in the same pass: `raw` the filtered row (left as it is), `rec` gets
// it reconstructed, `out` its pixels as RGBA (opaque for RGB). Every row
// buffer but `out` has 16 bytes to spare past its pixels, which `rec` may
// scribble on. Of several rows, only the last's `rec` is sure to be left
// reconstructed, for the rows below; the others' may be scratch.
struct RgbaRow {
    int filter;
    const uint8_t *raw;
    uint8_t *rec;
    uint8_t *out;
};

// `count` rows (1 to 4) in order: the first below `prior` (`width` pixels of
// `bpp` bytes reconstructed), each next below the one before. Runs of Paeth
// rows are made two or four at once.
using UnfilterRgba = void (*)(const RgbaRow *rows, int count, const uint8_t *prior, size_t width,
                              int bpp);

void unfilter_rgba_scalar(const RgbaRow *rows, int count, const uint8_t *prior, size_t width,
                          int bpp);

UnfilterRgba unfilter_rgba_for(Isa isa);

// The AVX2 unit's fused unfilter (png_unfilter_avx2.cpp), which
// unfilter_rgba_for hands out where the processor has AVX2.
void unfilter_rgba_avx2(const RgbaRow *rows, int count, const uint8_t *prior, size_t width, int bpp);

}  // namespace velmora

#endif
