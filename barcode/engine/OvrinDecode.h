#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/engine/BinarizerManager.h"
#include "barcode/engine/OvrinBox.h"
#include "barcode/engine/OvrinDetectionPass.h"
#include "barcode/engine/OvrinInfoFilter.h"
#include "barcode/engine/OvrinMode.h"
#include "barcode/engine/OvrinPackage.h"
#include "barcode/engine/OvrinPublicRecord.h"
#include "barcode/engine/OvrinResult.h"
#include "barcode/engine/OvrinSource.h"
#include "barcode/engine/OvrinStopwatch.h"
#include "barcode/engine/OvrinTuning.h"
#include "barcode/engine/VornInfo.h"
#include "support/Clock.h"

namespace bcode {
class MultiFormatReader;
}
class OvrinNet;

// The barcode engine: cuts a grey image into packages, decodes each at its
// scale steps with up to three binarizer attempts and hands out the results.
// One engine serves one thread; nothing here throws to the caller. Without a
// detector the whole image is the one package; with one (AI on), every
// detection is a package tied to a code track, and in video mode the tracks
// carry over from frame to frame.
class OvrinDecode {
public:
    using OvrinProcessPackage = ::OvrinProcessPackage;
    using ScaleStep = ::ScaleStep;
    using t_VornInfo = ::VornInfo;

    // One doubling by the super-resolution net: the sizes before and after.
    struct SuperResolutionRun {
        int32_t width = 0;
        int32_t height = 0;
        int32_t outWidth = 0;
        int32_t outHeight = 0;
    };

    // One tracked code region; still-image scans make one per package.
    struct CodeTrack {
        int32_t id = 0;
        int32_t missing = 0;
        // Index into the current scan's packages; -1 when none this scan.
        int32_t package = -1;
        OvrinBox box;
        bcode::Ref<bcode::Result> result;
        bool hasInfo = false;
        OvrinResultInfo info;
        // Made on first use when the filter switch is on; dies with the track.
        std::shared_ptr<OvrinInfoFilter> filter;
        int32_t firstScan = -1;
        int32_t hitScan = -1;
        int32_t matches = 0;
        float orderKey = 9999.0f;
    };

    // Scan, decode and GetResults time through `clock` (milliseconds).
    explicit OvrinDecode(support::Clock& clock = support::steadyClock());
    ~OvrinDecode();
    OvrinDecode(const OvrinDecode&) = delete;
    OvrinDecode& operator=(const OvrinDecode&) = delete;

    // 0, or -1 (not initialised) when mode.mode is neither 0 nor 1. With
    // use_ai it loads the detector and the super-resolution net named in
    // `mode` on its back end; a net that does not load prints its line and
    // the engine works without it (the detector's place then stays empty,
    // scale 2 doubles bilinearly).
    int Init(OVRIN_MODE mode);
    // 0; 255 when not initialised; 254 for an empty list. Class 0 enables all.
    int SetReaders(std::vector<int> classes);
    // Always 0; what was found is fetched with GetResults.
    int ScanImage(const unsigned char* grey, int width, int height);
    // -1 before a completed scan or when not initialised; 0 without results;
    // else positive (1 for a still image with results).
    int GetResults(std::vector<OVRIN_RESULT>& results);
    // Clears the per-scan state; the engine stays initialised. 0.
    int Release();
    int ResetScanState();

    // Packages and their steps: 0 done or already made; -1 unsupported scale.
    int ScaleImage(const bcode::ArrayRef<unsigned char>& image, int width, int height, ScaleStep& step);
    // 0 found; 253 nothing found; -1 not initialised; -2 no image or a size below 1.
    int RealScanImage(const bcode::ArrayRef<unsigned char>& image, int width, int height,
                      bcode::Ref<bcode::Result>& result);
    // 0 when a result came back, else 1.
    int DecodeOnce(bcode::Ref<OvrinSource> source, bcode::Ref<bcode::Result>& result, bool video);
    void SetHintsForType(int cls);
    OvrinResultInfo MakeResultInfo(bcode::Ref<bcode::Result> result) const;
    // Through the track's result filter when the filter switch is on (the
    // filter is made then if the track has none).
    OvrinPublicRecord MakePublicResult(CodeTrack& track);
    // Fills one frame-cache slot: 0; -1 without AI; -2 not initialised or
    // no detector; -3 no scan yet.
    int UpdateFrameCache(std::vector<OvrinBox>& slot);

    // The detector in use: AI scans run it at the place of the detector net.
    // Installed after Init, it counts as the loaded detector; null removes it.
    // Init removes it again, as it reloads the nets.
    void SetDetectionPass(std::shared_ptr<OvrinDetectionPass> pass);
    // Runs the detection pass into `packages`: 0; -1 when it threw (then no
    // packages).
    int ObjDetect(const unsigned char* grey, int width, int height, std::vector<OvrinProcessPackage>& packages,
                  bool filter);
    // Ties this scan's packages to the code tracks by box overlap, orders the
    // tracks by their distance from the image centre and, in video mode,
    // bounds their number.
    void MatchPackagesToTracks();
    // Intersection over union of two boxes given by 4 corners (the first
    // and third count) or by 2; 0 for other lists or an empty union.
    static float BoxIoU(const std::vector<OvrinPoint>& a, const std::vector<OvrinPoint>& b);
    // Of results with equal texts where one was decoded in an earlier scan,
    // keeps the one decoded last (the earlier of two equally old).
    static void ReduceEqualTexts(std::vector<OVRIN_RESULT>& results);
    // Marks every result new: 0; -1 without AI or outside video mode; -2 not
    // initialised or no detector; -3 no scan yet.
    int ClassifyVideoResults(std::vector<OVRIN_RESULT>& results, int32_t needed, int32_t report);

