/*
 * Runs a scanning session over grey pictures. Init sets up the mode and the nets, SetReaders picks
 * the code classes, ScanImage decodes one picture and GetResults hands out what it found. Within a
 * scan, the detector's crops or the whole picture become packages, packages are tied to tracks,
 * and each track's package is tried at its planned scales and with changing binarizers until one
 * decodes. Tracks, their filters and the count history last across video scans, while a still
 * picture starts afresh; the binarizer position carries over in both.
 */
#include "barcode/engine/OvrinDecode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/TextCharset.h"
#include "barcode/engine/ScalePlan.h"
#include "barcode/engine/vision/OvrinNet.h"
#include "barcode/engine/vision/OvrinNetDetectionPass.h"
#include "barcode/readers/MultiFormatReader.h"

namespace {

constexpr int kFound = 0;
constexpr int kNothingFound = 253;
constexpr int kNotInitialised = 255;
constexpr int kEmptyClassList = 254;
// Sets bits 0 to 30, which covers reader classes 1 to 5.
constexpr uint32_t kAllClasses = 0x7fffffff;
// The format bits of the hints' flag word (the options sit above them).
constexpr uint32_t kFormatBits = (1u << bcode::BARCODE_FORMAT_COUNT) - 1;

int32_t elapsedMs(support::Clock& clock, int64_t startUs) {
    return static_cast<int32_t>((clock.nowUs() - startUs) / 1000);
}

}  // namespace

OvrinDecode::OvrinDecode(support::Clock& clock)
    : clock_(&clock), tuning_(OvrinTuning::fromGlobalIni()), detectorWatch_(clock), superResolutionWatch_(clock) {}

OvrinDecode::~OvrinDecode() {
    if (initialised_) Release();
}

// initialised_ is set at the very end, so a mode other than 0 or 1 leaves an object that
// SetReaders and GetResults refuse. A net that fails to load is no error here: without a detector,
// a scan takes the whole picture. The class mask starts empty, so SetReaders has to follow before
// any format is tried.
int OvrinDecode::Init(OVRIN_MODE mode) {
    initialised_ = false;
    hints_.setFlags(0);
    packages_.clear();
    found_.clear();
    classMask_ = 0;
    resultsReady_ = false;
    modeAll_ = false;
    video_ = false;
    formats_ = "ANY";
    charset_ = "UTF-8";

    video_ = mode.still_image == 0;
    if (mode.mode != 0 && mode.mode != 1) return -1;
    modeAll_ = mode.mode == 1;
    formats_ = mode.formats;
    charset_ = mode.charset;
    useAi_ = mode.use_ai != 0;
    videoResultGate_ = mode.video_result_gate != 0;

    reader_ = bcode::Ref<bcode::MultiFormatReader>(new bcode::MultiFormatReader());
    timing_ = mode.timing != 0;
    // The nets of an earlier session are dropped first, so one that fails to load now cannot be
    // replaced by its predecessor.
    detectorLoaded_ = false;
    superResolutionLoaded_ = false;
    detectionPass_.reset();
    superResolutionNet_.reset();
    scanCounter_ = 0;
    trackIdCounter_ = 0;
    scansSinceHit_ = 0;
    // A new session starts its tracks afresh with their ids: the old tracks'
    // ids would come round again, and their scan numbers belong to the
    // counter that has just restarted.
    tracks_.clear();
    countHistory_.clear();
    nnBackend_ = mode.nn_backend;

    if (useAi_) {
        // A net that does not load leaves only its own place empty.
        if (!mode.detect_model_path.empty()) {
            auto net = std::make_shared<OvrinNet>();
            if (net->InitDetector(nnBackend_, mode.detect_model_path, mode.detect_param_path) == 0) {
                detectionPass_ = std::make_shared<OvrinNetDetectionPass>(net, nnBackend_);
                detectorLoaded_ = true;
            } else {
                bcode::diagnostic("FFLOG_Error---file:%s,function:%s,line:%d,content:fail model:%s %s", __FILE__,
                                  __func__, __LINE__, mode.detect_param_path.c_str(), mode.detect_model_path.c_str());
            }
        }
        if (!mode.sr_model_path.empty()) {
            auto net = std::make_shared<OvrinNet>();
            if (net->InitSuperResolution(nnBackend_, mode.sr_model_path, mode.sr_param_path) == 0) {
                superResolutionNet_ = net;
                superResolutionLoaded_ = true;
            } else {
                bcode::diagnostic("FFLOG_Error---file:%s,function:%s,line:%d,content:fail model sr:%s %s", __FILE__,
                                  __func__, __LINE__, mode.sr_param_path.c_str(), mode.sr_model_path.c_str());
            }
        }
        frameCache_.assign(kFrameCacheSlots, {});
        nextFrameSlot_ = 0;
    }
    bcode::diagnostic("FFLOG_Info---Ovrin Init success.try_video=%d,detect_net init=%d,uper_resolution_net init=%d.",
                      video_ ? 1 : 0, detectorLoaded_ ? 1 : 0, superResolutionLoaded_ ? 1 : 0);
    initialised_ = true;
    return 0;
}

