// A chain of adjustments as the steps of one pipeline run.
#include "chain.h"

#include <cstring>
#include <vector>

#include "kernel_table.h"
#include "last_error.h"
#include "pipeline.h"

namespace velmora {

namespace {

// Finds the kernel entry whose name equals the adjustment's by a linear scan of kKernels; with
// duplicate names, the earlier entry wins.
const KernelEntry *kernel_of(const velmora_list::Adjustment &adj) {
    for (const KernelEntry &k : kKernels)
        if (std::strcmp(k.name, adj.name) == 0) return &k;
    return nullptr;
}

}  // namespace

// Turns each link, in order, into one pipeline Step, then passes them to run_steps with a
// precheck; it returns fail's result or run_steps' result.
int run_chain(const ChainLink *links, size_t count, const char *input, const char *output) {
    if (!links || count == 0) return fail("chain: no adjustment given");
    std::vector<Step> steps;
    for (size_t i = 0; i < count; ++i) {
        const ChainLink link = links[i];
        // A link with no adjustment counts as unknown, so the later loops can read
        // link.adjustment->name without a null check.
        const KernelEntry *kernel = link.adjustment ? kernel_of(*link.adjustment) : nullptr;
        if (!kernel) return fail("chain: unknown adjustment");
        // The step kind follows which kernel function is set: per-band prepare first, then
        // prepare_spans, and otherwise a whole-picture run.
        if (kernel->prepare) {
            steps.push_back(band_step([kernel, link](int width, int height) {
                return kernel->prepare(width, height, link.values, Isa::best);
            }));
        } else if (kernel->prepare_spans) {
            steps.push_back(spans_step([kernel](const LevelSpans &spans) {
                return kernel->prepare_spans(spans, Isa::best);
            }));
        } else {
            steps.push_back(whole_picture_step([kernel, link](Image &img) {
                return kernel->run(img, link.values, Isa::best);
            }));
        }
    }
    // What each export checks before reading: only curves takes arguments
    // that its kernel cannot check.
    const Precheck precheck = [&] {
        // Checks only curves links and returns 0 at the first one whose arguments
        // check_curve_arguments rejects.
        for (size_t i = 0; i < count; ++i) {
            const ChainLink &link = links[i];
            if (std::strcmp(link.adjustment->name, "curves") == 0 &&
                !check_curve_arguments(link.values.xs, link.values.ys,
                                       static_cast<int>(link.values.v[0]),
                                       static_cast<int>(link.values.v[3])))
                return 0;
        }
        return 1;
    };
    // A chain of one link passes the same name twice.
    return run_steps(links[0].adjustment->name, input, output, precheck, steps,
                     links[count - 1].adjustment->name);
}

}  // namespace velmora
