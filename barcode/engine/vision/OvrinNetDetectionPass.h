// The detection pass over the engine's detector net: the picture scaled to
// the detector's input, the net run on its back end, its rows turned into
// detections in picture pixels and those into packages.
#pragma once

#include <memory>
#include <vector>

#include "barcode/engine/OvrinDetectionPass.h"
#include "barcode/engine/VornInfo.h"

class OvrinNet;

class OvrinNetDetectionPass : public OvrinDetectionPass {
public:
    // `net` is a loaded detector on `backend` (0 Vorn, 1 Drav); any other
    // back end finds nothing.
    OvrinNetDetectionPass(std::shared_ptr<OvrinNet> net, int backend);

    void Detect(const unsigned char* grey, int width, int height, bool filter, const OvrinDetectionContext& context,
                std::vector<OvrinProcessPackage>& packages) override;

    // The detections of one picture, highest score first: 0; -1 no net; -2
    // the Vorn run or the Drav pre-processing failed (a picture the
    // detector cannot take in too); -3 the Drav run failed; -4 the Drav
    // post-processing failed. Each failure prints its line.
    int VornDetect(const unsigned char* grey, int width, int height, std::vector<VornInfo>& hits, bool filter,
                   const OvrinDetectionContext& context);

private:
    std::shared_ptr<OvrinNet> net_;
    int backend_;
};
