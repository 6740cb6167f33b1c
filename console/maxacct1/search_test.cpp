// The critical-point search on size functions whose answers are known: a smooth one, step
// functions (the sizes of a discrete statistic), and levels the bracket cannot reach.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "console/maxacct1/search.h"

namespace maxacct1 {
namespace {

struct SearchRun {
  std::vector<BisectionStep> steps;
  CriticalPoint cp;
  int evaluations = 0;
};

SearchRun Search(long double (*P)(long double), long double alpha, StoppingRule rule) {
  SearchRun r;
  r.cp = FindCriticalPoint(
      [&](long double c) {
        ++r.evaluations;
        return P(c);
      },
      alpha, rule, [&](const BisectionStep& s) { r.steps.push_back(s); });
  return r;
}

long double Smooth(long double c) { return std::exp(-c * c / 2.0L); }
long double Steps(long double c) { return c <= 2.0L ? 0.2L : 0.01L; }
long double FlatAtAlpha(long double c) { return c <= 2.0L ? 0.05L : 0.01L; }
long double LowCeiling(long double c) { return c <= 3.0L ? 0.3L : 0.0L; }

// The two loops without the guards that end them in order: widen until P(lo) > alpha > P(hi),
// then bisect with the rule.
std::vector<BisectionStep> Unguarded(long double (*P)(long double), long double alpha, StoppingRule rule) {
  long double lo = 1.0L, hi = 4.0L;
  for (;;) {
    const long double a = P(lo), b = P(hi);
    if (a < alpha) lo *= 0.5L;
    if (b > alpha) hi *= 2.0L;
    if (a > alpha && b < alpha) break;
  }
  std::vector<BisectionStep> steps;
  for (int J = 1;; ++J) {
    const long double mid = (lo + hi) / 2.0L, pm = P(mid);
    if (pm - alpha > 0.0L) lo = mid; else hi = mid;
    steps.push_back({J, lo, hi, mid, P(lo), P(hi), pm});
    const bool near = std::fabs(pm - alpha) < 1e-4L;
    if (rule == StoppingRule::NearOrThirtySteps ? ((alpha > pm && near) || J >= 30) : (pm < alpha && (near || J >= 30)))
      break;
  }
  return steps;
}

TEST(CriticalPointSearch, SearchesThatEndWithoutTheGuardsKeepTheirRows) {
  for (long double alpha : {0.05L, 0.1L, 0.2L, 0.01L, 0.9L, 1e-6L})
    for (StoppingRule rule : {StoppingRule::NearOrThirtySteps, StoppingRule::BelowAlpha}) {
      SCOPED_TRACE(static_cast<double>(alpha));
      const SearchRun r = Search(Smooth, alpha, rule);
      const std::vector<BisectionStep> want = Unguarded(Smooth, alpha, rule);
      ASSERT_EQ(r.steps.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.steps[i].J, want[i].J);
        EXPECT_EQ(r.steps[i].lo, want[i].lo);
        EXPECT_EQ(r.steps[i].hi, want[i].hi);
        EXPECT_EQ(r.steps[i].mid, want[i].mid);
        EXPECT_EQ(r.steps[i].p_lo, want[i].p_lo);
        EXPECT_EQ(r.steps[i].p_hi, want[i].p_hi);
      }
      EXPECT_EQ(r.cp.mid, want.back().mid);
      EXPECT_EQ(r.cp.cp, want.back().mid + 1e-7L);
      // The size at the answer lies below alpha, within 1e-4.
      EXPECT_LT(Smooth(r.cp.mid), alpha);
      EXPECT_LT(alpha - Smooth(r.cp.mid), 1e-4L);
      // Each distinct threshold is evaluated once.
      EXPECT_LE(r.evaluations, static_cast<int>(want.size()) + 40);
    }
}

TEST(CriticalPointSearch, StepSizesStopAtThirtyOrAtTheFirstStepBelowAlpha) {
  // P jumps from 0.2 to 0.01 at 2: never within 1e-4 of 0.05.
  const SearchRun caldrix = Search(Steps, 0.05L, StoppingRule::NearOrThirtySteps);
  EXPECT_EQ(caldrix.steps.size(), 30u);
  const SearchRun brevant = Search(Steps, 0.05L, StoppingRule::BelowAlpha);
  ASSERT_GE(brevant.steps.size(), 30u);
  EXPECT_LT(brevant.steps.back().p_mid, 0.05L);
  for (std::size_t i = 29; i + 1 < brevant.steps.size(); ++i) EXPECT_GE(brevant.steps[i].p_mid, 0.05L);
  EXPECT_GT(brevant.cp.mid, 2.0L);
  EXPECT_NEAR(static_cast<double>(brevant.cp.mid), 2.0, 1e-7);
  // One bound of every row is its midpoint; J counts from 1.
  for (std::size_t i = 0; i < brevant.steps.size(); ++i) {
    const BisectionStep& s = brevant.steps[i];
    EXPECT_EQ(s.J, static_cast<int>(i) + 1);
    EXPECT_TRUE(s.lo == s.mid || s.hi == s.mid);
  }
}

TEST(CriticalPointSearch, LoopsThatWouldNotEndDoEnd) {
  // P equals alpha on a whole interval: the bracket shrinks onto lo = 1, where P stays at alpha.
  const SearchRun flat = Search(FlatAtAlpha, 0.05L, StoppingRule::BelowAlpha);
  EXPECT_LT(flat.steps.size(), 200u);
  EXPECT_EQ(flat.steps.back().p_mid, 0.05L);
  EXPECT_NEAR(static_cast<double>(flat.cp.mid), 1.0, 1e-15);
  // P(lo) equal to alpha at the start: the bracketing ends at once.
  const SearchRun at_lo = Search(FlatAtAlpha, 0.05L, StoppingRule::NearOrThirtySteps);
  EXPECT_EQ(at_lo.steps.size(), 30u);
  // A level above every attainable size: lo stops below 1e-6.
  const SearchRun high = Search(LowCeiling, 0.5L, StoppingRule::BelowAlpha);
  EXPECT_EQ(high.steps.size(), 30u);
  EXPECT_LT(high.steps.front().lo, 1e-6L);
  EXPECT_GT(high.steps.front().lo, 0.4e-6L);
  // A level below every positive size: hi grows until P(hi) = 0.
  const SearchRun tiny = Search(LowCeiling, 1e-300L, StoppingRule::BelowAlpha);
  EXPECT_EQ(tiny.cp.mid, 3.25L);
  EXPECT_EQ(tiny.steps.size(), 2u);
}

}  // namespace
}  // namespace maxacct1
