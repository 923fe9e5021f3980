// The vision layer's small image: a shared handle to rows of interleaved
// bytes (1, 3 or 4 channels) that it owns or that wrap a caller's memory.
#pragma once

#include <cstdint>
#include <memory>

namespace ovrin_kemora {

enum VnPixelFormat : int { VnPixelRGB = 0, VnPixelBGR = 1, VnPixelGray = 2 };

class VnImage {
public:
    struct Imp {
        int rows = 0;
        int cols = 0;
        int channels = 0;
        int step = 0;
        int format = VnPixelGray;
        uint8_t* data = nullptr;
        bool owns = false;
        ~Imp();
    };

    VnImage() = default;

    // An owning image, step cols x channels (contents not cleared); false for
    // a size below 1 or a channel count other than 1, 3 or 4.
    bool Allocate(int rows, int cols, int channels, int format);
    // Caller memory, never freed here.
    static VnImage Wrap(uint8_t* data, int rows, int cols, int channels, int step, int format);
    // Keeps the current image when it has data of exactly this size, channel
    // count and format; else Allocate.
    bool EnsureSize(int rows, int cols, int channels, int format);

    bool HasData() const { return mImp != nullptr && mImp->data != nullptr; }
    int Rows() const { return HasData() ? mImp->rows : 0; }
    int Cols() const { return HasData() ? mImp->cols : 0; }
    int Channels() const { return HasData() ? mImp->channels : 0; }
    int Step() const { return HasData() ? mImp->step : 0; }
    int Format() const { return HasData() ? mImp->format : VnPixelGray; }
    uint8_t* Data() const { return HasData() ? mImp->data : nullptr; }
    uint8_t* Row(int r) const { return Data() + static_cast<ptrdiff_t>(r) * Step(); }

private:
    std::shared_ptr<Imp> mImp;
};

}  // namespace ovrin_kemora
