// Compositions, tracks and clips: track ids per kind and never reused, the
// results of removals, process-wide clip ids, the clip placement rules and
// the references every list holds and gives back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkMediaComposition.h"
#include "media/api/IRkMediaCompositionTrack.h"
#include "media/api/IRkMediaCompositionTrackClip.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/RkLorvexEntryPoints.h"

namespace {

// The clip comes with one reference, which the caller has to release even after adding the clip to
// a track, since the track takes its own.
IRkMediaCompositionTrackClip* newClip(const char16_t* url, int64_t durationMs = 0) {
  IRkMediaCompositionTrackClip* clip = RkGetAssetFactory()->CreateMediaCompositionTrackClip(url);
  clip->SetDurationMs(durationMs);
  return clip;
}

// Takes a reference and gives it back, so the result is the count without the probe and the object
// is left as it was. The object must still be alive, and the number means something only while no
// other thread changes the count.
int32_t refCountOf(IRkRoot* object) {
  object->AddRef();
  return object->Release();
}

// The clip ids of a track, in order.
std::vector<int32_t> clipIdsOf(IRkMediaCompositionTrack* track) {
  std::vector<int32_t> ids;
  IRkArray* clips = nullptr;
  // On success the array belongs to the caller and is released at the end; on failure no array is
  // touched and the result is an empty list.
  if (!track->GetAllClips(&clips)) return ids;
  for (int32_t i = 0; i < clips->GetCount(); ++i) {
    // GetInterface hands out a reference, so each clip is released after its id was read. The cast
    // down from IRkRoot holds because a track's list contains clips.
    IRkRoot* clip = nullptr;
    if (clips->GetInterface(static_cast<uint32_t>(i), &clip) != 0) continue;
    ids.push_back(static_cast<IRkMediaCompositionTrackClip*>(clip)->GetClipId());
    clip->Release();
  }
  clips->Release();
  return ids;
}

TEST(RkMediaComposition, TrackIdsCountPerKindAndAreNotReused) {
  IRkMediaComposition* composition = RkGetAssetFactory()->CreateMediaComposition();
  IRkMediaCompositionTrack* first = composition->AddAVTrack();
  IRkMediaCompositionTrack* second = composition->AddAVTrack();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetTrackId(), 1);
  EXPECT_EQ(second->GetTrackId(), 2);
  EXPECT_EQ(first->GetTrackType(), 1);
  EXPECT_EQ(refCountOf(first), 1) << "the list holds the only reference";
  // The list had the only reference, so the removal destroys the track and `second` must not be
  // used again. Its id 2 stays spent: the next track gets 3.
  EXPECT_EQ(composition->RemoveAVTrack(second), 0);
  IRkMediaCompositionTrack* third = composition->AddAVTrack();
  EXPECT_EQ(third->GetTrackId(), 3);
  IRkMediaCompositionTrack* video = composition->AddVideoTrack();
  // Each kind counts for itself: the first video track is 1 although the AV tracks have reached 3.
  EXPECT_EQ(video->GetTrackId(), 1);
  EXPECT_EQ(video->GetTrackType(), 2);
  EXPECT_EQ(composition->AddAudioTrack()->GetTrackType(), 3);

  IRkArray* tracks = nullptr;
  EXPECT_EQ(composition->GetAllAVTracks(&tracks), 0);
  ASSERT_NE(tracks, nullptr);
  EXPECT_EQ(tracks->GetCount(), 2);
  EXPECT_EQ(tracks->IndexOf(first), 0);
  EXPECT_EQ(tracks->IndexOf(third), 1);
  EXPECT_EQ(refCountOf(first), 2) << "the copy holds one of its own";
  tracks->Release();
  EXPECT_EQ(refCountOf(first), 1);
  EXPECT_EQ(composition->GetAllAVTracks(nullptr), 2);
  // The tracks are not released by the test; they are borrowed from the composition's lists and
  // end with it.
  EXPECT_EQ(composition->Release(), 0);
}

