// Template definitions of console::lattice::Engine: the kept stages with the improbable states
// left out. Included by lattice.h only.
//
// Where the bound comes from. Multiply row k's weight w_k(y) by e^(eta_k y - A_k), with eta_k = a +
// b x_k (+ c u_k for a pinned sum, u_k = x[P+1] - x[k] for k <= P, else 0) and A_k the row's log
// normaliser (lattice/tilt.h): q_k(y) = C(n_k, y) e^(eta_k y) / (1 + e^eta_k)^n_k (binomial) or
// e^-lambda lambda^y / y! with lambda = e^eta_k (Poisson) is then a probability distribution of the
// row's count. Along a path the exponents add up to a Y + b sum(x y) (+ c S[P]) - sum A, which
// given the end pair is the same for every path: the tilt leaves the conditional distribution of
// the sums unchanged. A state (s, t) of stage k fixes Y = Y[k+1] and sum_{j <= k+1} x_j y_j =
// x[k+2] Y - t, so its tilted forward weight is its stored log-probability plus its tilt, a
// closed form of the state (LiftParts::Tilt); the stored numbers are not changed. Under the rows
// q the probability
// that the remaining rows lead from a state to the end pair (its backward weight) is at most the
// probability of either of two of its consequences, the rows' total and their position-weighted sum
// (from exact convolutions; at most 1), and at most the Chernoff bound of the joint probability of
// both, exp(-l1 R - l2 T) E[exp(l1 R + l2 T)] for any lambda (JointBounds, from the rows' moment
// generating functions in closed form, with the slack of their rounding; with log sums only,
// SuffixBounds says why): LogReachBound takes the smallest of them. So the tilted probability of
// the paths that leave the kept lattice is at most the sum, over the places where they leave it, of
// the tilted forward weight computed from kept states times that bound: for every state dropped,
// and for each kept state its weight times the probability q_k of the counts outside row k's
// window. With log sums the first pass leaves out two more places, counted the same way
// (StoreLogStage). A state's weight is the sum of its m terms, one per predecessor (the
// predecessor's kept weight times the weight of the count between them); with L = StateLift of
// the state (its tilt plus LogReachBound), a term x carries the paths through that predecessor at
// a tilted weight times backward bound of at most e^(x + L). So a state whose m e^(largest x + L)
// lies below the cut Prune would apply (the largest x + L over the stage's states is at most the stage's
// largest tilted weight) is not summed, and that bound is counted; and in the states that are
// summed, a term whose x + L lies below the stage's floor f (the cut less ln of the stage's number
// of terms and a margin, 16 ln 2 by default) is left out, and each counts e^f, so that they count
// less than 2^-16 of a state at the cut. The sweeps that read a kept stage leave out the same terms
// (TermFloor, from the same x and L), so that its transition probabilities are those its stored
// value sums. Divided by the kept tilted probability of the end pair (at most the whole one) this
// bounds the conditional probability of the paths left out, for any tilt: a poor fit costs speed
// only. A pass whose bound is above 2^-64, the unit roundoff of the extended arithmetic and far
// below that of a double, is done again with cuts set from the probability of the end pair it
// found, and then without dropping. After the moments, the cells whose probability given the end
// pair (from the backward sweep) is below their share of what the bound leaves are dropped too, and
// their probability added to the bound (DropUnlikely).
#pragma once

#include <cassert>
#include <cmath>

#include "console/common/lattice/largest.h"