// Replaces the earlier choice of classes, because the reset empties the mask before the new bits
// go in. The reset also discards the last scan's readiness, so GetResults returns -1 until the
// next scan.
int OvrinDecode::SetReaders(std::vector<int> classes) {
    if (!initialised_) return kNotInitialised;
    if (classes.empty()) return kEmptyClassList;
    ResetScanState();
    for (int cls : classes) {
        // Classes 2 and 5 give 4 | 32 = 36; class 0 switches on every class. The remainder keeps
        // the shift within the word for large or negative numbers.
        classMask_ |= cls == 0 ? kAllClasses : 1u << (static_cast<uint32_t>(cls) % 32);
    }
    return 0;
}

// Leaves tracks, nets and initialised_ alone; after it no format is enabled until classes are set
// again.
int OvrinDecode::ResetScanState() {
    hints_.setFlags(0);
    packages_.clear();
    found_.clear();
    classMask_ = 0;
    resultsReady_ = false;
    return 0;
}

// The object stays initialised and its nets stay loaded, so SetReaders can start it again without
// another Init.
int OvrinDecode::Release() {
    if (initialised_) {
        ResetScanState();
        nextFrameSlot_ = 0;
        for (std::vector<OvrinBox>& slot : frameCache_) slot.clear();
    }
    return 0;
}

void OvrinDecode::AddOneDFormats(bcode::ReaderHints& hints) {
    using F = bcode::BarcodeFormat;
    for (F format : {F::CODE_25, F::CODE_39, F::CODE_93, F::CODE_128, F::ITF, F::CODABAR, F::UPC_A, F::UPC_E, F::EAN_8,
                     F::EAN_13, F::RSS_14}) {
        hints.addFormat(format);
    }
}

// Class 0 asks for each class in the mask; another class gets its formats if its mask bit is set.
// With mask 36, class 2 gives QR, class 0 gives QR and Data Matrix, and class 4 gives nothing,
// which scanTrack takes as a reason to skip the package.
void OvrinDecode::SetHintsForType(int cls) {
    // Clears the format bits of the previous track but keeps the option bits above them.
    hints_.setFlags(hints_.getFlags() & ~kFormatBits);
    for (int c = 1; c <= 5; ++c) {
        if ((cls != 0 && cls != c) || (classMask_ & (1u << c)) == 0) continue;
        switch (c) {
            case 1:
                AddOneDFormats(hints_);
                break;
            case 2:
                hints_.addFormat(bcode::BarcodeFormat::QR_CODE);
                break;
            case 3:
                hints_.addFormat(bcode::BarcodeFormat::VQ_CODE);
                break;
            case 4:
                hints_.addFormat(bcode::BarcodeFormat::PDF_417);
                break;
            default:
                hints_.addFormat(bcode::BarcodeFormat::DATA_MATRIX);
                break;
        }
    }
}

