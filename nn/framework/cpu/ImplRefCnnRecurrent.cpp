/*
 * Runs whole Rnn, Gru or Lstm sequences in float32. Compile keeps the settings and the weights and
 * has to succeed before Execute, which checks the shapes, finds buffers for the states, sets their
 * initial values and calls runPass once per direction. A pass multiplies the inputs of all time
 * steps by W in one go and then walks through time, the hidden and cell buffers carrying the
 * result from one step to the next. Passes have their own slots of weights, states and output and
 * share only the scratch block, which each one fills anew.
 */
#include "nn/framework/cpu/ImplRefCnnRecurrent.h"

#include <cstring>
#include <vector>

#include "nn/framework/cpu/BlasGemmCpu.h"
#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/cpu/ScalarActivation.h"

namespace drav::uref {

namespace {

using cpu::ComputeActivation;

// NaN passes through: only a comparison that holds replaces the value.
inline float clipValue(const RecurrentSettings& s, float v) {
  if (!s.clipEnabled) return v;
  if (v < -s.clip) return -s.clip;
  if (v > s.clip) return s.clip;
  return v;
}

// Clipping acts on the activation's input, not on its result.
inline float act(const RecurrentSettings& s, const ActivationParams& a, float v) {
  return ComputeActivation(a, clipValue(s, v), 0.0f);
}

bool hasShape(const CpuBufferTensor& t, const TensorShape& shape) { return t.mShape == shape; }

bool isFloat(const CpuBufferTensor& t) { return t.IsAllocated() && t.mDataKind == StorageDataKind::Fp32; }

// What one direction needs. w, r, p, bias, h and c already point at the slot's own part, while x
// and y are whole tensors, which is why only y is indexed with the slot. acts[0] serves Rnn's
// single activation, Gru's gates and Lstm's cell candidate; acts[1] serves Gru's candidate and
// Lstm's gates; acts[2] is Lstm's hidden output.
struct Pass {
  const RecurrentSettings& s;
  int64_t T, B, I, D, H, G;
  const float* x;
  const float* w;     // W'[slot]
  const float* r;     // R'[slot]
  const float* p;     // P'[slot] or null
  const float* bias;  // bias[slot] or null
  float* y;           // Y, all slots
  float* h;           // hidden states of the slot, B x H
  float* c;           // cell states of the slot (Lstm), B x H
  const int32_t* lengths;
  int64_t slot;
  bool reverse;
  const ActivationParams* acts;  // the pass's groups
};

// Execute must size scratch for exactly this partition: T*B rows for the inputs, B rows for the
// projected states and, for Gru, two more vectors of H.
void runPass(const Pass& q, float* scratch) {
  const int64_t gh = q.G * q.H;
  const int64_t H = q.H;
  float* inputSide = scratch;                    // T*B rows of G*H
  float* projection = scratch + q.T * q.B * gh;  // B rows of G*H
  float* candidate = projection + q.B * gh;      // Gru: two vectors of H
  float* resetHidden = candidate + H;
  // A Gru slot holds 3*H input biases followed by 3*H recurrent ones. The recurrent part is added
  // later, since the reset gate may have to scale it; the other kinds have one combined bias.
  const int64_t inputBias = q.s.kind == OperatorKind::Gru ? 3 * H : gh;
  for (int64_t row = 0; row < q.T * q.B; ++row) {
    float* dst = inputSide + row * gh;
    for (int64_t j = 0; j < gh; ++j) dst[j] = (q.bias != nullptr && j < inputBias) ? q.bias[j] : 0.0f;
  }
  // beta 1 adds the product to the bias already in the rows. All steps fit in one call because
  // this term does not depend on the hidden state.
  BlasGemmCpu(false, true, static_cast<int32_t>(q.T * q.B), static_cast<int32_t>(gh), static_cast<int32_t>(q.I), 1.0f,
              q.x, static_cast<int32_t>(q.I), q.w, static_cast<int32_t>(q.I), 1.0f, inputSide,
              static_cast<int32_t>(gh));
  // Gru projects only its first two blocks here. The candidate's projection may need this step's
  // reset gate, so it is made per batch entry below.
  const int64_t projected = q.s.kind == OperatorKind::Gru ? 2 * H : gh;
  for (int64_t t = 0; t < q.T; ++t) {
    // Projects the hidden state of the whole batch before the loop below overwrites any of it. The
    // rows stay G*H apart even when Gru fills only 2*H of each.
    BlasGemmCpu(false, true, static_cast<int32_t>(q.B), static_cast<int32_t>(projected), static_cast<int32_t>(H), 1.0f,
                q.h, static_cast<int32_t>(H), q.r, static_cast<int32_t>(H), 0.0f, projection, static_cast<int32_t>(gh));
    for (int64_t b = 0; b < q.B; ++b) {
      const int64_t length = q.lengths[b];
      // Past the end of a sequence the output is zero and the states are left alone, so the final
      // state is that of the last valid step. A length of 0 or less leaves the initial state as
      // the final one.
      if (t >= length) {
        float* out = q.y + ((t * q.D + q.slot) * q.B + b) * H;
        for (int64_t j = 0; j < H; ++j) out[j] = 0.0f;
        continue;
      }
      // A reversed pass starts at the sequence's own end, not at T: length 3 reads steps 2, 1, 0.
      // Results go to the step they were read from, so they never fall on the zeroed steps from
      // length onwards.
      const int64_t tt = q.reverse ? length - 1 - t : t;
      const float* xr = inputSide + (tt * q.B + b) * gh;
      float* pr = projection + b * gh;
      float* hb = q.h + b * H;
      float* out = q.y + ((tt * q.D + q.slot) * q.B + b) * H;
      if (q.s.kind == OperatorKind::Rnn) {
        for (int64_t j = 0; j < H; ++j) {
          const float a = xr[j] + pr[j];
          hb[j] = act(q.s, q.acts[0], a);
          out[j] = hb[j];
        }
      } else if (q.s.kind == OperatorKind::Gru) {
        const float* rb = q.bias != nullptr ? q.bias + 3 * H : nullptr;
        // z and r replace their projections.
        for (int64_t j = 0; j < 2 * H; ++j) {
          const float sum = xr[j] + pr[j];
          const float pre = sum + (rb != nullptr ? rb[j] : 0.0f);
          pr[j] = act(q.s, q.acts[0], pre);
        }
        // From here pr holds finished gate values: the update gate in its first H elements, the
        // reset gate in the next H.
        const float* z = pr;
        const float* reset = pr + H;
        const float* rn = q.r + 2 * H * H;
        const float bn0 = 0.0f;
        // The two forms differ in what the reset gate scales: here the projected state together
        // with its recurrent bias, in the other branch the hidden state before projection, with
        // the bias added unscaled.
        if (q.s.linearBeforeReset) {
          BlasGemmCpu(false, true, 1, static_cast<int32_t>(H), static_cast<int32_t>(H), 1.0f, hb,
                      static_cast<int32_t>(H), rn, static_cast<int32_t>(H), 0.0f, candidate, static_cast<int32_t>(H));
          for (int64_t j = 0; j < H; ++j) {
            const float inner = candidate[j] + (rb != nullptr ? rb[2 * H + j] : bn0);
            const float gated = reset[j] * inner;
            candidate[j] = act(q.s, q.acts[1], gated + xr[2 * H + j]);
          }
        } else {
          // The gated state needs its own vector, because the blend below still reads the old hb.
          for (int64_t j = 0; j < H; ++j) resetHidden[j] = reset[j] * hb[j];
          BlasGemmCpu(false, true, 1, static_cast<int32_t>(H), static_cast<int32_t>(H), 1.0f, resetHidden,
                      static_cast<int32_t>(H), rn, static_cast<int32_t>(H), 0.0f, candidate, static_cast<int32_t>(H));
          for (int64_t j = 0; j < H; ++j) {
            const float sum = candidate[j] + xr[2 * H + j];
            candidate[j] = act(q.s, q.acts[1], sum + (rb != nullptr ? rb[2 * H + j] : bn0));
          }
        }
        // z is the share of the old state that is kept: z = 0.25, a candidate of 0.8 and an old
        // value of 0.4 give 0.75 * 0.8 + 0.25 * 0.4 = 0.7.
        for (int64_t j = 0; j < H; ++j) {
          const float keep = 1.0f - z[j];
          const float fresh = keep * candidate[j];
          const float old = z[j] * hb[j];
          hb[j] = fresh + old;
          out[j] = hb[j];
        }
      } else {
        // Lstm: blocks i, o, f, c; peephole blocks i, o, f.
        float* cb = q.c + b * H;
        const ActivationParams& g = q.acts[0];
        const ActivationParams& f = q.acts[1];
        const ActivationParams& hc = q.acts[2];
        for (int64_t j = 0; j < H; ++j) {
          float ai = xr[j] + pr[j];
          float af = xr[2 * H + j] + pr[2 * H + j];
          const float ac = xr[3 * H + j] + pr[3 * H + j];
          float ao = xr[H + j] + pr[H + j];
          const float cOld = cb[j];
          // The peepholes of i and f look at the old cell state, that of o at the new one, so o
          // can only be computed after cNew.
          if (q.p != nullptr) {
            ai = ai + q.p[j] * cOld;
            af = af + q.p[2 * H + j] * cOld;
          }
          const float i = act(q.s, f, ai);
          // With coupled gates the forget sum af is not used: an input gate of 0.3 keeps 0.7 of
          // the old cell state.
          const float fg = q.s.inputForget ? 1.0f - i : act(q.s, f, af);
          const float cc = act(q.s, g, ac);
          const float kept = fg * cOld;
          const float added = cc * i;
          const float cNew = kept + added;
          cb[j] = cNew;
          if (q.p != nullptr) ao = ao + q.p[H + j] * cNew;
          const float o = act(q.s, f, ao);
          // act clips cNew for the hidden output only; the cell state stored above stays
          // unclipped.
          hb[j] = act(q.s, hc, cNew) * o;
          out[j] = hb[j];
        }
      }
    }
  }
}

}  // namespace

// Copies the activation records out of the view's pointers. They come in pairs, forward then
// backward, so with three groups entries 0, 2, 4 go to fw and 1, 3, 5 to bw.
RecurrentSettings RecurrentSettings::From(const RecurrentView& view) {
  RecurrentSettings s;
  s.kind = view.kind;
  const size_t groups = view.activations.size() / 2;
  for (size_t g = 0; g < groups; ++g) {
    s.fw[g] = *view.activations[2 * g];
    s.bw[g] = *view.activations[2 * g + 1];
  }
  s.hiddenSize = static_cast<int32_t>(view.hiddenSize);
  s.hasBias = view.hasBias;
  s.hasPeephole = view.hasPeephole;
  s.linearBeforeReset = view.linearBeforeReset;
  s.inputForget = view.inputForget;
  s.hasSequenceLens = view.hasSequenceLens;
  s.hasInitialH = view.hasInitialH;
  s.hasInitialC = view.hasInitialC;
  s.clipEnabled = view.clipEnabled;
  s.clip = view.clip;
  s.direction = view.direction;
  return s;
}

// The number of blocks of H rows that one slot of W and R holds: i, o, f, c for Lstm, the two
// gates and the candidate for Gru, a single one otherwise.
int32_t RecurrentSettings::Gates() const { return kind == OperatorKind::Lstm ? 4 : kind == OperatorKind::Gru ? 3 : 1; }

// Drops the old weights first, so that after a failure Execute cannot combine the new settings
// with weights of an earlier call. Weights that are already float32 are shared, not copied, and
// must stay valid and unchanged while Execute uses them.
bool ImplRefCnnRecurrent::Compile(const RecurrentSettings& s, const CpuBufferTensor& wIn, const CpuBufferTensor& rIn,
                                  const CpuBufferTensor& pIn) {
  settings = s;
  w.Release();
  r.Release();
  p.Release();
  if (!cpu::PrepareFloat32Tensor(w, wIn, false) || !cpu::PrepareFloat32Tensor(r, rIn, false)) return false;
  if (s.kind == OperatorKind::Lstm && s.hasPeephole && !cpu::PrepareFloat32Tensor(p, pIn, false)) return false;
  return true;
}

bool ImplRefCnnRecurrent::Execute(CpuBufferTensor& y, CpuBufferTensor& yh, CpuBufferTensor& yc,
                                  const CpuBufferTensor& x, const CpuBufferTensor& bias, const int32_t* lengths,
                                  const CpuBufferTensor& initialH, const CpuBufferTensor& initialC,
                                  DnnCpuTempStorageManager& temp) const {
  const RecurrentSettings& s = settings;
  const bool lstm = s.kind == OperatorKind::Lstm;
  if (!cpu::IsDenseFloat32(x) || !cpu::IsDenseFloat32(y) || x.mShape.Dim() != 3) return false;
  if (yh.IsAllocated() && !cpu::IsDenseFloat32(yh)) return false;
  if (lstm && yc.IsAllocated() && !cpu::IsDenseFloat32(yc)) return false;
  const int32_t T = x.mShape[0];
  const int32_t B = x.mShape[1];
  const int32_t I = x.mShape[2];
  const int32_t H = s.hiddenSize;
  const int32_t D = s.Directions();
  const int32_t G = s.Gates();
  if (H < 1 || B < 1 || T < 0) return false;
  // Every tensor is read or written by the shape of its row in the table:
  // another shape would be walked past its end.
  if (!isFloat(w) || !isFloat(r) || !hasShape(w, {D, G * H, I}) || !hasShape(r, {D, G * H, H})) return false;
  if (!w.IsFullyPacked() || !r.IsFullyPacked()) return false;
  if (!hasShape(y, {T, D, B, H})) return false;
  const TensorShape stateShape{D, B, H};
  if (yh.IsAllocated() && !hasShape(yh, stateShape)) return false;
  if (lstm && yc.IsAllocated() && !hasShape(yc, stateShape)) return false;
  if (s.hasInitialH && (!isFloat(initialH) || !hasShape(initialH, stateShape) || initialH.Data() == nullptr)) {
    return false;
  }
  if (lstm && s.hasInitialC && (!isFloat(initialC) || !hasShape(initialC, stateShape) || initialC.Data() == nullptr)) {
    return false;
  }
  const bool peephole = lstm && s.hasPeephole;
  if (peephole && (!isFloat(p) || !p.IsFullyPacked() || !hasShape(p, {D, 3 * H}))) return false;
  // Gru keeps separate input and recurrent biases, 3*H each; Rnn has H values and Lstm 4*H.
  const int64_t biasPerSlot = s.kind == OperatorKind::Gru ? 6 * H : G * H;
  if (s.hasBias) {
    if (!cpu::IsDenseFloat32(bias) || bias.Data() == nullptr) return false;
    if (cpu::ElementCount(bias.mShape) != D * biasPerSlot) return false;
  }
  // Without given lengths each batch entry runs the full T steps. A length above T is refused, as
  // a pass would step beyond x and y.
  std::vector<int32_t> lens(static_cast<size_t>(B), T);
  if (s.hasSequenceLens && lengths != nullptr) std::memcpy(lens.data(), lengths, static_cast<size_t>(B) * 4);
  for (const int32_t length : lens) {
    if (length > T) return false;
  }
  const auto stateBytes = static_cast<uint32_t>(static_cast<int64_t>(D) * B * H * 4);
  // Both leases are declared at this level because the state pointers refer to their blocks until
  // the last pass is done.
  TempBlockLease hLease;
  TempBlockLease cLease;
  // The passes update the states in place, so a caller's yh and yc end up with the final states
  // without a copy. A temporary block stands in only where the caller gave no tensor.
  float* hState = yh.IsAllocated() ? reinterpret_cast<float*>(yh.Data()) : nullptr;
  float* cState = lstm && yc.IsAllocated() ? reinterpret_cast<float*>(yc.Data()) : nullptr;
  if (hState == nullptr) {
    hLease = temp.Acquire(stateBytes, 64);
    hState = reinterpret_cast<float*>(hLease.Data());
  }
  if (lstm && cState == nullptr) {
    cLease = temp.Acquire(stateBytes, 64);
    cState = reinterpret_cast<float*>(cLease.Data());
  }
  if (hState == nullptr || (lstm && cState == nullptr)) return false;
  const int64_t gh = static_cast<int64_t>(G) * H;
  // One row set of B more than T, for the projection. A Gru with T = 5, B = 2 and H = 4 has rows
  // of 12 floats and needs 6 * 2 * 12 + 2 * 4 = 152.
  const int64_t scratchFloats =
      (static_cast<int64_t>(T) + 1) * B * gh + (s.kind == OperatorKind::Gru ? 2 * static_cast<int64_t>(H) : 0);
  TempBlockLease scratch = temp.Acquire(static_cast<uint32_t>(scratchFloats * 4), 64);
  if (scratch.Data() == nullptr || x.Data() == nullptr || y.Data() == nullptr) return false;

  // Nothing is written before this point.
  const int64_t stateCount = static_cast<int64_t>(D) * B * H;
  if (s.hasInitialH) {
    std::memcpy(hState, initialH.Data(), static_cast<size_t>(stateCount) * 4);
  } else {
    for (int64_t e = 0; e < stateCount; ++e) hState[e] = 0.0f;
  }
  if (lstm) {
    if (s.hasInitialC) {
      std::memcpy(cState, initialC.Data(), static_cast<size_t>(stateCount) * 4);
    } else {
      for (int64_t e = 0; e < stateCount; ++e) cState[e] = 0.0f;
    }
  }
  const auto* wData = reinterpret_cast<const float*>(w.Data());
  const auto* rData = reinterpret_cast<const float*>(r.Data());
  const auto* pData = peephole ? reinterpret_cast<const float*>(p.Data()) : nullptr;
  const auto* bData = s.hasBias ? reinterpret_cast<const float*>(bias.Data()) : nullptr;
  const bool backwardOnly = s.direction == 1;
  for (int32_t pass = 0; pass < D; ++pass) {
    // A backward-only run reverses its first pass, which still uses slot 0 but takes the bw
    // activations; with two directions pass 0 runs forward and pass 1 in reverse.
    const bool reverse = backwardOnly || pass == 1;
    const int64_t slot = pass;
    // Offsets each pointer to its slot. For a Gru with H = 4 and I = 5, slot 1 begins 60 floats
    // into W, 48 into R and 24 into the bias.
    Pass q{s,
           T,
           B,
           I,
           D,
           H,
           G,
           reinterpret_cast<const float*>(x.Data()),
           wData + slot * gh * I,
           rData + slot * gh * H,
           pData != nullptr ? pData + slot * 3 * H : nullptr,
           bData != nullptr ? bData + slot * biasPerSlot : nullptr,
           reinterpret_cast<float*>(y.Data()),
           hState + slot * B * H,
           lstm ? cState + slot * B * H : nullptr,
           lens.data(),
           slot,
           reverse,
           reverse ? s.bw : s.fw};
    runPass(q, reinterpret_cast<float*>(scratch.Data()));
  }
  return true;
}

}  // namespace drav::uref