namespace console::lattice {

// The bound a pass must meet: the conditional probability of the paths left out, at most 2^-64
// (natural log).
inline constexpr long double kLogDropBound = -64 * 0.693147180559945309417232121458176568L;

namespace detail {
// ln(e^a + e^b).
template <class Real>
Real LogAdd(Real a, Real b) {
  if (a < b) std::swap(a, b);
  if (b == -std::numeric_limits<Real>::infinity()) return a;
  return a + std::log1p(std::exp(b - a));
}
inline constexpr long double kLn2 = 0.693147180559945309417232121458176568L;

// The first pass: each stage cut at a fraction of its largest tilted weight (Engine::SetStageCut,
// DefaultLogStageCut: 2^-90 for doubles, 2^-200 for extended precision), each row's counts cut
// where the tilted probability outside them is below 2^-128.
inline constexpr long double kLogRowTail = -128 * kLn2;
// Empty rows of a compacted stage: a range that holds no sum and leaves every union alone.
inline constexpr Sum kEmptyLo = std::numeric_limits<Sum>::max() / 4;
inline constexpr Sum kEmptyHi = std::numeric_limits<Sum>::min() / 4;
// Rows with more possible counts than this take every count (their window would cost more to
// find than it saves).
inline constexpr Sum kLargestWindowedCount = 10000000;
}  // namespace detail

template <class V>
struct Engine<V>::DropPlan {
  bool relative = true;  // cut at a fraction of each stage's largest tilted weight, else below a budget
  Real log_cut = 0;      // ln of that fraction, or of the budget of a stage
  Real log_lost = -std::numeric_limits<Real>::infinity();  // ln of the tilted probability left out
  Real log_end = -std::numeric_limits<Real>::infinity();   // ln of the kept tilted probability of the end pair
  std::vector<Real> log_kept;  // by stage: ln of the tilted forward weight kept
  std::size_t kept = 0, computed = 0;
  std::size_t window_terms = 0, summed_cells = 0, summed_terms = 0;  // StoreLogStage's
};

namespace detail {
// A sum of terms e^(x - ref) for x below ref, of which those that underflow each weigh less than
// the least positive number: an upper bound of the sum of the e^x, as a log.
template <class Real>
struct LostSum {
  Real sum = 0;
  std::size_t n = 0;
  void Add(Real x, Real ref) {
    sum += std::exp(x - ref);
    ++n;
  }
  Real Log(Real ref) const {
    const Real least = std::numeric_limits<Real>::denorm_min();
    return ref + std::log((sum + static_cast<Real>(n) * least) * (1 + Real(1e-9)));
  }
};
}  // namespace detail

template <class V>
void Engine<V>::FitTilt() {
  const bool binomial = model_.IsBinomial();
  const std::size_t K = static_cast<std::size_t>(K_);
  int P = 0;
  if constexpr (Pin::kPinForm) P = pin_.P() > 0 && pin_.P() <= K_ - 2 ? pin_.P() : 0;
  std::vector<std::vector<long double>> cov(P > 0 ? 3 : 2, std::vector<long double>(K, 0));
  std::vector<long double> y(K), n(K);
  for (int k = 1; k <= K_; ++k) {
    const std::size_t i = static_cast<std::size_t>(k) - 1;
    cov[0][i] = 1;
    cov[1][i] = static_cast<long double>(x_[k]);
    if (P > 0 && k <= P) cov[2][i] = static_cast<long double>(x_[P + 1] - x_[k]);
    y[i] = static_cast<long double>(Y_[k] - Y_[k - 1]);
    n[i] = static_cast<long double>(n_[k]);
  }
  const std::vector<long double> eta = FitNaturalParameters(binomial, cov, y, n);
  // The coefficients, from rows where the covariates are independent: a + b x on the rows after P
  // (rows P+1 and K), then c from row 1.
  const int r = P + 1;
  const long double b = (eta[K - 1] - eta[static_cast<std::size_t>(r) - 1]) / static_cast<long double>(x_[K_] - x_[r]);
  const long double a = eta[K - 1] - b * static_cast<long double>(x_[K_]);
  const long double c = P > 0 ? (eta[0] - a - b * static_cast<long double>(x_[1])) / cov[2][0] : 0;
  beta_ = {static_cast<Real>(a), static_cast<Real>(b), static_cast<Real>(c)};
  eta_.assign(K + 2, 0);
  cumA_.assign(K + 2, 0);
  for (int k = 1; k <= K_; ++k) {
    const std::size_t i = static_cast<std::size_t>(k) - 1;
    const long double e = a + b * cov[1][i] + (P > 0 ? c * cov[2][i] : 0);
    eta_[static_cast<std::size_t>(k)] = static_cast<Real>(e);
    cumA_[static_cast<std::size_t>(k)] =
        cumA_[static_cast<std::size_t>(k) - 1] + static_cast<Real>(LogNormaliser(binomial, e, n[i]));
  }
}

template <class V>
Sum Engine<V>::TotalOf(int k, Sum s, Sum t) const {
  const Sum d = x_[k + 2] - x_[k + 1];
  return d == 1 ? t - s : (t - s) / d;
}

// What the lift of a state of stage k takes from its stage, found once for the stage when the
// bounds are formed (lift_parts_): the tilt's coefficients and normaliser, and the bounds on the
// backward weight from the rows after it.
template <class V>
struct Engine<V>::LiftParts {
  Real b0 = 0, b1 = 0, b2 = 0, A = 0;
  Sum x2 = 0;              // x[k+2]
  bool pinned = false;     // U enters the tilt
  bool past = false;       // the state is past the pinned row: U = S[P]
  Sum U0 = 0, dU = 0;      // S[P]; x[P+1] - x[k+2]
  bool bounded = false;    // a bound of the rows r = k+2.. exists
  Sum YK = 0, SK = 0, dT = 0;  // Y[K], S[K-1], x[K] - x[k+2]
  const double *tot = nullptr, *mom = nullptr;  // the marginal bounds by R and by T (null: none)
  Sum ntot = 0, nmom = 0;
  bool joint = false;      // the joint bound of the rows is taken
  std::size_t r = 0;

  // sum over j <= k+1 of x_j y_j is x[k+2] Y - t
  Real Tilt(Sum Y, Sum t) const {
    const Sum X = x2 * Y - t;
    Real v = b0 * static_cast<Real>(Y) + b1 * static_cast<Real>(X);
    if (pinned) {
      // sum over j <= min(k+1, P) of (x[P+1] - x_j) y_j: S[P] once the state is past it
      const Sum U = past ? U0 : dU * Y + t;
      v += b2 * static_cast<Real>(U);
    }
    return v - A;
  }

