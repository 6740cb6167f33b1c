// The critical-point search on size functions whose values are known in closed form: a smooth one,
// step functions (the sizes of a discrete statistic), sizes equal to alpha on a whole interval,
// and levels the bracket cannot reach. Every check is on the sizes at the point found and beside
// it (the other end of the last bracket), and on what the stopping rules say of the rows; then the
// critical point as printed and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "console/common/frame.h"
#include "console/maxacct1/search.h"

namespace maxacct1 {
namespace {

using Size = std::function<long double(long double)>;

struct SearchRun {
  std::vector<BisectionStep> steps;
  CriticalPoint cp;
  int evaluations = 0;
  std::set<long double> thresholds;
};

SearchRun Search(const Size& P, long double alpha, StoppingRule rule) {
  SearchRun r;
  r.cp = FindCriticalPoint(
      [&](long double c) {
        ++r.evaluations;
        r.thresholds.insert(c);
        return P(c);
      },
      alpha, rule, [&](const BisectionStep& s) { r.steps.push_back(s); });
  return r;
}

long double Smooth(long double c) { return std::exp(-c * c / 2.0L); }
long double Steps(long double c) { return c <= 2.0L ? 0.2L : 0.01L; }
// 5/16 up to 1, 1/16 on (1, 2], 0 beyond: the sizes of t = 2 - s, s binomial(4, 1/2).
long double Quarter(long double c) { return c <= 1.0L ? 0.3125L : c <= 2.0L ? 0.0625L : 0.0L; }
long double LowCeiling(long double c) { return c <= 3.0L ? 0.3L : 0.0L; }
long double Constant(long double) { return 0.5L; }

// What every search that finds a point shows: J counts from 1; each row's bracket has its
// midpoint as one end and the sizes of its ends; lo keeps a size above alpha. The point is the
// last midpoint or the last bracket's upper end, its size is at most alpha, and the last bracket's
// lower end, beside it, has a size above alpha.
void ExpectFound(const SearchRun& r, const Size& P, long double alpha) {
  ASSERT_TRUE(r.cp.found);
  ASSERT_FALSE(r.steps.empty());
  for (std::size_t i = 0; i < r.steps.size(); ++i) {
    const BisectionStep& s = r.steps[i];
    EXPECT_EQ(s.J, static_cast<int>(i) + 1);
    EXPECT_TRUE(s.lo == s.mid || s.hi == s.mid);
    EXPECT_LT(s.lo, s.hi);
    EXPECT_EQ(s.p_lo, P(s.lo));
    EXPECT_EQ(s.p_hi, P(s.hi));
    EXPECT_EQ(s.p_mid, P(s.mid));
  }
  const BisectionStep& last = r.steps.back();
  EXPECT_TRUE(r.cp.point == last.mid || r.cp.point == last.hi);
  EXPECT_EQ(r.cp.cp, r.cp.point + 1e-7L);
  EXPECT_LE(P(r.cp.point), alpha);
  EXPECT_GT(P(last.lo), alpha);
  // Each distinct threshold is evaluated once.
  EXPECT_EQ(r.evaluations, static_cast<int>(r.thresholds.size()));
}

TEST(CriticalPointSearch, SmoothSizesEndWithinTheToleranceBelowAlpha) {
  for (long double alpha : {0.05L, 0.1L, 0.2L, 0.01L, 0.9L, 1e-6L})
    for (StoppingRule rule : {StoppingRule::NearOrThirtySteps, StoppingRule::BelowAlpha}) {
      SCOPED_TRACE(static_cast<double>(alpha));
      const SearchRun r = Search(Smooth, alpha, rule);
      ExpectFound(r, Smooth, alpha);
      // Both rules stop at the first row below alpha within 1e-4 of it.
      for (std::size_t i = 0; i + 1 < r.steps.size(); ++i)
        EXPECT_FALSE(r.steps[i].p_mid < alpha && alpha - r.steps[i].p_mid < 1e-4L) << "row " << i + 1;
      EXPECT_EQ(r.cp.point, r.steps.back().mid);
      EXPECT_LT(alpha - Smooth(r.cp.point), 1e-4L);
      // The exact crossing sqrt(-2 ln alpha) lies between the last bracket's ends.
      const long double crossing = std::sqrt(-2.0L * std::log(alpha));
      EXPECT_LE(r.steps.back().lo, crossing);
      EXPECT_GE(r.cp.point, crossing);
    }
}

TEST(CriticalPointSearch, StepSizesEndBesideTheJump) {
  // P jumps from 0.2 to 0.01 at 2: never within 1e-4 of 0.05. caldrix stops after 30 steps; its
  // point is beyond the jump even when the 30th midpoint is not.
  const SearchRun caldrix = Search(Steps, 0.05L, StoppingRule::NearOrThirtySteps);
  EXPECT_EQ(caldrix.steps.size(), 30u);
  ExpectFound(caldrix, Steps, 0.05L);
  EXPECT_GT(caldrix.cp.point, 2.0L);
  EXPECT_LT(caldrix.cp.point - 2.0L, 3.0L * std::ldexp(1.0L, -30));
  // brevant goes on past 30 steps until a midpoint lies beyond the jump.
  const SearchRun brevant = Search(Steps, 0.05L, StoppingRule::BelowAlpha);
  ASSERT_GE(brevant.steps.size(), 30u);
  ExpectFound(brevant, Steps, 0.05L);
  for (std::size_t i = 29; i + 1 < brevant.steps.size(); ++i) EXPECT_GE(brevant.steps[i].p_mid, 0.05L);
  EXPECT_EQ(brevant.cp.point, brevant.steps.back().mid);
  EXPECT_GT(brevant.cp.point, 2.0L);
  EXPECT_LT(brevant.cp.point - 2.0L, 3.0L * std::ldexp(1.0L, -30));
}

TEST(CriticalPointSearch, SizeEqualToAlphaOnAnInterval) {
  // alpha = 1/16, the size on all of (1, 2]: the bisection never sees a size below alpha and the
  // bracket shrinks onto 1, whose size is 5/16. The point is the bracket's upper end, just above 1,
  // size 1/16. A size that lands a rounding error above or below 1/16 counts as equal.
  for (long double wobble : {0.0L, 1e-15L, -1e-15L}) {
    SCOPED_TRACE(static_cast<double>(wobble));
    const Size P = [wobble](long double c) {
      const long double p = Quarter(c);
      return p == 0.0625L ? p * (1.0L + wobble) : p;
    };
    for (StoppingRule rule : {StoppingRule::NearOrThirtySteps, StoppingRule::BelowAlpha}) {
      const SearchRun r = Search(P, 0.0625L, rule);
      ASSERT_TRUE(r.cp.found);
      EXPECT_EQ(Quarter(r.cp.point), 0.0625L);
      EXPECT_GT(r.cp.point, 1.0L);
      EXPECT_LE(r.cp.point - 1.0L, 3.0L * std::ldexp(1.0L, -30));
      EXPECT_LT(r.steps.size(), 200u);
      if (rule == StoppingRule::NearOrThirtySteps) {
        EXPECT_EQ(r.steps.size(), 30u);
        EXPECT_EQ(r.cp.point, r.steps.back().mid);
      } else {
        // The last row: the midpoint is 1 itself, the bracket can shrink no further.
        EXPECT_EQ(r.steps.back().mid, 1.0L);
        EXPECT_EQ(r.cp.point, r.steps.back().hi);
      }
    }
  }
}

TEST(CriticalPointSearch, LevelsTheBracketCannotReach) {
  // A level above every attainable size: lo stops below 1e-6, every midpoint lies below alpha.
  const SearchRun high = Search(LowCeiling, 0.5L, StoppingRule::BelowAlpha);
  EXPECT_EQ(high.steps.size(), 30u);
  EXPECT_LT(high.steps.front().lo, 1e-6L);
  EXPECT_GT(high.steps.front().lo, 0.4e-6L);
  ASSERT_TRUE(high.cp.found);
  EXPECT_EQ(LowCeiling(high.cp.point), 0.3L);
  // A level below every positive size: hi grows until P(hi) = 0.
  const SearchRun tiny = Search(LowCeiling, 1e-300L, StoppingRule::BelowAlpha);
  ExpectFound(tiny, LowCeiling, 1e-300L);
  EXPECT_EQ(tiny.cp.point, 3.25L);
  EXPECT_EQ(tiny.steps.size(), 2u);
  // No threshold has a size at or below alpha: hi stops above 1e6 and no point is found.
  for (StoppingRule rule : {StoppingRule::NearOrThirtySteps, StoppingRule::BelowAlpha}) {
    const SearchRun none = Search(Constant, 0.1L, rule);
    EXPECT_FALSE(none.cp.found);
    EXPECT_LT(none.steps.size(), 200u);
    EXPECT_GT(none.steps.front().hi, 1e6L);
  }
}

// The printed point on the sizes of a statistic that takes the value `jump`: entered as the
// critical point v, the test's threshold is v - 1e-7, and a threshold at or below the jump gives
// the size `above`, one beyond it the size `below`.
struct PrintedCase {
  const char* label;
  long double jump, above, below, alpha;
  long double cp;        // the point found
  long double printed;   // the value of the text printed
  int size_calls;        // sizes asked for: only a nearest value below cp is looked at
};

TEST(PrintedCriticalPoint, KeepsTheLevelWhenEnteredBack) {
  const PrintedCase cases[] = {
      // The nearest value lies below the jump's threshold: rounded up instead.
      {"nearest_oversized", 2.4138219L, 0.050390L, 0.048742L, 0.05L, 2.4138221L, 2.41383L, 1},
      // Rounded up across a carry into the first decimal.
      {"carry", 0.099992L, 0.3L, 0.02L, 0.05L, 0.0999921L, 0.1L, 1},
      // The nearest value keeps the level: it stays, also with its size at alpha within rounding.
      {"nearest_keeps", 2.4138219L, 0.050390L, 0.048742L, 0.06L, 2.4138221L, 2.41382L, 1},
      {"nearest_at_alpha", 2.4138219L, 0.05L * (1.0L + 1e-15L), 0.01L, 0.05L, 2.4138221L, 2.41382L, 1},
      // The nearest value lies above cp: it is the rounded-up value, no size is needed.
      {"nearest_above", 2.8153048L, 0.06L, 0.04L, 0.05L, 2.8153051L, 2.81531L, 0},
  };
  for (const PrintedCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<long double> asked;
    const long double printed = PrintedCriticalPoint(c.cp, c.alpha, [&](long double v) {
      asked.push_back(v);
      return v - 1e-7L <= c.jump ? c.above : c.below;
    });
    EXPECT_EQ(printed, c.printed);
    ASSERT_EQ(static_cast<int>(asked.size()), c.size_calls);
    // The size asked for is that of the nearest value as a prompt reads its text.
    if (!asked.empty()) {
      EXPECT_EQ(asked[0], std::strtold(console::FormatFixed(c.cp, 0, 5).c_str(), nullptr));
    }
  }
}

}  // namespace
}  // namespace maxacct1
