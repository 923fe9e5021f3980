// The round code's version table and the decoder's field sink, built before
// main() and only read afterwards, so that scans on any thread share them
// without locks.

#include "barcode/symbologies/vqcode/VqStartupTables.h"

#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

ErrorHandler VQ_FIELD_ERROR_SINK;

std::vector<Ref<Version>> Version::VERSIONS;
int Version::N_VERSIONS = Version::buildVersions();

}  // namespace vqcode
}  // namespace bcode
