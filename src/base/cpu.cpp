// The one processor probe.
#include "cpu.h"

namespace velmora {

// Gives false in a build without AVX2 code, so no AVX2 unit is ever chosen there, whatever the
// processor has.
static bool processor_has_avx2() {
#if defined(VELMORA_HAVE_AVX2)
    // Asked once: the answer cannot change while the program runs.
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

static bool processor_has_avx512() {
#if defined(VELMORA_HAVE_AVX512)
    // The probe also asks whether the system saves the 512-bit registers.
    static const bool avx512 = [] {
        __builtin_cpu_init();
        // Requiring AVX2 as well keeps the order of the enum true: avx512 is reported only where
        // avx2 is too.
        return processor_has_avx2() && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return avx512;
#else
    return false;
#endif
}

bool isa_available(Isa isa) {
    switch (isa) {
    case Isa::scalar:
    // `best` counts as available because resolve always turns it into a set this processor has.
    case Isa::best: return true;
    case Isa::sse2:
#if defined(VELMORA_HAVE_SSE2)
        return true;
#else
        return false;
#endif
    case Isa::avx2: return processor_has_avx2();
    case Isa::avx512: return processor_has_avx512();
    }
    return false;
}

Isa resolve(Isa isa) {
#if defined(VELMORA_SCALAR_KERNELS)
    // Only `best` goes to scalar here; an explicit set still resolves as below.
    if (isa == Isa::best) return Isa::scalar;
#endif
    if (isa == Isa::best) isa = Isa::avx512;
    // The widest set at most `isa` that this processor has.
    for (Isa set : {Isa::avx512, Isa::avx2, Isa::sse2})
        if (isa >= set && isa_available(set)) return set;
    return Isa::scalar;
}

std::vector<Isa> available_isas() {
    std::vector<Isa> isas;
    for (Isa isa : {Isa::scalar, Isa::sse2, Isa::avx2, Isa::avx512})
        if (isa_available(isa)) isas.push_back(isa);
    return isas;
}

const char *isa_name(Isa isa) {
    switch (isa) {
    case Isa::scalar: return "scalar";
    case Isa::sse2: return "sse2";
    case Isa::avx2: return "avx2";
    case Isa::avx512: return "avx512";
    case Isa::best: return "best";
    }
    // Reached only for a value outside the enum.
    return "?";
}

}  // namespace velmora
