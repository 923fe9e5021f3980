/*
 * Reads a round symbol of 72 sectors and 16 rings into module values by three routes that share
 * one module size and centre. The two pixel readers assign pixels to modules through polarIndex,
 * then compare a dark share or an average darkness with a threshold. The ray reader clears the
 * pattern areas, casts rays with readLine, keeps the darkest ray per sector, cleans its runs with
 * mergeShortRuns and lays them onto rings with fillSector. That clearing is permanent, so a vote
 * taken after readByLines counts the cleared pixels as light. The grey reader needs setGreyGrid
 * first.
 */
#include "barcode/symbologies/vqcode/CountersReader.h"

#include <INIReader.h>

#include <algorithm>
#include <cmath>

#include "barcode/core/common/IniFile.h"
#include "barcode/symbologies/vqcode/SymbolGeometry.h"
#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {
namespace decoder {

namespace {

const char kCountersReaderSection[] = "VQCODE_DECODE";
constexpr double kDefaultAngleSkip = 1.0;

// The tunables of this unit, from "./global.ini" parsed once per process.
const INIReader& countersReaderGlobalIni() {
    static const INIReader GlobalIniReader_vqCounters = bcode::readIniFile("./global.ini");
    return GlobalIniReader_vqCounters;
}

// Longest run, in pixels, that mergeShortRuns absorbs as noise. A run holds at least one pixel, so
// a setting of 0 or less turns the absorption off.
int lineError() { return static_cast<int>(countersReaderGlobalIni().GetInteger(kCountersReaderSection,
                                                                               "READ_COUNTERS_BY_LINE_ERROR", 1)); }

// A step of zero or less (or not a number) would never end the ray loop.
double angleSkip() {
    const double skip = countersReaderGlobalIni().GetReal(kCountersReaderSection, "READ_COUNTERS_BY_LINE_ANGLE_SKIP",
                                                          kDefaultAngleSkip);
    return std::isfinite(skip) && skip > 0.0 ? skip : kDefaultAngleSkip;
}

// Ring-dependent share of dark pixels above which a module reads dark: the
// outer rings have larger cells, whose edges blur less of their area.
float votingThreshold(int ring) { return static_cast<float>((4 - ring) / 11.0 * 0.3 + 0.53301); }

// How readLine walks one eighth of the circle: the direction of the step, the axis that is
// stepped, and a multiple of 45 degrees that readByLines uses in the slope only where y is the
// stepped axis.
struct Octant {
    int step;
    bool majorX;
    int k;
};
// Indexed by trunc(angle / 45); angle 0 points left, 90 up.
const Octant kOctants[8] = {{-1, true, 1}, {-1, false, 0}, {-1, false, 7}, {1, true, 6},
                            {1, true, 5},  {1, false, 4},  {1, false, 3},  {-1, true, 2}};

// The two constants belong together: ring q starts q + 10 module sizes from the centre, so 12
// module sizes is where ring 2 starts. Changing one alone would shift the runs against the rings.
constexpr int kFirstLineRing = 2;  // rays skip the first 12 module sizes
constexpr float kRaySkipModules = 12.0f;

}  // namespace

// The first coordinate of the centre holds half the height and the second half the width; the
// pixel readers swap them back when they unpack them.
CountersReader::CountersReader(Ref<BitMatrix> binaryGrid, ArrayRef<Ref<ResultPoint>> points, float moduleSize)
    : binaryGrid(binaryGrid),
      points(points),
      moduleSize(moduleSize),
      gridHeight(binaryGrid ? binaryGrid->getHeight() : 0),
      gridWidth(binaryGrid ? binaryGrid->getWidth() : 0),
      centre(new ResultPoint(gridHeight / 2, gridWidth / 2)),
      lineModules(kModuleCount) {}

void CountersReader::setGreyGrid(Ref<ByteMatrix> grey) {
    if (!grey) {
        return;
    }
    // The centre is shared by the three readers, so taking a grey grid also moves the origin that
    // later votes and rays use on the binary grid.
    greyGrid = grey;
    gridHeight = grey->getHeight();
    gridWidth = grey->getWidth();
    centre = Ref<ResultPoint>(new ResultPoint(gridHeight / 2, gridWidth / 2));
}

void CountersReader::readByVoting(ArrayRef<int> modules) {
    std::vector<int> total(kModuleCount, 0);
    std::vector<int> dark(kModuleCount, 0);
    const int cx = static_cast<int>(centre->getY());
    const int cy = static_cast<int>(centre->getX());
    const int rows = binaryGrid ? binaryGrid->getHeight() : 0;
    const int cols = binaryGrid ? binaryGrid->getWidth() : 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int i = polarIndex(r, c, moduleSize, cx, cy, false);
            if (i < 0) {
                continue;
            }
            ++total[static_cast<size_t>(i)];
            if (binaryGrid->get(c, r)) {
                ++dark[static_cast<size_t>(i)];
            }
        }
    }
    // The threshold falls from about 0.642 at ring 0 through 0.533 at ring 4 to 0.233 at ring 15.
    // With 30 dark pixels out of 100, a module in ring 15 reads dark and one in ring 0 reads
    // light.
    for (int i = 0; i < kModuleCount && i < modules.size(); ++i) {
        const size_t k = static_cast<size_t>(i);
        // A module no pixel falls into has no vote and reads light.
        modules[i] = total[k] > 0 && static_cast<double>(dark[k]) / total[k] > votingThreshold(i % kRings) ? 1 : 0;
    }
}

