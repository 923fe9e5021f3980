// A large picture file: reduced to the scan's area limit and still read.
#include <string>

#include <gtest/gtest.h>

#include "apps/player/media/MediaMgr.h"
#include "apps/player/media/tests/MediaTestSupport.h"
#include "support/TextConv.h"
#include "support/testing/TempDir.h"

namespace {

// Checks the whole path for a picture above the area limit: Python pastes a QR code into a 4000 x
// 3000 JPEG, and the service must decode, shrink and read it. The expected scan size is asserted
// first, so a changed limit shows up apart from a failed read.
TEST(MediaScanLarge, A4000By3000PictureIsScannedReduced) {
  vantel::testing::TempDir dir;
  media_test::python(R"(
import sys, subprocess
from PIL import Image
d = sys.argv[1]
subprocess.run(['qrencode', '-s', '24', '-o', d + '/qr.png', 'large picture'], check=True)
q = Image.open(d + '/qr.png').convert('RGB')
canvas = Image.new('RGB', (4000, 3000), (250, 250, 250))
canvas.paste(q, (1500, 1000))
canvas.save(d + '/large.jpg', quality=90)
)",
                     dir.path());
  media_test::RecordingLog log;
  player_media::MediaMgr service(log);
  EXPECT_EQ(player_media::MediaMgr::scanSize(4000, 3000), std::make_pair(1247, 935));
  // The code is drawn at 24 pixels per module; the reduction by about 0.31 leaves some 7.5, still
  // enough to read.
  const vantel_rpc::QRScanResultRpc reply = service.ipc_scanQRCode(support::utf8ToUtf16(dir.file("large.jpg")));
  ASSERT_EQ(reply.results.size(), 1u);
  EXPECT_EQ(reply.results[0].data, "large picture");
  EXPECT_EQ(reply.results[0].format, 19);
}

}  // namespace
