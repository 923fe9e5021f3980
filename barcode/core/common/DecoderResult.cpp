/*
 * Fills the result object once at construction; only the metadata is attached later, so it stays
 * empty unless a decoder sets it.
 */
#include "barcode/core/common/DecoderResult.h"

#include <utility>

namespace bcode {

DecoderResult::DecoderResult(ArrayRef<char> rawBytes, Ref<String> text)
    : rawBytes(rawBytes), text(text), charset("UTF-8"), versionNumber(0) {}

DecoderResult::DecoderResult(ArrayRef<char> rawBytes, Ref<String> text, ArrayRef<ArrayRef<char>>& byteSegments,
                             const std::string& ecLevel, std::string charset, int versionNumber,
                             const std::string& lastSegmentMode)
    : rawBytes(rawBytes),
      text(text),
      byteSegments(byteSegments),
      ecLevel(ecLevel),
      charset(std::move(charset)),
      versionNumber(versionNumber),
      lastSegmentMode(lastSegmentMode) {}

// Object and type name are replaced together, because readers rely on the name to know what the
// object is.
void DecoderResult::setMetadata(Ref<Counted> object, const std::string& typeName) {
    metadata = object;
    metadataTypeName = typeName;
}

}  // namespace bcode