    // The super-resolution net's doubling into `out`: 0 (an empty `out` on a
    // back end other than 0 and 1); -1 net not loaded; -2, -3, -4 the net's
    // steps failed (with their lines).
    int SuperResoutionScale(const bcode::ArrayRef<unsigned char>& image, int width, int height,
                            bcode::ArrayRef<unsigned char>& out, int& outWidth, int& outHeight);
    // 2 x width by 2 x height, bilinear.
    static int UpscaleTwice(const bcode::ArrayRef<unsigned char>& image, int width, int height,
                            bcode::ArrayRef<unsigned char>& out, int& outWidth, int& outHeight);
    // The top-left pixel of every factor x factor block.
    static int DownscaleBy(const bcode::ArrayRef<unsigned char>& image, int width, int height, ScaleStep& out,
                           int factor);
    static void AddOneDFormats(bcode::ReaderHints& hints);

    const OvrinTuning& tuning() const { return tuning_; }
    void setTuning(const OvrinTuning& tuning) { tuning_ = tuning; }
    bool initialised() const { return initialised_; }
    bool detectorLoaded() const { return detectorLoaded_; }
    bool superResolutionLoaded() const { return superResolutionLoaded_; }
    // The last scan's detections, highest score first, and its doublings by
    // the super-resolution net.
    const std::vector<VornInfo>& detections() const { return detections_; }
    const std::vector<SuperResolutionRun>& superResolutionRuns() const { return superResolutionRuns_; }
    uint32_t classMask() const { return classMask_; }
    const bcode::ReaderHints& hints() const { return hints_; }
    const std::vector<OvrinProcessPackage>& packages() const { return packages_; }
    const std::vector<CodeTrack>& tracks() const { return tracks_; }
    // The results of the last scan as the readers gave them, annotated.
    const std::vector<bcode::Ref<bcode::Result>>& foundResults() const { return found_; }
    const std::vector<std::vector<OvrinBox>>& frameCache() const { return frameCache_; }
    // Milliseconds of the last scan and of its last decode attempt.
    int32_t scanTime() const { return scanMs_; }
    int32_t decodeTime() const { return decodeMs_; }

private:
    friend class OvrinDecodeTestView;

    // Decodes the track's package step by step; false when its class enables
    // no format (nothing was tried).
    bool scanTrack(CodeTrack& track);
    void SortByCenterDistance(std::vector<OVRIN_RESULT>& results) const;
    void appendBoundingBoxes(std::vector<OVRIN_RESULT>& results) const;

    support::Clock* clock_;
    OvrinTuning tuning_;

    std::vector<CodeTrack> tracks_;
    int32_t scanCounter_ = 0;
    int32_t trackIdCounter_ = 0;
    std::vector<int32_t> countHistory_;
    int32_t scansSinceHit_ = 0;
    int32_t averageDetectorMs_ = 0;
    bool resultsStable_ = false;

    bool detectorLoaded_ = false;
    bool superResolutionLoaded_ = false;
    bool modeAll_ = false;
    bool video_ = false;
    uint32_t classMask_ = 0;
    std::string formats_ = "ANY";
    std::string charset_ = "UTF-8";

    bcode::Ref<bcode::UnicomBlock> block_;
    std::vector<OvrinProcessPackage> packages_;
    int32_t height_ = 0;
    int32_t width_ = 0;
    int32_t halfWidth_ = 0;
    int32_t halfHeight_ = 0;
    bcode::ReaderHints hints_;
    std::vector<bcode::Ref<bcode::Result>> found_;

    bool initialised_ = false;
    bool resultsReady_ = false;
    bool useAi_ = false;
    bool videoResultGate_ = false;
    int32_t nnBackend_ = 0;

    bcode::Ref<bcode::MultiFormatReader> reader_;
    BinarizerManager binarizers_;
    bcode::Ref<OvrinSource> source_;

    static constexpr int kFrameCacheSlots = 5;
    std::vector<std::vector<OvrinBox>> frameCache_;
    int32_t nextFrameSlot_ = 0;
    // Texts the video classification would check results against; nothing
    // fills them, so every result is new.
    std::vector<std::string> recentTexts_;
    std::vector<std::string> seenTexts_;
    std::shared_ptr<OvrinDetectionPass> detectionPass_;
    std::shared_ptr<OvrinNet> superResolutionNet_;
    std::vector<VornInfo> detections_;
    std::vector<SuperResolutionRun> superResolutionRuns_;
    // The character set handed to the reader hints for decoding.
    std::string hintCharset_;

    bool timing_ = false;
    OvrinStopwatch detectorWatch_;
    OvrinStopwatch superResolutionWatch_;
    int32_t detectorMs_ = 0;
    int32_t superResolutionMs_ = 0;
    int32_t decodeMs_ = 0;
    int32_t scanMs_ = 0;
    bool cropped_ = false;
    bool superResolutionUsed_ = false;
    bool decodeSucceeded_ = false;
};
