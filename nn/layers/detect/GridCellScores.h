// The per-cell steps in which the multi-scale grid detection head's CPU
// forms differ: the search for a cell's best class and its confidence from
// the objectness s and the best class score c. Plain declarations only:
// the definitions live in the level files (GridCellScores.avx.cpp, built
// again as GridCellScores.avx2.cpp).
#pragma once

#include <cstddef>

namespace vorn {

namespace level_avx {
// 1 / (1 + exp(-s) * (1 + exp(-c))) in double, rounded to float32.
float grouped_confidence(float s, float c);
}  // namespace level_avx

namespace level_avx2 {
float grouped_confidence(float s, float c);
// The index of the largest of class_count scores, channel_step floats
// apart from first_score, read eight channels at a time by a gather: a
// group's maximum replaces the running one (which starts at the lowest
// float with class 0) only when strictly greater, at the lowest index in
// the group that holds it; the last class_count mod 8 one by one. The same
// class and score as a scan one by one. *best_score receives the score.
int best_class_by_eights(const float* first_score, size_t channel_step, int class_count, float* best_score);
}  // namespace level_avx2

}  // namespace vorn