// Returns 0 even when nothing decodes or the picture is unusable; the outcome is read through
// GetResults. The order matters: packages, then scale steps, then tracks, then decoding, each step
// using what the one before left.
int OvrinDecode::ScanImage(const unsigned char* grey, int width, int height) {
    detectorWatch_.Clear();
    superResolutionWatch_.Clear();
    detections_.clear();
    superResolutionRuns_.clear();
    detectorMs_ = 0;
    superResolutionMs_ = 0;
    decodeMs_ = 0;
    scanMs_ = 0;
    cropped_ = false;
    superResolutionUsed_ = false;
    decodeSucceeded_ = false;
    found_.clear();
    packages_.clear();
    hints_.setAiFlag(useAi_);

    // A still picture shares nothing with the one before, so ids and scan numbers start again.
    if (!video_) {
        scanCounter_ = 0;
        trackIdCounter_ = 0;
        scansSinceHit_ = 0;
        tracks_.clear();
        countHistory_.clear();
    }
    const int64_t scanStartUs = clock_->nowUs();
    // Counting starts at 1, so a decoded track gets a hitScan above 0, as the test in GetResults
    // needs.
    ++scanCounter_;
    height_ = height;
    width_ = width;
    // The picture centre, from which tracks and results are ordered; matching below already reads
    // it.
    halfWidth_ = width / 2;
    halfHeight_ = height / 2;
    resultsReady_ = false;

    // Without a detector the whole image is the one package. An image the
    // engine cannot hold gives no package and so no result.
    const bool usable = grey != nullptr && width > 0 && height > 0 &&
                        static_cast<long long>(width) * height <= static_cast<long long>(INT_MAX);
    const bool detecting = useAi_ && detectorLoaded_;
    if (usable && detecting) {
        ObjDetect(grey, width, height, packages_, true);
    } else if (usable) {
        OvrinProcessPackage whole;
        // The product fits an int because usable has bounded it by INT_MAX.
        whole.image = bcode::ArrayRef<unsigned char>(grey, width * height);
        whole.width = width;
        whole.height = height;
        packages_.push_back(whole);
    }
    planScaleSteps(packages_, tuning_);

    if (detecting) {
        // Runs even when the picture gave no packages, so that tracks without a detection are
        // counted as missing.
        MatchPackagesToTracks();
    } else {
        // Without a detector there are no boxes to match, so each package gets a new track and
        // nothing carries over.
        tracks_.clear();
        for (size_t i = 0; i < packages_.size(); ++i) {
            CodeTrack track;
            track.package = static_cast<int32_t>(i);
            tracks_.push_back(track);
        }
    }

    for (CodeTrack& track : tracks_) {
        // Missing counts rise only here, after matching, so the track limit
        // above saw how long each track had been gone before this scan.
        if (track.package < 0) {
            ++track.missing;
            continue;
        }
        track.missing = 0;
        // A track whose filter remembers a decoded text reports that text
        // without decoding again.
        if (tuning_.filterSwitch != 0 && track.filter && track.filter->PredictFromCache(track.box, track.info)) {
            // No result is set on this path, so the loop after decoding leaves this info and the
            // track's hitScan as they are.
            track.hasInfo = true;
            continue;
        }
        // Unless all codes are wanted, the first decoded one ends the scan. With a detector the
        // tracks are sorted by distance from the centre, so central codes get their turn first.
        if (scanTrack(track) && !modeAll_ && !found_.empty()) break;
    }

    // With a limit of 2, a track goes when its third miss in a row is counted.
    std::erase_if(tracks_, [this](const CodeTrack& t) { return t.missing > tuning_.missingScanLimit; });
    for (CodeTrack& track : tracks_) {
        if (!track.result) continue;
        track.info = MakeResultInfo(track.result);
        track.hasInfo = true;
        // Marks a real decode in this scan; text repeated from a filter does not move it.
        track.hitScan = scanCounter_;
    }

    resultsReady_ = true;
    // The cache slots are used in turn, so the oldest one is overwritten once the ring is full.
    if (video_ && useAi_ && !frameCache_.empty()) {
        UpdateFrameCache(frameCache_[nextFrameSlot_]);
        nextFrameSlot_ = (nextFrameSlot_ + 1) % kFrameCacheSlots;
    }
    if (timing_) scanMs_ = elapsedMs(*clock_, scanStartUs);
    return 0;
}

