// The child's half of a remote presenter: answers the presenter requests of
// the host's RkPresentProxy by calling the core player's presenter. Layer
// pictures are read from the transfer buffer whose name the request carries,
// kept per layer until the stub goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "media/multiprocess/RkIpcMessage.h"

class IRkWindowsPresenter;
class RkFrameTransferBuffer;

class RkPresentStub {
 public:
  // The presenter is not owned.
  explicit RkPresentStub(IRkWindowsPresenter* presenter);
  ~RkPresentStub();
  RkPresentStub(const RkPresentStub&) = delete;
  RkPresentStub& operator=(const RkPresentStub&) = delete;

  // The reply to one presenter request: the presenter's bool, or an empty
  // reply for the calls without a result and for an unknown command. Throws
  // when the request's values cannot be read (the channel then sends no
  // reply).
  RkIpcMessage OnRequest(const RkIpcMessage& request);

 private:
  bool UpdateLayerData(int32_t layer, const std::u16string& name, int64_t size);

  IRkWindowsPresenter* presenter_;
  std::mutex layersMutex_;
  std::map<int32_t, std::unique_ptr<RkFrameTransferBuffer>> layers_;
};