  Real Reach(const Engine& e, Sum Y, Sum t) const {
    if (!bounded) return 0;
    const Sum R = YK - Y;
    const Sum T = SK - t - dT * Y;
    if (R < 0 || T < 0) return -std::numeric_limits<Real>::infinity();
    double b = 0;
    if (tot != nullptr) {
      if (R >= ntot) return -std::numeric_limits<Real>::infinity();
      b = tot[R];
      if (mom != nullptr) {
        if (T >= nmom) return -std::numeric_limits<Real>::infinity();
        b = std::min(b, mom[T]);
      }
    }
    if (joint) b = std::min(b, e.LogJointBound(r, R, T));
    return static_cast<Real>(b);
  }
};

template <class V>
typename Engine<V>::LiftParts Engine<V>::LiftPartsOf(int k) const {
  LiftParts l;
  l.b0 = beta_[0];
  l.b1 = beta_[1];
  l.A = cumA_[static_cast<std::size_t>(k) + 1];
  l.x2 = x_[k + 2];
  if constexpr (Pin::kPinForm) {
    const int P = pin_.P();
    if (P > 0 && P <= K_ - 2) {
      l.pinned = true;
      l.b2 = beta_[2];
      l.past = k + 1 >= P;
      l.U0 = pin_.SKK0();
      l.dU = x_[P + 1] - x_[k + 2];
    }
  }
  const std::size_t r = static_cast<std::size_t>(k) + 2;
  l.r = r;
  l.YK = Y_[K_];
  l.SK = S_[K_ - 1];
  l.dT = x_[K_] - x_[k + 2];
  if (r < suffix_log_total_.size() && !suffix_log_total_[r].empty()) {
    l.tot = suffix_log_total_[r].data();
    l.ntot = static_cast<Sum>(suffix_log_total_[r].size());
    if (!suffix_log_moment_[r].empty()) {
      l.mom = suffix_log_moment_[r].data();
      l.nmom = static_cast<Sum>(suffix_log_moment_[r].size());
    }
  }
  l.joint = r < suffix_joint_.size() && !suffix_joint_[r].points.empty();
  l.bounded = l.tot != nullptr || l.joint;
  return l;
}

template <class V>
void Engine<V>::ResetCountWindows() {
  cmin_.clear();
  cmax_.clear();
  log_tail_.clear();
  term_floor_.clear();
}

template <class V>
typename Engine<V>::Real Engine<V>::StateLift(int k, Sum s2, Sum t) const {
  const Sum Y = TotalOf(k, s2, t);
  const LiftParts& l = lift_parts_[static_cast<std::size_t>(k)];
  return l.Tilt(Y, t) + l.Reach(*this, Y, t);
}

template <class V>
typename Engine<V>::Real Engine<V>::TermFloor(int k, Sum s2, Sum t) const {
  const std::size_t kk = static_cast<std::size_t>(k);
  if (kk >= term_floor_.size() || term_floor_[kk] == -std::numeric_limits<Real>::infinity()) {
    return -std::numeric_limits<Real>::infinity();
  }
  return term_floor_[kk] - StateLift(k, s2, t);
}

template <class V>
void Engine<V>::CountWindows(Real log_tail) {
  const std::size_t sz = static_cast<std::size_t>(K_) + 2;
  cmin_.assign(sz, 0);
  cmax_.assign(sz, detail_kNoCap);
  log_tail_.assign(sz, -std::numeric_limits<Real>::infinity());
  const Real half = log_tail - static_cast<Real>(detail::kLn2);  // for each end
  for (int k = 3; k <= K_; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    const Sum last = model_.IsBinomial() ? std::min(n_[k], Y_[K_]) : Y_[K_];
    if (last > detail::kLargestWindowedCount) continue;  // every count taken
    const Real A = cumA_[kk] - cumA_[kk - 1];
    auto log_q = [&](Sum c) {
      Real w = 0;
      if (!Weight(k, c, w)) return -std::numeric_limits<Real>::infinity();
      return w + eta_[kk] * static_cast<Real>(c) - A;
    };
    Real low = -std::numeric_limits<Real>::infinity(), high = low;
    Sum c = 0;
    for (; c <= last; ++c) {
      const Real next = detail::LogAdd(low, log_q(c));
      if (next > half) break;
      low = next;
    }
    Sum d = last;
    for (; d > c; --d) {
      const Real next = detail::LogAdd(high, log_q(d));
      if (next > half) break;
      high = next;
    }
    cmin_[kk] = c;
    cmax_[kk] = d;
    log_tail_[kk] = detail::LogAdd(low, high);
  }
}


// The probability under the tilted rows that rows r..K lead from a state to the end pair is at
// most that of either of two of its consequences: the rows' total is R = Y[K] - Y[k+1], and
// sum_{j >= r} (x_K - x_j) y_j is T = S[K-1] - t - (x_K - x[k+2]) Y[k+1] (r = k + 2). Both
// distributions are convolutions of the rows' q, formed once (from the last row up), with the
// counts of tilted probability below 2^-150 left out and their probability added back as slack,
// and kept as the logs of the bounds (JointBounds adds the bound of the joint probability).
template <class V>
void Engine<V>::SuffixBounds() {
  // With linear sums the joint bound is not taken: a state summed so takes its column's largest
  // log-probability as the reference of its terms, and a kept cell that has lost predecessors to
  // the cut can be that reference, so that any change in the kept cells moves the rounding of the
  // last printed digits of the 19-digit E and V (at positions far apart).
  if (joint_bound_) {
    JointBounds();
  } else {
    suffix_joint_.clear();
  }
  MarginalBounds();
  lift_parts_.resize(static_cast<std::size_t>(K_));
  for (int k = 0; k < K_; ++k) lift_parts_[static_cast<std::size_t>(k)] = LiftPartsOf(k);
}

template <class V>
void Engine<V>::MarginalBounds() {
  const std::size_t sz = static_cast<std::size_t>(K_) + 2;
  const Sum total = Y_[K_];
  const Sum moments = std::max<Sum>(S_[K_ - 1], 0);
  // The moment bound only where its tables stay small.
  const bool with_moment = static_cast<double>(moments + 1) * K_ <= 6e7;
  if (static_cast<double>(total + 1) * K_ > 6e7) {
    suffix_log_total_.clear();
    suffix_log_moment_.clear();
    return;
  }
  suffix_log_total_.assign(sz, {});
  suffix_log_moment_.assign(sz, {});
  std::vector<double> tot(static_cast<std::size_t>(total) + 1, 0.0), mom;
  tot[0] = 1;
  if (with_moment) {
    mom.assign(static_cast<std::size_t>(moments) + 1, 0.0);
    mom[0] = 1;
  }
  const Real cut = static_cast<Real>(-150 * detail::kLn2);
  double slack = 1e-300;
  // ln of a probability of the table plus the slack, with a relative 1e-10 on top for the
  // rounding of the convolutions; 0 for a bound of 1 or more. The smaller of two such logs is
  // the log of the smaller bound.
  auto logs = [&slack](const std::vector<double>& table) {
    std::vector<double> out(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      const double b = (table[i] + slack) * (1 + 1e-10);
      out[i] = b >= 1 ? 0.0 : std::log(b);
    }
    return out;
  };
  std::vector<double> q;
  for (int r = K_ + 1; r >= 3; --r) {
    const std::size_t rr = static_cast<std::size_t>(r);
    if (r <= K_) {
      // the row's q over its counts, without the far tails
      const Sum last = model_.IsBinomial() ? std::min(n_[r], total) : total;
      const Real A = cumA_[rr] - cumA_[rr - 1];
      q.assign(static_cast<std::size_t>(last) + 1, 0.0);
      double kept = 0;
      for (Sum c = 0; c <= last; ++c) {
        Real w = 0;
        if (!Weight(r, c, w)) continue;
        const Real lq = w + eta_[rr] * static_cast<Real>(c) - A;
        if (lq < cut) continue;
        q[static_cast<std::size_t>(c)] = static_cast<double>(std::exp(lq));
        kept += q[static_cast<std::size_t>(c)];
      }
      // what was left out, at most 1 - kept plus the rounding of kept
      slack += std::max(0.0, 1 - kept) + 1e-12;
      std::vector<double> next(tot.size(), 0.0);
      for (std::size_t m = 0; m < tot.size(); ++m) {
        if (tot[m] == 0) continue;
        for (std::size_t c = 0; c < q.size() && m + c < tot.size(); ++c) next[m + c] += tot[m] * q[c];
      }
      tot.swap(next);
      const Sum step = x_[K_] - x_[r];
      if (with_moment && step > 0) {
        std::vector<double> nm(mom.size(), 0.0);
        for (std::size_t m = 0; m < mom.size(); ++m) {
          if (mom[m] == 0) continue;
          for (std::size_t c = 0; c < q.size(); ++c) {
            const std::size_t to = m + c * static_cast<std::size_t>(step);
            if (to >= mom.size()) break;
            nm[to] += mom[m] * q[c];
          }
        }
        mom.swap(nm);
      }
    }
    suffix_log_total_[rr] = logs(tot);
    if (with_moment) suffix_log_moment_[rr] = logs(mom);
  }
}

namespace detail {
// ln(1 + e^x) without overflow.
inline double Softplus(double x) { return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }
// The grid's half width and step in whitened units: |u| up to 20, beyond any state a stage cut
// keeps (a Gaussian optimum there bounds the probability by e^-200); each state's bound is within
// step^2 / 4 of the best of the Gaussian family.
inline constexpr int kChernoffHalf = 16;
inline constexpr double kChernoffStep = 1.25;
// The grid index of a whitened coordinate u: 0 up to -half, 2 half from half on, else the nearest
// integer (halves away from zero, as std::lround) plus half. |u| < half, so its integer part fits an
// int and u less that part is exact.
inline int GridIndex(double u, int half) {
  if (!(u > -half)) return 0;
  if (!(u < half)) return 2 * half;
  int n = static_cast<int>(u);
  const double f = u - n;
  if (f >= 0.5) {
    ++n;
  } else if (f <= -0.5) {
    --n;
  }
  return n + half;
}
}  // namespace detail

// The Chernoff bound of the joint probability of R and T (SuffixBounds): for any lambda,
// P(R = r, T = tau) <= exp(-l1 r - l2 tau) E[exp(l1 R + l2 T)], and under the independent rows q
// ln E[exp(l1 R + l2 T)] is the sum over the rows j >= r of their log moment generating functions
// at theta_j = l1 + l2 (x_K - x_j): n_j (ln(1 + e^(eta_j + theta_j)) - ln(1 + e^eta_j)) (binomial)
// or e^eta_j (e^theta_j - 1) (Poisson). Each point's value carries the slack of its rounding (of
// the sum, of theta_j, and of the linear form a state evaluates), and each stage that of its rows'
// q against the closed forms (the rounding of their weights and log normalisers).
template <class V>
void Engine<V>::JointBounds() {
  const bool binomial = model_.IsBinomial();
  const std::size_t sz = static_cast<std::size_t>(K_) + 2;
  suffix_joint_.assign(sz, {});
  const double eps = std::numeric_limits<double>::epsilon();
  const double r_max = static_cast<double>(Y_[K_]);
  const double t_max = static_cast<double>(std::max<Sum>(S_[K_ - 1], 0));
  const double c_max = static_cast<double>(x_[K_] - x_[1]);
  double mR = 0, mT = 0, vRR = 0, vRT = 0, vTT = 0, rows_slack = 0;
  for (int r = K_; r >= 3; --r) {
    const std::size_t rr = static_cast<std::size_t>(r);
    const double eta = static_cast<double>(eta_[rr]), c = static_cast<double>(x_[K_] - x_[r]);
    const double A = static_cast<double>(cumA_[rr] - cumA_[rr - 1]);
    const Sum last = binomial ? std::min(n_[r], Y_[K_]) : Y_[K_];
    const double n = static_cast<double>(n_[r]), l = static_cast<double>(last);
    double m = 0, v = 0, weights = static_cast<double>(LF_[static_cast<std::size_t>(last)]);
    if (binomial) {
      const double p = 1 / (1 + std::exp(-eta)), p0 = 1 / (1 + std::exp(eta));
      m = n * p;
      v = n * p * p0;
      weights += l * std::log(n + 1);
    } else {
      m = v = std::exp(eta);
    }
    rows_slack += 64 * eps * (weights + std::fabs(eta) * l + std::fabs(A) + 1);
    mR += m;
    mT += c * m;
    vRR += v;
    vRT += c * v;
    vTT += c * c * v;
    if (!(vRR > 1e-300) || !std::isfinite(vTT + rows_slack)) continue;
    detail::ChernoffGrid& g = suffix_joint_[rr];
    const double l11 = std::sqrt(vRR), l21 = vRT / l11, l22sq = vTT - l21 * l21;
    const bool two = l22sq > 1e-9 * vTT && std::isfinite(l22sq);
    g.half = detail::kChernoffHalf;
    g.width_j = two ? 2 * g.half + 1 : 1;
    g.mean_R = mR;
    g.mean_T = mT;
    g.inv_l11 = 1 / l11;
    g.l21 = two ? l21 : 0;
    g.inv_l22 = two ? 1 / std::sqrt(l22sq) : 0;
    g.inv_step = 1 / detail::kChernoffStep;
    g.points.assign(static_cast<std::size_t>(2 * g.half + 1) * static_cast<std::size_t>(g.width_j), {});
    for (int i = -g.half; i <= g.half; ++i) {
      for (int j = two ? -g.half : 0; j <= (two ? g.half : 0); ++j) {
        detail::ChernoffPoint& pt =
            g.points[static_cast<std::size_t>(i + g.half) * static_cast<std::size_t>(g.width_j) +
                     static_cast<std::size_t>(two ? j + g.half : 0)];
        // lambda from u = L^T lambda
        pt.l2 = two ? j * detail::kChernoffStep * g.inv_l22 : 0;
        pt.l1 = (i * detail::kChernoffStep - l21 * pt.l2) * g.inv_l11;
        double mgf = 0, size = 0;
        for (int row = r; row <= K_; ++row) {
          const std::size_t jr = static_cast<std::size_t>(row);
          const double e = static_cast<double>(eta_[jr]);
          const double theta = pt.l1 + pt.l2 * static_cast<double>(x_[K_] - x_[row]);
          double term = 0;
          if (binomial) {
            const double a = detail::Softplus(e + theta), b = detail::Softplus(e);
            term = static_cast<double>(n_[row]) * (a - b);
            size += static_cast<double>(n_[row]) * (std::fabs(a) + b + std::fabs(e) + std::fabs(theta));
          } else {
            term = std::exp(e) * std::expm1(theta);
            size += std::fabs(term) + std::exp(e);
          }
          mgf += term;
          size += std::fabs(mgf);
        }
        const double linear = std::fabs(pt.l1) * r_max + std::fabs(pt.l2) * t_max;
        const double theta_rounding = (std::fabs(pt.l1) + 2 * std::fabs(pt.l2) * c_max) * r_max;
        const double slack = 16 * eps * (size + linear + std::fabs(mgf) + theta_rounding) + rows_slack;
        pt.log_mgf = mgf + slack;
        if (!std::isfinite(pt.log_mgf) || !std::isfinite(linear)) pt.log_mgf = std::numeric_limits<double>::infinity();
      }
    }
  }
}

// The smallest bound of the grid of rows r.. near the state's Gaussian optimum (+inf: none): from
// the grid point nearest to the optimum (GridIndex), at most eight moves to the smallest of its
// neighbours while that is smaller. The point a move came from is larger than the one it reached,
// so it is not evaluated again.
template <class V>
double Engine<V>::LogJointBound(std::size_t r, Sum R, Sum T) const {
  if (r >= suffix_joint_.size() || suffix_joint_[r].points.empty()) return std::numeric_limits<double>::infinity();
  const detail::ChernoffGrid& g = suffix_joint_[r];
  const double dR = static_cast<double>(R), dT = static_cast<double>(T);
  const double w1 = (dR - g.mean_R) * g.inv_l11;
  const double w2 = (dT - g.mean_T - g.l21 * w1) * g.inv_l22;
  const int wi = 2 * g.half, wj = g.width_j - 1;
  int i = detail::GridIndex(w1 * g.inv_step, g.half), j = wj > 0 ? detail::GridIndex(w2 * g.inv_step, g.half) : 0;
  const detail::ChernoffPoint* const points = g.points.data();
  const std::ptrdiff_t width = g.width_j;
  auto at = [points, width, dR, dT](int a, int b) {
    const detail::ChernoffPoint& p = points[a * width + b];
    return p.log_mgf - p.l1 * dR - p.l2 * dT;
  };
  double best = at(i, j);
  int di = 0, dj = 0;  // the last move
  for (int move = 0; move < 8; ++move) {
    int bi = i, bj = j;
    double b = best, v = 0;
    if (i > 0 && di != 1 && (v = at(i - 1, j)) < b) b = v, bi = i - 1, bj = j;
    if (i < wi && di != -1 && (v = at(i + 1, j)) < b) b = v, bi = i + 1, bj = j;
    if (j > 0 && dj != 1 && (v = at(i, j - 1)) < b) b = v, bi = i, bj = j - 1;
    if (j < wj && dj != -1 && (v = at(i, j + 1)) < b) b = v, bi = i, bj = j + 1;
    if (bi == i && bj == j) break;
    di = bi - i;
    dj = bj - j;
    i = bi;
    j = bj;
    best = b;
  }
  return best;
}

template <class V>
typename Engine<V>::Real Engine<V>::LogReachBound(int k, Sum s, Sum t) const {
  return lift_parts_[static_cast<std::size_t>(k)].Reach(*this, TotalOf(k, s, t), t);
}

template <class V>
void Engine<V>::KeptSlopes(int k, const StageShape& previous, const StageShape& sh, std::vector<Sum>& lo,
                           std::vector<Sum>& hi) const {
  lo.assign(sh.rows(), detail::kSumMax);
  hi.assign(sh.rows(), detail::kSumMin);
  const Sum d = x_[k + 1] - x_[k];  // a cell (s, t) of stage k-1 has Y[k] = (t - s) / d
  const Cell* const kept = kept_prev_->data();
  const Sum rs = sh.row_step;
  for (std::size_t r = 0; r < previous.rows(); ++r) {
    const Sum s = previous.Row(r), t0 = previous.First(r);
    const std::size_t begin = previous.offset[r], end = previous.offset[r + 1];
    if (begin == end) continue;
    if (previous.step != d || t0 < s || (t0 - s) % d != 0) {
      // Not a row of whole counts from its first cell on: each cell on its own.
      std::size_t c = begin;
      for (Sum t = t0; t <= previous.hi[r]; t += previous.step, ++c) {
        if (!kept[c].possible || t < sh.low || t > sh.up || (t - sh.low) % rs != 0) continue;
        const std::size_t i = static_cast<std::size_t>((t - sh.low) / rs);
        const Sum Y = (t - s) / d;
        lo[i] = std::min(lo[i], Y);
        hi[i] = std::max(hi[i], Y);
      }
      continue;
    }
    // Along the row t grows by d and Y by one; t's row of sh and its remainder are carried along
    // over the cells with t in sh's range, so that no cell needs a division.
    const Sum n = static_cast<Sum>(end - begin);
    const Sum m0 = t0 >= sh.low ? 0 : (sh.low - t0 + d - 1) / d;
    const Sum m1 = t0 > sh.up ? 0 : std::min(n, (sh.up - t0) / d + 1);
    if (m0 >= m1) continue;
    const Sum q = t0 + m0 * d - sh.low;
    Sum row = q / rs, rem = q % rs;
    const Sum drow = d / rs, drem = d % rs;
    Sum Y = (t0 - s) / d + m0;
    for (Sum m = m0; m < m1; ++m, ++Y) {
      if (rem == 0 && kept[begin + static_cast<std::size_t>(m)].possible) {
        const std::size_t i = static_cast<std::size_t>(row);
        lo[i] = std::min(lo[i], Y);
        hi[i] = std::max(hi[i], Y);
      }
      row += drow;
      rem += drem;
      if (rem >= rs) {
        rem -= rs;
        ++row;
      }
    }
  }
}

template <class V>
void Engine<V>::NarrowToKeptSlopes(int k, Sum s2, Sum ylo, Sum yhi, Sum& lo, Sum& hi) const {
  // A state (s2, t) of stage k has Y[k+1] = Y[k] + y[k+1], t = s2 + (x[k+2] - x[k+1]) Y[k+1].
  if (ylo > yhi) {
    hi = lo - 1;
    return;
  }
  const Sum d = x_[k + 2] - x_[k + 1];
  lo = std::max(lo, s2 + d * (ylo + CountFloor(k + 1)));
  if (CountCapped(k + 1)) hi = std::min(hi, s2 + d * (yhi + CountCap(k + 1)));
}

template <class V>
UnlikelyCells Engine<V>::UnlikelyCellsPlan() const {
  UnlikelyCells u;
  const long double room = std::log(-std::expm1(drop_report_.log_bound - kLogDropBound));  // of 2^-64
  if (drop_report_.passes == 0 || !(room > -2)) return u;
  // A budget of a quarter of what the bound leaves, and at most the bound itself (which the
  // confidence set divides by the probability of each pinned value), shared by the stages and
  // within a stage by their cells.
  const long double budget = std::min(kLogDropBound + room - std::log(4.0L), drop_report_.log_bound) -
                             std::log(static_cast<long double>(K_));
  u.cut.assign(static_cast<std::size_t>(K_), 0);
  u.marked.assign(static_cast<std::size_t>(K_), {});
  // With log sums, the cells that lead nowhere (a state summed by its logarithms may have left out
  // every term from a predecessor) are dropped as well.
  u.unreached = !kLinear;
  for (int t = 1; t <= K_ - 2; ++t) {
    const std::size_t cells = std::max<std::size_t>(StoredCells(t), 1);
    u.cut[static_cast<std::size_t>(t)] = std::exp(budget - std::log(static_cast<long double>(cells)));
  }
  return u;
}

template <class V>
void Engine<V>::DropUnlikely(const UnlikelyCells& u) {
  if (u.cut.empty()) return;
  for (int t = 1; t <= K_ - 2; ++t) {
    Stage& st = stored_[static_cast<std::size_t>(t)];
    const std::vector<bool>& m = u.marked[static_cast<std::size_t>(t)];
    if (m.size() != st.cells.size()) continue;
    for (std::size_t c = 0; c < m.size(); ++c) {
      if (m[c]) st.cells[c].possible = false;
    }
  }
  // A state left without a predecessor is no longer reached (every path to it passes one of the
  // dropped cells, whose probability is counted already); each stage is compacted once the stage
  // after it has been checked against it.
  for (int k = 2; k <= K_ - 1; ++k) {
    DropUnreached(k);
    Compact(stored_[static_cast<std::size_t>(k) - 1], true);
  }
  if (u.mass > 0) {
    drop_report_.log_bound = detail::LogAdd(drop_report_.log_bound, std::log(u.mass * (1 + 1e-9L)));
  }
  drop_report_.kept_cells = 0;
  for (const Stage& st : stored_) drop_report_.kept_cells += st.cells.size();
}

template <class V>
void Engine<V>::DropUnreached(int k) {
  // A state is reached when an entry of its window whose count has a weight is possible: with the
  // number of possible entries before each entry of the column, the number in a window is a
  // difference of two of them.
  Stage& prev = stored_[static_cast<std::size_t>(k) - 1];
  Stage& cur = stored_[static_cast<std::size_t>(k)];
  const StageShape& sh = cur.shape;
  WeightTable(k + 1);
  const Sum last_count = static_cast<Sum>(log_weights_.size()) - 1;
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    Sum s_first = 0, phi = 0, t = 0, g = 0;
    std::size_t first = 0;
    const std::size_t entries = ColumnRange(k, i, s_first, phi);
    bool column = entries > 0 && FirstLatticeState(k, sh, i, t, first, g);
    RowWindows rw;
    if (column) {
      if (column_cells_.size() < entries) column_cells_.resize(entries);
      ColumnCells(k, prev.shape, sh.Row(i), s_first, entries, column_cells_.data());
      column_before_.resize(entries + 1);
      std::size_t before = 0;
      for (std::size_t j = 0; j < entries; ++j) {
        column_before_[j] = before;
        const std::ptrdiff_t pc = column_cells_[j];
        if (pc >= 0 && prev.cells[static_cast<std::size_t>(pc)].possible) ++before;
      }
      column_before_[entries] = before;
      column = before > 0;
      rw = RowWindowsOf(k, sh.Row(i), s_first, phi);
    }
    for (std::size_t cell = sh.offset[i]; cell < sh.offset[i + 1]; ++cell) {
      Cell& cc = cur.cells[cell];
      if (!cc.possible) continue;
      bool reached = false;
      if (column && cell >= first) {
        const Sum gc = g + static_cast<Sum>(cell - first);
        Sum j0, j1;
        if (rw.At(gc, j0, j1)) {
          j1 = std::min(j1, last_count - gc + rw.G);  // counts with a weight
          reached = j0 <= j1 && column_before_[static_cast<std::size_t>(j1) + 1] > column_before_[static_cast<std::size_t>(j0)];
        }
      }
      if (!reached) cc.possible = false;
    }
  }
}

