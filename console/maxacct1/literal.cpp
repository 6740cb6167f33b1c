/*
 * Computes the probability that the tested statistics stay below a threshold along a count
 * sequence, one position at a time. Recursion keeps ln weight rows for the previous and current
 * position in WeightRows, plus a row of probabilities. For each position it builds the weights of
 * k + 1 first and the probabilities second, because the transition weights divide by the freshly
 * built weights of k + 1. The rows roll forward until position K, whose pinned state Y holds the
 * result. Call picks the threshold and runs Recursion with the non-null weights.
 */
#include "console/maxacct1/literal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace maxacct1::literal {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// ln weight of a state that is not reached; exp of it is 0.
constexpr long double kNoWeight = -std::numeric_limits<long double>::infinity();

}  // namespace

bool IsFeasibleStepBinomial(std::int32_t a, std::int32_t b, std::int32_t n) {
  // The difference is taken in 64 bits so that extreme int32 inputs cannot overflow.
  const std::int64_t d = static_cast<std::int64_t>(b) - a;
  return d >= 0 && d <= n;
}

bool IsFeasibleStepPoisson(std::int32_t a, std::int32_t b) { return static_cast<std::int64_t>(b) - a >= 0; }

long double TransitionWeightBinomial(const WeightRows& w, const Counts& n, int k, int a, int b, int kc,
                                     long double delta) {
  const int nk = n[At(k + 1)];
  if (!IsFeasibleStepBinomial(a, b, nk) || !w.prev_reached[At(a)] || !w.cur_reached[At(b)]) return 0.0L;
  const LogFactorialTable& L = LogFactorials();
  // ln of w_prev(a) / w_cur(b) divided by d! (nk - d)!, with d = b - a; for a = 2, b = 3, nk = 4
  // it subtracts L[1] + L[3].
  long double x = w.prev[At(a)] - w.cur[At(b)] - L[b - a] - L[nk - (b - a)];
  if (k == kc) x -= delta * a;
  return std::exp(x);
}

long double TransitionWeightPoisson(const WeightRows& w, int k, int a, int b, int kc, long double delta) {
  if (!IsFeasibleStepPoisson(a, b) || !w.prev_reached[At(a)] || !w.cur_reached[At(b)]) return 0.0L;
  long double x = w.prev[At(a)] - w.cur[At(b)] - LogFactorials()[b - a];
  if (k == kc) x -= delta * a;
  return std::exp(x);
}

long double TransitionWeightPoissonNull(const WeightRows& w, int a, int b) {
  // k = 0 never equals kc = 1, so no tilt is applied.
  return TransitionWeightPoisson(w, 0, a, b, 1, 0.0L);
}

