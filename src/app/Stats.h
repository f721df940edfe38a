#pragma once
// The statistics of the batch report: intervals for a rate, and the tests that say whether two
// batches differ by more than their seeds do.
#include <cstddef>
#include <vector>

namespace vm::app::stats {

struct Interval {
    double low = 0.0, high = 0.0;
};
/// The Wilson score interval of `successes` out of `trials` at `z` (1.96: 95 %); [0, 1] for no trials.
Interval wilson(size_t successes, size_t trials, double z = 1.96);

struct Test {
    double statistic = 0.0;  // z
    double p = 1.0;          // two-sided
};
/// The two-proportion z test (pooled) of k1/n1 against k2/n2; p = 1 when either has no trials or
/// both rates are 0 or 1 alike.
Test twoProportions(size_t k1, size_t n1, size_t k2, size_t n2);
/// The Mann-Whitney rank test of `a` against `b` (normal approximation with the tie correction);
/// statistic is the z of U for `a`; p = 1 when either is empty or every value is the same.
Test mannWhitney(const std::vector<double>& a, const std::vector<double>& b);

/// The q-quantile (0..1) of `values` by linear interpolation between order statistics; 0 for none.
double quantile(std::vector<double> values, double q);

}  // namespace vm::app::stats
