// The BMP writer: the exact bytes of stb_image_write's BMP writer for RGBA
// pixels (32 bits a pixel in blue, green, red, alpha order, a version 4
// header with bit masks, the bottom row first), made without the reference's
// call per pixel and, where the output can grow and take bytes at any place,
// without holding the picture. Internal.
#ifndef VELMORA_BMP_WRITER_H
#define VELMORA_BMP_WRITER_H

#include <cstddef>

#include "byte_sink.h"
#include "cpu.h"
#include "row_source.h"

namespace velmora {

// The header's bytes: the file header (14) and the version 4 header (108).
constexpr size_t kBmpHeaderSize = 122;

// The size of the file of width x height pixels, or 0 when a side is not
// positive or the file would pass INT_MAX bytes: the reference counts the
// file's size and each pixel's place in int, which would overflow.
unsigned long long bmp_file_size(int width, int height);

// Writes exactly the bytes of stbi_write_bmp_to_func(..., width, height, 4,
// rgba) (rows of width * 4 bytes, top row first), in pieces of a strip of
// rows. `isa` chooses how the channels are swapped; every choice gives the
// same bytes. Returns 1, or 0 when bmp_file_size() refuses the size, the
// pixels are missing, memory runs out or the sink refuses bytes.
int write_bmp_rgba(WriteFn write, void *context, int width, int height,
                   const unsigned char *rgba, Isa isa = Isa::best);

// The same file from rows handed out by `rows`, a strip at a time, top first
// (the source may reuse its buffer from one call to the next). Returns 0 as
// well when `rows` gives none (what was written by then is not a file).
//
// With `patch` and `extend` (an output that can grow and take bytes at any
// place) the header goes out, the output grows to the file's size, and each
// strip is patched in at its place as it comes. Without them the converted
// rows are held (an image's worth of memory) and go out at the end.
int write_bmp_rows(WriteFn write, void *context, int width, int height, RowSource &rows,
                   Isa isa = Isa::best, PatchFn patch = nullptr, ExtendFn extend = nullptr);

// `pixels` RGBA pixels from `in` as the file stores them at `out`: blue,
// green, red, alpha. The buffers do not overlap.
void rgba_to_bgra(const unsigned char *in, unsigned char *out, size_t pixels, Isa isa = Isa::best);

}  // namespace velmora

#endif
