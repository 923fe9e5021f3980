/*
 * Picks the most voted pattern for the cells of a PDF417 grid and then hands out variants of that
 * grid in a fixed order. The constructor does all the counting and records the doubtful cells in
 * two parallel lists, positions and alternatives. A call of next starts afresh from bestGrid and
 * uses `attempt` to choose the substitutions, so one grid never inherits changes from the one
 * before.
 */
#include "barcode/symbologies/pdf417/CodewordCandidates.h"

#include <algorithm>

namespace bcode {
namespace pdf417 {

CodewordCandidates::CodewordCandidates(const Votes& votes, int rowCount)
    : rows(std::min(static_cast<int>(votes.size()), std::max(rowCount, 0))),
      columns(votes.empty() ? 0 : static_cast<int>(votes[0].size())),
      attempt(0),
      votes(votes),
      bestGrid(static_cast<size_t>(std::max(rowCount, 0))) {
    for (int r = 0; r < rows; ++r) {
        bestGrid[r].assign(static_cast<size_t>(columns), 0);
        const int rowColumns = std::min(columns, static_cast<int>(votes[r].size()));
        for (int c = 0; c < rowColumns; ++c) {
            const std::map<int, int>& counts = votes[r][c];
            if (counts.empty()) {
                continue;
            }
            int bestCount = -1;
            int bestPattern = -1;
            int runnerUpCount = -1;
            int runnerUpPattern = -1;
            // The map runs in ascending pattern order and the test is strict, so on a tie the
            // smaller pattern wins and the other becomes the runner-up.
            for (const auto& [pattern, count] : counts) {
                if (count > bestCount) {
                    runnerUpCount = bestCount;
                    runnerUpPattern = bestPattern;
                    bestCount = count;
                    bestPattern = pattern;
                } else if (count > runnerUpCount) {
                    runnerUpCount = count;
                    runnerUpPattern = pattern;
                }
            }
            bestGrid[r][c] = bestPattern;
            // Against 5 votes for the winner, 2 votes make the cell doubtful (0.4) and 1 vote does
            // not (0.2).
            if (runnerUpPattern != -1 && runnerUpCount > 0 &&
                static_cast<double>(runnerUpCount) / bestCount > DOUBTFUL_SHARE) {
                // Row 2, column 3 of a grid 5 wide is stored as 13; substitute undoes this with /
                // and %.
                positions.push_back(c + columns * r);
                alternatives.push_back(runnerUpPattern);
            }
        }
    }
}

void CodewordCandidates::substitute(Grid& grid, size_t index) const {
    const int row = positions[index] / columns;
    const int column = positions[index] % columns;
    grid[row][column] = alternatives[index];
}

bool CodewordCandidates::next(Grid& grid) {
    grid = bestGrid;
    const long long n = static_cast<long long>(positions.size());
    const long long a = attempt;
    if (n <= 6) {
        // Bit i of the attempt switches substitution i, so attempt 0 is the plain best grid and n
        // = 2 gives four grids.
        if (a >= (1LL << n)) {
            return false;
        }
        for (long long i = 0; i < n; ++i) {
            if ((a >> i) & 1) {
                substitute(grid, static_cast<size_t>(i));
            }
        }
    } else if (a < n) {
        substitute(grid, static_cast<size_t>(a));
    } else {
        // With n = 7, attempts 0 to 6 are single substitutions and 7 to 55 are pairs: attempt 16
        // gives b = 9, hence indexes 1 and 2.
        if (a >= n * (n + 1)) {
            return false;
        }
        const long long b = a - n;
        substitute(grid, static_cast<size_t>(b / n));
        substitute(grid, static_cast<size_t>(b % n));
    }
    ++attempt;
    return true;
}

}  // namespace pdf417
}  // namespace bcode
