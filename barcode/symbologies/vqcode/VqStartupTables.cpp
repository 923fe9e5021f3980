// The round code's version table, built before main() and only read
// afterwards, so that scans on any thread share it without locks.

#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

std::vector<Ref<Version>> Version::VERSIONS;
int Version::N_VERSIONS = Version::buildVersions();

}  // namespace vqcode
}  // namespace bcode