TEST(RkMediaComposition, RemovalAndListResults) {
  IRkMediaComposition* composition = RkGetAssetFactory()->CreateMediaComposition();
  IRkMediaComposition* other = RkGetAssetFactory()->CreateMediaComposition();
  IRkMediaCompositionTrack* foreign = other->AddVideoTrack();
  IRkArray* tracks = nullptr;
  // The results separate two cases: 5 while no track of that kind was ever added, 2 once the list
  // exists but does not hold the track. Null follows the same rule, 5 for audio here and 2 for
  // video further down.
  EXPECT_EQ(composition->RemoveVideoTrack(foreign), 5) << "no video track was ever added";
  EXPECT_EQ(composition->RemoveAudioTrack(nullptr), 5);
  EXPECT_EQ(composition->GetAllAudioTracks(&tracks), 5);
  EXPECT_EQ(tracks, nullptr);
  composition->AddVideoTrack();
  EXPECT_EQ(composition->RemoveVideoTrack(foreign), 2) << "a track of another composition";
  EXPECT_EQ(composition->RemoveVideoTrack(nullptr), 2);

  EXPECT_EQ(composition->SetPlayKeyId(u"key-1"), 0);
  EXPECT_EQ(composition->SetPlayKeyId(nullptr), 2);
  EXPECT_EQ(std::u16string(composition->GetPlayKeyId()), u"key-1");

  // A removed track lives on while the host holds it.
  foreign->AddRef();
  EXPECT_EQ(other->RemoveVideoTrack(foreign), 0);
  // An emptied list is not the same as one that never existed: the call returns 0 with an array of
  // no entries, where the untouched audio list above returned 5 and no array.
  EXPECT_EQ(other->GetAllVideoTracks(&tracks), 0);
  EXPECT_EQ(tracks->GetCount(), 0);
  tracks->Release();
  EXPECT_EQ(foreign->GetTrackId(), 1);
  EXPECT_EQ(foreign->Release(), 0);
  EXPECT_EQ(other->Release(), 0);
  EXPECT_EQ(composition->Release(), 0);
}

// A fresh process's first clips are 1 and 2: the case runs in a re-started
// copy of this program, whatever ran before it here.
TEST(RkMediaComposition, ClipIdsStartAtOneInAFreshProcess) {
  // The threadsafe style runs the program anew for the child, so the id counter starts from the
  // beginning. A plain fork would inherit the count that earlier tests had reached.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The ids are compared in the child, and its exit code carries the answer back, because a failed
  // expectation there would not be seen by this process. The empty pattern accepts whatever the
  // child prints.
  EXPECT_EXIT(
      {
        IRkMediaCompositionTrackClip* a = newClip(u"a.mp4");
        IRkMediaCompositionTrackClip* b = newClip(u"b.mp4");
        const bool ok = a->GetClipId() == 1 && b->GetClipId() == 2;
        a->Release();
        b->Release();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RkMediaComposition, ClipIdsAreUniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kClips = 1000;
  std::vector<std::vector<int32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, as the loop changes t while the threads run. Each thread
    // appends to its own vector, and the outer one was sized beforehand, so no lock is needed.
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kClips; ++i) {
        IRkMediaCompositionTrackClip* clip = newClip(u"c");
        ids[t].push_back(clip->GetClipId());
        // Released at once, so the test also covers ids of clips that are already gone: those must
        // not be handed out again.
        clip->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<int32_t> all;
  for (const std::vector<int32_t>& list : ids) {
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]) << "one thread's ids grow";
    all.insert(list.begin(), list.end());
  }
  // A set drops duplicates, so 4 threads with 1000 clips each must leave 4000 entries; a single id
  // given twice would make it 3999. The set is sorted, which makes its first entry the smallest
  // id.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kClips));
  EXPECT_GE(*all.begin(), 1);
}

// The placement cases on a track that holds clips A, B and C (in that order)
// before each step; D is a fourth clip, not in the track.
using PlacementClips = IRkMediaCompositionTrackClip* const[4];
// This marks a row without a result clip and is compared with resultClip only. That InsertClip
// also takes -1 for "at the front" and that failed calls return -1 is a separate matter.
constexpr int kNoClip = -1;

