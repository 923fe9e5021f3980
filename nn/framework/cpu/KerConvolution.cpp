/*
 * Convolves dense float tensors with direct loops. Compile copies the operator's settings into D,
 * H, W slots, prepares weight, bias and activation, and reorders the weight for the channels-last
 * classes. Execute settles the leading padding for the actual tensor sizes, calls Run, then
 * applies the activation in place. Run checks shapes and then enters one of four loop nests chosen
 * by the template arguments: the forward ones gather input taps into each output, the transposed
 * ones scatter each input over the output. Compile has to succeed before Execute, since Run relies
 * on the members it fills.
 */
#include "nn/framework/cpu/KerConvolution.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace conv_detail {

// A common view of the 1-D, 2-D and 3-D parameter records. The two pointers refer into the
// operator's own params, so a record must not outlive them.
struct ConvRecord {
  const ActivationParams* activation;
  const Filter1DParams* axes;
  int32_t inC, outC, groups, hasBias;
};

template <int Spatial>
ConvRecord recordOf(const DnnOperatorParams& p) {
  // The 1-D record holds a single axis struct, so its address serves as a one-element array;
  // callers may index axes only below Spatial.
  if constexpr (Spatial == 1) {
    return {&p.conv1D.fusedActivationParams,
            &p.conv1D.filter1DParams,
            p.conv1D.inC,
            p.conv1D.outC,
            p.conv1D.groups,
            p.conv1D.hasBias};
  } else if constexpr (Spatial == 2) {
    return {&p.conv2D.fusedActivationParams,
            p.conv2D.filter2DParams.axes,
            p.conv2D.inC,
            p.conv2D.outC,
            p.conv2D.groups,
            p.conv2D.hasBias};
  } else {
    return {&p.conv3D.fusedActivationParams,
            p.conv3D.filter3DParams.axes,
            p.conv3D.inC,
            p.conv3D.outC,
            p.conv3D.groups,
            p.conv3D.hasBias};
  }
}

// The taps of one output position along one axis whose source lies inside
// the input: [first, last), and the source of tap 0.
struct TapRun {
  // The run is half open, and first == last means that no tap of this position touches the input.
  int64_t source, first, last;
};

// Four floats worked on as one value; the loads and stores go through
// memcpy since a row's floats carry no 16-byte alignment. Always inline:
// the library's sanitizer build (-O1) would otherwise call them per tap.
using FloatLanes = float __attribute__((vector_size(16)));
constexpr int64_t kLanes = 4;

[[gnu::always_inline]] inline FloatLanes loadLanes(const float* p) {
  FloatLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void storeLanes(float* p, FloatLanes v) { std::memcpy(p, &v, sizeof v); }

// Run reads and writes through raw float pointers with computed offsets, which is valid only for
// allocated, packed Fp32 data.
bool denseFloat(const CpuBufferTensor& t) {
  return t.IsAllocated() && t.mDataKind == StorageDataKind::Fp32 && t.IsFullyPacked();
}

}  // namespace conv_detail

