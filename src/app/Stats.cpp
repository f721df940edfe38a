/*
 * Computes rate intervals, two significance tests and quantiles for comparing batches. The
 * functions share no state; both tests reduce their samples to a z score, which twoSided turns
 * into p. Input that would make a formula divide by zero returns a fixed result first.
 */
#include "app/Stats.h"

#include <algorithm>
#include <cmath>

namespace vm::app::stats {

namespace {
// For a standard normal, this is the chance of landing at least |z| from 0 on either side: z =
// 1.96 gives about 0.05.
double twoSided(double z) { return std::erfc(std::fabs(z) / std::sqrt(2.0)); }
}  // namespace

Interval wilson(size_t successes, size_t trials, double z) {
    if (trials == 0) return {0.0, 1.0};
    const double n = double(trials), p = double(successes) / n, z2 = z * z;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    // 0 of 10 at z = 1.96 makes centre and half both about 0.139, so the interval is about 0 to
    // 0.28, not the single point 0.
    const double half = z / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

Test twoProportions(size_t k1, size_t n1, size_t k2, size_t n2) {
    if (n1 == 0 || n2 == 0) return {};
    const double p1 = double(k1) / double(n1), p2 = double(k2) / double(n2);
    const double pooled = double(k1 + k2) / double(n1 + n2);
    const double se = std::sqrt(pooled * (1 - pooled) * (1.0 / double(n1) + 1.0 / double(n2)));
    // se is 0 when pooled is 0 or 1; going on would compute 0 / 0.
    if (se <= 0.0) return {};
    const double z = (p1 - p2) / se;
    return {z, twoSided(z)};
}

Test mannWhitney(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n1 = a.size(), n2 = b.size(), n = n1 + n2;
    if (n1 == 0 || n2 == 0) return {};
    std::vector<std::pair<double, int>> all;  // value, which sample
    all.reserve(n);
    for (double v : a) all.emplace_back(v, 0);
    for (double v : b) all.emplace_back(v, 1);
    std::sort(all.begin(), all.end());
    double rankSumA = 0.0, ties = 0.0;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j + 1 < n && all[j + 1].first == all[i].first) ++j;
        // i and j count from 0 and ranks from 1: a tie at i = 1, j = 2 gets rank 2.5.
        const double rank = (double(i) + double(j)) / 2.0 + 1.0;  // the tied values share the mean rank
        for (size_t k = i; k <= j; ++k)
            if (all[k].second == 0) rankSumA += rank;
        const double t = double(j - i + 1);
        ties += t * t * t - t;
        i = j + 1;
    }
    const double u = rankSumA - double(n1) * double(n1 + 1) / 2.0;
    const double mean = double(n1) * double(n2) / 2.0;
    // Four equal values give ties = 60, so 5 - 60 / 12 = 0 and the next line returns.
    const double var = double(n1) * double(n2) / 12.0 * ((double(n) + 1.0) - ties / (double(n) * (double(n) - 1.0)));
    if (var <= 0.0) return {};
    const double z = (u - mean) / std::sqrt(var);
    return {z, twoSided(z)};
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double pos = std::clamp(q, 0.0, 1.0) * double(values.size() - 1);
    // At q = 1 lo is already the last index, so hi is capped there. Four values at q = 0.5 give
    // pos 1.5, midway between the second and third.
    const size_t lo = size_t(std::floor(pos)), hi = std::min(values.size() - 1, lo + 1);
    return values[lo] + (values[hi] - values[lo]) * (pos - double(lo));
}

}  // namespace vm::app::stats
