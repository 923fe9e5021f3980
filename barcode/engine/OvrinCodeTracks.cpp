// Code tracks: detections continue tracks by box overlap, and a track's
// public record goes through its result filter.
#include <algorithm>
#include <cmath>

#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/PackageBox.h"

// Takes boxes given as four corners (0 and 2 are opposite) or as two; a mixed pair or a coordinate
// that is not finite counts as no overlap. For boxes 0,0 to 10,10 and 5,0 to 15,10 the
// intersection is 50, the union 100 + 100 - 50 = 150 and the result 0.33.
float OvrinDecode::BoxIoU(const std::vector<OvrinPoint>& a, const std::vector<OvrinPoint>& b) {
    size_t second = 0;
    if (a.size() == 4 && b.size() == 4) {
        second = 2;
    } else if (a.size() == 2 && b.size() == 2) {
        second = 1;
    } else {
        return 0.0f;
    }
    for (const OvrinPoint* p : {&a[0], &a[second], &b[0], &b[second]}) {
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) return 0.0f;
    }
    const double ax0 = a[0].x, ay0 = a[0].y, ax1 = a[second].x, ay1 = a[second].y;
    const double bx0 = b[0].x, by0 = b[0].y, bx1 = b[second].x, by1 = b[second].y;
    // The edges and the union are truncated to whole pixels, as the
    // threshold between continuing and new tracks was set on them.
    const double iw = std::trunc(std::min(ax1, bx1)) - std::trunc(std::max(ax0, bx0));
    const double ih = std::trunc(std::min(ay1, by1)) - std::trunc(std::max(ay0, by0));
    const double intersection = iw > 0 && ih > 0 ? iw * ih : 0.0;
    const double unionArea = std::trunc((bx1 - bx0) * (by1 - by0) + (ax1 - ax0) * (ay1 - ay0) - intersection);
    // Two boxes without area leave no union to divide by.
    if (!(unionArea > 0)) return 0.0f;
    return static_cast<float>(intersection / unionArea);
}

// Links this scan's packages to tracks. It runs once packages_ is filled, because tracks keep
// indices into it, and before the decoding loop of ScanImage, which follows those indices and the
// order set here.
void OvrinDecode::MatchPackagesToTracks() {
    for (CodeTrack& track : tracks_) {
        track.package = -1;
        track.result = bcode::Ref<bcode::Result>();
        track.hasInfo = false;
    }
    // Only the tracks that existed before this scan take detections; one a
    // package makes here is not matched by later packages.
    const size_t existing = tracks_.size();
    for (size_t p = 0; p < packages_.size(); ++p) {
        const OvrinProcessPackage& package = packages_[p];
        if (package.cls == 0) continue;
        const OvrinBox box = packageBox(package);
        // Points into tracks_, so its use has to end before the push_back below, which may move
        // the elements.
        CodeTrack* match = nullptr;
        for (size_t t = 0; t < existing; ++t) {
            // The first track over the threshold wins, not the one with the greatest overlap.
            if (BoxIoU(tracks_[t].box.corners, box.corners) > tuning_.trackOverlap) {
                match = &tracks_[t];
                break;
            }
        }
        if (match != nullptr) {
            match->box = box;
            match->package = static_cast<int32_t>(p);
            match->missing = 0;
            match->result = bcode::Ref<bcode::Result>();
            match->hasInfo = false;
            ++match->matches;
            continue;
        }
        CodeTrack track;
        track.id = trackIdCounter_++;
        track.box = box;
        track.package = static_cast<int32_t>(p);
        track.firstScan = scanCounter_;
        // GetResults measures the gap since a hit for tracks with hitScan above 0, so a track not
        // yet decoded adds none.
        track.hitScan = -1;
        track.matches = 0;
        tracks_.push_back(std::move(track));
    }

    int32_t alreadyMissing = 0;
    for (CodeTrack& track : tracks_) {
        const std::vector<OvrinPoint>& corners = track.box.corners;
        if (corners.size() >= 3) {
            // Squared distance from the box centre to the picture centre; ordering needs no root.
            const float dx = (corners[0].x + corners[2].x) / 2 - static_cast<float>(halfWidth_);
            const float dy = (corners[0].y + corners[2].y) / 2 - static_cast<float>(halfHeight_);
            track.orderKey = dx * dx + dy * dy;
        }
        if (track.missing > 0) ++alreadyMissing;
    }
    std::stable_sort(tracks_.begin(), tracks_.end(),
                     [](const CodeTrack& a, const CodeTrack& b) { return a.orderKey < b.orderKey; });

    if (!video_) return;
    // Stored before the cut, so GetResults judges stability by a count that includes the tracks
    // dropped below.
    countHistory_.push_back(static_cast<int32_t>(tracks_.size()));
    const int32_t limit = videoResultGate_ ? tuning_.resultLimit : tuning_.trackLimit;
    // Tracks already missing do not use up the limit: with a limit of 3, 2 missing and 7 tracks, 5
    // stay and the two farthest from the centre go.
    const int64_t kept = std::max<int64_t>(static_cast<int64_t>(alreadyMissing) + limit, 0);
    if (static_cast<int64_t>(tracks_.size()) > kept) tracks_.resize(static_cast<size_t>(kept));
}

OvrinPublicRecord OvrinDecode::MakePublicResult(CodeTrack& track) {
    const OvrinBox* box = track.package >= 0 ? &track.box : nullptr;
    const OvrinResultInfo* info = track.hasInfo ? &track.info : nullptr;
    OvrinPublicRecord record;
    if (tuning_.filterSwitch != 0) {
        // Made for the track's first public record and kept with the track, so the filter's state
        // lasts from scan to scan.
        if (!track.filter) track.filter = std::make_shared<OvrinInfoFilter>(tuning_.filterCapacity);
        return track.filter->Filter(record, box, info, scanCounter_);
    }
    if (box != nullptr) {
        record.hasBox = 1;
        record.box = *box;
    }
    if (info != nullptr) {
        record.hasInfo = 1;
        record.info = *info;
        record.confidence = 1.0f;
    }
    record.frameNumber = scanCounter_;
    record.frameDistance = 0;
    return record;
}