// Works in two passes over the modules: the first scales each average darkness by ring, the second
// compares it with the mean of the reference band. The array is written only once that mean
// exists.
bool CountersReader::readByGreyLevel(ArrayRef<int> modules) {
    if (!greyGrid) {
        return false;
    }
    std::vector<int> count(kModuleCount, 0);
    std::vector<long long> darkness(kModuleCount, 0);
    const int cx = static_cast<int>(centre->getY());
    const int cy = static_cast<int>(centre->getX());
    const int rows = greyGrid->getHeight();
    const int cols = greyGrid->getWidth();
    const unsigned char* data = greyGrid->getData();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int i = polarIndex(r, c, moduleSize, cx, cy, false);
            if (i < 0) {
                continue;
            }
            ++count[static_cast<size_t>(i)];
            // Inverted so that black adds 255 and white adds 0; the sum is a long long because
            // large modules add up many pixels.
            darkness[static_cast<size_t>(i)] += 255 - data[static_cast<size_t>(r) * cols + c];
        }
    }
    const float pi = static_cast<float>(std::acos(-1.0));
    const float f = moduleSize;
    std::vector<float> value(kModuleCount, 0.0f);
    for (int q = 0; q < kRings; ++q) {
        const float outer = (q + 11) * f;
        const float inner = (q + 10) * f;
        // Area of a circle one module wide divided by the area of one ring cell. The module size
        // cancels out, leaving 18 / (2q + 21): about 0.857 for ring 0 and 0.353 for ring 15.
        // Dividing by it lifts an average darkness of 100 to about 117 in ring 0 and 283 in ring
        // 15, which makes up for the larger outer cells.
        const float h = (f * f * pi * 0.25f) / ((outer * outer - inner * inner) * pi / 72);
        for (int s = 0; s < kSectors; ++s) {
            const size_t i = static_cast<size_t>(kRings * s + q);
            if (count[i] > 0) {
                value[i] = static_cast<float>(static_cast<double>(darkness[i]) / count[i] / h);
            }
        }
    }
    // The reference band: only modules that some pixel falls into count;
    // rings outside the symbol hold none.
    const int in = static_cast<int>(countersReaderGlobalIni().GetInteger(kCountersReaderSection, "RADIUS_IN", 7));
    const int out = static_cast<int>(countersReaderGlobalIni().GetInteger(kCountersReaderSection, "RADIUS_OUT", 14));
    double sum = 0.0;
    int used = 0;
    // The band includes both ends and is clamped to rings 0 to 15. If the inner setting exceeds
    // the outer one, the loop does not run and the reading is refused below.
    for (int q = std::max(in, 0); q <= std::min(out, kRings - 1); ++q) {
        for (int s = 0; s < kSectors; ++s) {
            const size_t i = static_cast<size_t>(kRings * s + q);
            if (count[i] > 0) {
                sum += value[i];
                ++used;
            }
        }
    }
    if (used == 0) {
        return false;
    }
    // One mean serves all rings, since the values are already scaled by cell area. A module
    // exactly at the mean reads dark.
    const double mean = sum / used;
    for (int i = 0; i < kModuleCount && i < modules.size(); ++i) {
        const size_t k = static_cast<size_t>(i);
        modules[i] = count[k] > 0 && mean <= value[k] ? 1 : 0;
    }
    return true;
}