template <class V>
void Engine<V>::Compact(Stage& st, bool keep_linear) {
  const StageShape& sh = st.shape;
  std::size_t r0 = sh.rows(), r1 = 0;
  // Each row's first and last possible cells, found from its two ends; the cells kept in all.
  std::vector<std::size_t> first(sh.rows(), 0), last(sh.rows(), 0);
  std::vector<bool> any(sh.rows(), false);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    std::size_t c = sh.offset[i];
    const std::size_t end = sh.offset[i + 1];
    while (c < end && !st.cells[c].possible) ++c;
    if (c == end) continue;
    first[i] = c;
    c = end - 1;
    while (!st.cells[c].possible) --c;
    last[i] = c;
    any[i] = true;
    kept += last[i] - first[i] + 1;
    r0 = std::min(r0, i);
    r1 = i;
  }
  StageShape ns;
  ns.k = sh.k;
  ns.step = sh.step;
  ns.row_step = sh.row_step;
  std::vector<Cell> cells;
  std::vector<Real> scale, lin;
  const bool scaled = !st.scale.empty();
  const bool linear = keep_linear && !st.lin.empty();
  if (r0 < sh.rows()) {
    cells.reserve(kept);
    if (scaled) scale.reserve(kept);
    if (linear) lin.reserve(kept);
    ns.low = sh.Row(r0);
    ns.up = sh.Row(r1);
    const std::size_t rows = r1 - r0 + 1;
    ns.lo.resize(rows);
    ns.hi.resize(rows);
    ns.offset.resize(rows + 1);
    for (std::size_t j = 0; j < rows; ++j) {
      const std::size_t i = r0 + j;
      ns.offset[j] = cells.size();
      if (!any[i]) {
        ns.lo[j] = detail::kEmptyLo;
        ns.hi[j] = detail::kEmptyHi;
        continue;
      }
      const Sum t0 = sh.First(i);
      ns.lo[j] = t0 + static_cast<Sum>(first[i] - sh.offset[i]) * sh.step;
      ns.hi[j] = t0 + static_cast<Sum>(last[i] - sh.offset[i]) * sh.step;
      cells.insert(cells.end(), st.cells.begin() + static_cast<std::ptrdiff_t>(first[i]),
                   st.cells.begin() + static_cast<std::ptrdiff_t>(last[i]) + 1);
      if (scaled) {
        scale.insert(scale.end(), st.scale.begin() + static_cast<std::ptrdiff_t>(first[i]),
                     st.scale.begin() + static_cast<std::ptrdiff_t>(last[i]) + 1);
      }
      if (linear) {
        lin.insert(lin.end(), st.lin.begin() + static_cast<std::ptrdiff_t>(first[i]),
                   st.lin.begin() + static_cast<std::ptrdiff_t>(last[i]) + 1);
      }
    }
    ns.offset[rows] = cells.size();
  } else {
    ns.low = 0;
    ns.up = -1;
    ns.offset.assign(1, 0);
  }
  meter_.Remove(StageBytes(st));
  st.shape = std::move(ns);
  st.cells = std::move(cells);
  st.scale = std::move(scale);
  std::vector<Real>().swap(st.ref);
  st.lin = std::move(lin);
  meter_.Add(StageBytes(st));
  lowS_[static_cast<std::size_t>(st.shape.k)] = st.shape.low;
  upS_[static_cast<std::size_t>(st.shape.k)] = st.shape.up;
}

