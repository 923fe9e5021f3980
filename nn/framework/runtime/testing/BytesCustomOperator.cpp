/*
 * Keeps a length-prefixed blob from the model stream and gives it back as hex, while the layouts
 * and hash are copied from the settings captured at registration.
 */
#include "nn/framework/runtime/testing/BytesCustomOperator.h"

#include "nn/framework/runtime/InputStream.h"
#include "support/Hex.h"
#include "support/LittleEndian.h"

namespace drav::testing {

void BytesCustomOperator::Register(const Settings& settings) {
  GetCustomOperatorRegistry()[settings.typeId] = [settings] { return new BytesCustomOperator(settings); };
}

void BytesCustomOperator::GetPhyscLayouts(DnnPhyscLayouts& layouts, DnnPhyscLayout& hash) const {
  layouts = mSettings.layouts;
  hash = mSettings.hash;
}

void BytesCustomOperator::GetDesc(std::string& desc) const { desc = support::encodeHexLower(mBytes); }

bool BytesCustomOperator::LoadBin(SequentialInputStream& stream) {
  unsigned char word[4];
  size_t read = 0;
  if (!stream.Read(word, sizeof(word), read) || read != sizeof(word)) return false;
  const uint32_t count = support::loadLe32(word);
  // Checked before allocating, so a corrupt count cannot ask for up to 4 GiB.
  if (count > stream.BytesLeft()) return false;
  std::string payload(count, '\0');
  if (count > 0 && (!stream.Read(payload.data(), count, read) || read != count)) return false;
  mBytes = std::string(reinterpret_cast<const char*>(word), sizeof(word)) + payload;
  // The bytes are stored even when failure is set: 01 00 00 00 ff is still described as
  // 01000000ff.
  return !mSettings.failLoad;
}

}  // namespace drav::testing