// Moves one pixel at a time along the major axis and derives the other coordinate from the slope.
// Run lengths therefore count steps on that axis, not distance along the ray, and fillSector has
// to correct for the angle.
void CountersReader::readLine(float slope, int step, bool majorX, LineCounters& line) {
    // A new array for each ray: the ray that readByLines keeps for a sector shares its runs with
    // the struct it was copied from, so clearing them in place would wipe the kept ray.
    line.runs = ArrayRef<int>(new Array<int>());
    line.points.clear();
    line.darkRatio = 0.0f;
    line.startsDark = false;
    const float cx = centre->getX();
    const float cy = centre->getY();
    const int width = binaryGrid ? binaryGrid->getWidth() : 0;
    const int height = binaryGrid ? binaryGrid->getHeight() : 0;
    const float skip = kRaySkipModules * moduleSize;
    std::vector<int>& runs = line.runs.values();
    int darkCount = 0;
    int current = 0;
    bool currentDark = false;
    // Intercept that makes the line pass through the centre. With both centre coordinates 270 and
    // slope 0.5, b is 135, so x = 200 gives y = 235.
    const float b = majorX ? cy - slope * cx : cx - slope * cy;
    int major = static_cast<int>(majorX ? cx : cy);
    for (;; major += step) {
        int x;
        int y;
        if (majorX) {
            x = major;
            if (x < 0 || x >= width) {
                break;
            }
            const float minor = slope * x + b;
            // Tested before the cast to int, because a steep slope can give a value no int can
            // hold. Written as a negation so that a NaN also ends the ray.
            if (!(minor > -1.0f && minor < static_cast<float>(height))) {
                break;
            }
            y = static_cast<int>(minor);
            if (y < 0) {
                break;
            }
        } else {
            y = major;
            if (y < 0 || y >= height) {
                break;
            }
            const float minor = slope * y + b;
            if (!(minor > -1.0f && minor < static_cast<float>(width))) {
                break;
            }
            x = static_cast<int>(minor);
            if (x < 0) {
                break;
            }
        }
        const float dx = x - cx;
        const float dy = y - cy;
        if (std::sqrt(dx * dx + dy * dy) < skip) {
            continue;
        }
        line.points.emplace_back(x, y);
        const bool dark = binaryGrid->get(x, y);
        if (dark) {
            ++darkCount;
        }
        // Zero marks that no pixel has been counted yet, so the first one past the skipped area
        // sets the colour of the first run.
        if (current == 0) {
            line.startsDark = dark;
            currentDark = dark;
            current = 1;
        } else if (dark != currentDark) {
            runs.push_back(current);
            currentDark = dark;
            current = 1;
        } else {
            ++current;
        }
    }
    // The last run has no colour change to close it. A ray that never left the skipped area adds
    // nothing here and keeps a dark ratio of 0.
    if (current > 0) {
        runs.push_back(current);
    }
    if (!line.points.empty()) {
        line.darkRatio = static_cast<float>(darkCount) / static_cast<float>(line.points.size());
    }
}

// Rebuilds the runs so that light and dark still alternate, which fillSector relies on when it
// flips the colour after each run.
void CountersReader::mergeShortRuns(LineCounters& line) {
    const int e = lineError();
    const std::vector<int> runs = line.runs.empty() ? std::vector<int>() : line.runs.values();
    const int n = static_cast<int>(runs.size());
    // A leading dark run is dropped, so the merged list begins with a light run and startsDark can
    // be set to false at the end.
    int index = line.startsDark ? 1 : 0;
    int current = index < n ? runs[static_cast<size_t>(index)] : 0;
    std::vector<int> merged;
    for (int i = index + 1; i < n; ++i) {
        const int length = runs[static_cast<size_t>(i)];
        // Runs alternate in colour, so equal parity with index means the same colour as the run
        // being built. With an error of 1, the runs 10, 1, 8, 12, 5 of a light start become 19,
        // 12, 5: the single pixel is absorbed and the 8 joins the 10.
        if (length <= e || i % 2 == index % 2) {
            current += length;
        } else {
            merged.push_back(current);
            current = length;
            index = i;
        }
    }
    if (current != 0) {
        merged.push_back(current);
    }
    line.runs = ArrayRef<int>(new Array<int>());
    line.runs.values() = std::move(merged);
    line.startsDark = false;
}

// Turns the runs of one ray into ring values from ring 2 outwards. Rings 0 and 1, and rings past
// the end of the runs, keep what lineModules held.
void CountersReader::fillSector(int sector, const LineCounters& line) {
    if (line.runs.size() == 0 || sector < 0 || sector >= kSectors) {
        return;
    }
    const double theta = line.angle;
    const int octant = static_cast<int>(theta / 45.0);
    const double radians = theta * std::acos(-1.0) / 180.0;
    const bool useCos = octant == 0 || octant == 3 || octant == 4 || octant == 7;
    const double v = useCos ? std::cos(radians) : std::sin(radians);
    // Pixels per module along the major axis, with the same octants using the cosine as step along
    // x in kOctants. At 60 degrees and a module size of 10 this is about 8.66, so a run of 26
    // covers 3 modules.
    const double unit = std::fabs(v) * moduleSize;
    if (!(unit > 0.0)) {
        return;
    }
    int module = kRings * sector + kFirstLineRing;
    const int last = kRings * sector + kRings - 1;
    bool dark = line.startsDark;
    for (int length : line.runs.values()) {
        const double modules = std::round(length / unit);
        // A run far longer than the ring area still ends at ring 15.
        const int n = std::max(1, static_cast<int>(std::min(modules, static_cast<double>(kRings))));
        for (int k = 0; k < n; ++k) {
            lineModules[module] = dark ? 1 : 0;
            if (module == last) {
                return;
            }
            ++module;
        }
        dark = !dark;
    }
}