TEST(RkMediaComposition, AddInsertAndGetClipTable) {
  struct Step {
    const char* name;
    int32_t (*run)(IRkMediaCompositionTrack*, const PlacementClips&);
    // The clips are created anew for each step, so their ids are unknown when the table is
    // written. The table names clips by index, and the loop turns the index into an id.
    int resultClip;  // the result is this clip's id; kNoClip: the result is `result`
    int32_t result;
    std::vector<int> order;  // clip indices in the track afterwards
  };
  // Adding or inserting a clip the track already holds returns that clip's id and moves nothing: C
  // inserted after -1 stays last. The calls that return bool are given int32_t as the lambda's
  // result, so their rows expect 1 or 0.
  const Step steps[] = {
      {"AddClip of a clip already in the track", [](auto* t, auto& c) { return t->AddClip(c[1]); }, 1, 0, {0, 1, 2}},
      {"AddClip appends", [](auto* t, auto& c) { return t->AddClip(c[3]); }, 3, 0, {0, 1, 2, 3}},
      {"AddClip of null", [](auto* t, auto&) { return t->AddClip(nullptr); }, kNoClip, -1, {0, 1, 2}},
      {"InsertClip after -1 puts it first",
       [](auto* t, auto& c) { return t->InsertClip(c[3], -1); },
       3,
       0,
       {3, 0, 1, 2}},
      {"InsertClip after the last clip puts it last",
       [](auto* t, auto& c) { return t->InsertClip(c[3], c[2]->GetClipId()); },
       3,
       0,
       {0, 1, 2, 3}},
      {"InsertClip after the first clip",
       [](auto* t, auto& c) { return t->InsertClip(c[3], c[0]->GetClipId()); },
       3,
       0,
       {0, 3, 1, 2}},
      {"InsertClip after an id not in the track",
       [](auto* t, auto& c) { return t->InsertClip(c[3], c[3]->GetClipId()); },
       kNoClip,
       -1,
       {0, 1, 2}},
      {"InsertClip of a clip already in the track",
       [](auto* t, auto& c) { return t->InsertClip(c[2], -1); },
       2,
       0,
       {0, 1, 2}},
      {"InsertClip of null", [](auto* t, auto&) { return t->InsertClip(nullptr, -1); }, kNoClip, -1, {0, 1, 2}},
      {"RemoveClip", [](auto* t, auto& c) -> int32_t { return t->RemoveClip(c[1]); }, kNoClip, 1, {0, 2}},
      {"RemoveClip of a clip not in the track",
       [](auto* t, auto& c) -> int32_t { return t->RemoveClip(c[3]); },
       kNoClip,
       0,
       {0, 1, 2}},
      {"RemoveClip of null", [](auto* t, auto&) -> int32_t { return t->RemoveClip(nullptr); }, kNoClip, 0, {0, 1, 2}},
      {"RemoveAllClips", [](auto* t, auto&) { return t->RemoveAllClips(); }, kNoClip, 0, {}},
      {"GetClip hands out the clip with a reference",
       [](auto* t, auto& c) -> int32_t {
         IRkMediaCompositionTrackClip* got = nullptr;
         const bool found = t->GetClip(c[2]->GetClipId(), &got);
         // The count of 3 is made up of the test's reference, the track's and the one GetClip just
         // handed out; the last is given back before the step ends, or the final release below
         // would not reach 0.
         const bool right = found && got == c[2] && refCountOf(got) == 3;
         if (got) got->Release();
         return right;
       },
       kNoClip,
       1,
       {0, 1, 2}},
      {"GetClip of an id not in the track leaves out",
       [](auto* t, auto& c) -> int32_t {
         // The out pointer starts at clip A, which is not the clip asked for, so a write to it,
         // even of null, shows. The row's 0 needs both a false result and an untouched pointer.
         IRkMediaCompositionTrackClip* got = c[0];
         return t->GetClip(c[3]->GetClipId(), &got) || got != c[0];
       },
       kNoClip,
       0,
       {0, 1, 2}},
      {"GetClip with a null out",
       [](auto* t, auto& c) -> int32_t { return t->GetClip(c[0]->GetClipId(), nullptr); },
       kNoClip,
       0,
       {0, 1, 2}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Fresh clips and a fresh composition for every step keep the rows independent, so they can be
    // reordered or extended freely.
    IRkMediaCompositionTrackClip* const clips[4] = {newClip(u"A"), newClip(u"B"), newClip(u"C"), newClip(u"D")};
    IRkMediaComposition* composition = RkGetAssetFactory()->CreateMediaComposition();
    IRkMediaCompositionTrack* track = composition->AddAVTrack();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(track->AddClip(clips[i]), clips[i]->GetClipId());
    const int32_t result = step.run(track, clips);
    EXPECT_EQ(result, step.resultClip == kNoClip ? step.result : clips[step.resultClip]->GetClipId());
    std::vector<int32_t> expected;
    for (int index : step.order) expected.push_back(clips[index]->GetClipId());
    EXPECT_EQ(clipIdsOf(track), expected);
    // The composition goes before the clips: it takes the track with it, and only then can each
    // clip's last release reach 0. Clip D gets there as well, whether or not the step added it.
    EXPECT_EQ(composition->Release(), 0);
    for (IRkMediaCompositionTrackClip* clip : clips) EXPECT_EQ(clip->Release(), 0) << "the track gave it back";
  }
}

TEST(RkMediaComposition, ATrackLastsAsLongAsItsClips) {
  IRkMediaComposition* composition = RkGetAssetFactory()->CreateMediaComposition();
  IRkMediaCompositionTrack* track = composition->AddAVTrack();
  EXPECT_EQ(track->GetTrackDurationMs(), 0);
  IRkMediaCompositionTrackClip* first = newClip(u"1.mp4", 1500);
  IRkMediaCompositionTrackClip* second = newClip(u"2.mp4", 2500);
  track->AddClip(first);
  track->AddClip(second);
  EXPECT_EQ(track->GetTrackDurationMs(), 4000);
  // Durations from the caller add up to the farthest time, never wrapping.
  IRkMediaCompositionTrack* far = composition->AddAVTrack();
  IRkMediaCompositionTrackClip* endless[] = {newClip(u"3.mp4", INT64_MAX), newClip(u"4.mp4", INT64_MAX)};
  for (IRkMediaCompositionTrackClip* clip : endless) far->AddClip(clip);
  // INT64_MAX twice would overflow a signed sum, which is undefined; the track stops at INT64_MAX
  // instead.
  EXPECT_EQ(far->GetTrackDurationMs(), INT64_MAX);
  for (IRkMediaCompositionTrackClip* clip : endless) clip->Release();
  // One clip in two tracks: each holds its own reference.
  composition->AddAVTrack()->AddClip(first);
  // One reference is the test's, and the AV track and the audio-visual track added last hold one
  // each, which makes 3.
  EXPECT_EQ(refCountOf(first), 3);
  first->Release();
  second->Release();
  EXPECT_EQ(composition->Release(), 0);
}

TEST(RkMediaComposition, AClipKeepsWhatTheHostStores) {
  IRkMediaCompositionTrackClip* clip = RkGetAssetFactory()->CreateMediaCompositionTrackClip(nullptr);
  EXPECT_EQ(std::u16string(clip->GetUrl()), u"");
  IRkArray* urls = nullptr;
  clip->GetBackupUrls(&urls);
  EXPECT_EQ(urls, nullptr) << "no backup URL: out untouched";
  clip->AddBackupUrl(u"b1");
  clip->AddBackupUrl(nullptr);
  // A null out pointer is tolerated and has no effect on the list read next.
  clip->GetBackupUrls(nullptr);
  clip->GetBackupUrls(&urls);
  ASSERT_NE(urls, nullptr);
  EXPECT_EQ(urls->GetCount(), 2);
  urls->Release();
  EXPECT_EQ(clip->GetClipTag(), 0);
  clip->SetClipTag(-4);
  EXPECT_EQ(clip->GetClipTag(), -4);
  EXPECT_EQ(clip->GetTimeRange().start, 0);
  // The range is stored as given, without clamping the negative start. The end is 2^32 + 1, so a
  // cut to 32 bits would turn it into 1.
  clip->SetTimeRange(-5, 4294967297LL);
  EXPECT_EQ(clip->GetTimeRange().start, -5);
  EXPECT_EQ(clip->GetTimeRange().end, 4294967297LL);
  IRkDownloadParamData* params = RkGetDownloadProxyFactory()->CreateDownloadParamData();
  clip->SetDownloadParamData(params);
  EXPECT_EQ(clip->GetDownloadParamData(), params);
  // Setting the same parameters again must not add a reference: the count stays at 2, the test's
  // and the clip's, and the clip gives its one back when it ends.
  clip->SetDownloadParamData(params);
  EXPECT_EQ(refCountOf(params), 2);
  EXPECT_EQ(clip->Release(), 0);
  EXPECT_EQ(params->Release(), 0);
}

}  // namespace
