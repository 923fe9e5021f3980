// The doubtful positions of a sampled PDF417 grid (the runner-up pattern got
// more than 0.3 of the winner's votes) and the further grids that put
// runner-ups in: each single substitution, or every subset when there are
// few positions, then ordered pairs.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

namespace bcode {
namespace pdf417 {

class CodewordCandidates {
public:
    using Votes = std::vector<std::vector<std::map<int, int>>>;
    using Grid = std::vector<std::vector<int>>;

    static constexpr double DOUBTFUL_SHARE = 0.3;

    CodewordCandidates(const Votes& votes, int rowCount);

    // The next grid of patterns (rowCount rows); false when used up.
    bool next(Grid& grid);

    int getAttempt() const { return attempt; }
    const std::vector<int>& getPositions() const { return positions; }
    const std::vector<int>& getAlternatives() const { return alternatives; }
    const Grid& getBestGrid() const { return bestGrid; }

private:
    void substitute(Grid& grid, std::size_t index) const;

    int rows;
    int columns;
    int attempt;
    std::vector<int> positions;
    std::vector<int> alternatives;
    Votes votes;
    Grid bestGrid;
};

}  // namespace pdf417
}  // namespace bcode
