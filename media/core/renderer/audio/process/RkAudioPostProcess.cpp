/*
 * Runs each audio frame through an ordered list of stages and hands every result to the next
 * writer. writeFrame is the centre: it passes the wrapper from stage to stage and repeats while
 * the speed stage reports more buffered output. The last write result and a clone of the refused
 * output carry over between calls, so a retry sends that clone without touching the stages.
 * Parameters reach stages by node type, and the speed settings are also kept here for stages
 * created later.
 */
#include "media/core/renderer/audio/process/RkAudioPostProcess.h"

#include "media/core/renderer/audio/process/RkAudioFixedVolume.h"
#include "media/core/renderer/audio/process/RkAudioFormatConverter.h"
#include "media/core/renderer/audio/process/RkAudioNormalizeVolume.h"
#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/renderer/audio/process/RkAudioSpeedEffect.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"

// A trackType of -1 leaves the track part out: player 3 gives "player3#AudioPostProc", while with
// a type the type name and "Track1#" stand in between for track 1.
RkAudioPostProcess::RkAudioPostProcess(int32_t playerId, int32_t trackIndex, int32_t trackType) {
  m_logTag = "player" + std::to_string(playerId) + "#";
  if (trackType != -1) {
    m_logTag += std::string(getRkTrackTypeName(trackType)) + "Track" + std::to_string(trackIndex) + "#";
  }
  m_logTag += "AudioPostProc";
}

RkAudioPostProcess::~RkAudioPostProcess() {
  m_nodes.clear();
  rkFrameFree(&m_pendingFrame);
}

std::vector<int32_t> RkAudioPostProcess::nodeTypes() const {
  std::vector<int32_t> out;
  for (const Node& n : m_nodes) out.push_back(n.type);
  return out;
}

std::vector<bool> RkAudioPostProcess::nodeHasStage() const {
  std::vector<bool> out;
  for (const Node& n : m_nodes) out.push_back(n.stage != nullptr);
  return out;
}

std::unique_ptr<RkAudioPostProcBase> RkAudioPostProcess::createStage(int32_t type) {
  switch (type) {
    case RK_AUDIO_POSTPROC_FORMAT_CONVERTER: return std::make_unique<RkAudioFormatConverter>(m_logTag);
    case RK_AUDIO_POSTPROC_SPEED:
      // The speed stage takes the chain's frame size and mode at its creation.
      return std::make_unique<RkAudioSpeedEffect>(m_bUseSonic, m_speedFrameSizeBytes, m_logTag);
    case RK_AUDIO_POSTPROC_NORMALIZE_VOLUME: return std::make_unique<RkAudioNormalizeVolume>(m_logTag);
    case RK_AUDIO_POSTPROC_FIXED_VOLUME: return std::make_unique<RkAudioFixedVolume>(m_logTag);
    default: return nullptr;
  }
}

// Does nothing when the node already has a stage, so a caller that wants a fresh one must reset it
// first. Types for which createStage returns null stay in the list as empty nodes, which
// writeFrame steps over.
void RkAudioPostProcess::createPostProcessor(Node& node) {
  if (node.stage) return;
  if (node.type == RK_AUDIO_POSTPROC_RESERVED_5) {
    node.ownsStage = false;
    return;
  }
  node.stage = createStage(node.type);
  if (node.stage) node.ownsStage = true;
}

// RK_AUDIO_POSTPROC_ALL discards the present list and builds one node for each type 0 to 8 in
// numeric order, which is then the processing order. With append the node goes to the end even if
// its type is already present, so duplicates are possible.
void RkAudioPostProcess::addPostProcessor(int32_t type, bool append) {
  if (type == RK_AUDIO_POSTPROC_ALL) {
    removePostProcessor(RK_AUDIO_POSTPROC_ALL);
    for (int32_t t = RK_AUDIO_POSTPROC_FORMAT_CONVERTER; t < RK_AUDIO_POSTPROC_ALL; ++t) {
      m_nodes.push_back(Node{t, nullptr, false});
      createPostProcessor(m_nodes.back());
    }
    return;
  }
  if (append) {
    m_nodes.push_back(Node{type, nullptr, false});
    createPostProcessor(m_nodes.back());
    return;
  }
  // Without append the first node of this type keeps its place in the chain and gets a newly built
  // stage; whatever the old stage had buffered goes with it.
  for (Node& node : m_nodes) {
    if (node.type != type) continue;
    node.stage.reset();
    node.ownsStage = false;
    createPostProcessor(node);
    return;
  }
  m_nodes.push_back(Node{RK_AUDIO_POSTPROC_FORMAT_CONVERTER, nullptr, false});
  createPostProcessor(m_nodes.back());
}

void RkAudioPostProcess::removePostProcessor(int32_t type) {
  if (type == RK_AUDIO_POSTPROC_ALL) {
    m_nodes.clear();
    return;
  }
  m_nodes.remove_if([type](const Node& n) { return n.type == type; });
}

void RkAudioPostProcess::sendToStages(int32_t type, const RkAudioPostProcessParams& params) {
  for (Node& node : m_nodes) {
    if (node.type == type && node.stage) node.stage->setParams(params);
  }
}

// The frame size and the mode are stored because RkAudioSpeedEffect reads them only in its
// constructor and its setParams ignores both types. A change therefore shows once the speed stage
// is built again, for example by addPostProcessor with append false.
void RkAudioPostProcess::onApplyAudioSpeedCmd(const RkAudioPostProcessParams& params) {
  if (params.paramType == RK_AUDIO_POSTPROC_PARAM_SPEED_FRAME_SIZE) {
    m_speedFrameSizeBytes = params.intValues[0];
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onApplyAudioSpeedCmd:set speed frame size(%d).",
                m_speedFrameSizeBytes);
  } else if (params.paramType == RK_AUDIO_POSTPROC_PARAM_SPEED_USE_SONIC) {
    m_bUseSonic = params.boolValue;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onApplyAudioSpeedCmd:set speed use sonic(%d).",
                m_bUseSonic ? 1 : 0);
  }
  sendToStages(RK_AUDIO_POSTPROC_SPEED, params);
}