// Tries the steps in order and stops at the first that decodes. True means that decoding was
// attempted, not that it succeeded; false means that no enabled format fits the package's class.
bool OvrinDecode::scanTrack(CodeTrack& track) {
    OvrinProcessPackage& package = packages_[track.package];
    // Guarantees one pass through the loop for a package without planned steps.
    if (package.steps.empty()) package.steps.push_back(ScaleStep{});
    SetHintsForType(package.cls);
    if ((hints_.getFlags() & kFormatBits) == 0) return false;

    // Describes the whole plan, not just the step that succeeds.
    const std::string text = stepText(package.steps);
    for (ScaleStep& step : package.steps) {
        if (ScaleImage(package.image, package.width, package.height, step) != 0) continue;
        bcode::Ref<bcode::Result> result;
        const int64_t decodeStartUs = clock_->nowUs();
        const int found = RealScanImage(step.image, step.width, step.height, result);
        // Overwritten at each step, so it holds the time of the last attempt and not the sum.
        if (timing_) decodeMs_ = elapsedMs(*clock_, decodeStartUs);
        if (found != kFound || !result) continue;

        decodeSucceeded_ = true;
        result->engineText = text;
        result->engineValues[0] = static_cast<int32_t>(step.scale * 100.0f);
        result->engineValues[1] = detectorMs_;
        result->engineValues[2] = superResolutionMs_;
        bcode::ArrayRef<bcode::Ref<bcode::ResultPoint>>& points = result->getResultPoints();
        for (int i = 0; i < points.size(); ++i) {
            if (!points[i]) continue;
            // Undoes the scaling, then the crop offset: in a crop that was not turned, x = 40 at
            // scale 0.5 with cropX 100 becomes 40 / 0.5 + 100 = 180.
            points[i]->setX(points[i]->getX() / step.scale + package.cropX);
            points[i]->setY(points[i]->getY() / step.scale + package.cropY);
        }
        // found_ lets ScanImage stop after one code; track.result is what later becomes the
        // track's info.
        found_.push_back(result);
        track.result = result;
        break;
    }
    return true;
}

// Tries one image with up to three binarizers, or one in video, where the next frame then goes on
// with the next kind. The position advances after a failed decode and stays after a hit, so a kind
// that worked is the first one tried next time.
int OvrinDecode::RealScanImage(const bcode::ArrayRef<unsigned char>& image, int width, int height,
                               bcode::Ref<bcode::Result>& result) {
    if (!initialised_) return -1;
    // The product is taken in 64 bits, so large sizes cannot overflow before the comparison with
    // the array.
    if (width < 1 || height < 1 || image.empty() || static_cast<long long>(width) * height > image.size()) {
        return -2;
    }
    result = bcode::Ref<bcode::Result>();
    const int attempts = video_ ? 1 : 3;
    // One block per call, made for this image size and shared by its attempts.
    block_ = bcode::Ref<bcode::UnicomBlock>(new bcode::UnicomBlock(height, width));
    bcode::ErrorHandler err;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        err.reset();
        // The first attempt makes a new source for the new image; later ones reuse it while its
        // capacity suffices.
        if (attempt == 0 || !source_ || source_->capacity() < static_cast<long long>(width) * height) {
            source_ = OvrinSource::create(image.data(), width, height, 1, 1, err);
        } else {
            source_->reset(image.data(), width, height, 1, 1, err);
        }
        if (err.failed() || !source_) {
            bcode::diagnostic("FFLOG_Error---file:%s,function:%s,line:%d,content:continue by errmsg %s", __FILE__,
                              __func__, __LINE__, err.getErrorMessage().c_str());
            // Uses up an attempt but keeps the binarizer position, since that kind has not been
            // tried.
            continue;
        }
        if (DecodeOnce(source_, result, video_) == 0) return kFound;
        binarizers_.Next();
    }
    return kNothingFound;
}

