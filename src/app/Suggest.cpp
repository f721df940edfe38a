/*
 * Picks the known name closest to a typed one and words it as the end of a message. didYouMean
 * calls nearestName, which scores each known name with distance and gives nothing when the best
 * score is shared, exact or too high.
 */
#include "app/Suggest.h"

#include <algorithm>
#include <cctype>

namespace vm::app {

namespace {

// Edits from a to b in tenths: a change of letter case costs 1, any other change 10, a swap of two
// neighbours 10.
int distance(std::string_view a, std::string_view b) {
    const size_t n = a.size(), m = b.size();
    // d[i][j] is the cost of turning the first i letters of a into the first j of b.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = 0; i <= n; ++i) d[i][0] = int(i) * 10;
    for (size_t j = 0; j <= m; ++j) d[0][j] = int(j) * 10;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const bool same = a[i - 1] == b[j - 1];
            const bool caseOnly = !same && std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                                               std::tolower(static_cast<unsigned char>(b[j - 1]));
            int best = std::min({d[i - 1][j] + 10, d[i][j - 1] + 10, d[i - 1][j - 1] + (same ? 0 : caseOnly ? 1 : 10)});
            // Counts paly for play as one swap, 10, where two replacements would cost 20.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, d[i - 2][j - 2] + 10);
            d[i][j] = best;
        }
    return d[n][m];
}

}  // namespace

std::optional<std::string> nearestName(std::string_view typed, const std::vector<std::string>& known) {
    std::optional<std::string> best;
    int bestCost = 0;
    bool tie = false;
    for (const std::string& k : known) {
        const int c = distance(typed, k);
        if (!best || c < bestCost) {
            best = k;
            bestCost = c;
            tie = false;
        } else if (c == bestCost) {
            // Two equally near names give no suggestion, unless a later one is cheaper and clears
            // the flag.
            tie = true;
        }
    }
    const size_t longer = std::max(typed.size(), best ? best->size() : 0);
    // Costs are in tenths, hence the factor 10: with 5 letters one change passes (30 against 50)
    // and two do not (60).
    if (!best || tie || bestCost == 0 || bestCost * 3 > int(longer) * 10) return std::nullopt;
    return best;
}

std::string didYouMean(std::string_view typed, const std::vector<std::string>& known) {
    auto n = nearestName(typed, known);
    return n ? "; did you mean '" + *n + "'?" : std::string();
}

}  // namespace vm::app