template <class V>
void Engine<V>::Prune(Stage& st, int k, DropPlan& plan) {
  const StageShape& sh = st.shape;
  // The tilted weights of the possible cells (the others' entries are not read), in a table
  // that the stages of a pass share.
  if (prune_tilted_.size() < st.cells.size()) prune_tilted_.resize(st.cells.size());
  Real* const tilted = prune_tilted_.data();
  Real top = -std::numeric_limits<Real>::infinity();
  std::size_t reached = 0;
  // Along a row t steps by x[k+2] - x[k+1], so the row total Y[k+1] of its cells grows by one
  // from that of the first cell.
  assert(sh.step == x_[k + 2] - x_[k + 1]);
  const LiftParts l = lift_parts_[static_cast<std::size_t>(k)];
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    const Sum s = sh.Row(i);
    std::size_t c = sh.offset[i];
    Sum t = sh.First(i);
    for (Sum Y = TotalOf(k, s, t); t <= sh.hi[i]; t += sh.step, ++c, ++Y) {
      if (!st.cells[c].possible) continue;
      tilted[c] = static_cast<Real>(st.cells[c].p) + l.Tilt(Y, t) + l.Reach(*this, Y, t);
      top = std::max(top, tilted[c]);
      ++reached;
    }
  }
  plan.computed += st.cells.size();
  Real cut = -std::numeric_limits<Real>::infinity();
  if (k < K_ - 1 && reached > 0) {
    cut = plan.relative ? top + plan.log_cut : plan.log_cut - std::log(static_cast<Real>(reached));
  }
  // Both sums relative to a term of their own, so that neither overflows; a dropped term that
  // underflows there weighs less than the least positive number times the cut.
  detail::LostSum<Real> dropped;
  for (std::size_t c = 0; c < st.cells.size(); ++c) {
    if (!st.cells[c].possible) continue;
    if (tilted[c] < cut) {
      st.cells[c].possible = false;
      dropped.Add(tilted[c], cut);
    }
  }
  if (dropped.n > 0) plan.log_lost = detail::LogAdd(plan.log_lost, dropped.Log(cut));
  // The kept forward weight of a stage is a probability under the tilted rows: at most 1.
  plan.log_kept[static_cast<std::size_t>(k)] = 0;
  if (k == K_ - 1 && reached > 0) plan.log_end = top;
  Compact(st);
  plan.kept += st.cells.size();
}


