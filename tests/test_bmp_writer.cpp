// The BMP writer against stb_image_write, byte for byte: every small size (the
// row's length in every remainder against the SIMD widths), a few large ones
// of several strips, random pixels with every alpha; from the whole picture
// and from rows a band at a time, put in place in an output that grows or
// held until the end; on every instruction set. Then the sizes it refuses
// before writing anything, and a source or output that fails midway.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "band_rows.h"
#include "bmp_writer.h"
#include "codec.h"
#include "support.h"

namespace {

using velmora::Isa;
using Bytes = std::vector<uint8_t>;

#ifdef VELMORA_WRITER_SMALL
const int kSizeStep = 3;
#else
const int kSizeStep = 1;
#endif

std::vector<Isa> isas() {
    std::vector<Isa> all = velmora::available_isas();
    all.push_back(Isa::best);
    return all;
}

Bytes noise(int width, int height, uint32_t seed) {
    Bytes px(size_t(width) * height * 4);
    uint32_t s = seed * 2654435761u + 1;
    for (auto &b : px) {
        s = s * 1664525u + 1013904223u;
        b = uint8_t(s >> 24);
    }
    return px;
}

// A growing file in memory that can refuse its n-th call of any kind.
struct Output {
    Bytes bytes;
    int calls = 0, refuse_at = -1;
    bool called_after_refusal = false;

