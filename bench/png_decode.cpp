// PNG decoding alone, from the file's bytes in memory: stb_image against our
// reader, whole (every row into one picture) and banded (16 rows at a time
// into one band buffer, as a streaming call reads), on each instruction set,
// with the Adler-32 tested as the calls test it. The file is the first
// argument that is not a benchmark flag (default: a 6000x4000 RGB photograph
// at zlib level 6, /work/photo/photo.png). Every reader's pixels are
// compared with stb_image's before any timing. For medians of interleaved runs:
//   velmora_bench_png_decode photo.png --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec.h"
#include "cpu.h"
#include "input_file.h"
#include "memory.h"
#include "png_reader.h"

namespace {

std::string g_path = "/work/photo/photo.png";
constexpr int kBand = 16;

struct File {
    velmora::Buffer bytes;
    uint64_t size = 0;
};

const File &file() {
    static File f = [] {
        File r;
        r.bytes = velmora::read_file(g_path.c_str(), &r.size);
        return r;
    }();
    return f;
}

void run_stb(benchmark::State &state) {
    const File &f = file();
    for (auto _ : state) {
        int w = 0, h = 0;
        const char *reason = nullptr;
        velmora::Buffer px(velmora::decode_rgba(f.bytes.get(), static_cast<int>(f.size), &w, &h,
                                                &reason, velmora::Reader::reference,
                                                velmora::Checksums::ignore));
        if (!px) {
            state.SkipWithError(reason ? reason : "cannot decode");
            return;
        }
        benchmark::DoNotOptimize(px.get());
    }
}

// Our reader: the whole picture (allocated as decode_rgba allocates it) or a
// band buffer filled again and again.
void run_ours(benchmark::State &state, bool banded, velmora::Isa isa) {
    const File &f = file();
    for (auto _ : state) {
        const char *reason = nullptr;
        auto rows = velmora::open_png_reader(f.bytes.get(), f.size, &reason, true, isa);
        if (!rows) {
            state.SkipWithError(reason ? reason : "left to the reference");
            return;
        }
        const size_t stride = static_cast<size_t>(rows->width()) * 4;
        const int h = rows->height();
        if (banded) {
            velmora::Buffer px(static_cast<unsigned char *>(std::malloc(stride * kBand)));
            for (int y = 0; y < h; y += kBand)
                if (!rows->read_rows(px.get(), stride, std::min(kBand, h - y))) {
                    state.SkipWithError(rows->reason());
                    return;
                }
            benchmark::DoNotOptimize(px.get());
            continue;
        }
        velmora::Buffer px(static_cast<unsigned char *>(std::calloc(stride, size_t(h))));
        velmora::advise_huge_pages(px.get(), stride * size_t(h));
        if (!rows->read_rows(px.get(), stride, h)) {
            state.SkipWithError(rows->reason());
            return;
        }
        benchmark::DoNotOptimize(px.get());
    }
}

// Every set's pixels, whole and banded, against stb_image's.
bool same_pixels() {
    const File &f = file();
    if (!f.bytes) {
        std::fprintf(stderr, "cannot read %s\n", g_path.c_str());
        return false;
    }
    int w = 0, h = 0;
    const char *reason = nullptr;
    velmora::Buffer want(velmora::decode_rgba(f.bytes.get(), static_cast<int>(f.size), &w, &h,
                                              &reason, velmora::Reader::reference,
                                              velmora::Checksums::ignore));
    if (!want) {
        std::fprintf(stderr, "%s: stb_image refuses it\n", g_path.c_str());
        return false;
    }
    const size_t stride = static_cast<size_t>(w) * 4;
    for (velmora::Isa isa : velmora::available_isas())
        for (int band : {h, kBand}) {
            auto rows = velmora::open_png_reader(f.bytes.get(), f.size, &reason, true, isa);
            velmora::Buffer got(static_cast<unsigned char *>(std::malloc(stride * size_t(h))));
            bool ok = rows && got;
            for (int y = 0; ok && y < h; y += band)
                ok = rows->read_rows(got.get() + size_t(y) * stride, stride, std::min(band, h - y));
            if (!ok || std::memcmp(got.get(), want.get(), stride * size_t(h)) != 0) {
                std::fprintf(stderr, "%s: not stb_image's pixels on %s, %s\n", g_path.c_str(),
                             velmora::isa_name(isa), band == h ? "whole" : "banded");
                return false;
            }
        }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_path = argv[1];
    if (!same_pixels()) return 1;
    benchmark::RegisterBenchmark("png-decode/stb", run_stb)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    for (velmora::Isa isa : velmora::available_isas())
        for (bool banded : {false, true})
            benchmark::RegisterBenchmark(
                (std::string("png-decode/ours-") + (banded ? "banded-" : "whole-") +
                 velmora::isa_name(isa))
                    .c_str(),
                [isa, banded](benchmark::State &s) { run_ours(s, banded, isa); })
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
