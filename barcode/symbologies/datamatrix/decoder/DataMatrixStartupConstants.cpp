// Data Matrix tables built before main() and only read afterwards, so that
// scans on any thread share them without locks. Built in the order written
// here, destroyed in reverse order at exit.

#include "barcode/symbologies/datamatrix/decoder/DataMatrixStartupConstants.h"

#include "barcode/symbologies/datamatrix/decoder/Version.h"

namespace bcode {
namespace datamatrix {

std::vector<Ref<Version>> Version::VERSIONS;
int Version::N_VERSIONS = Version::buildVersions();

ErrorHandler FIELD_ERROR_SINK;

}  // namespace datamatrix
}  // namespace bcode
