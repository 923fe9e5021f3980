/*
 * Builds an ffmpeg command line that encodes two generated lavfi sources, a picture and a tone,
 * into one file, and returns the outcome of runProcess unchanged.
 */
#include "support/testing/TestClip.h"

#include <vector>

namespace vantel::testing {

ProcessResult makeTestClip(const std::string& path, const TestClip& clip) {
  std::string tone = "sine=frequency=440";
  if (clip.sampleRate > 0) tone += ":sample_rate=" + std::to_string(clip.sampleRate);
  std::vector<std::string> argv{"ffmpeg",
                                "-v",
                                "error",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc2=size=" + clip.size + ":rate=" + std::to_string(clip.frameRate),
                                "-f",
                                "lavfi",
                                "-i",
                                tone,
                                "-t",
                                std::to_string(clip.seconds),
                                "-c:v",
                                "libx264"};
  if (clip.keyInterval > 0) argv.insert(argv.end(), {"-g", std::to_string(clip.keyInterval)});
  // The path comes last because ffmpeg applies options to the file that follows them: the
  // duration, key frame interval and codecs therefore act on the output, not on an input.
  argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "-c:a", "aac", path});
  return runProcess(argv);
}

}  // namespace vantel::testing
