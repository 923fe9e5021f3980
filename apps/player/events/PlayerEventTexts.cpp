/*
 * Maps the SDK's numeric info and error types to the texts sent with those events. Two constant
 * tables sorted by type feed one binary search, and a compile-time check guards the order that
 * search relies on. The public functions hand out views of the tables or pointers to string
 * literals, so what they return stays valid for the whole run and needs no freeing.
 */
#include "apps/player/events/PlayerEventTexts.h"

#include <algorithm>

namespace player {

namespace {

// Constant tables: built at compile time, so every thread may read them from
// the first event on.
constexpr PlayerEventText kInfoTexts[] = {
    {3, u"switching resolution to complete"},
    {4, u"select the specified track"},
    {5, u"will specify track set to the selected"},
    {6, u"Select Program "},
    {101, u"the first shard opened"},
    {102, u"read the key frame packet"},
    {103, u"the first frame decoding audio start"},
    {104, u"first frame video decoding start "},
    {105, u"audio rendering start"},
    {106, u"a video first rendering start"},
    {107, u"read the first data packets"},
    {150, u"current loop begins"},
    {151, u"end of the current loop"},
    {152, u"shard end"},
    {200, u"buffer start"},
    {201, u"end of the buffer"},
    {203, u"audio decoder type"},
    {204, u"video decoder type"},
    {205, u"audio soft solution slow"},
    {206, u"audio hardware solution slow"},
    {207, u"video soft solution slow"},
    {208, u"video hardware solution slow"},
    {251, u"AdaptiveSwitchStart"},
    {252, u"AdaptiveSwitchEnd"},
    {501, u"private HlsTag"},
    {503, u"video Sei"},
    {1000, u"PlayerType"},
    {1001, u"all the download is complete"},
    {1002, u"Cdn update Url"},
    {1003, u"Cdn Info update"},
    {1004, u"download status update"},
    {1005, u"download agreement update"},
    {1006, u"download progress update"},
    {1008, u"No More Data"},
    {1009, u"whether to use p2p"},
};

// Kept apart from the info table because the numbers overlap: 1000 is "OK" here but "PlayerType"
// as an info type, and 1001 differs in the same way.
constexpr PlayerEventText kErrorTexts[] = {
    {1000, u"OK"},
    {1001, u"LorvexGeneral"},
    {1100, u"Demuxer other error"},
    {1101, u"Demuxer network error"},
    {1102, u"Demuxer flow error"},
    {1103, u"Demuxer buffer timeout"},
    {1200, u"Decoder other error"},
    {1210, u"audio Decoder decoding does not support"},
    {1211, u"audio Decoder flow error"},
    {1220, u"Decoder video decoding does not support"},
    {1221, u"Decoder streaming video error"},
    {1230, u"Decoder subtitle Decoder does not support"},
    {1231, u"Decoder subtitle stream error"},
    {1300, u"Render other error"},
    {1301, u"RenderD3D9 create error"},
    {1302, u"RenderD3D9 create device error"},
    {1303, u"RenderD3D9 reset error"},
    {1304, u"RenderD3D9 equipment lost"},
    {1350, u"RenderD3D11 create device error"},
    {1351, u"RenderD3D11 query interface error"},
    {1352, u"acquisition of RenderD3D11 error"},
    {1353, u"RenderD3D11 gain adapter error"},
    {1354, u"RenderD3D11Hdr does not support or disable"},
    {1500, u"the Process of other audio error"},
    {1600, u"Process video other error"},
    {3000, u"RkPlayer general error"},
    {4000, u"download component error"},
    {5000, u"create a handle error"},
    {5001, u"memory mapping error"},
    {6000, u"illegal calls"},
    {6001, u"UnExpected"},
};

// Comparing with >= rejects equal neighbours too, so a type can't appear twice. Starting at 1 lets
// an empty or one-entry table pass without reading before its start.
constexpr bool ascending(std::span<const PlayerEventText> table) {
  for (size_t i = 1; i < table.size(); ++i)
    if (table[i - 1].type >= table[i].type) return false;
  return true;
}
// An entry added in the wrong place, such as 1103 after 1200, stops the build instead of making
// some lookups miss.
static_assert(ascending(kInfoTexts) && ascending(kErrorTexts), "the lookups search the tables by halves");

// lower_bound finds the first entry whose type is not below the wanted one; that may be a larger
// type, so a match still has to be confirmed.
const char16_t* lookUp(std::span<const PlayerEventText> table, int32_t type, const char16_t* unknown) {
  const auto it = std::lower_bound(table.begin(), table.end(), type,
                                   [](const PlayerEventText& e, int32_t t) { return e.type < t; });
  // The end test must come first: a type above the last entry, such as INT32_MAX, gives end, which
  // can't be read. Error 1104 lands on the entry for 1200, differs from it, and so gets the
  // unknown text.
  return it != table.end() && it->type == type ? it->text : unknown;
}

}  // namespace

std::span<const PlayerEventText> playerInfoTexts() { return kInfoTexts; }
std::span<const PlayerEventText> playerErrorTexts() { return kErrorTexts; }

// The result is never null, so callers may build a string from it directly. The spelling of the
// fallback is part of what is sent and is pinned by the tests.
const char16_t* playerInfoText(int32_t infoType) { return lookUp(kInfoTexts, infoType, u"Unknow Player Msg"); }

const char16_t* playerErrorText(int32_t errorType) { return lookUp(kErrorTexts, errorType, u"Unknow Error"); }

}  // namespace player
