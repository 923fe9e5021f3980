// The audio device list over the sound system's stand-in: the records in
// DirectSound, WASAPI, waveOut order, GUID texts against python's uuid, the
// default entries, a thread in a single-threaded apartment, each enumeration
// step failing, over-long texts, and the read rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/api/RkAudioDeviceEnumerator.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/PythonReference.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "platform/audio/VirtualSoundSystem.h"
#include "platform/audio/WaveFormat.h"
#include "platform/com/Apartment.h"
#include "support/TextConv.h"

namespace {

using platform::audio::EndpointConfig;
using rk_lorvex::testing::RecordingLogCallback;

// These tests lay out endpoints on a simulated sound system, run the enumerator and compare its
// list with a hand-written one. configureMachine sets up three endpoints, fullList holds the ten
// records they must yield, and records flattens what the enumerator really returns so that both
// sides compare as plain strings. The sound system is shared by the whole process, so each test
// configures it before calling Enumerate. The first test also uses the enumerator singleton and
// expects it to be empty at first, so the others enumerate into objects of their own.
constexpr const char* kGuid1 = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d";
constexpr const char* kGuid2 = "aabbccdd-eeff-0011-2233-445566778899";
// The 18 bytes are six three-byte UTF-8 sequences, so this name fills six UTF-16 units in a
// record. The check for zeros after the terminator counts on that length.
const std::string kDefaultName = "\xe9\xbb\x98\xe8\xae\xa4\xe8\xbe\x93\xe5\x87\xba\xe8\xae\xbe\xe5\xa4\x87";

// python's uuid, upper-cased in braces.
std::string pythonGuidText(const std::string& guid) {
  return rk_lorvex::testing::pythonLine("import uuid,sys;print(\"{\"+str(uuid.UUID(sys.argv[1])).upper()+\"}\")", guid);
}

// An empty guid leaves the endpoint without a DirectSound identity, and waveOut false keeps it out
// of the waveOut part even though a waveOut name is still stored.
EndpointConfig endpoint(std::string id, std::u16string name, std::string guid, bool waveOut,
                        std::u16string waveOutName) {
  EndpointConfig e;
  e.id = std::move(id);
  e.friendlyName = std::move(name);
  e.mixFormat = platform::audio::VirtualSoundSystem::defaultEndpointConfig().mixFormat;
  // The GUID goes in as written, in lower case, while the expected records hold python's
  // upper-case form, so the comparison also covers the letter case.
  e.dsoundGuid = guid.empty() ? std::string() : "{" + guid + "}";
  e.hasWaveOut = waveOut;
  e.waveOutName = std::move(waveOutName);
  return e;
}

void configureMachine() {
  // Each endpoint covers another combination: e1 shows up in all three parts, e2 has no waveOut
  // device and e3 has no DirectSound GUID. That gives 3 DirectSound, 4 WASAPI and 3 waveOut
  // records, counting the primary driver and the two default entries.
  platform::audio::soundSystem().configure({
      endpoint("{0.0.0.00000000}.{e1}", u"Speakers", kGuid1, true, u"Speakers (wave)"),
      endpoint("{0.0.0.00000000}.{e2}", u"HDMI \u00e9cran", kGuid2, false, u"HDMI (wave)"),
      endpoint("{0.0.0.00000000}.{e3}", u"Headset", "", true, u"Headset (wave)"),
  });
}

// Records as "type|id|name".
std::vector<std::string> records(RkAudioDeviceEnumerator& enumerator) {
  std::vector<std::string> texts;
  for (int32_t index = 0; index < enumerator.GetDeviceCount(); ++index) {
    RkAudioDeviceInfo info;
    // The record is filled with a non-zero pattern first, so a field that GetDeviceInfo failed to
    // write would show up as garbage in the text instead of passing for an empty string.
    std::memset(&info, 0x5A, sizeof(info));
    enumerator.GetDeviceInfo(static_cast<uint32_t>(index), &info);
    texts.push_back(std::to_string(info.deviceType) + "|" + support::utf16ToUtf8(info.deviceId) + "|" +
                    support::utf16ToUtf8(info.deviceName));
  }
  return texts;
}

std::vector<std::string> fullList() {
  const std::string g1 = pythonGuidText(kGuid1), g2 = pythonGuidText(kGuid2);
  // Indexes 0 to 2 are type 8, 3 to 6 type 9 and 7 to 9 type 10; other tests remove records by
  // these positions, so a new row here shifts their numbers. The HDMI literals are split after
  // \xa9 because the c of "cran" is a hex digit and would be read as part of the escape.
  return {"8|{00000000-0000-0000-0000-000000000000}|Primary Sound Driver",
          "8|" + g1 + "|Speakers",
          "8|" + g2 +
              "|HDMI \xc3\xa9"
              "cran",
          "9||" + kDefaultName,
          "9|{0.0.0.00000000}.{e1}|Speakers",
          "9|{0.0.0.00000000}.{e2}|HDMI \xc3\xa9"
          "cran",
          "9|{0.0.0.00000000}.{e3}|Headset",
          "10||" + kDefaultName,
          "10|Speakers (wave)|Speakers (wave)",
          "10|Headset (wave)|Headset (wave)"};
}

TEST(RkAudioDeviceEnumerator, RecordsInTheirOrderWithDefaultEntriesAndGuidTexts) {
  configureMachine();
  RecordingLogCallback log;
  RkAudioDeviceEnumerator& enumerator = RkAudioDeviceEnumerator::GetInstance();
  // A host's getter hands out this very list.
  EXPECT_EQ(RkGetRkAudioDeviceEnumerator(), static_cast<IRkAudioDeviceEnumerator*>(&enumerator));
  RkAudioDeviceInfo untouched;
  std::memset(&untouched, 0x5A, sizeof(untouched));
  RkAudioDeviceInfo info = untouched;
  // Holds only while nothing earlier in the process has enumerated through the singleton.
  EXPECT_EQ(enumerator.GetDeviceCount(), 0);
  enumerator.GetDeviceInfo(0, &info);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0);