template <class V>
struct Engine<V>::StateLeads {
  // Per cell of a stage: its number of candidates (0: not reached), its largest log-term, its lift
  // (StateLift) and the bound ln m + largest + lift on its tilted weight; the largest lead
  // (largest + lift) and the number of candidates of the stage.
  std::vector<std::uint32_t> count;
  std::vector<Real> largest, lift, upper;
  Real top = -std::numeric_limits<Real>::infinity();
  std::size_t terms = 0;
  std::size_t Bytes() const { return count.size() * (sizeof(std::uint32_t) + 3 * sizeof(Real)); }
};

template <class V>
void Engine<V>::LeadsOfStage(int k, Stage& prev, const StageShape& sh, StateLeads& leads) {
  // The largest tilted weight of the stage is at least the largest lead of its states: the
  // log-terms alone give it.
  const std::size_t cells = sh.cells();
  leads.count.assign(cells, 0);
  leads.largest.assign(cells, 0);
  leads.lift.assign(cells, 0);
  leads.upper.assign(cells, 0);
  // The largest log-term of each state from the double sums of its window (lattice/largest.h):
  // the column's log-probabilities in doubles, gathered with the first state of each row.
  detail::DoubleTerms column, weights;
  weights.Gather(log_weights_.data(), log_weights_.size());
  std::size_t row = sh.rows();
  double slack = 0;
  Column col;
  Window w;
  ForSweptStates(k, prev, sh, col, w, &AdmitAllStates, [&](std::size_t i, std::size_t cell, Sum t) {
    if (i != row) {
      column.GatherColumn(column_cells_.data(), column_p_.data(), col.entries);
      slack = detail::LargestTermSlack(column.magnitude, weights.magnitude);
      row = i;
    }
    // the candidates: the entries with a cell among those whose counts have a weight
    const std::size_t n = w.Weighted(log_weights_.size());
    const std::size_t m = n == 0 ? 0 : column.before[w.j0 + n] - column.before[w.j0];
    if (m == 0) return;
    const Real largest = detail::LargestLogTerm(column.value.data() + w.j0, weights.value.data() + w.c0, slack,
                                                column_cells_.data() + w.j0, column_p_.data() + w.j0,
                                                log_weights_.data() + w.c0, n);
    if (log_count_.size() <= m) {
      const std::size_t from = log_count_.size();
      log_count_.resize(m + 1);
      for (std::size_t j = from; j <= m; ++j) log_count_[j] = std::log(static_cast<Real>(j));
    }
    leads.count[cell] = static_cast<std::uint32_t>(m);
    leads.largest[cell] = largest;
    leads.lift[cell] = StateLift(k, col.s2, t);
    const Real lead = largest + leads.lift[cell];
    leads.upper[cell] = lead + log_count_[m];
    leads.top = std::max(leads.top, lead);
    leads.terms += m;
  });
}