// Dereferences the binary grid without a test, so the caller must have checked it, as readByLines
// does.
void CountersReader::clearPatterns() {
    // The pattern positions in the sampled grid (top-left, top-right,
    // alignment, bottom-left): the detector's points are image coordinates,
    // a different frame. The alignment pattern has the widest gap around it.
    const double f = moduleSize;
    const double c = kCentreModule;
    const double d1 = kFinderOffsetModules;
    const double d2 = kAlignmentOffsetModules;
    const double centres[4][2] = {{(c - d1) * f, (c - d1) * f},
                                  {(c + d1) * f, (c - d1) * f},
                                  {(c + d2) * f, (c + d2) * f},
                                  {(c - d1) * f, (c + d1) * f}};
    const int width = binaryGrid->getWidth();
    const int height = binaryGrid->getHeight();
    for (int k = 0; k < 4; ++k) {
        const int px = static_cast<int>(centres[k][0]);
        const int py = static_cast<int>(centres[k][1]);
        const double radius = (k == 2 ? 5.0 : 3.0) * f;
        const int reach = static_cast<int>(std::ceil(radius));
        for (int y = std::max(0, py - reach); y <= std::min(height - 1, py + reach); ++y) {
            for (int x = std::max(0, px - reach); x <= std::min(width - 1, px + reach); ++x) {
                const double dx = px - x;
                const double dy = py - y;
                if (binaryGrid->get(x, y) && std::sqrt(dx * dx + dy * dy) < radius) {
                    binaryGrid->unset(x, y);
                }
            }
        }
    }
}

void CountersReader::readByLines(ArrayRef<int>& modules) {
    // A new array per call, so a reading handed out earlier is not overwritten by the next one.
    lineModules = ArrayRef<int>(kModuleCount);
    if (!binaryGrid) {
        modules = lineModules;
        return;
    }
    clearPatterns();
    std::vector<LineCounters> lines(kSectors);
    // With a coarse angle step a sector may get no ray at all; its empty run list then passes
    // through the merge and fillSector returns without writing.
    for (LineCounters& line : lines) {
        line.runs = ArrayRef<int>(new Array<int>());
    }
    const float skip = static_cast<float>(angleSkip());
    const float pi = static_cast<float>(std::acos(-1.0));
    LineCounters ray;
    for (float theta = 0.0f; theta < 360.0f;) {
        const int o = static_cast<int>(theta / 45.0f);
        // Sectors are centred on multiples of 5 degrees. At 357 degrees the index is 71, while 358
        // gives 72 and wraps to sector 0, which with the default step collects the rays at 358,
        // 359, 0, 1 and 2.
        const int s = static_cast<int>((theta + 2.5f) / 5.0f) % kSectors;
        const Octant& octant = kOctants[o];
        // Where y is stepped, the sum of octant and k is such that the angle becomes 90 degrees
        // minus theta, give or take full turns. In octant 5, (5 + 1 + 4) * 45 is 450, which equals
        // 90.
        const float slope = octant.majorX ? std::tan(theta * pi / 180.0f)
                                          : std::tan((o + 1 + octant.k) * pi / 4.0f - theta * pi / 180.0f);
        readLine(slope, octant.step, octant.majorX, ray);
        ray.angle = theta;
        // On a tie the later ray wins. The equality also lets a ray without dark pixels replace
        // the empty starting entry, whose ratio is 0 too.
        if (ray.darkRatio >= lines[static_cast<size_t>(s)].darkRatio) {
            lines[static_cast<size_t>(s)] = ray;
        }
        const float next = theta + skip;
        if (!(next > theta)) {
            break;  // a step too small to move the angle would never end
        }
        theta = next;
    }
    for (int s = 0; s < kSectors; ++s) {
        LineCounters& line = lines[static_cast<size_t>(s)];
        mergeShortRuns(line);
        const int o = static_cast<int>(line.angle / 45.0f);
        if (o >= 0 && o <= 7) {
            fillSector(s, line);
        }
    }
    modules = lineModules;
}

}  // namespace decoder
}  // namespace vqcode
}  // namespace bcode
