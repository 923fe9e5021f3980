// Sampling an 8-bit plane for a run of pixels of one row, with the taps the
// per-pixel path would compute: either a tap per pixel across and one tap
// down for the whole run (an upright quad), or one tap across and a tap per
// pixel down (a quarter-turned quad). Each result is the integer sum blend8
// gives (65536 x 255 x the filtered value) for every channel the plane has,
// channels interleaved: out[n * channels + c]. blended8ToFloat of a sum is
// the very float the per-pixel path samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/raster/Taps.h"

namespace platform::raster {

// A plane of 8-bit texels of `texelBytes` bytes; `channels` of them (from the
// texel's first byte on) are read.
struct Plane8 {
  const uint8_t* base = nullptr;
  size_t pitch = 0;
  int width = 0;
  int height = 0;
  int texelBytes = 1;
  int channels = 1;
};

// The longest run the samplers take at once, and the most channels a texel
// gives them: a run's results fit in kRowRun * kMaxChannels sums.
inline constexpr int kRowRun = 1024;
inline constexpr int kMaxChannels = 4;

// Sums of channel c at taps (across[n], down), count <= kRowRun.
void sampleAcross(const Plane8& plane, const Tap* across, const Tap& down, int count, int32_t* out);
// Sums of texels first + n of `row`, read alone (as sampleAcross reads them).
void sampleTexelRun(const Plane8& plane, int row, int first, int count, int32_t* out);

// sampleAcross for the rows of one band drawn top to bottom. The columns of a
// draw are cut into chunks of kRowRun; for each chunk the last two source
// rows stay filtered across, so that the rows of a magnified plane (the
// chroma of 4:2:0 video) are filtered across once, and are blended down per
// row. One per plane and band.
class AcrossRows {
 public:
  AcrossRows();
  ~AcrossRows();
  AcrossRows(const AcrossRows&) = delete;
  AcrossRows& operator=(const AcrossRows&) = delete;

  // `chunkTaps` are the taps of chunk `chunk` (chunkCount of them); out gets
  // pixels offset .. offset + count - 1 of it.
  void sample(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk, int offset,
              int count, int32_t* out);
  // The same as YUV samples of the first channel (sumToYuvSample of each
  // sum, RowYuv.h), made straight from the filtered rows for a grey plane.
  void sampleYuv(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk, int offset,
                 int count, int16_t* out);
  // The same as the UNORM bytes of every channel (unorm8OfSum of each sum,
  // RowPack.h), made straight from the filtered rows.
  void sampleUnorm8(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk, int offset,
                    int count, uint8_t* out);

 private:
  struct Line;
  struct Chunk;
  const Line& line(const Plane8& plane, const Tap* taps, int count, int row, Chunk& chunk);
  // The blend down of the filtered rows into sums, samples or bytes,
  // whichever is given.
  void blend(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk, int offset,
             int count, int32_t* sums, int16_t* samples, uint8_t* bytes);

  std::vector<std::unique_ptr<Chunk>> chunks_;
};

// Sums at taps (across, down[n]).
void sampleDown(const Plane8& plane, const Tap& across, const Tap* down, int count, int32_t* out);

// True when the taps read texels first, first + 1, ... with no blending:
// the run is a plain copy of texels.
bool isTexelRun(const Tap* taps, int count);

// Whether an 8-bit texel read alone and written back as an 8-bit UNORM
// keeps its value, for all 256 values (what makes a texel run a memcpy).
bool unormRoundTripIsExact();

}  // namespace platform::raster
