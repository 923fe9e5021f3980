// Which decoder profiles the library knows: the profiles behind each decode
// capability bit of the probe, and the table of streams the core's Direct3D 11
// decoder may hand to a profile (codec ids and profiles are FFmpeg's).
#pragma once

#include "platform/d3d11/D3D11Video.h"

// The capability bit (RkHwDecodeCapsBit) of a decoder profile; 0 for one the
// probe does not count.
int rkDecoderProfileCapsBit(const platform::com::GUID& profile);

// True when the device offers a profile of the table for the stream and
// decodes it into NV12 (P010 for 10-bit 4:2:0 software frames).
bool rkCheckDecoderSupport(platform::d3d11::ID3D11VideoDevice* videoDevice, int codecId, int hwaccelFlags, int profile,
                           int pixelFormat);