  EXPECT_EQ(enumerator.Enumerate(), 0);
  const std::vector<std::string> expected = fullList();
  EXPECT_EQ(records(enumerator), expected);
  // The primary driver's line shows its description alone.
  EXPECT_EQ(log.find("DirectSound device 0: Primary Sound Driver").size(), 1u) << log.all();
  EXPECT_EQ(log.find("DirectSound device 1: " + pythonGuidText(kGuid1) + ", Speakers, ").size(), 1u) << log.all();

  // Every unit after a text's terminator is zero.
  enumerator.GetDeviceInfo(3, &info);
  EXPECT_EQ(info.deviceId[0], 0);
  // Starts at 6 because record 3 is the WASAPI default entry with its six-unit name. The buffer
  // held 0x5A bytes before its first read, so zeros here were written by the enumerator.
  for (size_t unit = 6; unit < 256; ++unit) ASSERT_EQ(info.deviceName[unit], 0) << unit;

  // A second run gives the same list, not a doubled one.
  enumerator.Enumerate();
  EXPECT_EQ(records(enumerator), expected);
  // Index = count or a null record change nothing.
  info = untouched;
  enumerator.GetDeviceInfo(static_cast<uint32_t>(expected.size()), &info);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0);
  // There is no result to compare; the call only has to return without touching the null pointer.
  enumerator.GetDeviceInfo(0, nullptr);
}

TEST(RkAudioDeviceEnumerator, ASingleThreadedApartmentKeepsTheDirectSoundAndWaveOutRecords) {
  configureMachine();
  RecordingLogCallback log;
  // The thread joins a single-threaded apartment first, so the enumerator's own attempt to join
  // with another model is refused with 0x80010106, the code for a changed mode.
  ASSERT_EQ(platform::com::CoInitializeEx(nullptr, platform::com::COINIT_APARTMENTTHREADED), 0);
  RkAudioDeviceEnumerator enumerator;
  enumerator.Enumerate();
  std::vector<std::string> expected = fullList();
  // Drops indexes 3 to 6, the default entry and the three endpoints of WASAPI, the one part that
  // is lost here.
  expected.erase(expected.begin() + 3, expected.begin() + 7);
  EXPECT_EQ(records(enumerator), expected);
  EXPECT_EQ(log.find("CoInitializeEx failed: hr = 0x80010106").size(), 1u) << log.all();
  // The refused join was not undone: the thread is still in its apartment.
  EXPECT_EQ(platform::com::currentApartment(), static_cast<int32_t>(platform::com::COINIT_APARTMENTTHREADED));
  // Balances the test's own CoInitializeEx, so the next run starts on a thread with no apartment.
  platform::com::CoUninitialize();
  // On a thread of its own the enumeration leaves no apartment behind.
  enumerator.Enumerate();
  EXPECT_EQ(platform::com::currentApartment(), -1);
  EXPECT_EQ(records(enumerator), fullList());
}

struct StepFailure {
  const char* call;
  // Which call of that name fails. The rows with a positive number count from 1: Item with 2 loses
  // the second endpoint, index 5, and what follows it.
  int nth;
  const char* line;
  // Records kept out of the full list, by index.
  std::vector<size_t> missing;
};