    bool admit() {
        if (refuse_at >= 0 && calls > refuse_at) called_after_refusal = true;
        return calls++ != refuse_at;
    }
    static bool write(void *c, const unsigned char *p, size_t n) {
        auto &o = *static_cast<Output *>(c);
        return o.admit() && velmora::append_to_vector(&o.bytes, p, n);
    }
    static bool patch(void *c, size_t at, const unsigned char *p, size_t n) {
        auto &o = *static_cast<Output *>(c);
        return o.admit() && velmora::patch_vector(&o.bytes, at, p, n);
    }
    static bool extend(void *c, size_t size) {
        auto &o = *static_cast<Output *>(c);
        return o.admit() && velmora::extend_vector(&o.bytes, size);
    }
};

// How the rows reach the file.
enum class Way { whole, in_place, held };
const Way kWays[] = {Way::whole, Way::in_place, Way::held};
const char *name(Way way) {
    return way == Way::whole ? "whole" : way == Way::in_place ? "in place" : "held";
}

int write_bmp(Way way, Output &out, int w, int h, const Bytes &px, Isa isa,
              int fail_at = -1, std::vector<int> *counts = nullptr) {
    if (way == Way::whole) return velmora::write_bmp_rgba(Output::write, &out, w, h, px.data(), isa);
    vt::BandRows rows(px.data(), w, h);
    rows.fail_at = fail_at;
    const bool in_place = way == Way::in_place;
    const int ok = velmora::write_bmp_rows(Output::write, &out, w, h, rows, isa,
                                           in_place ? Output::patch : nullptr,
                                           in_place ? Output::extend : nullptr);
    if (counts) *counts = rows.counts;
    return ok;
}

struct Size {
    int width, height;
};

std::vector<Size> sizes() {
    std::vector<Size> all;
    for (int w = 1; w <= 33; w += kSizeStep)
        for (int h = 1; h <= 33; h += kSizeStep) all.push_back({w, h});
    // Several strips, the last one short; rows far wider than a strip; a
    // column of one pixel.
    all.push_back({1000, 700});
    all.push_back({4099, 37});
    all.push_back({70001, 3});
    all.push_back({1, 40000});
    return all;
}

TEST(BmpWriter, EveryWayGivesStbsBytes) {
    uint32_t seed = 1;
    for (const Size &s : sizes()) {
        const Bytes px = noise(s.width, s.height, seed++);
        const Bytes want = vt::stb_bmp(s.width, s.height, px.data());
        ASSERT_EQ(want.size(), velmora::bmp_file_size(s.width, s.height));
        for (Isa isa : isas())
            for (Way way : kWays) {
                Output out;
                ASSERT_EQ(write_bmp(way, out, s.width, s.height, px, isa), 1);
                ASSERT_TRUE(out.bytes == want) << s.width << "x" << s.height << " "
                                               << velmora::isa_name(isa) << " " << name(way);
            }
    }
}

// The swap alone, at every length and misalignment, against the scalar loop.
TEST(BmpWriter, EverySwapMovesTheScalarLoopsBytes) {
    const Bytes in = noise(80, 1, 7);
    for (size_t skew = 0; skew < 4; ++skew)
        for (size_t n = 0; n <= 70; ++n) {
            Bytes want(n * 4 + 8, 0xEE);
            velmora::rgba_to_bgra(in.data() + skew * 4, want.data() + 1, n, Isa::scalar);
            for (Isa isa : isas()) {
                Bytes got(n * 4 + 8, 0xEE);
                velmora::rgba_to_bgra(in.data() + skew * 4, got.data() + 1, n, isa);
                EXPECT_TRUE(got == want) << n << " pixels, skew " << skew << " "
                                         << velmora::isa_name(isa);
            }
        }
}

// stb's writer counts the file's size and each pixel's place in int: a file
// over INT_MAX bytes is refused, and found so from the size alone, before a
// row is asked for or a byte written, with either writer.
TEST(BmpWriter, RefusesSizesItCannotWriteBeforeAnything) {
    const long long largest = (static_cast<long long>(INT_MAX) - 122) / 4;  // pixels
    const struct {
        int width, height;
        unsigned long long size;  // 0: refused
    } cases[] = {
        {1, 1, 126},
        {int(largest), 1, 122 + 4ull * largest},
        {1, int(largest), 122 + 4ull * largest},
        {23170, 23170, 122 + 4ull * 23170 * 23170},
        {int(largest) + 1, 1, 0},
        {65536, 8192, 0},
        {INT_MAX, INT_MAX, 0},
        {0, 5, 0},
        {5, 0, 0},
        {-1, 5, 0},
        {5, -3, 0},
    };
    const uint8_t px[4] = {1, 2, 3, 4};
    for (const auto &c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(velmora::bmp_file_size(c.width, c.height), c.size) << what;
        if (c.size != 0) continue;
        for (Way way : {Way::in_place, Way::held}) {
            vt::BandRows rows(px, 1, 1);
            Output out;
            EXPECT_EQ(velmora::write_bmp_rows(Output::write, &out, c.width, c.height, rows,
                                              Isa::best, way == Way::in_place ? Output::patch : nullptr,
                                              way == Way::in_place ? Output::extend : nullptr),
                      0)
                << what;
            EXPECT_EQ(out.calls, 0) << what;
            EXPECT_TRUE(rows.counts.empty()) << what;
        }
        Output out;
        EXPECT_EQ(velmora::write_bmp_rgba(Output::write, &out, c.width, c.height, px, Isa::best), 0);
        EXPECT_EQ(out.calls, 0) << what;
        for (velmora::Writer writer : {velmora::Writer::fast, velmora::Writer::reference}) {
            vt::BandRows rows(px, 1, 1);
            velmora::OutputStream stream;
            EXPECT_EQ(velmora::encode_to_stream(velmora::FORMAT_BMP, c.width, c.height, rows,
                                                stream, nullptr, writer),
                      0)
                << what;
            EXPECT_TRUE(rows.counts.empty()) << what;
            EXPECT_EQ(velmora::encode_to_stream(velmora::FORMAT_BMP, c.width, c.height, px, stream,
                                                nullptr, writer),
                      0)
                << what;
            EXPECT_EQ(stream.size(), 0u) << what;
        }
    }
}

TEST(BmpWriter, ASourceThatFailsStopsTheWriter) {
    // Rows of 8000 bytes: strips of 64 rows, the last of 22.
    const int w = 2000, h = 150;
    const Bytes px = noise(w, h, 3);
    for (int fail_at : {0, 1, 64, 127, 149})
        for (Way way : {Way::in_place, Way::held}) {
            Output out;
            std::vector<int> counts;
            EXPECT_EQ(write_bmp(way, out, w, h, px, Isa::best, fail_at, &counts), 0)
                << name(way) << " failing at " << fail_at;
            // Nothing is asked after the refusal.
            EXPECT_EQ(counts.size(), size_t(fail_at / 64 + 1)) << name(way) << " failing at " << fail_at;
        }
}

// Refusing any one call of the output, write, patch or growth, gives 0, and
// nothing more is asked of it.
TEST(BmpWriter, StopsAtTheFirstCallTheOutputRefuses) {
    // Rows of 2000 bytes: 256 rows a strip, 3 strips.
    const int w = 500, h = 600;
    const Bytes px = noise(w, h, 5);
    for (Way way : kWays) {
        Output all;
        ASSERT_EQ(write_bmp(way, all, w, h, px, Isa::best), 1);
        EXPECT_GE(all.calls, 2) << name(way);
        for (int k = 0; k < all.calls; ++k) {
            Output out;
            out.refuse_at = k;
            EXPECT_EQ(write_bmp(way, out, w, h, px, Isa::best), 0) << name(way) << " " << k;
            EXPECT_FALSE(out.called_after_refusal) << name(way) << " " << k;
        }
    }
}

}  // namespace