void RkAudioPostProcess::applyParams(RkAudioPostProcessParams params) {
  switch (params.postProcType) {
    case RK_AUDIO_POSTPROC_FORMAT_CONVERTER:
    case RK_AUDIO_POSTPROC_NORMALIZE_VOLUME:
    case RK_AUDIO_POSTPROC_RESERVED_5:
    case RK_AUDIO_POSTPROC_FIXED_VOLUME:
    case RK_AUDIO_POSTPROC_RESERVED_7:
      sendToStages(params.postProcType, params);
      break;
    case RK_AUDIO_POSTPROC_SPEED: onApplyAudioSpeedCmd(params); break;
    default: break;
  }
}

void RkAudioPostProcess::flush() {
  for (Node& node : m_nodes) {
    if (node.stage) node.stage->flush();
  }
  // Clearing the result drops a pending re-send: otherwise the first write after a seek would
  // deliver the refused frame from before it.
  m_lastWriteResult = RK_OK;
}

void RkAudioPostProcess::unblockCurrentWrite() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "unblockCurrentWrite");
  if (m_next) m_next->unblockCurrentWrite();
}

int32_t RkAudioPostProcess::writeFrame(RkFrameWrapper* wrapper) {
  if (!wrapper) return RK_ERROR_GENERAL_INVALID_ARG;
  // Compressed audio for pass-through output is not touched.
  if (wrapper->frame && wrapper->frame->format == RK_SAMPLE_FMT_AUDIO_RAW) {
    return m_next ? m_next->writeFrame(wrapper) : RK_OK;
  }
  // The next writer refused the previous output: the caller hands the same
  // input again, and the output already made is sent instead of processing
  // that input a second time.
  if (m_lastWriteResult == RK_ERROR_GENERAL_TRY_AGAIN) {
    if (!m_next) return RK_OK;
    rkFrameFree(&wrapper->frame);
    // A clone is sent and m_pendingFrame kept, so the same output can go out again if the writer
    // refuses it once more.
    wrapper->frame = m_pendingFrame ? rkFrameClone(m_pendingFrame) : nullptr;
    const int32_t ret = m_next->writeFrame(wrapper);
    m_lastWriteResult = ret;
    RkAudioPostProcessParams resend;
    resend.postProcType = RK_AUDIO_POSTPROC_SPEED;
    resend.paramType = RK_AUDIO_POSTPROC_PARAM_SPEED_RESEND;
    resend.boolValue = true;
    // Tells the speed stage that its next call brings new input. Its ring may still hold a full
    // frame, and without the flag it would serve that frame first and the new input would be lost.
    sendToStages(RK_AUDIO_POSTPROC_SPEED, resend);
    return ret;
  }

  // The loop alters both events to spread them over several outputs. The originals are put back at
  // the end, so a caller that must retry still holds the wrapper's events complete.
  const RkAVDataStartingEvent savedStart = wrapper->startingEvent;
  const RkAVDataEndingEvent savedEnd = wrapper->endingEvent;
  wrapper->endingEvent.reset();
  int32_t result = RK_OK;
  bool firstPass = true;
  bool anotherPass = false;
  do {
    anotherPass = false;
    result = RK_OK;
    if (wrapper->frame) {
      for (Node& node : m_nodes) {
        if (node.type == -1 || !node.stage) continue;
        // Passes after the first exist to draw buffered output from the speed stage; they bring no
        // new input to convert.
        if (node.type == RK_AUDIO_POSTPROC_FORMAT_CONVERTER && !firstPass) continue;
        const int32_t ret = node.stage->process(wrapper);
        result = ret;
        // If one input fills three output frames, the speed stage answers MORE_OUTPUT twice and
        // then 0. The loop makes three passes: the starting event leaves with the first frame and
        // the ending event with the third.
        if (node.type == RK_AUDIO_POSTPROC_SPEED) {
          anotherPass = ret == RK_ERROR_AUDIO_EFFECT_MORE_OUTPUT;
          if (anotherPass) result = RK_OK;
        }
        // A stage that swallowed the input leaves nothing for those after it, so the pass ends
        // here.
        if (ret == RK_ERROR_AUDIO_EFFECT_NO_OUTPUT) {
          result = RK_ERROR_GENERAL_SKIP_FRAME;
          break;
        }
      }
    }
    firstPass = false;
    // The ending event goes with the last output only.
    if (!anotherPass) wrapper->endingEvent = savedEnd;
    // Events are delivered even when the stages gave no audio, and the writer's answer then
    // replaces the skip result. With neither audio nor events, the caller gets
    // RK_ERROR_GENERAL_SKIP_FRAME.
    if (m_next &&
        (result == RK_OK || wrapper->endingEvent.typeFlags != 0 || wrapper->startingEvent.typeFlags != 0)) {
      result = m_next->writeFrame(wrapper);
      m_lastWriteResult = result;
      // The starting event goes with the first output only.
      wrapper->startingEvent.reset();
      // Keeps the processed output for the next call and leaves the loop even if more is buffered;
      // that remainder stays in the speed stage.
      if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
        rkFrameFree(&m_pendingFrame);
        m_pendingFrame = wrapper->frame ? rkFrameClone(wrapper->frame) : nullptr;
        break;
      }
    }
  } while (anotherPass);
  wrapper->startingEvent = savedStart;
  wrapper->endingEvent = savedEnd;
  return result;
}
