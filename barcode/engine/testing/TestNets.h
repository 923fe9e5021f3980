#pragma once

#include <string>

#include "barcode/engine/OvrinMode.h"
#include "support/testing/RunProcess.h"

namespace ovrin::testing {

// The files of a folder of nets as the engine's callers lay it out: the
// framework's models at the top, the layer library's (a parameter and a
// weight file each) in its "vorn" folder.
inline constexpr char DetectorModel[] = "res2.bin";
inline constexpr char SuperResolutionModel[] = "res1.bin";
inline constexpr char DetectorParam[] = "res2.param";
inline constexpr char SuperResolutionParam[] = "res1.param";

// Writes the test-made detector and super-resolution nets for both back ends
// into `folder` (make_test_models.py); the run says whether it worked.
vantel::testing::ProcessResult makeTestNets(const std::string& folder);

// The folder of one back end's nets (OvrinNet::BackendDrav or BackendVorn)
// inside a folder of nets, with its trailing slash.
std::string backendFolder(const std::string& folder, int backend);

// One back end's net files inside a folder of nets; the parameter files are
// empty on the framework's back end, which has none.
struct TestNetFiles {
    std::string detector;
    std::string detectorParam;
    std::string superResolution;
    std::string superResolutionParam;
};
TestNetFiles testNetFiles(const std::string& folder, int backend);

// Turns AI on in `mode` with the nets of `folder` on `backend`. Other model
// names (cut copies, missing files, one net in the other's place) stand in
// for nets that do not load; the layer library's parameter files stay the
// two nets' own.
void useTestNets(OVRIN_MODE& mode, const std::string& folder, int backend, const std::string& detector = DetectorModel,
                 const std::string& superResolution = SuperResolutionModel);

}  // namespace ovrin::testing