template <class T, bool ChannelsLast, int Spatial, bool Transposed>
bool KerConvT<T, ChannelsLast, Spatial, Transposed>::Compile(const DnnModelOperandView& view,
                                                             const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr && view.readOnlyOperands != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const conv_detail::ConvRecord r = conv_detail::recordOf<Spatial>(mpOperator->params);
  // The mode of the first axis is used for all axes, whereas the padding amounts are read per axis
  // below.
  mPaddingMode = r.axes[0].paddingMode;
  for (int s = 0; s < Spatial; ++s) {
    // Axes are right-aligned in the D, H, W slots: a 2-D kernel fills slots 1 and 2, and slot 0
    // keeps its neutral defaults.
    const int axis = 3 - Spatial + s;
    mKernel[axis] = r.axes[s].kernelSize;
    mStride[axis] = r.axes[s].stride;
    mDilation[axis] = r.axes[s].dilation;
    mPadBefore[axis] = r.axes[s].paddingBefore;
  }
  mInC = r.inC;
  mOutC = r.outC;
  mGroups = r.groups;
  mHasBias = r.hasBias != 0;
  if (mInC < 1 || mOutC < 1 || mGroups < 1) return false;

  CpuBufferTensor weightView;
  if (!GetWeightView(weightView, 0)) return false;
  CpuBufferTensor weight;
  if (!PrepareFloat32Tensor(weight, weightView, false)) return false;
  if constexpr (ChannelsLast) {
    // [outC, inC/groups, k...] becomes [k..., inC/groups, outC]: the output
    // channel innermost. A weight of another rank stays as it is, for
    // Execute's shape check to refuse.
    static constexpr int32_t kPerm1[] = {2, 1, 0};
    // Each entry names the source axis: an [8,3,5,7] weight becomes [5,7,3,8].
    static constexpr int32_t kPerm2[] = {2, 3, 1, 0};
    static constexpr int32_t kPerm3[] = {2, 3, 4, 1, 0};
    const int32_t* perm = Spatial == 1 ? kPerm1 : (Spatial == 2 ? kPerm2 : kPerm3);
    if (weight.mShape.Dim() == Spatial + 2) {
      CpuBufferTensor permuted;
      if (!PermuteToFloat32Tensor(permuted, weight, perm, GetCpuDevice())) return false;
      weight = permuted;
    }
  }
  mWeight = weight;
  // Dropping any earlier bias first means that compiling again without one leaves no stale tensor
  // behind.
  mBias.Release();
  if (mHasBias) {
    CpuBufferTensor biasView;
    if (!GetWeightView(biasView, 1) || !PrepareFloat32Tensor(mBias, biasView, false)) return false;
  }

  ActivationParams activation = *r.activation;
  mHasActivation = activation.activationKind != static_cast<uint32_t>(ActivationKind::None);
  if (mHasActivation) {
    // A Clip whose constA is 0 is prepared as ReLUN. The change is made to a local copy, so the
    // operator's record keeps its original kind.
    if (activation.activationKind == static_cast<uint32_t>(ActivationKind::Clip) && activation.constA == 0.0f) {
      activation.activationKind = static_cast<uint32_t>(ActivationKind::ReLUN);
    }
    // The activation's own weights follow the convolution's in the weight list, so they start at
    // index 2 when a bias is present and at 1 otherwise.
    if (!mActivation.Prepare(activation, *view.readOnlyOperands, mpOperator->weights, mHasBias ? 2 : 1)) return false;
  }
  // Set only once all preparation has succeeded; the early returns above leave the flag as it was.
  mpOperator->mCanReleaseWeightsData = true;
  return true;
}

template <class T, bool ChannelsLast, int Spatial, bool Transposed>
bool KerConvT<T, ChannelsLast, Spatial, Transposed>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  int32_t before[3] = {0, 0, 0};
  // Same padding depends on the tensor sizes, so it is worked out again on every Execute rather
  // than stored by Compile.
  if (mPaddingMode == PaddingSame) {
    if (input.mShape.Dim() != Spatial + 2 || output.mShape.Dim() != Spatial + 2) return false;
    const int first = ChannelsLast ? 1 : 2;
    for (int s = 0; s < Spatial; ++s) {
      const int axis = 3 - Spatial + s;
      const int64_t in = input.mShape[first + s];
      const int64_t out = output.mShape[first + s];
      const int64_t stride = mStride[axis];
      // The distance from the first tap to the last: kernel 3 with dilation 2 reaches 4 positions.
      const int64_t reach = static_cast<int64_t>(mKernel[axis] - 1) * mDilation[axis];
      int64_t total = 0;
      if constexpr (Transposed) {
        if (out != in * stride) return false;
        // With input 4, stride 2 and kernel 4, the output must be 8 and the total is 3 - 2 + 1 =
        // 2, so one position is cut from the front.
        total = std::max<int64_t>(0, reach - stride + 1);
      } else {
        if (out != (in + stride - 1) / stride) return false;
        // Input 7, stride 2 and kernel 3 need an output of 4 and a total of 6 + 2 + 1 - 7 = 2, one
        // of it in front. Input 8 gives a total of 1, which halves to 0 in front and leaves the
        // odd position at the end.
        total = std::max<int64_t>(0, stride * (out - 1) + reach + 1 - in);
      }
      before[axis] = static_cast<int32_t>(total / 2);
    }
  } else {
    // Only the leading amounts are needed. The far edge takes care of itself, as Run skips
    // positions beyond the tensor's end.
    std::copy(mPadBefore, mPadBefore + 3, before);
  }
  if (!Run(output, input, before)) return false;
  if (mHasActivation) {
    return mActivation.Apply(output, output, ChannelsLast ? TensorLayoutKind::NSC : TensorLayoutKind::NCS);
  }
  return true;
}

