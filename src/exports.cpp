// The twenty exports: the lifecycle calls, and each adjustment as its kernel
// run through the pipeline. Nothing else leaves the library.
#include "kernel_table.h"
#include "kernels.h"
#include "last_error.h"
#include "pipeline.h"
#include "velmora.h"

using namespace velmora;

extern "C" {

// ---- library lifecycle --------------------------------------------------------

VELMORA_API int velmora_init(void) {
    // Clears any error text left from earlier calls; nothing else is set up here, so init returns
    // 1 on every call.
    clear_err();
    return 1;
}

// Cleanup only clears the error text, so calling it twice, or without init, does the same thing.
VELMORA_API void velmora_cleanup(void) { clear_err(); }

// Hands back whatever last_error_text gives, with no copy or change here.
VELMORA_API const char *velmora_last_error(void) { return last_error_text(); }

// ---- colour mappings -----------------------------------------------------------

VELMORA_API int velmora_grayscale(const char *input_path, const char *output_path) {
    // Each adjustment passes run_adjustment a name, the two paths and a step. band_step takes a
    // factory that receives the image's width and height and returns the prepared kernel, so
    // nothing that depends on the image is built before the input's size is known.
    return run_adjustment("grayscale", input_path, output_path,
                          band_step([](int width, int height) {
        return prepare_grayscale(width, height);
    }));
}

VELMORA_API int velmora_sepia(const char *input_path, const char *output_path) {
    return run_adjustment("sepia", input_path, output_path,
                          band_step([](int width, int height) {
        return prepare_sepia(width, height);
    }));
}

VELMORA_API int velmora_invert(const char *input_path, const char *output_path) {
    return run_adjustment("invert", input_path, output_path,
                          band_step([](int width, int height) {
        return prepare_invert(width, height);
    }));
}

// ---- tone -----------------------------------------------------------------------

VELMORA_API int velmora_brightness(const char *input_path, const char *output_path, int value) {
    // The lambda captures by value, so the step holds its own copy of value and needs nothing from
    // this frame once it is made.
    return run_adjustment("brightness", input_path, output_path,
                          band_step([=](int width, int height) {
        return prepare_brightness(width, height, value);
    }));
}

VELMORA_API int velmora_contrast(const char *input_path, const char *output_path, int value) {
    return run_adjustment("contrast", input_path, output_path,
                          band_step([=](int width, int height) {
        return prepare_contrast(width, height, value);
    }));
}

// gamma is copied into the closure as a float and reaches prepare_gamma unchanged; any range it
// must keep is checked there, not here.
VELMORA_API int velmora_gamma(const char *input_path, const char *output_path, float gamma) {
    return run_adjustment("gamma", input_path, output_path,
                          band_step([=](int width, int height) {
        return prepare_gamma(width, height, gamma);
    }));
}

VELMORA_API int velmora_levels(const char *input_path, const char *output_path, int black_point,
                               int white_point, float gamma) {
    // black_point, white_point and gamma are copied and passed on in that order, which must match
    // prepare_levels' parameters.
    return run_adjustment("levels", input_path, output_path, band_step([=](int width, int height) {
        return prepare_levels(width, height, black_point, white_point, gamma);
    }));
}

VELMORA_API int velmora_auto_levels(const char *input_path, const char *output_path) {
    // Unlike the other exports, this kernel is prepared from LevelSpans through spans_step rather
    // than from width and height, so its settings come from the image, not from the caller.
    return run_adjustment("auto_levels", input_path, output_path,
                          spans_step([](const LevelSpans &spans) { return prepare_auto_levels(spans); }));
}

VELMORA_API int velmora_curves(const char *input_path, const char *output_path, int count,
                               const int *xs, const int *ys, int per_channel) {
    // The curve arguments are checked before the input is touched.
    const auto check_arguments = [&] { return check_curve_arguments(xs, ys, count, per_channel); };
    // args bundles the curve arguments exactly as given: count, both arrays and the per-channel
    // flag, in the order CurveSpec declares them.
    const CurveSpec args{count, xs, ys, per_channel};
    // Here run_adjustment also gets check_arguments, ahead of the step. The step captures args by
    // reference, and args is a local of this call, so the step stays valid only while
    // run_adjustment runs.
    return run_adjustment("curves", input_path, output_path, check_arguments,
                          band_step([&](int width, int height) {
        return prepare_curves(width, height, args);
    }));
}

VELMORA_API int velmora_vignette(const char *input_path, const char *output_path, int strength,
                                 int radius) {
    return run_adjustment("vignette", input_path, output_path,
                          band_step([=](int width, int height) {
        return prepare_vignette(width, height, strength, radius);
    }));
}

// ---- colour -----------------------------------------------------------------------

VELMORA_API int velmora_saturation(const char *input_path, const char *output_path, int value) {
    return run_adjustment("saturation", input_path, output_path,
                          band_step([=](int width, int height) {
        return prepare_saturation(width, height, value);
    }));
}

VELMORA_API int velmora_hue(const char *input_path, const char *output_path, int degrees) {
    // degrees reach prepare_hue as given, with no wrapping into a single turn here.
    return run_adjustment("hue", input_path, output_path,
                          band_step([=](int width, int height) {
        return prepare_hue(width, height, degrees);
    }));
}

VELMORA_API int velmora_replace(const char *input_path, const char *output_path, int src_r,
                                int src_g, int src_b, int dst_r, int dst_g, int dst_b,
                                int tolerance) {
    // rep groups the source colour, the destination colour and the tolerance. Like args in curves,
    // it is captured by reference, so it must outlive every use of the step within this call.
    const Replacement rep{{src_r, src_g, src_b}, {dst_r, dst_g, dst_b}, tolerance};
    return run_adjustment("replace", input_path, output_path,
                          band_step([&](int width, int height) {
        return prepare_replace(width, height, rep);
    }));
}

VELMORA_API int velmora_colorize(const char *input_path, const char *output_path, int r, int g,
                                 int b, int intensity) {
    return run_adjustment("colorize", input_path, output_path,
                          band_step([=](int width, int height) {
        // r, g, b and intensity are copied into the closure; the colour and its strength go to
        // prepare_colorize together.
        return prepare_colorize(width, height, r, g, b, intensity);
    }));
}

VELMORA_API int velmora_white_balance(const char *input_path, const char *output_path,
                                      int temperature) {
    return run_adjustment("white_balance", input_path, output_path,
                          band_step([=](int width, int height) {
        return prepare_white_balance(width, height, temperature);
    }));
}

VELMORA_API int velmora_color_balance(const char *input_path, const char *output_path,
                                      int shadows_r, int shadows_g, int shadows_b,
                                      int midtones_r, int midtones_g, int midtones_b,
                                      int highlights_r, int highlights_g, int highlights_b) {
    // The nine values are grouped as shadows, midtones and highlights, each in red, green, blue
    // order. The braces must follow Balance's member order, or the values would land in the wrong
    // range.
    const Balance bal{{shadows_r, shadows_g, shadows_b},
                      {midtones_r, midtones_g, midtones_b},
                      {highlights_r, highlights_g, highlights_b}};
    return run_adjustment("color_balance", input_path, output_path,
                          band_step([&](int width, int height) {
        return prepare_color_balance(width, height, bal);
    }));
}

VELMORA_API int velmora_selective(const char *input_path, const char *output_path,
                                  int target_hue, int sat_min, int hue_range, int adj_r1,
                                  int adj_r2, int adj_g1, int adj_g2, int adj_b1, int adj_b2) {
    // The six channel adjustments keep the parameter order r1, r2, g1, g2, b1, b2 after the hue
    // target, minimum saturation and hue range.
    const Selection sel{target_hue, sat_min, hue_range,
                        {adj_r1, adj_r2, adj_g1, adj_g2, adj_b1, adj_b2}};
    return run_adjustment("selective", input_path, output_path,
                          band_step([&](int width, int height) {
        // sel is captured by reference, like bal and rep, so the kernel is prepared from it before
        // this function returns.
        return prepare_selective(width, height, sel);
    }));
}
}