// Makes one decode with the current binarizer and returns 0 for a hit, 1 otherwise; result is
// written on a hit alone.
int OvrinDecode::DecodeOnce(bcode::Ref<OvrinSource> source, bcode::Ref<bcode::Result>& result, bool video) {
    hints_.setThorough(true);
    hints_.setCheckFlag(true);
    hints_.setVideoMode(video);
    // The charset tag goes on a copy, while the three options above stay set in hints_.
    bcode::ReaderHints hints(hints_);
    hints.setTag(hintCharset_);
    bcode::Ref<bcode::BinaryBitmap> bitmap(
        new bcode::BinaryBitmap(binarizers_.CreateBinarizer(bcode::Ref<bcode::LuminanceSource>(source))));
    bitmap->setUnicomBlock(block_);
    bcode::Ref<bcode::Result> found;
    try {
        found = reader_->decode(bitmap, hints, nullptr);
    } catch (const std::exception& e) {
        // The reader promises not to throw; an allocation failure still may.
        bcode::diagnostic("decode failed: %s", e.what());
    }
    // A caught exception arrives here too and counts as nothing found, so the caller moves on to
    // the next binarizer.
    if (!found) return 1;
    found->binarizerIndex = binarizers_.CurrentIndex();
    result = found;
    return 0;
}

// Flattens a decoded result into plain values. A null result gives a default record, and a result
// without text leaves the text empty.
OvrinResultInfo OvrinDecode::MakeResultInfo(bcode::Ref<bcode::Result> result) const {
    OvrinResultInfo info;
    if (!result) return info;
    info.formatIndex = static_cast<int32_t>(result->getFormat());
    info.formatName = bcode::barcodeFormatName(result->getFormat());
    if (result->getText()) info.text = result->getText()->getText();
    info.textCharset = bcode::common::detectTextCharset(info.text.data(), info.text.size());
    const bcode::ArrayRef<bcode::Ref<bcode::ResultPoint>>& points = result->getResultPoints();
    for (int i = 0; i < points.size(); ++i) {
        // Null points are left out, so the list can be shorter than the reader's.
        if (points[i]) info.points.push_back({points[i]->getX(), points[i]->getY()});
    }
    info.values[0] = result->versionNumber;
    info.values[1] = result->reservedValue;
    info.strings[1] = result->ecLevel;
    info.strings[2] = result->lastSegmentMode;
    info.strings[3] = result->engineText;
    std::copy(std::begin(result->engineValues), std::end(result->engineValues), std::begin(info.numbers));
    return info;
}

