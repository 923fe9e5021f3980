/*
 * Has a Python script draw a set of symbol pictures, then reads the manifest from the same folder
 * and groups its lines by picture. Drawing must come first, since a folder without a manifest
 * yields an empty list.
 */
#include "barcode/engine/testing/CodePictures.h"

#include <fstream>
#include <map>
#include <sstream>

namespace ovrin::testing {

vantel::testing::ProcessResult drawCodePictures(const std::string& set, const std::string& folder, bool pgm) {
    std::vector<std::string> argv = {"/usr/bin/python3", OVRIN_CODE_PICTURES_SCRIPT, set, folder};
    if (pgm) argv.push_back("pgm");
    return vantel::testing::runProcess(argv);
}

std::vector<CodePicture> readCodePictures(const std::string& folder) {
    // One line per symbol: FILE<TAB>KIND<TAB>TEXT<TAB>BOX.
    std::vector<CodePicture> pictures;
    // Maps a file name to its position in the vector, which keeps the manifest's order where the
    // map alone would sort by name.
    std::map<std::string, size_t> index;
    std::ifstream in(folder + "/manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, kind, text;
        if (!std::getline(fields, file, '\t') || !std::getline(fields, kind, '\t') ||
            !std::getline(fields, text, '\t')) {
            continue;
        }
        // emplace leaves an existing entry alone, so a picture's second line finds the first
        // position and only adds its text.
        const auto [at, added] = index.emplace(file, pictures.size());
        if (added) pictures.push_back({folder + "/" + file, {}});
        pictures[at->second].texts.push_back(text);
    }
    return pictures;
}

}  // namespace ovrin::testing
