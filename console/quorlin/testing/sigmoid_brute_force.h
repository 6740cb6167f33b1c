// For tests: the exact sigmoid test by brute force. Every count vector of the box 0..n[i] over the
// rows, in lexicographic order, is kept when its row sums meet the observed ones; weights are the
// exact integers prod C(n[i], y[i]); means, variances and p-values follow in exact integer
// arithmetic (only the standardized statistics are real numbers).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quorlin_test {

using i128 = __int128;

struct BruteSolution {
  std::vector<int> y;              // by row 1..R (index 0 unused)
  std::vector<std::int64_t> UW;    // 1..R-2
  i128 w = 0;                      // prod C(n, y)
};

struct BruteForce {
  std::vector<BruteSolution> solutions;
  i128 W = 0;                      // sum of the weights
  long double p[4] = {1, 1, 1, 1}; // concave, convex, two-tailed, cumulative
  int observed = -1;               // index of the observed vector among the solutions
};

inline i128 Mul(i128 a, i128 b) {
  i128 r;
  if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("brute force beyond 128 bits");
  return r;
}

inline i128 Binomial(int n, int k) {
  i128 c = 1;
  for (int i = 1; i <= k; ++i) c = Mul(c, n - k + i) / i;
  return c;
}

// Yr, US and UW of a vector of counts by row, from their definitions.
inline std::vector<std::int64_t> BruteRowSumsUW(const std::vector<int>& x, const std::vector<int>& y) {
  const int R = static_cast<int>(x.size()) - 1;
  std::vector<std::int64_t> Yr(R + 1, 0), US(R + 1, 0), UW(R + 1, 0);
  for (int i = 1; i <= R; ++i) Yr[i] = Yr[i - 1] + y[i];
  for (int i = 1; i < R; ++i) US[i] = US[i - 1] + static_cast<std::int64_t>(x[i + 1] - x[i]) * Yr[i];
  for (int i = 1; i + 2 <= R; ++i) UW[i] = UW[i - 1] + static_cast<std::int64_t>(x[i + 2] - x[i]) * US[i];
  // Return Yr[R], US[R-1] in front of UW[1..R-2]: [0] = Yr[R], [1] = US[R-1], [1 + i] = UW[i].
  std::vector<std::int64_t> out{Yr[R], US[R - 1]};
  for (int i = 1; i + 2 <= R; ++i) out.push_back(UW[i]);
  return out;
}

// x, y, n: rows 1..R (index 0 unused).
inline BruteForce SigmoidBruteForce(const std::vector<int>& x, const std::vector<int>& y, const std::vector<int>& n) {
  const int R = static_cast<int>(x.size()) - 1;
  const std::vector<std::int64_t> obs = BruteRowSumsUW(x, y);
  const std::int64_t obsW = R >= 3 ? obs.back() : 0;
  BruteForce b;
  std::vector<int> cur(R + 1, 0);
  while (true) {
    const std::vector<std::int64_t> s = BruteRowSumsUW(x, cur);
    if (s[0] == obs[0] && s[1] == obs[1] && (R < 3 || s.back() == obsW)) {
      BruteSolution sol;
      sol.y = cur;
      sol.UW.assign(1, 0);
      for (std::size_t i = 2; i < s.size(); ++i) sol.UW.push_back(s[i]);
      sol.w = 1;
      for (int i = 1; i <= R; ++i) sol.w = Mul(sol.w, Binomial(n[i], cur[i]));
      if (cur == y) b.observed = static_cast<int>(b.solutions.size());
      b.W += sol.w;
      b.solutions.push_back(sol);
    }
    // the next vector in lexicographic order (the last row changes fastest)
    int i = R;
    while (i >= 1 && cur[i] == n[i]) cur[i--] = 0;
    if (i < 1) break;
    ++cur[i];
  }

  // Statistics of rows 1..R-3: z = (E - u) / sqrt(V) = (sum w UW - u W) / sqrt(W sum w UW^2 - (sum w UW)^2).
  const int T = R - 3;
  std::vector<i128> e(T + 1, 0), v(T + 1, 0);
  for (int i = 1; i <= T; ++i) {
    i128 m2 = 0;
    for (const BruteSolution& sol : b.solutions) {
      e[i] += Mul(sol.w, sol.UW[i]);
      m2 += Mul(Mul(sol.w, sol.UW[i]), sol.UW[i]);
    }
    v[i] = Mul(m2, b.W) - Mul(e[i], e[i]);
  }
  auto stats = [&](const BruteSolution& sol, long double t[4]) {
    t[0] = t[1] = t[2] = -999999.0L;
    t[3] = 0;
    for (int i = 1; i <= T; ++i) {
      long double z1 = -9999, z2 = -9999, z3 = 0;
      if (v[i] > 0) {
        const long double num = static_cast<long double>(e[i] - Mul(sol.UW[i], b.W));
        z3 = num / std::sqrt(static_cast<long double>(v[i]));
        z1 = z3;
        z2 = -z3;
        t[3] += z3 * z3;
      }
      t[0] = std::max(t[0], z1);
      t[1] = std::max(t[1], z2);
      t[2] = std::max(t[2], std::fabs(z3));
    }
  };
  long double h[4];
  stats(b.solutions[static_cast<std::size_t>(b.observed)], h);
  i128 below[4] = {0, 0, 0, 0};
  for (const BruteSolution& sol : b.solutions) {
    long double t[4];
    stats(sol, t);
    for (int j = 0; j < 4; ++j)
      if (t[j] < h[j] - 1e-10L) below[j] += sol.w;
  }
  for (int j = 0; j < 4; ++j) b.p[j] = static_cast<long double>(b.W - below[j]) / static_cast<long double>(b.W);
  return b;
}

}  // namespace quorlin_test