TEST(RkAudioDeviceEnumerator, EachStepFailingTable) {
  const int32_t failure = static_cast<int32_t>(0x88780078u);
  // A WASAPI failure ends that part but keeps the records already made: OpenPropertyStore failing
  // on the third endpoint costs only index 6, while a failing GetDefaultAudioEndpoint costs 3 to 6
  // because not even the default entry has been added. The DirectSound and waveOut parts are
  // unaffected.
  const std::vector<StepFailure> cases = {
      {"DirectSoundEnumerate", 0, "DirectSoundEnumerate failed: 0x88780078", {0, 1, 2}},
      {"CoCreateInstance(MMDeviceEnumerator)", 0, "Create IMMDeviceEnumerator failed: 0x88780078", {3, 4, 5, 6}},
      {"IMMDeviceEnumerator::EnumAudioEndpoints", 0, "WASAPI EnumAudioEndpoints failed: 0x88780078", {3, 4, 5, 6}},
      {"IMMDeviceCollection::GetCount", 0, "WASAPI GetCount failed: 0x88780078", {3, 4, 5, 6}},
      {"IMMDeviceEnumerator::GetDefaultAudioEndpoint",
       0,
       "WASAPI GetDefaultAudioEndpoint failed: 0x88780078",
       {3, 4, 5, 6}},
      {"IMMDeviceCollection::Item", 2, "WASAPI Item failed: 0x88780078", {5, 6}},
      {"IMMDevice::GetId", 1, "WASAPI GetId failed: 0x88780078", {4, 5, 6}},
      {"IMMDevice::OpenPropertyStore", 3, "WASAPI OpenPropertyStore failed: 0x88780078", {6}},
      {"IPropertyStore::GetValue", 1, "WASAPI GetValue failed: 0x88780078", {4, 5, 6}},
      // A device whose capabilities cannot be read is skipped; the next is listed.
      {"waveOutGetDevCaps", 1, "waveOutGetDevCaps failed: error_code = 6", {8}},
  };
  const std::vector<std::string> full = fullList();
  for (const StepFailure& row : cases) {
    SCOPED_TRACE(row.call);
    configureMachine();
    // waveOut functions report small error numbers rather than HRESULTs, hence 6 for that row. The
    // name is wrapped in std::string because == on two char pointers would compare addresses.
    platform::audio::soundSystem().injectFailure(row.call, std::string(row.call) == "waveOutGetDevCaps" ? 6 : failure,
                                                 row.nth);
    RecordingLogCallback log;
    RkAudioDeviceEnumerator enumerator;
    // A failed step shows in the log and in the shorter list, not in the return value.
    EXPECT_EQ(enumerator.Enumerate(), 0);
    std::vector<std::string> expected;
    for (size_t index = 0; index < full.size(); ++index) {
      if (std::find(row.missing.begin(), row.missing.end(), index) == row.missing.end())
        expected.push_back(full[index]);
    }
    EXPECT_EQ(records(enumerator), expected);
    EXPECT_EQ(log.find(row.line).size(), 1u) << log.all();
  }
}

TEST(RkAudioDeviceEnumerator, AMachineWithoutActiveEndpoints) {
  EndpointConfig gone = endpoint("{0.0.0.00000000}.{e1}", u"Speakers", kGuid1, true, u"Speakers (wave)");
  // The endpoint still has a GUID and a waveOut name, yet only the primary driver is listed: with
  // no active endpoint the WASAPI and waveOut default entries are absent too.
  gone.active = false;
  platform::audio::soundSystem().configure({gone});
  RecordingLogCallback log;
  RkAudioDeviceEnumerator enumerator;
  enumerator.Enumerate();
  EXPECT_EQ(records(enumerator),
            std::vector<std::string>{"8|{00000000-0000-0000-0000-000000000000}|Primary Sound Driver"});
  const auto lines = log.find("No WASAPI endpoints found.");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, RK_PLAYER_LOG_LEVEL_WARNING);
}

TEST(RkAudioDeviceEnumerator, OverLongTextsAreCutAtACharacterBoundary) {
  // 254 units, then a pair that would straddle the last place, then more.
  std::u16string name(254, u'a');
  // The character takes two units, at 254 and 255. A 256-unit name needs its last place for the
  // terminator, so only the first half would fit and the whole pair has to go.
  name += u"\U0001F600";
  name += std::u16string(44, u'b');
  ASSERT_EQ(name.size(), 300u);
  const std::string longId(200, 'i');
  platform::audio::soundSystem().configure({endpoint(longId, name, "", true, u"w")});
  RkAudioDeviceEnumerator enumerator;
  enumerator.Enumerate();
  RkAudioDeviceInfo info;
  enumerator.GetDeviceInfo(2, &info);  // primary driver, WASAPI default, then the endpoint
  ASSERT_EQ(info.deviceType, 9);
  EXPECT_EQ(std::u16string(info.deviceName), name.substr(0, 254));
  // 200 units are cut to 127, which leaves room for the terminator in a 128-unit id.
  EXPECT_EQ(std::u16string(info.deviceId), std::u16string(127, u'i'));
  EXPECT_EQ(info.deviceName[254], 0);
  EXPECT_EQ(info.deviceName[255], 0);
  // A pair that fits whole is kept whole.
  enumerator.AddDevice(9, u"x", (std::u16string(253, u'a') + u"\U0001F600").c_str());
  enumerator.GetDeviceInfo(static_cast<uint32_t>(enumerator.GetDeviceCount() - 1), &info);
  // 253 letters and the two units of the pair make exactly 255, the longest name that fits.
  EXPECT_EQ(std::u16string(info.deviceName).size(), 255u);
  // Null texts and types of 99 or more are ignored.
  const int32_t count = enumerator.GetDeviceCount();
  enumerator.AddDevice(9, nullptr, u"n");
  enumerator.AddDevice(9, u"i", nullptr);
  enumerator.AddDevice(99, u"i", u"n");
  EXPECT_EQ(enumerator.GetDeviceCount(), count);
}

}  // namespace
