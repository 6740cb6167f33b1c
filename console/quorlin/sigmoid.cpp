#include "console/quorlin/sigmoid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "console/common/reader.h"

namespace quorlin {

// ---------------------------------------------------------------- data and observed sums

SigmoidData MakeSigmoidData(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& y,
                            const std::vector<std::int32_t>& n) {
  SigmoidData d;
  d.R = static_cast<int>(x.size());
  d.x.assign(d.R);
  d.y.assign(d.R);
  d.n.assign(d.R);
  d.yp.assign(kMaxPosition, 0);
  d.np.assign(kMaxPosition, 0);
  d.present.assign(kMaxPosition, 0);
  for (int i = 1; i <= d.R; ++i) {
    d.x(i) = x[i - 1];
    d.y(i) = y[i - 1];
    d.n(i) = n[i - 1];
    d.yp(d.x(i)) = d.y(i);
    d.np(d.x(i)) = d.n(i);
    d.present(d.x(i)) = 1;
  }
  d.K = d.R >= 1 ? d.x(d.R) : 0;
  return d;
}

std::optional<std::string> CheckSigmoidData(int R, const platform::Vector<std::int32_t>& x,
                                            const platform::Vector<std::int32_t>& y,
                                            const platform::Vector<std::int32_t>& n) {
  for (int i = 1; i <= R; ++i)
    if (x(i) < 1 || x(i) > kMaxPosition)
      return "Error : the positions must lie between 1 and " + std::to_string(kMaxPosition) + " (row " +
             std::to_string(i) + ").";
  if (auto bad = console::CheckPositionCountData(R, x, y, n, /*binomial=*/true)) return bad;
  for (int i = 1; i <= R; ++i)
    if (n(i) > kMaxTrials)
      return "Error : the trials must not exceed " + std::to_string(kMaxTrials) + " (row " + std::to_string(i) +
             ").";
  if (R < 2) return std::string("Error : at least two rows are needed.");
  return std::nullopt;
}

RowSums ComputeRowSums(const SigmoidData& d, const std::vector<std::int32_t>& counts) {
  const int R = d.R;
  RowSums r;
  r.Yr.assign(R + 1, 0);
  r.US.assign(std::max(R, 1), 0);
  r.UW.assign(std::max(R - 1, 1), 0);
  for (int i = 1; i <= R; ++i) r.Yr[i] = r.Yr[i - 1] + counts[d.x(i)];
  for (int i = 1; i <= R - 1; ++i) r.US[i] = r.US[i - 1] + static_cast<std::int64_t>(d.x(i + 1) - d.x(i)) * r.Yr[i];
  for (int i = 1; i <= R - 2; ++i) r.UW[i] = r.UW[i - 1] + static_cast<std::int64_t>(d.x(i + 2) - d.x(i)) * r.US[i];
  return r;
}

namespace {

std::vector<std::int32_t> CountsByPosition(const SigmoidData& d) {
  std::vector<std::int32_t> c(d.K + 1, 0);
  for (int p = 1; p <= d.K; ++p) c[p] = d.yp(p);
  return c;
}

// The sums are bounded by the data limits (50 positions, 1754 trials) well inside 32 bits.
std::int32_t To32(std::int64_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

ObservedSums ComputeObservedSums(const SigmoidData& d) {
  const int K = d.K, R = d.R;
  ObservedSums o;
  std::int64_t C1 = 0, C2 = 0;
  for (int p = 1; p <= K; ++p) {
    C1 += d.yp(p);
    C2 += C1;
    if (p == K - 1) o.Sn_1 = To32(C2);
  }
  o.Tn = To32(C1);
  o.Sn = To32(C2);
  const RowSums rows = ComputeRowSums(d, CountsByPosition(d));
  o.UE_Tn = To32(rows.Yr[R]);
  o.UE_Sn_1 = To32(rows.US[R - 1]);
  o.UE_Wn_2 = R >= 2 ? To32(rows.UW[R - 2]) : 0;
  o.UW.assign(std::max(R - 1, 1), 0);
  for (int i = 1; i <= R - 2; ++i) o.UW[i] = To32(rows.UW[i]);

  o.ub.assign(K + 1, 0);
  for (int p = 1; p <= K; ++p) {
    if (p == K) {
      o.ub[p] = console::MinInt(o.Tn, d.np(K));
    } else if (p == 1) {
      o.ub[p] = console::MinInt(console::MinInt(o.Sn / K, o.Sn_1 / (K - 1)), d.np(1));
    } else if (d.present(p)) {
      o.ub[p] = console::MinInt(console::MinInt(o.Sn / (K - p + 1), o.Sn_1 / (K - p)), d.np(p));
    }
  }
  return o;
}

// ---------------------------------------------------------------- the solution store

void SolutionStore::Add(const std::vector<std::int32_t>& counts, const RowSums& rows) {
  std::int64_t C1 = 0, C2 = 0, C3 = 0;
  for (int p = 1; p <= K_; ++p) {
    C1 += counts[p];
    C2 += C1;
    C3 += C2;
    c3_.push_back(To32(C3));
  }
  for (int i = 1; i <= W_; ++i) uw_.push_back(To32(rows.UW[i]));
}

// ---------------------------------------------------------------- stage tables

namespace {

// A triple (C3[k], C3[k+1], C3[k+2]) or a quadruple (C3[k-1], .., C3[k+2]) as a hash key.
template <int N>
struct Key {
  std::int32_t v[N];
  bool operator==(const Key& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};
template <int N>
struct KeyHash {
  std::size_t operator()(const Key<N>& k) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < N; ++i) {
      h ^= static_cast<std::uint32_t>(k.v[i]);
      h *= 0xBF58476D1CE4E5B9ULL;
      h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
  }
};

// Distinct keys in order of first appearance, each with a value; an exact lookup by hash map.
template <int N>
class StageTable {
 public:
  explicit StageTable(std::int64_t capacity) : capacity_(capacity) {}
  // The 0-based index of `key`, appended with `value` when new; -1 when the table is full.
  std::int64_t FindOrAppend(const Key<N>& key, long double value) {
    const auto it = index_.find(key);
    if (it != index_.end()) return it->second;
    if (static_cast<std::int64_t>(keys_.size()) >= capacity_) return -1;
    index_.emplace(key, static_cast<std::int64_t>(keys_.size()));
    keys_.push_back(key);
    value_.push_back(value);
    return static_cast<std::int64_t>(keys_.size()) - 1;
  }
  // The 0-based index of `key`; -1 when absent.
  std::int64_t Find(const Key<N>& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? -1 : it->second;
  }
  std::int64_t size() const { return static_cast<std::int64_t>(keys_.size()); }
  const Key<N>& key(std::int64_t i) const { return keys_[static_cast<std::size_t>(i)]; }
  long double& value(std::int64_t i) { return value_[static_cast<std::size_t>(i)]; }
  // Divides every value by the largest one (when it is positive).
  void RescaleByLargest() {
    long double m = 0;
    for (long double w : value_) m = std::max(m, w);
    if (m > 0)
      for (long double& w : value_) w /= m;
  }

 private:
  std::int64_t capacity_;
  std::unordered_map<Key<N>, std::int64_t, KeyHash<N>> index_;
  std::vector<Key<N>> keys_;
  std::vector<long double> value_;
};

// The weight of a count y out of n, relative to the position's 1/n!: n! / (y! (n - y)!). Every
// solution has the same trials at a position, so the quotients of the recursion are those of
// 1 / (y! (n - y)!), while the weights stay at least 1 and do not underflow.
class PositionWeights {
 public:
  explicit PositionWeights(const SigmoidData& d) : w_(d.K + 1) {
    std::int32_t most = 0;
    for (int p = 1; p <= d.K; ++p) most = std::max(most, d.np(p));
    std::vector<long double> fact(static_cast<std::size_t>(most) + 1);
    for (std::int32_t k = 0; k <= most; ++k) fact[static_cast<std::size_t>(k)] = console::FactorialExt(k);
    for (int p = 1; p <= d.K; ++p) {
      const std::size_t n = static_cast<std::size_t>(d.np(p));
      for (std::size_t y = 0; y <= n; ++y) w_[p].push_back(fact[n] / (fact[y] * fact[n - y]));
    }
  }
  long double operator()(int p, std::int32_t y) const { return w_[p][static_cast<std::size_t>(y)]; }

 private:
  std::vector<std::vector<long double>> w_;
};

}  // namespace

StageResult SolutionProbabilities(const SolutionStore& store, const SigmoidData& d, const Capacities& caps) {
  const int K = d.K;
  const std::int64_t Ns = store.size();
  StageResult r;
  r.prob.assign(static_cast<std::size_t>(Ns + 1), 1.0L);
  r.prob[0] = 0;
  if (K <= 3) return r;
  const PositionWeights g(d);

  // Stage 1: the triples (C3[1], C3[2], C3[3]) with the weights of the counts at 1, 2, 3.
  StageTable<3> prev(caps.triples);
  for (std::int64_t s = 1; s <= Ns; ++s) {
    const std::int32_t* c = store.C3(s);
    const std::int32_t y1 = c[0], y2 = c[1] - 3 * c[0], y3 = c[2] - 3 * c[1] + 3 * c[0];
    if (prev.FindOrAppend(Key<3>{{c[0], c[1], c[2]}}, g(1, y1) * g(2, y2) * g(3, y3)) < 0) {
      r.too_large = "Too large C1!";
      return r;
    }
  }
  prev.RescaleByLargest();

  std::vector<std::int64_t> quad_of(static_cast<std::size_t>(Ns + 1));
  for (int k = 2; k <= K - 2; ++k) {
    // The quadruples (C3[k-1], .., C3[k+2]) and the triples (C3[k], .., C3[k+2]) in order of first
    // appearance; a triple first appears with a quadruple that is new, so one pass finds both.
    StageTable<4> f(caps.quadruples);
    StageTable<3> cur(caps.triples);
    std::vector<std::pair<std::int64_t, std::int64_t>> link;  // per quadruple: earlier, later triple
    bool cur_full = false;
    for (std::int64_t s = 1; s <= Ns; ++s) {
      const std::int32_t* c = store.C3(s) + (k - 2);  // c[0..3] = C3[k-1..k+2]
      const std::int64_t before = f.size();
      const std::int64_t q = f.FindOrAppend(Key<4>{{c[0], c[1], c[2], c[3]}}, 0);
      if (q < 0) {
        r.too_large = "Too large f!";
        return r;
      }
      quad_of[static_cast<std::size_t>(s)] = q;
      if (f.size() == before) continue;
      std::int64_t later = -1;
      if (!cur_full) {
        later = cur.FindOrAppend(Key<3>{{c[1], c[2], c[3]}}, 0);
        cur_full = later < 0;
      }
      // Every solution's earlier triple is in the table of stage k - 1.
      link.emplace_back(prev.Find(Key<3>{{c[0], c[1], c[2]}}), later);
    }
    if (cur_full) {
      r.too_large = "Too large Ck!";
      return r;
    }
    // The weight of each later triple: the sum over its quadruples of the earlier triple's weight
    // times the weight of the new count at k + 2.
    std::vector<long double> step(static_cast<std::size_t>(f.size()));
    for (std::int64_t q = 0; q < f.size(); ++q) {
      const std::int32_t* v = f.key(q).v;
      const std::int32_t y = v[3] - 3 * v[2] + 3 * v[1] - v[0];
      step[static_cast<std::size_t>(q)] = prev.value(link[static_cast<std::size_t>(q)].first) * g(k + 2, y);
      cur.value(link[static_cast<std::size_t>(q)].second) += step[static_cast<std::size_t>(q)];
    }
    // The transition probability of each quadruple: the earlier triple given the later one.
    for (std::int64_t q = 0; q < f.size(); ++q) {
      const long double later = cur.value(link[static_cast<std::size_t>(q)].second);
      f.value(q) = later > 0 ? step[static_cast<std::size_t>(q)] / later : 0.0L;
    }
    for (std::int64_t s = 1; s <= Ns; ++s) r.prob[static_cast<std::size_t>(s)] *= f.value(quad_of[static_cast<std::size_t>(s)]);
    cur.RescaleByLargest();
    prev = std::move(cur);
  }
  return r;
}

// ---------------------------------------------------------------- statistics and p-values

void SigmoidStatistics(const std::vector<long double>& E, const std::vector<long double>& V, int rows,
                       const std::int32_t* W, long double T[4]) {
  T[0] = T[1] = T[2] = -999999.0L;
  T[3] = 0;
  for (int i = 1; i <= rows; ++i) {
    const long double w = W[i - 1];
    long double z1 = -9999.0L, z2 = -9999.0L, z3 = 0;
    if (V[i] > 0) {
      const long double sd = std::sqrt(V[i]);
      z1 = (E[i] - w) / sd;
      z2 = (w - E[i]) / sd;
      z3 = (E[i] - w) / sd;
      T[3] += z3 * z3;
    }
    if (z1 > T[0]) T[0] = z1;
    if (z2 > T[1]) T[1] = z2;
    if (std::fabs(z3) > T[2]) T[2] = std::fabs(z3);
  }
}

PValues SigmoidPValues(const SolutionStore& store, const std::vector<long double>& prob,
                       const std::vector<std::int32_t>& observed_UW) {
  const int rows = std::max(store.uw_count() - 1, 0);  // UW[1..R-3]
  const std::int64_t Ns = store.size();
  PValues pv;
  pv.E.assign(rows + 1, 0);
  pv.V.assign(rows + 1, 0);
  std::vector<long double> M2(rows + 1, 0);
  for (std::int64_t s = 1; s <= Ns; ++s) {
    const std::int32_t* u = store.UW(s);
    const long double ps = prob[static_cast<std::size_t>(s)];
    for (int i = 1; i <= rows; ++i) {
      const long double w = u[i - 1];
      pv.E[i] += ps * w;
      M2[i] += ps * w * w;
    }
  }
  for (int i = 1; i <= rows; ++i) pv.V[i] = M2[i] - pv.E[i] * pv.E[i];

  SigmoidStatistics(pv.E, pv.V, rows, observed_UW.data() + 1, pv.T);
  long double h[4], A[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; ++j) h[j] = pv.T[j] - 1e-10L;
  for (std::int64_t s = 1; s <= Ns; ++s) {
    long double t[4];
    SigmoidStatistics(pv.E, pv.V, rows, store.UW(s), t);
    for (int j = 0; j < 4; ++j)
      if (t[j] < h[j]) A[j] += prob[static_cast<std::size_t>(s)];
  }
  for (int j = 0; j < 4; ++j) pv.p[j] = 1 - A[j];
  return pv;
}

}  // namespace quorlin
