#pragma once

#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace ovrin::testing {

// One picture of a set that code_pictures.py drew: its file (with the set's
// folder) and the texts of the symbols on it.
struct CodePicture {
    std::string file;
    std::vector<std::string> texts;
};

// Draws the named set ("corpus", "offcentre") into `folder`: grey PNG files,
// or binary PGM files with `pgm`, and the set's list of pictures.
vantel::testing::ProcessResult drawCodePictures(const std::string& set, const std::string& folder, bool pgm = false);

// The pictures of a set drawn into `folder`, in the order of its list; a
// line without a file, kind and text is skipped.
std::vector<CodePicture> readCodePictures(const std::string& folder);

}  // namespace ovrin::testing
