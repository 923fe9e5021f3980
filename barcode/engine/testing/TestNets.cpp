/*
 * Creates the test nets with a Python script and points an engine mode at them. The paths are
 * built on backendFolder, so the folder given to makeTestNets must be the one passed to the other
 * functions.
 */
#include "barcode/engine/testing/TestNets.h"

#include "barcode/engine/vision/OvrinNet.h"

namespace ovrin::testing {

vantel::testing::ProcessResult makeTestNets(const std::string& folder) {
    return vantel::testing::runProcess({"/usr/bin/python3", OVRIN_TEST_MODELS_SCRIPT, folder});
}

std::string backendFolder(const std::string& folder, int backend) {
    // Any value other than BackendVorn selects the top folder. The trailing slash lets callers
    // append a file name directly.
    return backend == OvrinNet::BackendVorn ? folder + "/vorn/" : folder + "/";
}

TestNetFiles testNetFiles(const std::string& folder, int backend) {
    const std::string at = backendFolder(folder, backend);
    TestNetFiles files;
    files.detector = at + DetectorModel;
    files.superResolution = at + SuperResolutionModel;
    if (backend == OvrinNet::BackendVorn) {
        files.detectorParam = at + DetectorParam;
        files.superResolutionParam = at + SuperResolutionParam;
    }
    return files;
}

void useTestNets(OVRIN_MODE& mode, const std::string& folder, int backend, const std::string& detector,
                 const std::string& superResolution) {
    // Only the two model names can be replaced by the caller.
    const std::string at = backendFolder(folder, backend);
    mode.use_ai = 1;
    mode.nn_backend = backend;
    mode.detect_model_path = at + detector;
    mode.sr_model_path = at + superResolution;
    const TestNetFiles own = testNetFiles(folder, backend);
    // Assigned on both back ends, so parameter paths left in the mode from an earlier set-up are
    // cleared when the back end has none.
    mode.detect_param_path = own.detectorParam;
    mode.sr_param_path = own.superResolutionParam;
}

}  // namespace ovrin::testing
