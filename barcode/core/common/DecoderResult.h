// What a symbol decoder hands its reader: the decoded text with its bytes and
// the descriptive fields the reader copies into its result.
#pragma once

#include <string>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/String.h"

namespace bcode {

class DecoderResult : public Counted {
public:
    // Charset "UTF-8", no byte segments, no level, version 0, no metadata.
    DecoderResult(ArrayRef<char> rawBytes, Ref<String> text);
    DecoderResult(ArrayRef<char> rawBytes, Ref<String> text, ArrayRef<ArrayRef<char>>& byteSegments,
                  const std::string& ecLevel, std::string charset, int versionNumber,
                  const std::string& lastSegmentMode);

    ArrayRef<char> getRawBytes() const { return rawBytes; }
    Ref<String> getText() const { return text; }
    ArrayRef<ArrayRef<char>>& getByteSegments() { return byteSegments; }
    std::string getECLevel() const { return ecLevel; }
    std::string getCharset() const { return charset; }
    int getVersionNumber() const { return versionNumber; }
    std::string getLastSegmentMode() const { return lastSegmentMode; }
    Ref<Counted> getMetadata() const { return metadata; }
    std::string getMetadataTypeName() const { return metadataTypeName; }

    // Attaches an object that describes how the symbol was read; readers check
    // the type name before they use it.
    void setMetadata(Ref<Counted> object, const std::string& typeName);

private:
    ArrayRef<char> rawBytes;
    Ref<String> text;
    ArrayRef<ArrayRef<char>> byteSegments;
    std::string ecLevel;
    std::string charset;
    int versionNumber;
    std::string lastSegmentMode;
    Ref<Counted> metadata;
    std::string metadataTypeName;
};

}  // namespace bcode
