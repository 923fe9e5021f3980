// The tint of layered text: white-on-black text pixels become the text
// colour premultiplied by their coverage (the blue byte), with the coverage
// as alpha. Both forms give the same bytes; the SSE2 one (own translation
// unit) works eight pixels at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace UiLib {

void TintCoverage(uint8_t* bgra, size_t pixels, uint32_t argb);
void TintCoverageSse2(uint8_t* bgra, size_t pixels, uint32_t argb);

}  // namespace UiLib
