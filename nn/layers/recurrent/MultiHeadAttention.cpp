/*
 * Computes multi-head attention over float32 sequences, taking one input as query, key and value
 * alike or three separate ones. Loading fixes the feature size, head count and four projections.
 * The forward validates the shapes, then runs two parallel phases: each head projects its slice of
 * the features and mixes the values by softmax scores, and afterwards each step joins its heads
 * and goes through the output projection. The phases meet in head_outputs, so the first must
 * finish before the second starts.
 */
#include "nn/layers/recurrent/MultiHeadAttention.h"

#include <cmath>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

constexpr const char* kAttentionLayer = "MultiHeadAttention";

const float* row_of(const Mat& m, int r) { return static_cast<const float*>(m.data) + static_cast<size_t>(r) * m.w; }

// The channel start comes from channel_data, so no code here has to assume that channels follow
// each other without gaps.
float* channel_row(const Mat& m, int q, int r) {
  return reinterpret_cast<float*>(m.channel_data(q)) + static_cast<size_t>(r) * m.w;
}

// bias[j] + the E products of weight row j with x.
float projected(const Mat& weights, const Mat& bias, int j, const float* x, int e_count) {
  const float* w = static_cast<const float*>(weights.data) + static_cast<size_t>(j) * e_count;
  float s = static_cast<const float*>(bias.data)[j];
  for (int e = 0; e < e_count; ++e) s += w[e] * x[e];
  return s;
}

bool is_sequence(const Mat& m) { return !m.is_empty() && m.ndims == 2 && m.elem_bytes == 4 && m.pack_count == 1; }

}  // namespace

MultiHeadAttention::MultiHeadAttention() {
  single_io = false;
  can_run_in_place = false;
}

int MultiHeadAttention::load_param(const ParamDict& pd) {
  embedding_size = pd.get_int(0, 0);
  head_count = pd.get_int(1, 1);
  projection_weight_count = pd.get_int(2, 0);
  // Heads split the features evenly, and every projection row is read whole.
  if (embedding_size < 1 || head_count < 1 || embedding_size % head_count != 0) {
    diagnostic("%s embedding_size %d does not split into %d heads", kAttentionLayer, embedding_size, head_count);
    return kFailed;
  }
  // Widened before multiplying: 65536 x 65536 is 2^32, which would overflow a 32-bit int and let a
  // too small count pass. A count above the square is accepted, and the projections read just the
  // first E x E weights.
  const long long square = static_cast<long long>(embedding_size) * embedding_size;
  if (projection_weight_count < square) {
    diagnostic("%s projections of %d weights: %d x %d need %lld", kAttentionLayer, projection_weight_count,
               embedding_size, embedding_size, square);
    return kFailed;
  }
  return 0;
}

int MultiHeadAttention::load_model(const ModelBin& mb) {
  // This is also the order in which the tensors are read from the model, weights before bias for
  // each projection, so it must match the stored order. Index k / 2 names the projection: k = 5 is
  // the value bias.
  Mat* tensors[8] = {&query_weights, &query_bias, &key_weights,    &key_bias,
                     &value_weights, &value_bias, &output_weights, &output_bias};
  const char* names[4] = {"query", "key", "value", "output"};
  for (int k = 0; k < 8; ++k) {
    const bool weights = k % 2 == 0;
    *tensors[k] = weights ? mb.load_1d(projection_weight_count, ModelBin::kTagged)
                          : mb.load_1d(embedding_size, ModelBin::kRawFloat32);
    if (tensors[k]->is_empty()) {
      diagnostic("%s %s %s are missing", kAttentionLayer, names[k / 2], weights ? "weights" : "bias");
      return kEmptyTensor;
    }
    // The projections read the data as float, so any other element size would be misread.
    if (tensors[k]->elem_bytes != 4) {
      diagnostic("%s %s weights are stored as int8: the layer computes in float32", kAttentionLayer, names[k / 2]);
      return kFailed;
    }
  }
  return 0;
}

