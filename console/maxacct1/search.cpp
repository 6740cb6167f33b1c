/*
 * Finds the threshold at which a size function P drops to alpha or below, and gives that point as
 * it is printed. FindCriticalPoint keeps each size in a map keyed by threshold. It widens a
 * bracket starting at [1, 4] by halving lo and doubling hi, then bisects it, reporting every step
 * through on_step. Each comparison with alpha goes through CompareToBound. PrintedCriticalPoint
 * formats the point with five decimals, reads the text back as a prompt would, and rounds up when
 * the nearest value fails the level.
 */
#include "console/maxacct1/search.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/maxacct1/engine.h"

namespace maxacct1 {

CriticalPoint FindCriticalPoint(const std::function<long double(long double)>& P, long double alpha,
                                StoppingRule rule, const std::function<void(const BisectionStep&)>& on_step) {
  // Keys are exact thresholds, so sizes at lo and hi asked again in each step cost no new call to
  // P.
  std::map<long double, long double> known;
  const auto size = [&](long double c) {
    const auto it = known.find(c);
    if (it != known.end()) return it->second;
    const long double p = P(c);
    known.emplace(c, p);
    return p;
  };

  const auto versus_alpha = [&](long double p) { return CompareToBound(p, alpha); };

  long double lo = 1.0L, hi = 4.0L;
  for (;;) {
    const int at_lo = versus_alpha(size(lo)), at_hi = versus_alpha(size(hi));
    bool changed = false;
    // From 1, twenty halvings reach 2^-20, about 9.5e-7, the first lo below 1e-6.
    if (at_lo < 0 && lo >= 1e-6L) {
      lo *= 0.5L;
      changed = true;
    }
    if (at_hi > 0 && hi <= 1e6L) {
      hi *= 2.0L;
      changed = true;
    }
    // Also ends when a size equals alpha at an end, since neither bound then moves.
    if ((at_lo > 0 && at_hi < 0) || !changed) break;
  }

  long double mid = lo;
  int at_mid = 0;
  for (int J = 1;; ++J) {
    const long double lo_before = lo, hi_before = hi;
    mid = (lo + hi) / 2.0L;
    const long double p_mid = size(mid);
    at_mid = versus_alpha(p_mid);
    if (at_mid > 0) {
      lo = mid;
    } else {
      hi = mid;
    }
    if (on_step) on_step({J, lo, hi, mid, size(lo), size(hi), p_mid});
    const bool near = std::fabs(p_mid - alpha) < 1e-4L;
    bool stop;
    if (rule == StoppingRule::NearOrThirtySteps) {
      stop = (at_mid < 0 && near) || J >= 30;
    } else {
      stop = at_mid < 0 && (near || J >= 30);
    }
    if (stop) break;
    // A midpoint equal to a bound in long double means the bracket cannot shrink any further.
    if ((mid == lo_before || mid == hi_before) && at_mid >= 0) break;
  }
  if (at_mid <= 0) return {true, mid, mid + 1e-7L};
  if (versus_alpha(size(hi)) <= 0) return {true, hi, hi + 1e-7L};
  return {false, mid, mid + 1e-7L};
}

namespace {

// The value of `text` as an answer at a prompt reads it.
long double ReadBack(const std::string& text) {
  std::istringstream in(text);
  console::TokenReader reader(in, "critical point");
  return reader.ReadExtended();
}

}  // namespace

long double PrintedCriticalPoint(long double cp, long double alpha, const std::function<long double(long double)>& size_at) {
  constexpr int kDecimals = 5;
  constexpr long double kUnits = 1e5L;  // units of the fifth decimal per 1
  const long double nearest = ReadBack(console::FormatFixed(cp, 0, kDecimals));
  // A nearest value at or above cp is returned without asking for its size.
  if (nearest >= cp) return nearest;
  if (CompareToBound(size_at(nearest), alpha) <= 0) return nearest;
  // nearest lies within a few units of 80-bit rounding of a whole number of units.
  const long double units = std::round(nearest * kUnits);
  // For example, cp 2.4138221 has the nearest value 2.41382, 241382 units; if that fails, 241383
  // units are read back as 2.41383.
  return ReadBack(console::FormatFixed((units + 1.0L) / kUnits, 0, kDecimals));
}

}  // namespace maxacct1
