// Splits the rows of a draw into bands and runs them on a small pool of
// worker threads (as many threads as the cores this process may run on, at
// most four, the calling thread included). Rows of a draw never touch each
// other's pixels, so the bands need no locking. A draw that is too small to
// gain, a call while another draw holds the pool, and a call from inside a
// band run on the calling thread alone.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::raster {

inline constexpr int kMaxRowBandThreads = 4;

// Threads a draw may use now: the cores in this process's affinity mask,
// 1 to kMaxRowBandThreads.
int rowBandThreads();

// Calls body(firstRow, endRow) for bands covering rows [first, end); returns
// once every band is done. `pixelsPerRow` sizes the work to decide whether
// spreading it pays.
void forEachRowBand(int first, int end, int64_t pixelsPerRow, const std::function<void(int, int)>& body);

}  // namespace platform::raster
