// The round code's version table and the decoder's field sink, built before
// main() and only read afterwards, so that scans on any thread share them
// without locks.

#include "barcode/symbologies/vqcode/VqStartupTables.h"

#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

ErrorHandler VQ_FIELD_ERROR_SINK;

const float FINDER_RATIOS[5] = {0.8f, 1.2f, 1.0f, 1.2f, 0.8f};

namespace {

int ratioSum() {
    float sum = 0.0f;
    for (float r : FINDER_RATIOS) {
        sum += r;
    }
    return static_cast<int>(sum);
}

}  // namespace

const int FINDER_RATIO_SUM = ratioSum();

std::vector<Ref<Version>> Version::VERSIONS;
int Version::N_VERSIONS = Version::buildVersions();

}  // namespace vqcode
}  // namespace bcode