long double Recursion(const Sequence& seq, int K0, int kc, long double cstar, long double delta, bool null_weights) {
  const LogFactorialTable& L = LogFactorials();
  const bool binomial = seq.model == Model::Binomial;
  const int K = seq.K;
  const int Y = static_cast<int>(seq.Y());
  std::vector<int> lo(At(K + 1), 0), hi(At(K + 1), 0);
  // Middle positions range over 0..hi, and index 0 is unused; for the binomial model hi is capped
  // by Nc[k], so with Y = 10 and Nc[k] = 4 only 0..4 are visited.
  for (int k = 1; k <= K - 1; ++k) hi[At(k)] = binomial ? static_cast<int>(std::min<std::int64_t>(Y, seq.Nc[At(k)])) : Y;
  lo[At(K)] = hi[At(K)] = Y;
  // A K0 outside 1..K pins nothing.
  if (K0 >= 1 && K0 <= K) lo[At(K0)] = hi[At(K0)] = static_cast<int>(seq.Yc[At(K0)]);

  WeightRows w;
  w.prev.fill(kNoWeight);
  w.cur.fill(kNoWeight);
  std::array<long double, kCells> p_prev{}, p_cur{};

  const auto statistic = [&](int k, int s) {
    // The pinned positions K and K0 take kMinusHuge instead of a tested statistic.
    return (k == K || k == K0) ? kMinusHuge : TestStatistic(seq, k, s);
  };
  const auto feasible = [&](int k, int r, int s) {
    return binomial ? IsFeasibleStepBinomial(r, s, seq.n[At(k + 1)]) : IsFeasibleStepPoisson(r, s);
  };
  const auto step_log_weight = [&](int k, int d) {
    return binomial ? -L[d] - L[seq.n[At(k + 1)] - d] : -L[d];
  };
  const auto transition = [&](int k, int r, int s) {
    if (null_weights) return TransitionWeightPoissonNull(w, r, s);
    return binomial ? TransitionWeightBinomial(w, seq.n, k, r, s, kc, delta) : TransitionWeightPoisson(w, k, r, s, kc, delta);
  };

  for (int s = lo[1]; s <= hi[1]; ++s) {
    w.prev[At(s)] = binomial ? -L[s] - L[seq.n[1] - s] : -L[s];
    w.prev_reached[At(s)] = true;
    p_prev[At(s)] = Reaches(statistic(1, s), cstar) ? 0.0L : 1.0L;
  }
  for (int k = 1; k <= K - 1; ++k) {
    // The weights of position k + 1: ln of the sum over the feasible reached r.
    for (int s = lo[At(k + 1)]; s <= hi[At(k + 1)]; ++s) {
      long double m = kNoWeight;
      // Two passes form a log-sum-exp: pass 0 finds the largest term m, and pass 1 sums exp(x -
      // m). Terms -1000 and -1001 give m + ln(1 + e^-1), about -999.687, where exp alone would
      // underflow.
      for (int pass = 0; pass < 2; ++pass) {
        long double sum = 0.0L;
        for (int r = lo[At(k)]; r <= hi[At(k)]; ++r) {
          if (!feasible(k, r, s) || !w.prev_reached[At(r)]) continue;
          long double x = w.prev[At(r)] + step_log_weight(k, s - r);
          if (k == kc && !null_weights) x -= delta * r;
          if (pass == 0) {
            m = std::max(m, x);
            w.cur_reached[At(s)] = true;
          } else {
            sum += std::exp(x - m);
          }
        }
        // A state that no feasible reached r leads to keeps kNoWeight and stays unreached.
        if (pass == 1 && w.cur_reached[At(s)]) w.cur[At(s)] = m + std::log(sum);
      }
    }
    // The probabilities of position k + 1.
    for (int s = lo[At(k + 1)]; s <= hi[At(k + 1)]; ++s) {
      // A state where the statistic reaches cstar gets probability 0, which cuts every path
      // through it.
      if (Reaches(statistic(k + 1, s), cstar)) {
        p_cur[At(s)] = 0.0L;
        continue;
      }
      long double sum = 0.0L;
      for (int r = lo[At(k)]; r <= hi[At(k)]; ++r)
        if (feasible(k, r, s)) sum += transition(k, r, s) * p_prev[At(r)];
      p_cur[At(s)] = sum;
    }
    // The rows are not rolled after the last step, so p_cur still holds position K; with K = 1 the
    // loop never runs and the result is 0.
    if (k + 1 < K) {
      w.prev = w.cur;
      w.prev_reached = w.cur_reached;
      p_prev = p_cur;
      w.cur.fill(kNoWeight);
      w.cur_reached.fill(false);
      p_cur.fill(0.0L);
    }
  }
  return p_cur[At(Y)];
}

long double Call(const Sequence& seq, int K0, int kc, long double c, long double delta) {
  // kc <= 0 takes the threshold observed in seq; otherwise c is lowered by kThresholdOffset.
  const long double threshold = kc <= 0 ? ObserveMaximum(seq, nullptr).threshold : c - kThresholdOffset;
  return Recursion(seq, K0, kc, threshold, delta);
}

}  // namespace maxacct1::literal
