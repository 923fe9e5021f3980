/*
 * Multiplies, offsets or does both to every value of a blob's runs, in place. run_affine_pass
 * derives the steps from which pointers are set and hands one read-only job to parallel_for, which
 * calls affine_run for each run. That function finds the run's own multipliers and addends, then
 * picks a loop by pack and CPU level, with plain loops for whatever the vector kernels do not
 * cover.
 */
#include "nn/layers/perchannel/AffinePass.h"

#include <emmintrin.h>

#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/perchannel/AffineKernels.h"

namespace vorn {

// Both m and a must have 4 readable floats even when ops leaves a step out, because both are
// loaded first. x needs no alignment.
void affine4(float* x, long groups, const float* m, const float* a, int ops) {
  const __m128 mv = _mm_loadu_ps(m);
  const __m128 av = _mm_loadu_ps(a);
  float* end = x + groups * 4;
  if (ops == kAffineMultiplyAdd) {
    for (; x != end; x += 4) _mm_storeu_ps(x, _mm_add_ps(_mm_mul_ps(mv, _mm_loadu_ps(x)), av));
  } else if (ops == kAffineMultiply) {
    for (; x != end; x += 4) _mm_storeu_ps(x, _mm_mul_ps(mv, _mm_loadu_ps(x)));
  } else if (ops == kAffineAdd) {
    for (; x != end; x += 4) _mm_storeu_ps(x, _mm_add_ps(_mm_loadu_ps(x), av));
  }
}

namespace {

// Borrows the caller's runs and pass, so it must not outlive the run_affine_pass call.
struct AffineJob {
  const FloatRuns* runs;
  const AffinePass* pass;
  int ops;
};

// One value at a time (as the compiler vectorises it, which changes no
// result); lane l of each element (of `pack` lanes) with m[l] and a[l].
void affine_values(float* x, size_t n, int pack, const float* m, const float* a, int ops) {
  if (pack == 1) {
    const float mv = m[0];
    const float av = a[0];
    if (ops == kAffineMultiplyAdd)
      for (size_t i = 0; i < n; ++i) x[i] = mv * x[i] + av;
    else if (ops == kAffineMultiply)
      for (size_t i = 0; i < n; ++i) x[i] = mv * x[i];
    else if (ops == kAffineAdd)
      for (size_t i = 0; i < n; ++i) x[i] = x[i] + av;
    return;
  }
  const size_t p = static_cast<size_t>(pack);
  for (size_t e = 0; e + p <= n; e += p) {
    for (size_t l = 0; l < p; ++l) {
      if (ops == kAffineMultiplyAdd)
        x[e + l] = m[l] * x[e + l] + a[l];
      else if (ops == kAffineMultiply)
        x[e + l] = m[l] * x[e + l];
      else if (ops == kAffineAdd)
        x[e + l] = x[e + l] + a[l];
    }
  }
}

// A run of n values that all take m and a.
void affine_uniform_run(float* x, size_t n, float m, float a, int ops, CpuLevel level) {
  // Repeating the pair in 8 lanes lets uniform runs share the kernels of packed ones.
  float m8[8], a8[8];
  for (int l = 0; l < 8; ++l) {
    m8[l] = m;
    a8[l] = a;
  }
  size_t done = 0;
  // With n = 23, AVX takes 16 values in eights, one block of 4 and 3 singles; SSE2 takes 20 in
  // fours and 3 singles.
  if (level == CpuLevel::avx || level == CpuLevel::avx2) {
    const long groups = static_cast<long>(n / 8);
    // Only the blocks of 8 are fused; the block of 4 and the singles still round twice.
    if (level == CpuLevel::avx2 && ops == kAffineMultiplyAdd)
      level_avx2::multiply_add8_fused(x, groups, m8, a8);
    else
      level_avx::affine8(x, groups, m8, a8, ops);
    done = static_cast<size_t>(groups) * 8;
    if (n - done >= 4) {
      affine4(x + done, 1, m8, a8, ops);
      done += 4;
    }
  } else if (level == CpuLevel::sse2) {
    const long groups = static_cast<long>(n / 4);
    affine4(x, groups, m8, a8, ops);
    done = static_cast<size_t>(groups) * 4;
  }
  affine_values(x + done, n - done, 1, m8, a8, ops);
}

void affine_run(int k, void* context) {
  const AffineJob& job = *static_cast<const AffineJob*>(context);
  const FloatRuns& runs = *job.runs;
  const AffinePass& pass = *job.pass;
  float* x = runs.first + static_cast<size_t>(k) * runs.stride;
  const size_t n = runs.length;
  const int p = runs.pack;
  // Run 3 of a blob packed by 4 starts at index 12 and uses entries 12 to 15.
  const size_t first_index = static_cast<size_t>(k) * static_cast<size_t>(p);
  const float* m = pass.multipliers != nullptr ? pass.multipliers + (pass.one_multiplier ? 0 : first_index) : nullptr;
  const float* a = pass.addends != nullptr ? pass.addends + first_index : nullptr;

  // One pair serves the whole run here: an unpacked run has a single outer index, and
  // one_multiplier gives every lane the same factor. The 1 and 0 stand in for steps that ops
  // omits.
  if (p == 1 || pass.one_multiplier) {
    const CpuLevel level = pass.blocked_runs || p != 1 ? pass.level : CpuLevel::base;
    affine_uniform_run(x, n, m != nullptr ? m[0] : 1.f, a != nullptr ? a[0] : 0.f, job.ops, level);
    return;
  }
  // Placeholders for a step the pass leaves out; never read.
  static constexpr float kUnused[8] = {};
  // The vector kernels load both arrays whatever ops says, so neither pointer may stay null.
  if (m == nullptr) m = kUnused;
  if (a == nullptr) a = kUnused;
  const long groups = static_cast<long>(n / static_cast<size_t>(p));
  const bool wide = pass.level == CpuLevel::avx || pass.level == CpuLevel::avx2;
  if (p == 4 && pass.level != CpuLevel::base) {
    affine4(x, groups, m, a, job.ops);
  } else if (p == 8 && wide) {
    if (pass.level == CpuLevel::avx2 && job.ops == kAffineMultiplyAdd)
      level_avx2::multiply_add8_fused(x, groups, m, a);
    else
      level_avx::affine8(x, groups, m, a, job.ops);
  } else {
    affine_values(x, n, p, m, a, job.ops);
  }
}

}  // namespace

void run_affine_pass(const FloatRuns& runs, const AffinePass& pass, int thread_count) {
  AffineJob job{&runs, &pass,
                (pass.multipliers != nullptr ? kAffineMultiply : 0) | (pass.addends != nullptr ? kAffineAdd : 0)};
  if (job.ops == 0 || runs.length == 0) return;
  parallel_for(runs.count, thread_count, affine_run, &job);
}

}  // namespace vorn
