// Test seam of createLowLevelDecoder (IRkDecoder.h): a test installs a maker
// that hands out scripted decoders; the maker's null answer falls back to
// the real factory only when `fallThrough` is set.
#pragma once

#include <functional>

class IRkDecoder;

using RkLowLevelDecoderMaker = std::function<IRkDecoder*(int decoderType)>;

// Null restores the real factory.
void rkSetLowLevelDecoderMakerForTesting(RkLowLevelDecoderMaker maker, bool fallThrough = false);
