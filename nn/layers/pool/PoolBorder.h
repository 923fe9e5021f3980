// The border the pooling layers add around their input before the windows
// slide over it, one axis at a time, and the checks every windowed pooling
// makes before it reads a value.
#pragma once

namespace vorn {

// The amounts before and after one axis.
struct PoolAxisBorder {
  int before;
  int after;
};

// pad_mode 0 (full): the explicit pads, and after them as many cells as the
// last window needs to be whole; 1: the explicit pads; 2 and 3 (same size):
// kernel - 1 - ((size - 1) mod stride) split in two, the odd cell after (2)
// or before (3); other modes: none. A same-size amount that comes out
// negative (a stride beyond its window) counts as 0: the border adds cells
// and never removes them.
PoolAxisBorder pool_axis_border(int pad_mode, int size, int kernel, int stride, int pad_before, int pad_after);

// The end of the excluding average's range along one axis of the bordered
// input: the explicit pad after it is left out, and in the full mode also
// the cells the mode added, so that only the input and a same-size border
// count.
int pool_axis_end(int pad_mode, int padded, int size, int pad_before, int pad_after);

// Whether a windowed pooling can run: kernel and stride at least 1 on every
// axis (each layer names its type in the message). kFailed with a message,
// or 0.
int pool_check_window(const char* type, const int* kernels, const int* strides, int axes);

// The extent with its border, at most INT_MAX.
int pool_padded_extent(int size, const PoolAxisBorder& border);

// Whether the border's amounts are all 0 or more (an explicit pad may be
// negative): kFailed with a message, or 0.
// kFailed, with a message naming `type`, when a kernel size or stride of
// `windows` is past kMaxLayerGeometry (LayerLimits.h), or a pad of `pads`
// is negative or past it: for load_param, before any size is made from them.
int pool_check_params(const char* type, const int* windows, int window_count, const int* pads, int pad_count);

int pool_check_border(const char* type, const int* amounts, int count);

// kFailed, with a message naming `type`, when the adaptive output sizes of
// `sizes` make a plane (or volume) past kMaxAdaptivePlane (LayerLimits.h):
// for load_param, once each size is known to be within kMaxLayerGeometry.
int pool_check_adaptive_plane(const char* type, const int* sizes, int count);

// Whether every bordered extent holds its window: kEmptyTensor with a
// message when one does not (no window would fit, and a single output
// would read past the input), else 0.
int pool_check_extents(const char* type, const int* padded, const int* kernels, int axes);

// The fill of the border: 0 for an average, the lowest value for a maximum
// (-128 for one-byte elements, else -FLT_MAX).
float pool_border_fill(int pool_method, unsigned long elem_bytes);

// The message for a pool_method other than 0 (max) and 1 (average), and
// whether the method is one of those two.
bool pool_method_known(const char* type, int pool_method);

}  // namespace vorn
