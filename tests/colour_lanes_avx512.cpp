// The colour model's probe sixteen lanes wide. Compiled for AVX-512 as a
// whole and called only where the processor has it; nothing else is in this
// unit.
#include "colour_lanes_probe.h"
#include "lanes_avx512.h"

namespace vk {

const LaneProbe &avx512_lane_probe() {
    static constexpr LaneProbe probe = ProbeOf<velmora::Avx512Lanes>::probe;
    return probe;
}

}  // namespace vk