// Here before holds the leading padding in D, H, W order. All shape checks come ahead of the first
// write, so a false return leaves the output data untouched.
template <class T, bool ChannelsLast, int Spatial, bool Transposed>
bool KerConvT<T, ChannelsLast, Spatial, Transposed>::Run(CpuBufferTensor& output, const CpuBufferTensor& input,
                                                         const int32_t before[3]) const {
  using conv_detail::denseFloat;
  using conv_detail::FloatLanes;
  using conv_detail::kLanes;
  using conv_detail::loadLanes;
  using conv_detail::storeLanes;
  using conv_detail::TapRun;
  constexpr int rank = Spatial + 2;
  if (!denseFloat(input) || !denseFloat(output) || !denseFloat(mWeight)) return false;
  if (input.mShape.Dim() != rank || output.mShape.Dim() != rank || mWeight.mShape.Dim() != rank) return false;
  // Channels per group: 8 inputs and 16 outputs in 4 groups give cg = 2 and og = 4, so output
  // channel 5 is in group 1 and reads input channels 2 and 3.
  const int64_t cg = mInC / mGroups;
  const int64_t og = mOutC / mGroups;
  // The weight's dims against the kind's own, for every spatial rank.
  int64_t expected[5];
  if constexpr (ChannelsLast) {
    for (int s = 0; s < Spatial; ++s) expected[s] = mKernel[3 - Spatial + s];
    expected[Spatial] = cg;
    expected[Spatial + 1] = mOutC;
  } else {
    expected[0] = mOutC;
    expected[1] = cg;
    for (int s = 0; s < Spatial; ++s) expected[2 + s] = mKernel[3 - Spatial + s];
  }
  for (int i = 0; i < rank; ++i) {
    if (mWeight.mShape[i] != expected[i]) return false;
  }
  if (mHasBias) {
    if (!denseFloat(mBias)) return false;
    // The bias is judged by its element count, not its shape, so [16] and [1,16] both serve 16
    // output channels; elements past outC are not read.
    int64_t count = 1;
    for (int i = 0; i < mBias.mShape.Dim(); ++i) count *= mBias.mShape[i];
    if (count < mOutC) return false;
  }
  const int cAxis = ChannelsLast ? rank - 1 : 1;
  const int first = ChannelsLast ? 1 : 2;
  if (input.mShape[0] != output.mShape[0]) return false;
  if (input.mShape[cAxis] != mInC || output.mShape[cAxis] != mOutC) return false;
  // Axes that the kind lacks stay at size 1, which lets the forward loops run over D, H and W for
  // every spatial rank.
  int64_t in[3] = {1, 1, 1};
  int64_t out[3] = {1, 1, 1};
  for (int s = 0; s < Spatial; ++s) {
    in[3 - Spatial + s] = input.mShape[first + s];
    out[3 - Spatial + s] = output.mShape[first + s];
  }
  const int64_t batches = input.mShape[0];
  const int64_t inPlane = in[0] * in[1] * in[2];
  const int64_t outPlane = out[0] * out[1] * out[2];
  const int64_t taps = static_cast<int64_t>(mKernel[0]) * mKernel[1] * mKernel[2];
  const auto* x = reinterpret_cast<const float*>(input.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  const auto* w = reinterpret_cast<const float*>(mWeight.Data());
  const float* bias = mHasBias ? reinterpret_cast<const float*>(mBias.Data()) : nullptr;
  const int64_t inC = mInC;
  const int64_t outC = mOutC;

  // Input position of output position `o` and tap `k` along axis a.
  const auto source = [&](int a, int64_t o, int64_t k) { return o * mStride[a] - before[a] + k * mDilation[a]; };

  if constexpr (!Transposed) {
    if constexpr (!ChannelsLast) {
      // The taps that land inside the input, per output position and axis:
      // along one axis they form one run [first, last) since the source
      // position is linear in the tap, so finding the run once per position
      // replaces a bounds test per tap and per channel. The sums below add
      // the same products in the same order as a test of every tap would.
      std::vector<TapRun> runs[3];
      for (int a = 0; a < 3; ++a) {
        runs[a].resize(static_cast<size_t>(out[a]));
        for (int64_t p = 0; p < out[a]; ++p) {
          TapRun& run = runs[a][static_cast<size_t>(p)];
          run.source = p * mStride[a] - before[a];
          // Starting both ends at the kernel size makes the run empty unless a tap lands inside.
          // With kernel 3, stride 1, one position of padding and input 5, output 0 has source -1
          // and run [1,3), while output 4 has source 3 and run [0,2).
          run.first = mKernel[a];
          run.last = mKernel[a];
          for (int64_t k = 0; k < mKernel[a]; ++k) {
            const int64_t i = run.source + k * mDilation[a];
            if (i < 0 || i >= in[a]) continue;
            if (run.first == mKernel[a]) run.first = k;
            run.last = k + 1;
          }
        }
      }
      constexpr int64_t kBlock = 4;
      constexpr int64_t kWide = 2 * kLanes;
      const int64_t kh1 = mKernel[1];
      const int64_t kw1 = mKernel[2];
      const int64_t dd = mDilation[0];
      const int64_t dh = mDilation[1];
      const int64_t dw = mDilation[2];
      const int64_t inH = in[1];
      const int64_t inW = in[2];
      const int64_t outH = out[1];
      const int64_t outW = out[2];
      const int64_t sw = mStride[2];
      // The row positions whose taps all lie inside the input: one range,
      // since a run only shortens towards the row's ends.
      int64_t fullFrom = outW, fullTo = outW;
      for (int64_t p = 0; p < outW; ++p) {
        const TapRun& run = runs[2][static_cast<size_t>(p)];
        if (run.first != 0 || run.last != kw1) continue;
        if (fullFrom == outW) fullFrom = p;
        fullTo = p + 1;
      }
      std::vector<float> sums(static_cast<size_t>(outW));
      for (int64_t n = 0; n < batches; ++n) {
        for (int64_t o = 0; o < outC; ++o) {
          float* plane = y + (n * outC + o) * outPlane;
          // The plane gathers one partial sum per input channel, so it must start from zero.
          std::fill(plane, plane + outPlane, 0.0f);
          const int64_t g = o / og;
          for (int64_t c = g * cg; c < g * cg + cg; ++c) {
            const float* xc = x + (n * inC + c) * inPlane;
            // Filters are stored per output channel, then per input channel within the group, each
            // taps floats long; c - g * cg is the channel's index inside its group.
            const float* wc = w + (o * cg + (c - g * cg)) * taps;
            for (int64_t od = 0; od < out[0]; ++od) {
              const TapRun rd = runs[0][static_cast<size_t>(od)];
              for (int64_t oh = 0; oh < outH; ++oh) {
                const TapRun rh = runs[1][static_cast<size_t>(oh)];
                // One running sum per output of the row, fed tap row by tap
                // row: each sum still takes its products in tap order.
                std::fill(sums.begin(), sums.end(), 0.0f);
                for (int64_t kd = rd.first; kd < rd.last; ++kd) {
                  const int64_t id = rd.source + kd * dd;
                  for (int64_t kh = rh.first; kh < rh.last; ++kh) {
                    const int64_t ih = rh.source + kh * dh;
                    const float* wr = wc + (kd * kh1 + kh) * kw1;
                    const float* xrow = xc + (id * inH + ih) * inW;
                    for (int64_t ow = 0; ow < outW; ++ow) {
                      // The whole block must fit in the full range, because the block paths make
                      // no bounds test. With a full range of [1,30), blocks of eight start at 1, 9
                      // and 17, a block of four starts at 25, and positions 0 and 29 take the
                      // single path.
                      if (sw == 1 && ow >= fullFrom && ow + kWide <= fullTo) {
                        // With stride 1 the inputs of neighbouring outputs
                        // lie side by side, so one load feeds four sums.
                        // Each lane multiplies and adds on its own in tap
                        // order: the same sums as one output at a time.
                        const float* xk = xrow + runs[2][static_cast<size_t>(ow)].source;
                        float* block = sums.data() + ow;
                        FloatLanes s0 = loadLanes(block), s1 = loadLanes(block + kLanes);
                        for (int64_t j = 0; j < kw1; ++j) {
                          const float wj = wr[j];
                          const float* xj = xk + j * dw;
                          const FloatLanes p0 = wj * loadLanes(xj);
                          const FloatLanes p1 = wj * loadLanes(xj + kLanes);
                          s0 += p0;
                          s1 += p1;
                        }
                        storeLanes(block, s0);
                        storeLanes(block + kLanes, s1);
                        // The loop's own increment supplies the last step, so ow moves on by kWide
                        // in total.
                        ow += kWide - 1;
                        continue;
                      }
                      if (ow >= fullFrom && ow + kBlock <= fullTo) {
                        // kBlock outputs side by side: their sums no longer
                        // wait on one another, and each weight is read once.
                        const float* xk = xrow + runs[2][static_cast<size_t>(ow)].source;
                        float* block = sums.data() + ow;
                        float s0 = block[0], s1 = block[1], s2 = block[2], s3 = block[3];
                        for (int64_t j = 0; j < kw1; ++j) {
                          const float wj = wr[j];
                          const float* xj = xk + j * dw;
                          const float p0 = wj * xj[0];
                          // Neighbouring outputs read inputs sw floats apart, so this path works
                          // for any stride, including the tail of a stride-1 row that is too short
                          // for eight.
                          const float p1 = wj * xj[sw];
                          const float p2 = wj * xj[2 * sw];
                          const float p3 = wj * xj[3 * sw];
                          s0 += p0;
                          s1 += p1;
                          s2 += p2;
                          s3 += p3;
                        }
                        block[0] = s0;
                        block[1] = s1;
                        block[2] = s2;
                        block[3] = s3;
                        ow += kBlock - 1;
                        continue;
                      }
                      const TapRun rw = runs[2][static_cast<size_t>(ow)];
                      // No tap in this row lands inside, so the sum keeps its value.
                      if (rw.first == rw.last) continue;
                      const float* wk = wr + rw.first;
                      // The source can be negative near the left edge; adding the first valid tap
                      // brings it back inside the row. With source -1, first 1 and dilation 1,
                      // reading starts at column 0.
                      const float* xk = xrow + rw.source + rw.first * dw;
                      float sum = sums[static_cast<size_t>(ow)];
                      for (int64_t j = 0; j < rw.last - rw.first; ++j) {
                        const float product = wk[j] * xk[j * dw];
                        sum += product;
                      }
                      sums[static_cast<size_t>(ow)] = sum;
                    }
                  }
                }
                float* yrow = plane + (od * outH + oh) * outW;
                // The row's sums are complete for this input channel only now. Adding products
                // straight to the plane would change the order of the float additions and so could
                // change the rounding.
                for (int64_t ow = 0; ow < outW; ++ow) yrow[ow] += sums[static_cast<size_t>(ow)];
              }
            }
          }
          // Added once per output channel, after all input channels of its group.
          if (bias != nullptr) {
            for (int64_t i = 0; i < outPlane; ++i) plane[i] += bias[o];
          }
        }
      }
    } else {
      for (int64_t n = 0; n < batches; ++n)
        for (int64_t od = 0; od < out[0]; ++od)
          for (int64_t oh = 0; oh < out[1]; ++oh)
            for (int64_t ow = 0; ow < out[2]; ++ow) {
              // Channels are innermost, so yo addresses the outC adjacent values of one output
              // position.
              float* yo = y + (((n * out[0] + od) * out[1] + oh) * out[2] + ow) * outC;
              for (int64_t o = 0; o < outC; ++o) {
                const int64_t g = o / og;
                float sum = 0.0f;
                for (int64_t kd = 0; kd < mKernel[0]; ++kd) {
                  const int64_t id = source(0, od, kd);
                  // Taps that fall in the padding are skipped, which equals adding zeros.
                  if (id < 0 || id >= in[0]) continue;
                  for (int64_t kh = 0; kh < mKernel[1]; ++kh) {
                    const int64_t ih = source(1, oh, kh);
                    if (ih < 0 || ih >= in[1]) continue;
                    for (int64_t kw = 0; kw < mKernel[2]; ++kw) {
                      const int64_t iw = source(2, ow, kw);
                      if (iw < 0 || iw >= in[2]) continue;
                      const float* xi = x + (((n * in[0] + id) * in[1] + ih) * in[2] + iw) * inC + g * cg;
                      // Points at output channel o of this tap's weights. The next input channel
                      // of the group lies outC floats further on, hence the c * outC step below.
                      const float* wk = w + ((kd * mKernel[1] + kh) * mKernel[2] + kw) * cg * outC + o;
                      for (int64_t c = 0; c < cg; ++c) {
                        const float product = xi[c] * wk[c * outC];
                        sum += product;
                      }
                    }
                  }
                }
                if (bias != nullptr) sum += bias[o];
                yo[o] = sum;
              }
            }
    }
  } else {
    // Several inputs can add to the same output position, and some positions may receive nothing,
    // so the entire output is cleared first.
    std::fill(y, y + batches * outC * outPlane, 0.0f);
    if constexpr (!ChannelsLast) {
      for (int64_t n = 0; n < batches; ++n) {
        for (int64_t o = 0; o < outC; ++o) {
          float* plane = y + (n * outC + o) * outPlane;
          const int64_t g = o / og;
          for (int64_t c = g * cg; c < g * cg + cg; ++c) {
            const float* xc = x + (n * inC + c) * inPlane;
            const float* wc = w + (o * cg + (c - g * cg)) * taps;
            // Only the 2-D transposed kind is instantiated, so these loops leave out the depth
            // axis, whose size is 1.
            for (int64_t ih = 0; ih < in[1]; ++ih)
              for (int64_t iw = 0; iw < in[2]; ++iw) {
                const float v = xc[ih * in[2] + iw];
                for (int64_t kh = 0; kh < mKernel[1]; ++kh) {
                  // The same formula now maps an input position and a tap to an output position:
                  // with stride 2 and one position cut in front, input 3 and tap 1 land on output
                  // 6 - 1 + 1 = 6.
                  const int64_t oh = source(1, ih, kh);
                  if (oh < 0 || oh >= out[1]) continue;
                  for (int64_t kw = 0; kw < mKernel[2]; ++kw) {
                    const int64_t ow = source(2, iw, kw);
                    // Contributions that land outside the output are dropped; this is how the
                    // padding trims a transposed result.
                    if (ow < 0 || ow >= out[2]) continue;
                    const float product = v * wc[kh * mKernel[2] + kw];
                    plane[oh * out[2] + ow] += product;
                  }
                }
              }
          }
          if (bias != nullptr) {
            for (int64_t i = 0; i < outPlane; ++i) plane[i] += bias[o];
          }
        }
      }
    } else {
      for (int64_t n = 0; n < batches; ++n) {
        for (int64_t ih = 0; ih < in[1]; ++ih)
          for (int64_t iw = 0; iw < in[2]; ++iw) {
            const float* xi = x + ((n * in[1] + ih) * in[2] + iw) * inC;
            for (int64_t kh = 0; kh < mKernel[1]; ++kh) {
              const int64_t oh = source(1, ih, kh);
              if (oh < 0 || oh >= out[1]) continue;
              for (int64_t kw = 0; kw < mKernel[2]; ++kw) {
                const int64_t ow = source(2, iw, kw);
                if (ow < 0 || ow >= out[2]) continue;
                float* yo = y + ((n * out[1] + oh) * out[2] + ow) * outC;
                const float* wk = w + (kh * mKernel[2] + kw) * cg * outC;
                // With o innermost, the weights and outputs are walked contiguously, while the
                // input channel changes only when o enters the next group.
                for (int64_t c = 0; c < cg; ++c)
                  for (int64_t o = 0; o < outC; ++o) {
                    const float product = xi[(o / og) * cg + c] * wk[c * outC + o];
                    yo[o] += product;
                  }
              }
            }
          }
        // The bias waits until the whole batch item has been scattered; adding it inside the tap
        // loops would count it once per contribution.
        if (bias != nullptr) {
          float* yb = y + n * outPlane * outC;
          for (int64_t p = 0; p < outPlane; ++p)
            for (int64_t o = 0; o < outC; ++o) yb[p * outC + o] += bias[o];
        }
      }
    }
  }
  return true;
}

// The member definitions live in this source file, so only the combinations listed here can be
// linked. A new alias in the header needs its own line.
template class KerConvT<float, false, 1, false>;
template class KerConvT<float, false, 2, false>;
template class KerConvT<float, false, 3, false>;
template class KerConvT<float, false, 2, true>;
template class KerConvT<float, true, 1, false>;
template class KerConvT<float, true, 2, false>;
template class KerConvT<float, true, 3, false>;
template class KerConvT<float, true, 2, true>;

}  // namespace drav::cpu
