// BMP encoding in memory: stb_image_write's writer against ours on the same
// 24-megapixel picture, in megapixels a second: ours from the whole picture
// on each instruction set, and fed strips of rows (copied, as a streaming
// call hands them) either put in place in an output that grows or held to
// the end. The files are checked equal first; the output buffer is reserved
// beforehand, so the writers' own work is timed, not the buffer's growth.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "bmp_writer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

const int kWidth = 6000, kHeight = 4000;

const std::vector<unsigned char> &picture() {
    static const std::vector<unsigned char> px = vb::photo_like(kWidth, kHeight);
    return px;
}

enum class Way { stb, whole, in_place, held };

bool encode(Way way, velmora::Isa isa, std::vector<unsigned char> &out) {
    out.clear();
    const unsigned char *px = picture().data();
    switch (way) {
    case Way::stb:
        return stbi_write_bmp_to_func(velmora::append_to_vector_stb, &out, kWidth, kHeight, 4, px) == 1;
    case Way::whole:
        return velmora::write_bmp_rgba(velmora::append_to_vector, &out, kWidth, kHeight, px, isa) == 1;
    case Way::in_place:
    case Way::held: {
        vb::CopiedStrips rows(px, kWidth, kHeight);
        const bool grows = way == Way::in_place;
        return velmora::write_bmp_rows(velmora::append_to_vector, &out, kWidth, kHeight, rows, isa,
                                       grows ? velmora::patch_vector : nullptr,
                                       grows ? velmora::extend_vector : nullptr) == 1;
    }
    }
    return false;
}

void run(benchmark::State &state, Way way, velmora::Isa isa) {
    std::vector<unsigned char> out, want;
    out.reserve(size_t(velmora::bmp_file_size(kWidth, kHeight)));
    if (way != Way::stb) {
        want.reserve(out.capacity());
        if (!encode(Way::stb, isa, want) || !encode(way, isa, out) || out != want) {
            state.SkipWithError("the writers' files differ");
            return;
        }
    }
    for (auto _ : state) {
        if (!encode(way, isa, out)) {
            state.SkipWithError("encoding failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double mpx = double(kWidth) * kHeight / 1e6;
    state.counters["Mpx"] =
        benchmark::Counter(mpx * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    picture();
    benchmark::RegisterBenchmark("bmp_encode/stb",
                                 [](benchmark::State &s) { run(s, Way::stb, velmora::Isa::best); })
        ->Unit(benchmark::kMillisecond);
    for (velmora::Isa isa : velmora::available_isas())
        benchmark::RegisterBenchmark((std::string("bmp_encode/ours/") + velmora::isa_name(isa)).c_str(),
                                     [isa](benchmark::State &s) { run(s, Way::whole, isa); })
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("bmp_encode/ours-inplace/best", [](benchmark::State &s) {
        run(s, Way::in_place, velmora::Isa::best);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("bmp_encode/ours-held/best", [](benchmark::State &s) {
        run(s, Way::held, velmora::Isa::best);
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