int MultiHeadAttention::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                      const RunOptions& opt) const {
  if ((bottoms.size() != 1 && bottoms.size() != 3) || tops.empty()) {
    diagnostic("%s takes one input (self-attention) or three (query, key, value), not %zu", kAttentionLayer,
               bottoms.size());
    return kFailed;
  }
  const int e_count = embedding_size;
  const Mat& q = bottoms[0];
  // With a single input, k and v refer to q itself, and the key and value checks below then pass
  // whenever the query's do.
  const Mat& k = bottoms.size() == 3 ? bottoms[1] : q;
  const Mat& v = bottoms.size() == 3 ? bottoms[2] : q;
  if (!is_sequence(q) || q.w != e_count) {
    diagnostic("%s query: rows of %d float32 values wanted (%d-D, w %d)", kAttentionLayer, e_count, q.ndims, q.w);
    return kFailed;
  }
  const int t_count = q.h;
  // The work grows with the square of the steps.
  if (t_count > kMaxAttentionSteps) {
    diagnostic("%s query of %d steps: at most %d", kAttentionLayer, t_count, kMaxAttentionSteps);
    return kFailed;
  }
  // Keys and values are read for the query's steps and features.
  for (const Mat* m : {&k, &v}) {
    // Larger keys and values are allowed: row_of steps by the matrix's own width, so extra columns
    // are skipped, and rows past the query's steps are not read.
    if (!is_sequence(*m) || m->w < e_count || m->h < t_count) {
      diagnostic("%s %s holds %d rows of %d values; the query needs %d rows of %d", kAttentionLayer,
                 m == &k ? "key" : "value", m->h, m->w, t_count, e_count);
      return kFailed;
    }
  }
  Mat& top = tops[0];
  top.create(e_count, t_count, 4u, opt.tensor_allocator);
  if (top.is_empty()) {
    diagnostic("%s: no output of %d rows of %d values", kAttentionLayer, t_count, e_count);
    return kFailed;
  }
  const int heads = head_count;
  const int d = e_count / heads;
  Allocator* scratch = opt.scratch_allocator;
  Mat scaled_queries(d, t_count, heads, 4u, scratch);
  Mat projected_keys(d, t_count, heads, 4u, scratch);
  // Stored the other way round from queries and keys: row p holds feature p over all steps, so the
  // weighted sum over steps reads consecutive values.
  Mat projected_values(t_count, d, heads, 4u, scratch);
  // One row of scores per head at a time: each row is made, normalised and
  // used before the next, so the scores never take steps x steps floats.
  Mat attention_weights(t_count, 1, heads, 4u, scratch);
  // Here the step is the channel and the head is the row, which places the heads' results for one
  // step next to each other. With E = 8 and 2 heads, a channel is 2 rows of 4 values.
  Mat head_outputs(d, heads, t_count, 4u, scratch);
  for (const Mat* m : {&scaled_queries, &projected_keys, &projected_values, &attention_weights, &head_outputs})
    if (m->is_empty()) return kEmptyTensor;
  // For d = 64 the scale is 0.125.
  const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(d)));

  // Heads can run at the same time because head h writes just its own channel of the projections
  // and scores, and just row h within each channel of head_outputs.
  auto head_pass = [&](int h) {
    for (int t = 0; t < t_count; ++t)
      for (int p = 0; p < d; ++p) {
        // Head h owns projection rows h x d to h x d + d - 1: with d = 4, feature 2 of head 1 is
        // row 6.
        const int j = h * d + p;
        // Scaling the query once, bias included, scales each dot product made from it, so the
        // score loop needs no extra multiplication.
        channel_row(scaled_queries, h, t)[p] = projected(query_weights, query_bias, j, row_of(q, t), e_count) * scale;
        channel_row(projected_keys, h, t)[p] = projected(key_weights, key_bias, j, row_of(k, t), e_count);
      }
    for (int p = 0; p < d; ++p)
      for (int t = 0; t < t_count; ++t)
        channel_row(projected_values, h, p)[t] = projected(value_weights, value_bias, h * d + p, row_of(v, t), e_count);
    float* scores = channel_row(attention_weights, h, 0);
    for (int i = 0; i < t_count; ++i) {
      const float* qi = channel_row(scaled_queries, h, i);
      for (int key = 0; key < t_count; ++key) {
        const float* kk = channel_row(projected_keys, h, key);
        float s = 0.f;
        for (int p = 0; p < d; ++p) s += qi[p] * kk[p];
        scores[key] = s;
      }
      // The lowest finite float, so any finite score can replace it or equal it.
      float largest = -3.40282347e38f;
      for (int key = 0; key < t_count; ++key)
        if (scores[key] > largest) largest = scores[key];
      float sum = 0.f;
      for (int key = 0; key < t_count; ++key) {
        // Subtracting the largest score leaves the softmax result unchanged but keeps finite
        // scores from overflowing exp, and the largest one contributes exactly 1, so the sum
        // cannot be zero. Scores 1000 and 999 become 1 and about 0.368, then about 0.731 and 0.269
        // after the division.
        scores[key] = std::exp(scores[key] - largest);
        sum += scores[key];
      }
      for (int key = 0; key < t_count; ++key) scores[key] /= sum;
      const float* weights = scores;
      float* out = channel_row(head_outputs, i, h);
      for (int p = 0; p < d; ++p) {
        const float* values = channel_row(projected_values, h, p);
        float s = 0.f;
        // The scores row is overwritten for the next query step, so all features of step i have to
        // be summed before the loop moves on.
        for (int key = 0; key < t_count; ++key) s += weights[key] * values[key];
        out[p] = s;
      }
    }
  };
  parallel_run(heads, opt.thread_count, head_pass);

  auto output_projection = [&](int t) {
    // Channel t: the heads' results side by side, E consecutive values.
    const float* c = reinterpret_cast<const float*>(head_outputs.channel_data(t));
    float* out = static_cast<float*>(top.data) + static_cast<size_t>(t) * e_count;
    for (int j = 0; j < e_count; ++j) out[j] = projected(output_weights, output_bias, j, c, e_count);
  };
  // Steps are independent here: each reads its own channel and writes its own output row.
  parallel_run(t_count, opt.thread_count, output_projection);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(MultiHeadAttention, generic);

}  // namespace vorn
