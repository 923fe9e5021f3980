// One of the engine's nets (the code detector or the super-resolution net)
// on either back end: the NN framework through the inference wrapper (which
// needs the pre- and post-processing here), or a Vorn network that holds
// everything itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nn/layers/core/Mat.h"

namespace vorn {
class Net;
}

namespace ovrin_kemora {
class VnInferenceCPU;
}

class OvrinNet {
public:
    static constexpr int BackendVorn = 0;
    static constexpr int BackendDrav = 1;

    OvrinNet();
    ~OvrinNet();

    // 0 loaded. Drav: 1 the model did not load, 2 it did not compile. Vorn:
    // the first failing result of the parameter and weight loads.
    int Init(int backend, const std::string& modelPath, const std::string& paramPath);
    // Init with, on Drav, a check before compiling of what the role reads:
    // the detector 1 input and 3 outputs of ranks 2, 3 and 2 (regressions,
    // priors, scores), super resolution 1 input and 1 output. A model of
    // another form gives 1 (one line) and is not loaded. Vorn networks are read
    // by blob name, which the run checks.
    int InitDetector(int backend, const std::string& modelPath, const std::string& paramPath);
    int InitSuperResolution(int backend, const std::string& modelPath, const std::string& paramPath);
    int Backend() const { return mBackend; }
    ovrin_kemora::VnInferenceCPU* Inference() const { return mInference.get(); }

    // Vorn: runs `in` through the network into `out` (the extract result).
    int ForwardVorn(const vorn::Mat& in, vorn::Mat& out, const char* inName, const char* outName, int threads);

    // Drav detector: the grey picture resized to the target size into input 0
    // (0; -1 resize or reshape failed; -2 normalisation failed), the run (0 or
    // -1), and the detection rows from the three outputs (0; -1 an output is
    // missing or not of ranks 2, 3 and 2; -2 the detection-output step failed).
    int PreProcessDet(const uint8_t* gray, int width, int height, int targetWidth, int targetHeight);
    int ForwardDravDet();
    int PostProcessDet(vorn::Mat& detections);

    // Drav super resolution: the grey crop into input 0 (0, -1, -2), the run
    // with the output's data and size (0; -1 run failed; -3 no output shape),
    // and the float output back to grey bytes (0 or -1).
    int PreProcessSR(const uint8_t* gray, int width, int height);
    int ForwardDravSR(const float*& data, int& height, int& width, int& channels);
    int PostProcessSR(const float* data, int height, int width, uint8_t* gray);

private:
    // The form a role reads: a name for the line, the input count and the
    // rank of each output (0: any). Null: no check.
    struct Form {
        const char* role;
        size_t inputs;
        std::vector<size_t> outputRanks;
    };
    int InitWithForm(int backend, const std::string& modelPath, const std::string& paramPath, const Form* form);

    int mBackend = BackendDrav;
    std::shared_ptr<ovrin_kemora::VnInferenceCPU> mInference;
    std::shared_ptr<vorn::Net> mNet;
};