// Reports the last completed scan, or -1 if none is ready. It also changes state: it feeds the
// track filters, trims the history and retunes the frame gap, so a second call for the same scan
// repeats those effects. A positive return is the gap since a hit plus 1; 0 means no results or
// not yet stable ones.
int OvrinDecode::GetResults(std::vector<OVRIN_RESULT>& results) {
    if (!resultsReady_ || !initialised_) return -1;
    results.clear();
    scansSinceHit_ = 0;
    for (CodeTrack& track : tracks_) {
        if (track.missing >= 1) continue;
        const OvrinPublicRecord record = MakePublicResult(track);
        if (record.hasInfo != 0) {
            OVRIN_RESULT result;
            result.id = track.id;
            result.cls = record.box.cls;
            result.corners = record.box.corners;
            result.score = record.box.score;
            result.info = record.info;
            result.confidence = record.confidence;
            result.frameDistance = record.frameDistance;
            results.push_back(result);
        }
        // Keeps the longest gap among the tracks present: last decoded in scan 7 and now at scan
        // 10 gives 3.
        if (track.hitScan > 0) scansSinceHit_ = std::max(scansSinceHit_, scanCounter_ - track.hitScan);
    }
    if (videoResultGate_) {
        ReduceEqualTexts(results);
    } else {
        resultsStable_ = !results.empty();
    }

    if (video_ && tuning_.frameGap != -1) {
        // A running mean that gives the newest time half the weight: 80 ms after a mean of 40
        // gives 60. The unsigned sum avoids signed overflow.
        averageDetectorMs_ =
            static_cast<int32_t>((static_cast<uint32_t>(detectorMs_) + static_cast<uint32_t>(averageDetectorMs_)) / 2);
        // A slower detector means fewer scans to wait: a mean of 60 ms gives 4, 91 gives 3 and 50
        // gives 5. A gap of -1 switches this tuning off.
        tuning_.frameGap = averageDetectorMs_ > 90 ? 3 : averageDetectorMs_ > 50 ? 4 : 5;
    }
    // A negative length counts as 0, which empties the history; otherwise the oldest counts go
    // first.
    const size_t historyLength = static_cast<size_t>(std::max(tuning_.countHistoryLength, 0));
    while (countHistory_.size() > historyLength) countHistory_.erase(countHistory_.begin());

    if (results.empty()) return 0;
    const int32_t largest = countHistory_.empty() ? 0 : *std::max_element(countHistory_.begin(), countHistory_.end());
    // Results are stable once they reach the highest recent track count, capped by the minimum:
    // counts 1, 3, 2 with a minimum of 2 need two results. A still picture has no history, needs 0
    // and is stable at once.
    const int32_t needed = std::min(largest, tuning_.stabilityMinimum);
    const bool stable = static_cast<int32_t>(results.size()) >= needed;
    // Unstable results still count once the gap is long enough: with frameGap 4 and 4 scans since
    // a hit, ret is 5.
    int ret = stable || scansSinceHit_ >= tuning_.frameGap ? scansSinceHit_ + 1 : 0;
    if (videoResultGate_) resultsStable_ = stable;

    // Comes before the cut to resultLimit, which drops results from the tail.
    SortByCenterDistance(results);
    ClassifyVideoResults(results, needed, ret);
    // The classification may have removed the last result, and a positive return must not go with
    // an empty list.
    if (results.empty()) ret = 0;
    if (results.size() > static_cast<size_t>(std::max(tuning_.resultLimit, 0))) {
        results.resize(static_cast<size_t>(std::max(tuning_.resultLimit, 0)));
    }
    // Tracks made without a detector have no detected box, so the corners come from the decoded
    // points.
    if (!useAi_ || !detectorLoaded_) appendBoundingBoxes(results);
    return ret;
}

void OvrinDecode::SortByCenterDistance(std::vector<OVRIN_RESULT>& results) const {
    auto distance = [this](const OVRIN_RESULT& result) -> long long {
        const std::vector<OvrinPoint>& points = result.info.points;
        // A result without points ranks as if it lay in the picture's corner, behind those nearer
        // the centre.
        if (points.empty())
            return static_cast<long long>(halfWidth_) * halfWidth_ + static_cast<long long>(halfHeight_) * halfHeight_;
        float sumX = 0, sumY = 0;
        for (const OvrinPoint& p : points) {
            sumX += p.x;
            sumY += p.y;
        }
        const long long count = static_cast<long long>(points.size());
        // The mean is cut to whole pixels: in a 640 x 480 picture, x values 100, 200 and 100 give
        // 400 / 3 = 133 and dx = 133 - 320 = -187.
        const long long dx = static_cast<long long>(sumX) / count - halfWidth_;
        const long long dy = static_cast<long long>(sumY) / count - halfHeight_;
        return dx * dx + dy * dy;
    };
    // Swapping can carry a result past an equal one, so ties may change order: distances 5, 5, 3
    // end with the two fives exchanged.
    for (size_t i = 0; i < results.size(); ++i) {
        for (size_t j = i + 1; j < results.size(); ++j) {
            if (distance(results[j]) < distance(results[i])) std::swap(results[i], results[j]);
        }
    }
}

// Adds the upright rectangle around the points, clockwise from the top left; a result without
// points gets no corners.
void OvrinDecode::appendBoundingBoxes(std::vector<OVRIN_RESULT>& results) const {
    for (OVRIN_RESULT& result : results) {
        const std::vector<OvrinPoint>& points = result.info.points;
        if (points.empty()) continue;
        float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
        for (const OvrinPoint& p : points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        result.corners.push_back({minX, minY});
        result.corners.push_back({maxX, minY});
        result.corners.push_back({maxX, maxY});
        result.corners.push_back({minX, maxY});
    }
}
