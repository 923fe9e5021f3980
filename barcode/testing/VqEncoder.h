// The round 2D code's test encoder (a Python program in the symbology's test
// tree, written apart from the reader), called from C++ tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace testing {

// Path of the encoder script.
std::string vqEncoderPath();

// Runs the encoder with the given arguments (e.g. {"--version", "1",
// "--segment", "byte:hello"}) and any outputs they ask for. The encoder's
// output and status come back; status 0 on success.
struct VqEncoderRun {
    int status = -1;
    std::string out;
    std::string err;
};
VqEncoderRun runVqEncoder(const std::vector<std::string>& args);

// The 1152 module values (index 16 * sector + ring, 1 dark) of the symbol the
// arguments describe; empty when the encoder refuses (error gets its message).
std::vector<int> vqModules(const std::vector<std::string>& args, std::string* error = nullptr);

// The symbol drawn by the encoder: with grid, the upright 54-module square at
// modulePx pixels a module and nothing around it (the frame the decoder reads);
// otherwise with a quiet zone, turned by rotateDeg clockwise.
std::optional<GreyRaster> vqDraw(const std::vector<std::string>& args, double modulePx, bool grid,
                                 double rotateDeg = 0.0, std::string* error = nullptr);

// One symbol for vqDrawAll, with vqDraw's arguments.
struct VqDrawing {
    std::vector<std::string> args;
    double modulePx = 8.0;
    bool grid = false;
    double rotateDeg = 0.0;
};

// Several symbols drawn as by vqDraw, in one run of the encoder: a test that
// draws many pays the interpreter's start (NumPy's import) once. Empty when
// the encoder refuses any of them (error gets its message).
std::vector<GreyRaster> vqDrawAll(const std::vector<VqDrawing>& drawings, std::string* error = nullptr);

}  // namespace testing
}  // namespace bcode
