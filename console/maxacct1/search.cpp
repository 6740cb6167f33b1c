#include "console/maxacct1/search.h"

#include <cmath>
#include <map>

namespace maxacct1 {

CriticalPoint FindCriticalPoint(const std::function<long double(long double)>& P, long double alpha,
                                StoppingRule rule, const std::function<void(const BisectionStep&)>& on_step) {
  std::map<long double, long double> known;
  const auto size = [&](long double c) {
    const auto it = known.find(c);
    if (it != known.end()) return it->second;
    const long double p = P(c);
    known.emplace(c, p);
    return p;
  };

  long double lo = 1.0L, hi = 4.0L;
  for (;;) {
    const long double p_lo = size(lo), p_hi = size(hi);
    bool changed = false;
    if (p_lo < alpha && lo >= 1e-6L) {
      lo *= 0.5L;
      changed = true;
    }
    if (p_hi > alpha && hi <= 1e6L) {
      hi *= 2.0L;
      changed = true;
    }
    if ((p_lo > alpha && p_hi < alpha) || !changed) break;
  }

  long double mid = lo;
  for (int J = 1;; ++J) {
    const long double lo_before = lo, hi_before = hi;
    mid = (lo + hi) / 2.0L;
    const long double p_mid = size(mid);
    if (p_mid - alpha > 0.0L) {
      lo = mid;
    } else {
      hi = mid;
    }
    if (on_step) on_step({J, lo, hi, mid, size(lo), size(hi), p_mid});
    const bool near = std::fabs(p_mid - alpha) < 1e-4L;
    bool stop;
    if (rule == StoppingRule::NearOrThirtySteps) {
      stop = (alpha > p_mid && near) || J >= 30;
    } else {
      stop = p_mid < alpha && (near || J >= 30);
    }
    if (stop) break;
    if ((mid == lo_before || mid == hi_before) && p_mid >= alpha) break;
  }
  return {mid, mid + 1e-7L};
}

}  // namespace maxacct1
