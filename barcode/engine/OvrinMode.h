#pragma once

#include <cstdint>
#include <string>

// The engine's set-up record, passed by value to OvrinDecode::Init.
struct OVRIN_MODE {
    // 0: stop at the first package that yields a result; 1: scan every package.
    int32_t mode = 1;
    // Non-zero: single still images; 0: consecutive frames of one stream.
    int32_t still_image = 1;
    std::string formats = "ANY";
    std::string charset = "UTF-8";
    uint8_t timing = 0;
    uint8_t use_ai = 0;
    uint8_t video_result_gate = 0;
    // 0: the layer library's nets (parameter and model file); 1: the
    // framework's (one model file).
    int32_t nn_backend = 0;
    std::string detect_model_path;
    std::string detect_param_path;
    std::string sr_model_path;
    std::string sr_param_path;
};

// The set-up of a still-image scan without nets, as the image service makes
// it when it has no model files: every package, "ANY" formats, "UTF-8"
// output, timing on, AI off.
inline OVRIN_MODE stillScanMode() {
    OVRIN_MODE mode;
    mode.mode = 1;
    mode.still_image = 1;
    mode.formats = "ANY";
    mode.charset = "UTF-8";
    mode.timing = 1;
    mode.use_ai = 0;
    mode.video_result_gate = 0;
    mode.nn_backend = 0;
    return mode;
}
