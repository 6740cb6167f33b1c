// The critical point of the max acc. t1 test for a significance level alpha: the bracket [lo, hi]
// is widened until P(lo) > alpha > P(hi), then bisected. P(c) is a size at threshold c (caldrix:
// 1 - Q of the size call; brevant: 1 - the null probability); both programs use this one search,
// each with its own stopping rule.
#pragma once

#include <functional>

namespace maxacct1 {

enum class StoppingRule {
  // Stop when P(mid) < alpha within 1e-4 of alpha, or after step 30 whatever P(mid) is (caldrix).
  NearOrThirtySteps,
  // Go on while P(mid) >= alpha; then stop within 1e-4 of alpha or from step 30 on (brevant).
  BelowAlpha,
};

struct BisectionStep {
  int J;
  long double lo, hi, mid;          // the bracket after the step's update, and its midpoint
  long double p_lo, p_hi, p_mid;
};

struct CriticalPoint {
  bool found;        // false: the search ended without a point whose size is at most alpha
  long double point; // the last midpoint when its size is at most alpha, else the bracket's upper end
  long double cp;    // point + 1e-7
};

// alpha must lie in (0, 1). Sizes are compared with alpha by CompareToBound, so that a size equal
// to alpha in exact arithmetic counts as equal. The bracket stops widening once a bound has passed
// 1e-6 (lo) or 1e6 (hi), and the bracketing ends with the first pass that changes neither bound;
// the bisection also ends when its midpoint equals a bound while P(mid) >= alpha (the bracket can
// shrink no further). The point found is one whose size does not exceed alpha: the last midpoint,
// or else the upper end of the last bracket (the bisection may end at or above alpha: caldrix
// after 30 steps, either rule where the bracket shrank onto a point). P is evaluated once per
// distinct threshold. `on_step` sees every bisection step.
CriticalPoint FindCriticalPoint(const std::function<long double(long double)>& P, long double alpha,
                                StoppingRule rule, const std::function<void(const BisectionStep&)>& on_step = {});

// The critical point cp as the programs print it, with 5 decimals, and as a prompt reads the
// printed text back: cp rounded to the nearest fifth decimal, unless that value, entered as a
// critical point, gives the test a size above alpha (`size_at`, compared by CompareToBound); then
// cp rounded up at the fifth decimal, whose size is at most that of cp itself. `size_at` is called
// only when the nearest value lies below cp.
long double PrintedCriticalPoint(long double cp, long double alpha, const std::function<long double(long double)>& size_at);

}  // namespace maxacct1
