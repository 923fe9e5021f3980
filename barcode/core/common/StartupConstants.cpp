// Process-wide tables of the shared barcode code that are built before main()
// and only read afterwards, so that scans on any thread share them without
// locks. Within this unit they are built in the order written here and
// destroyed in reverse order at exit; no object below is built from another
// unit's object. Each symbology keeps its own tables in its folder (the QR
// ones in symbologies/qrcode/decoder/QrStartupTables.cpp).

#include "barcode/core/common/CharacterSetECI.h"

namespace bcode {
namespace common {

std::map<int, Ref<CharacterSetECI>> CharacterSetECI::VALUE_TO_ECI;
std::map<std::string, Ref<CharacterSetECI>> CharacterSetECI::NAME_TO_ECI;
[[maybe_unused]] static const bool kEciTableBuilt = CharacterSetECI::buildTable();

}  // namespace common
}  // namespace bcode
