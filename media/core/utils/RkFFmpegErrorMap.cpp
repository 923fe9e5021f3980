#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace {

struct ErrorPair {
  int avError;
  int rkError;
};

// Searched from the top; the first equal entry wins. errno-based values come
// from the symbols, so they mean the same on every platform. Two tags belong
// to an FFmpeg build with extra network and stream errors; stock FFmpeg never
// returns them, but a value carrying them still maps the same way.
const ErrorPair kErrorMap[] = {
    {AVERROR(EAGAIN), RK_ERROR_GENERAL_TRY_AGAIN},
    {AVERROR_EXIT, RK_ERROR_GENERAL_USER_INTERRUPT},
    {AVERROR_EOF, RK_ERROR_GENERAL_EOF},
    {FFERRTAG('N', 'E', 'T', 'E'), RK_ERROR_NETWORK},
    {AVERROR(EIO), RK_ERROR_FFMPEG_IO},
    {AVERROR_INVALIDDATA, RK_ERROR_FFMPEG_INVALID_DATA},
    {AVERROR_DECODER_NOT_FOUND, RK_ERROR_FFMPEG_DECODER_NOT_FOUND},
    {AVERROR_DEMUXER_NOT_FOUND, RK_ERROR_FFMPEG_DEMUXER_NOT_FOUND},
    {AVERROR_EXPERIMENTAL, RK_ERROR_FFMPEG_EXPERIMENTAL},
    {AVERROR_FILTER_NOT_FOUND, RK_ERROR_FFMPEG_FILTER_NOT_FOUND},
    {AVERROR_OPTION_NOT_FOUND, RK_ERROR_FFMPEG_OPTION_NOT_FOUND},
    {AVERROR_PROTOCOL_NOT_FOUND, RK_ERROR_FFMPEG_PROTOCOL_NOT_FOUND},
    {AVERROR_STREAM_NOT_FOUND, RK_ERROR_FFMPEG_STREAM_NOT_FOUND},
    {AVERROR(ETIMEDOUT), RK_ERROR_FFMPEG_TIMEOUT},
    {AVERROR_HTTP_BAD_REQUEST, RK_ERROR_HTTP_BAD_REQUEST},
    {AVERROR_HTTP_UNAUTHORIZED, RK_ERROR_HTTP_UNAUTHORIZED},
    {AVERROR_HTTP_FORBIDDEN, RK_ERROR_HTTP_FORBIDDEN},
    {AVERROR_HTTP_NOT_FOUND, RK_ERROR_HTTP_NOT_FOUND},
    {AVERROR_HTTP_OTHER_4XX, RK_ERROR_HTTP_OTHER_4XX},
    {AVERROR_HTTP_SERVER_ERROR, RK_ERROR_HTTP_SERVER_ERROR},
    {FFERRTAG('S', 'T', 'M', 'E'), RK_ERROR_FFMPEG_STREAM_ERROR},
    {AVERROR(ECONNREFUSED), RK_ERROR_CONNECTION_REFUSED},
};

}  // namespace

int RkFFmpegWrapperUtils::AVErrorToRkError(int avError) {
  for (const auto& entry : kErrorMap) {
    if (entry.avError == avError) return entry.rkError;
  }
  return RK_ERROR_FFMPEG_UNKNOWN;
}
