// The QR tables (versions, data masks) and the decoder's field sink, built
// before main() and only read afterwards, so that scans on any thread share
// them without locks. Within this unit they are built in the order written
// here and destroyed in reverse order at exit; no object below is built from
// another unit's object.

#include "barcode/symbologies/qrcode/decoder/QrStartupTables.h"

#include "barcode/symbologies/qrcode/decoder/DataMask.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"

namespace bcode {

ErrorHandler QR_FIELD_ERROR_SINK;

namespace qrcode {

std::vector<Ref<Version>> Version::VERSIONS;
int Version::N_VERSIONS = Version::buildVersions();
Ref<Version> Version::VERSION_ZERO = Version::buildVersionZero();

std::vector<Ref<DataMask>> DataMask::DATA_MASKS;
[[maybe_unused]] static const int kDataMaskCount = DataMask::buildDataMasks();

}  // namespace qrcode

}  // namespace bcode