template <class V>
void Engine<V>::StoreLogStage(int k, Stage& prev, Stage& cur, DropPlan& plan) {
  static_assert(!kLinear, "the states of linear sums are summed by Sweep");
  const StageShape& sh = cur.shape;
  WeightTable(k + 1);
  StateLeads leads;
  LeadsOfStage(k, prev, sh, leads);  // work tables of the stage, counted while they live
  meter_.Add(leads.Bytes());
  plan.window_terms += leads.terms;
  // Prune drops a state whose tilted weight is below the stage's largest times the cut: one whose
  // bound lies below the largest lead times the cut (less a margin for the rounding of both) is
  // not summed. The terms of the summed states whose tilted weight lies below that cut divided by
  // the stage's number of terms and by e^margin are left out: together they weigh less than
  // e^-margin of a state at the cut.
  const Real cut = leads.top + plan.log_cut - Real(1e-6);
  const bool cutting = k < K_ - 1 && std::isfinite(cut);
  const Real floor = cutting ? cut - std::log(static_cast<Real>(leads.terms)) - static_cast<Real>(log_term_margin_)
                             : -std::numeric_limits<Real>::infinity();
  term_floor_[static_cast<std::size_t>(k)] = floor;
  detail::LostSum<Real> dropped;
  std::size_t omitted = 0;
  Column col;
  Window w;
  ForSweptStates(k, prev, sh, col, w, &AdmitAllStates, [&](std::size_t, std::size_t cell, Sum) {
    const std::size_t m_all = leads.count[cell];
    if (m_all == 0) return;
    if (cutting && leads.upper[cell] < cut) {
      dropped.Add(leads.upper[cell], cut);
      return;
    }
    // At the default margin the largest term is never left out (its lead is above the cut less
    // ln m), and the sum is that of every term but the negligible ones.
    Real log_sum;
    const std::size_t m = LogSumAbove(k, col, w, leads.largest[cell], floor - leads.lift[cell], log_sum);
    omitted += m_all - m;
    if (m == 0) return;
    ++plan.summed_cells;
    plan.summed_terms += m;
    Cell& cc = cur.cells[cell];
    cc.p = static_cast<Store>(log_sum);
    cc.possible = true;
  });
  if (dropped.n > 0) plan.log_lost = detail::LogAdd(plan.log_lost, dropped.Log(cut));
  if (omitted > 0) {
    plan.log_lost = detail::LogAdd(plan.log_lost, floor + std::log(static_cast<Real>(omitted) * (1 + Real(1e-9))));
  }
  meter_.Remove(leads.Bytes());
}

