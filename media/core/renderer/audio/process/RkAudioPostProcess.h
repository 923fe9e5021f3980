// The audio post-processing chain of one audio track: an ordered list of
// stages (format conversion, speed, loudness normalisation, fixed gain) that
// each decoded frame passes before it reaches the audio render manager.
// One input may give several outputs (buffered speed output); stream events
// travel with the first and the last output and are never lost; a frame the
// next writer refuses is re-sent as it was, not processed twice.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "media/core/renderer/audio/process/IRkAVPostProcess.h"
#include "media/core/renderer/audio/process/RkAudioPostProcBase.h"
#include "media/core/utils/RkMediaRecords.h"

class RkAudioPostProcess : public IRkAVPostProcess {
 public:
  RkAudioPostProcess(int32_t playerId, int32_t trackIndex, int32_t trackType);
  ~RkAudioPostProcess() override;
  RkAudioPostProcess(const RkAudioPostProcess&) = delete;
  RkAudioPostProcess& operator=(const RkAudioPostProcess&) = delete;

  int32_t writeFrame(RkFrameWrapper* wrapper) override;
  void unblockCurrentWrite() override;
  void setFrameWrite(IRkFrameWrite* next) override { m_next = next; }
  void applyParams(RkAudioPostProcessParams params) override;
  void addPostProcessor(int32_t type, bool append) override;
  void removePostProcessor(int32_t type) override;
  void flush() override;

  // The node types in list order, and whether each holds a stage.
  std::vector<int32_t> nodeTypes() const;
  std::vector<bool> nodeHasStage() const;

 protected:
  // The stage object of a node type (format converter, speed, normalisation,
  // fixed volume), or null for types without one. A seam for tests.
  virtual std::unique_ptr<RkAudioPostProcBase> createStage(int32_t type);

 private:
  struct Node {
    int32_t type;
    std::unique_ptr<RkAudioPostProcBase> stage;
    bool ownsStage = false;
  };

  void createPostProcessor(Node& node);
  void onApplyAudioSpeedCmd(const RkAudioPostProcessParams& params);
  void sendToStages(int32_t type, const RkAudioPostProcessParams& params);

  std::string m_logTag;
  IRkFrameWrite* m_next = nullptr;
  int32_t m_reserved = 0;
  bool m_bUseSonic = true;
  int32_t m_speedFrameSizeBytes = 0;
  std::list<Node> m_nodes;
  RkFrame* m_pendingFrame = nullptr;
  int32_t m_lastWriteResult = 0;
};
