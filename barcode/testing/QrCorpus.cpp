/*
 * Runs a Python script in which qrencode draws the symbols and Pillow enlarges, turns and blurs
 * them, then parses the script's printed listing into records. That listing is the only link
 * between the two halves, so its tab-separated format and the parser must change together.
 */
#include "barcode/testing/QrCorpus.h"

#include <sstream>
#include <stdexcept>

#include "barcode/testing/ReferenceSymbols.h"

namespace bcode {
namespace testing {

namespace {

// Prints one line per picture written: file, tab, label, tab, payload.
const char* kCorpusScript = R"(
import subprocess, sys
from PIL import Image, ImageFilter
folder = sys.argv[1]
payloads = ['VT-59', 'https://example.org/engine?case=corpus-42', 'QR corpus payload of a longer length: ' + 'x' * 60]
canvases = [(320, 240), (720, 720)]
looks = [(0, 0.0, False), (15, 0.8, False), (30, 1.0, True), (45, 1.5, False), (45, 1.5, True), (0, 1.5, True)]
n = 0
for p, payload in enumerate(payloads):
    png = subprocess.run(['qrencode', '-l', 'M', '-s', '1', '-m', '4', '-o', '-', payload],
                         check=True, capture_output=True).stdout
    open(folder + '/sym.png', 'wb').write(png)
    base = Image.open(folder + '/sym.png').convert('L')
    for module in (1, 2, 3, 4):
        sym = base.resize((base.size[0] * module, base.size[1] * module), Image.NEAREST)
        for cw, ch in canvases:
            for angle, blur, squeeze in looks:
                turned = sym.rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
                if turned.size[0] > cw or turned.size[1] > ch:
                    continue
                canvas = Image.new('L', (cw, ch), 255)
                canvas.paste(turned, ((cw - turned.size[0]) // 2, (ch - turned.size[1]) // 3))
                if blur > 0:
                    canvas = canvas.filter(ImageFilter.GaussianBlur(blur))
                if squeeze:
                    canvas = canvas.point(lambda v: 90 + v * 60 // 255)
                name = '%s/c%03d.pgm' % (folder, n)
                canvas.save(name)
                label = 'p%d m%d %dx%d r%d b%g%s' % (p, module, cw, ch, angle, blur, ' c90/150' if squeeze else '')
                print('%s\t%s\t%s' % (name, label, payload))
                n += 1
)";

}  // namespace

// Three payloads, four module sizes, two canvases and six looks give at most 144 pictures, fewer
// where a turned symbol does not fit. The script does not create `folder`, so it must exist.
std::vector<CorpusPicture> makeQrCorpus(const std::string& folder) {
    const ToolRun run = runTool({"/usr/bin/python3", "-c", kCorpusScript, folder});
    // The script runs qrencode with check=True, so a failing qrencode also ends Python with a
    // non-zero status and is caught here.
    if (run.status != 0) throw std::runtime_error("corpus script failed: " + run.err);
    std::vector<CorpusPicture> pictures;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The first line printed ends in "c000.pgm", tab, "p0 m1 320x240 r0 b0", tab, "VT-59". The
        // payload is whatever follows the second tab.
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        // The struct's order is payload, file, label, while the line has file, label, payload.
        pictures.push_back(
            {line.substr(second + 1), line.substr(0, first), line.substr(first + 1, second - first - 1)});
    }
    return pictures;
}

}  // namespace testing
}  // namespace bcode