template <class V>
bool Engine<V>::StoreKept(DropPlan& plan, const Progress& progress) {
  stored_.resize(static_cast<std::size_t>(K_));
  plan.log_kept.assign(static_cast<std::size_t>(K_) + 1, -std::numeric_limits<Real>::infinity());
  term_floor_.assign(static_cast<std::size_t>(K_) + 1, -std::numeric_limits<Real>::infinity());
  NewStage(stored_[1], 1, StageShape{});
  FillFirstStage(stored_[1], FirstStageForm::Plain, [](Sum, Sum, std::size_t) {});
  Prune(stored_[1], 1, plan);
  for (int k = 2; k <= K_ - 1; ++k) {
    if (progress.on_stage) progress.on_stage(0, k);
    const std::size_t kk = static_cast<std::size_t>(k);
    Stage& prev = stored_[kk - 1];
    Stage& st = stored_[kk];
    // The transitions from the kept states of stage k-1 leave out the counts of row k+1 outside
    // its window.
    plan.log_lost = detail::LogAdd(plan.log_lost, log_tail_[kk + 1] + plan.log_kept[kk - 1]);
    kept_prev_ = &prev.cells;
    try {
      NewStage(st, k, prev.shape);
    } catch (...) {
      kept_prev_ = nullptr;
      throw;
    }
    kept_prev_ = nullptr;
    bool summed = false;
    if constexpr (!kLinear) {
      if (plan.relative) {
        StoreLogStage(k, prev, st, plan);
        summed = true;
      }
    }
    if (!summed) Sweep<SweepMode::Store>(k, prev, st, [](Sum, Sum, std::size_t, std::size_t, Real) {});
    Prune(st, k, plan);
  }
  std::vector<Real>().swap(prune_tilted_);
  drop_report_.kept_cells = plan.kept;
  drop_report_.computed_cells = plan.computed;
  drop_report_.window_terms = plan.window_terms;
  drop_report_.summed_cells = plan.summed_cells;
  drop_report_.summed_terms = plan.summed_terms;
  if (!StoredEndReached()) return false;
  drop_report_.log_bound = static_cast<long double>(plan.log_lost - plan.log_end);
  return drop_report_.log_bound <= kLogDropBound;
}

template <class V>
void Engine<V>::StoreAllStages(std::uint64_t work_bytes_per_cell, const Progress& progress) {
  ReleaseStored();
  drop_report_ = DropReport{};
  if (DroppingOfImprobableStates()) {
    FitTilt();
    SuffixBounds();
    const Report report = report_;
    Real log_end = -std::numeric_limits<Real>::infinity();
    for (int pass = 1; pass <= 2; ++pass) {
      DropPlan plan;
      if (pass == 1) {
        plan.log_cut = static_cast<Real>(log_stage_cut_);
        CountWindows(static_cast<Real>(detail::kLogRowTail));
      } else {
        // Cuts from the probability of the end pair the first pass found: a budget of a quarter
        // of the bound for the states dropped and as much for the counts left out, shared by the
        // stages (and within a stage by its states).
        if (!std::isfinite(log_end)) break;
        const Real budget = static_cast<Real>(kLogDropBound) + log_end - std::log(Real(4)) -
                            std::log(static_cast<Real>(K_));
        plan.relative = false;
        plan.log_cut = budget;
        CountWindows(budget);
      }
      const bool ok = StoreKept(plan, pass == 1 ? progress : Progress{});
      // The messages and the progress of the stages come once, from the first pass.
      report_ = {};
      if (ok) {
        report_ = report;
        drop_report_.passes = pass;
        const std::uint64_t work =
            detail::SatMul(detail::SatMul(WidestStoredStage(), work_bytes_per_cell), 2);
        if (detail::SatAdd(meter_.live, work) > limit_) throw TablesTooLarge();
        return;
      }
      log_end = plan.log_end;
      ReleaseStored();
    }
    try {
      StoreEvery(work_bytes_per_cell, Progress{});
    } catch (...) {
      report_ = report;
      throw;
    }
    report_ = report;
    drop_report_.log_bound = -std::numeric_limits<long double>::infinity();
    return;
  }
  StoreEvery(work_bytes_per_cell, progress);
}

}  // namespace console::lattice
