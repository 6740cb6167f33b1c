#include "console/maxacct1/engine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace maxacct1 {

static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 80-bit format");

LogFactorialTable::LogFactorialTable() {
  l_[0] = 0.0L;
  for (int k = 1; k < kCells; ++k) l_[static_cast<std::size_t>(k)] = l_[static_cast<std::size_t>(k - 1)] + std::log(static_cast<long double>(k));
}

const LogFactorialTable& LogFactorials() {
  static const LogFactorialTable table;
  return table;
}

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

void CheckShape(int K, const Counts& y, const Counts* n) {
  if (K < 1 || K > kMaxRecords) throw std::invalid_argument("maxacct1: K outside 1..100");
  std::int64_t Y = 0;
  for (int k = 1; k <= K; ++k) {
    if (y[At(k)] < 0 || (n != nullptr && ((*n)[At(k)] < y[At(k)] || (*n)[At(k)] > kMaxTotal)))
      throw std::invalid_argument("maxacct1: counts outside 0 <= y <= n <= 1754");
    Y += y[At(k)];
  }
  if (Y > kMaxTotal) throw std::invalid_argument("maxacct1: total above 1754");
}

}  // namespace

Sequence Sequence::Binomial(int K, const Counts& y, const Counts& n) {
  CheckShape(K, y, &n);
  Sequence s;
  s.model = Model::Binomial;
  s.K = K;
  for (int k = 1; k <= K; ++k) {
    s.y[At(k)] = y[At(k)];
    s.n[At(k)] = n[At(k)];
    s.Yc[At(k)] = s.Yc[At(k - 1)] + y[At(k)];
    s.Nc[At(k)] = s.Nc[At(k - 1)] + n[At(k)];
  }
  return s;
}

Sequence Sequence::Poisson(int K, const Counts& y) {
  CheckShape(K, y, nullptr);
  Sequence s;
  s.model = Model::Poisson;
  s.K = K;
  for (int k = 1; k <= K; ++k) {
    s.y[At(k)] = y[At(k)];
    s.Yc[At(k)] = s.Yc[At(k - 1)] + y[At(k)];
  }
  return s;
}

Statistic StatisticAt(const Sequence& seq, int k, std::int64_t s) {
  Statistic st;
  const long double Y = static_cast<long double>(seq.Y());
  const long double sk = static_cast<long double>(s);
  if (seq.model == Model::Binomial) {
    const long double N = static_cast<long double>(seq.N());
    const long double Nk = static_cast<long double>(seq.Nc[At(k)]);
    const long double p = Y / N;
    st.E = p - sk / Nk;
    st.V = (1.0L / Nk - 1.0L / N) * p * (1.0L - p);
  } else {
    const long double K = static_cast<long double>(seq.K);
    const long double kk = static_cast<long double>(k);
    const long double p = Y / K;
    st.E = p - sk / kk;
    st.V = (1.0L / kk - 1.0L / K) * p;
  }
  st.t = st.E / std::sqrt(st.V);
  return st;
}

long double TestStatistic(const Sequence& seq, int k, std::int64_t s) {
  // The integers below stay within 2^64, so every product is exact in 80 bits except the last
  // factor of the binomial variance's denominator.
  const long double Y = static_cast<long double>(seq.Y());
  const long double sk = static_cast<long double>(s);
  long double E, V;
  if (seq.model == Model::Binomial) {
    // E = Y/N - s/N_k, V = (1/N_k - 1/N) (Y/N) (1 - Y/N).
    const long double N = static_cast<long double>(seq.N());
    const long double Nk = static_cast<long double>(seq.Nc[At(k)]);
    E = (Y * Nk - sk * N) / (N * Nk);
    V = ((N - Nk) * Y * (N - Y)) / (Nk * N * N * N);
  } else {
    // E = Y/K - s/k, V = (1/k - 1/K) (Y/K).
    const long double K = static_cast<long double>(seq.K);
    const long double kk = static_cast<long double>(k);
    E = (Y * kk - sk * K) / (K * kk);
    V = ((K - kk) * Y) / (kk * K * K);
  }
  return E / std::sqrt(V);
}

bool Reaches(long double t, long double c) { return t >= c - 8.0L * LDBL_EPSILON * std::fabs(c); }

int CompareToBound(long double p, long double bound) {
  const long double tolerance = 1e-12L * std::fabs(bound);
  if (p < bound - tolerance) return -1;
  if (p > bound + tolerance) return 1;
  return 0;
}

// ---------------------------------------------------------------- the statistics table

namespace {

constexpr std::string_view kSep = "  ";

const std::string_view kRule69 = "  ---------------------------------------------------------------------";
const std::string_view kRule60 = "------------------------------------------------------------";

std::string Cell(long double value, int width, int decimals) {
  if (decimals < 0) return console::FormatInt(static_cast<std::int64_t>(value), width);
  return console::FormatFixed(value, width, decimals);
}

long double FieldValue(const Sequence& seq, Field f, int k, const Statistic& st) {
  switch (f) {
    case Field::k: return k;
    case Field::y: return seq.y[At(k)];
    case Field::n: return seq.n[At(k)];
    case Field::Yk: return static_cast<long double>(seq.Yc[At(k)]);
    case Field::Nk: return static_cast<long double>(seq.Nc[At(k)]);
    case Field::E: return st.E;
    case Field::V: return st.V;
    case Field::t: return st.t;
  }
  return 0.0L;
}

}  // namespace

const TableLayout kLayoutBinomial{
    "k,y[k],n[k],Yk[k],Nk[k],E[k],V[k],t[k]",
    "     k     y[k]    n[k]   Yk[k]   Nk[k]    E[k]      V[k]      t[k]",
    kRule69,
    {{Field::k, 6, -1, 6, -1},
     {Field::y, 6, -1, 6, -1},
     {Field::n, 6, -1, 6, -1},
     {Field::Yk, 6, -1, 6, -1},
     {Field::Nk, 6, -1, 6, -1},
     {Field::E, 12, 8, 8, 4},
     {Field::V, 12, 8, 8, 4},
     {Field::t, 12, 8, 8, 4}},
    "max_t0:,", 10, 6, ",max at K:,"};

namespace {

// The Poisson programs' layout; their results files differ in the width of the reals and the
// maximum line.
TableLayout PoissonLayout(int real_width, int real_decimals, std::string_view max_label, int max_decimals,
                          std::string_view max_at) {
  return {"k,y[k],Yk[k],E[k],V[k],t[k]",
          "     k     y[k]    Yk[k]     E[k]        V[k]        t[k]",
          kRule60,
          {{Field::k, 8, -1, 6, -1},
           {Field::y, 4, -1, 6, -1},
           {Field::Yk, 6, -1, 6, -1},
           {Field::E, real_width, real_decimals, 10, 4},
           {Field::V, real_width, real_decimals, 10, 4},
           {Field::t, real_width, real_decimals, 10, 4}},
          max_label, 10, max_decimals, max_at};
}

}  // namespace

const TableLayout kLayoutPoisson = PoissonLayout(20, 8, "max_t0:,", 6, ",max at K:,");
const TableLayout kLayoutElvaso = PoissonLayout(10, 4, "max_t0 =,", 4, ",  at K =,");

ObservedMaximum ObserveMaximum(const Sequence& seq, const TableOutput* out) {
  if (out != nullptr) {
    out->file.Line();
    out->file.Line(out->layout.file_head);
    out->console.Line();
    out->console.Line(out->layout.console_head);
    out->console.Line(out->layout.console_rule);
  }
  long double maximum = kMinusHuge;
  int position = 0;
  for (int k = 1; k <= seq.K - 1; ++k) {
    const long double t = TestStatistic(seq, k, seq.Yc[At(k)]);
    if (!Reaches(maximum, t)) {
      maximum = t;
      position = k;
    }
    if (out != nullptr) {
      const Statistic st = StatisticAt(seq, k, seq.Yc[At(k)]);
      std::string file_row, console_row;
      for (const Column& col : out->layout.columns) {
        const long double v = FieldValue(seq, col.field, k, st);
        if (!file_row.empty()) file_row += ",";
        file_row += Cell(v, col.file_width, col.file_decimals);
        if (!console_row.empty()) console_row += kSep;
        console_row += Cell(v, col.console_width, col.console_decimals);
      }
      out->file.Line(file_row);
      out->console.Line(console_row);
    }
  }
  const long double threshold = maximum - kThresholdOffset;
  if (out != nullptr) {
    const TableLayout& l = out->layout;
    out->file.Line();
    out->file.Line(std::string(l.max_file_label) + console::FormatFixed(threshold, l.max_file_width, l.max_file_decimals) +
                   std::string(l.max_file_at) + console::FormatInt(position, 6));
    out->file.Line();
    out->console.Line(l.console_rule);
    out->console.Line();
    out->console.Line("max_t0 =" + console::FormatFixed(threshold, 10, 4) + " at K = " + console::FormatInt(position, 3));
    out->console.Line();
  }
  return {threshold, position};
}

// ---------------------------------------------------------------- the passes

namespace {

// 2^-90: a term this far below the largest of its sum changes nothing that an 80-bit sum holds.
constexpr long double kNegligible = 0x1p-90L;

long double LogOf(long double v) { return v > 0.0L ? std::log(v) : -std::numeric_limits<long double>::infinity(); }

// ln of the sum of exp(x_i), the terms given by `term(i)` for i in [a, b].
template <typename Term>
long double LogSumExp(int a, int b, Term term) {
  long double m = -std::numeric_limits<long double>::infinity();
  for (int i = a; i <= b; ++i) m = std::max(m, term(i));
  if (!std::isfinite(m)) return m;
  long double sum = 0.0L;
  for (int i = a; i <= b; ++i) sum += std::exp(term(i) - m);
  return m + std::log(sum);
}

// Where the largest term of one sum lies and which terms it keeps; carried from one cell to the
// next, where they move by about one index.
struct Window {
  int peak = 0, first = 0, last = 0;
};

// The sum of x[i] * f[|c - i|] over i = a..b in ascending order: a row times the step weights
// into cell c (forward: f[c - i]) or out of cell c (backward: f[i - c]). Each term rises to one
// peak and falls again (every row and every step weight here is log-concave in the count, and so
// is their product). Terms below 2^-90 of the largest are left out: together they stay below
// 2^-79 of the sum, far under the last bit of an 80-bit value, so each cell keeps its full
// relative precision, far in the tails too. The window `w` of the previous cell is the start, so
// that a sum costs about the terms it keeps. Where no positive term is found near the carried
// peak, every term is added.
template <bool kForward>
long double UnimodalSum(const long double* x, const long double* f, int c, int a, int b, Window& w) {
  if (a > b) return 0.0L;
  const auto term = [x, f, c](int i) { return kForward ? x[i] * f[c - i] : f[i - c] * x[i]; };
  int p = std::clamp(w.peak, a, b);
  long double top = term(p);
  for (long double next; p < b && (next = term(p + 1)) >= top; ++p) top = next;
  for (long double next; p > a && (next = term(p - 1)) > top; --p) top = next;
  w.peak = p;
  int first = a, last = b;
  if (top > 0.0L) {
    // The terms at or above the cut form one run around the peak.
    const long double cut = top * kNegligible;
    first = std::clamp(w.first, a, p);
    last = std::clamp(w.last, p, b);
    if (term(first) >= cut) {
      while (first > a && term(first - 1) >= cut) --first;
    } else {
      while (term(first) < cut) ++first;
    }
    if (term(last) >= cut) {
      while (last < b && term(last + 1) >= cut) ++last;
    } else {
      while (term(last) < cut) --last;
    }
  }
  w.first = first;
  w.last = last;
  long double sum = 0.0L;
  if (kForward) {
    for (int i = first; i <= last; ++i) sum += x[i] * f[c - i];
  } else {
    for (int i = first; i <= last; ++i) sum += f[i - c] * x[i];
  }
  return sum;
}

}  // namespace

// The forward and backward passes for one pin (K0 = 0: none) and one threshold.
//
// Each position k has a row over the candidate cumulative counts s = lo[k]..hi[k]. The steps use
// the per-position weights scaled to a probability function (binomial: C(n, d) p^d (1-p)^(n-d);
// Poisson: m^d / d!, m = Y/K); the factors that this adds depend only on the total s of a vector,
// so they cancel in every ratio. Every row is divided by its largest weight.
//   W(k, s):  sum of the weights of the vectors of positions 1..k with Y_k = s;
//   Upre(k, s), U(k, s): the same over the vectors whose positions 1..k-1 (U: 1..k) pass the test;
//   BW(k, s): sum of the weights of the steps k+1..K from Y_k = s to Y_K = Y;
//   BU(k, s): the same over the steps whose positions k+1..K-1 pass the test.
// U and Upre share the scale of W, BU that of BW.
struct Engine::Passes {
  const Sequence& seq;
  const std::vector<long double>& kernel;  // row k: the weight of a step of d counts into position k
  int K0;
  std::vector<int> lo, hi;
  std::vector<long double> W, Upre, U, BW, BU;
  std::vector<long double> fscale, bscale;  // the divisor of each forward and backward row
  std::vector<long double> stat;  // t_k(s) of the tested states; untested: -1.797693134862e308
  std::vector<char> allowed;
  std::vector<long double> gated;  // BU at the states that pass the test
  std::vector<int> kfirst, klast;
  int tilt_kc = 0;  // the position of the kept logarithms (0: none)
  std::vector<long double> tilt_inside = std::vector<long double>(kCells), tilt_all = std::vector<long double>(kCells);  // the cells outside which each row of step weights is 0
  bool weights = false, backward_weights = false;
  bool have_threshold = false, backward_threshold = false;
  long double threshold = 0.0L;

  Passes(const Sequence& s, const std::vector<long double>& kern, int pin) : seq(s), kernel(kern), K0(pin) {
    const int K = seq.K;
    const std::int64_t Y = seq.Y();
    lo.assign(At(K + 1), 0);
    hi.assign(At(K + 1), 0);
    for (int k = 1; k <= K - 1; ++k)
      hi[At(k)] = static_cast<int>(seq.model == Model::Binomial ? std::min(Y, seq.Nc[At(k)]) : Y);
    lo[At(K)] = hi[At(K)] = static_cast<int>(Y);
    if (K0 >= 1 && K0 <= K) lo[At(K0)] = hi[At(K0)] = static_cast<int>(seq.Yc[At(K0)]);
    const std::size_t cells = At(K + 1) * kCells;
    W.assign(cells, 0.0L);
    Upre.assign(cells, 0.0L);
    U.assign(cells, 0.0L);
    allowed.assign(cells, 0);
    fscale.assign(At(K + 1), 1.0L);
    bscale.assign(At(K + 1), 1.0L);
    kfirst.assign(At(K + 1), 0);
    klast.assign(At(K + 1), -1);
    for (int k = 1; k <= K; ++k) {
      int a = 0, b = MaxStep(k);
      while (a <= b && F(k, a) == 0.0L) ++a;
      while (b >= a && F(k, b) == 0.0L) --b;
      kfirst[At(k)] = a;
      klast[At(k)] = b;
    }
  }

  static std::size_t Cell(int k, int s) { return At(k) * kCells + At(s); }
  long double F(int k, int d) const { return kernel[Cell(k, d)]; }
  // The largest step into position k (binomial: its trials).
  int MaxStep(int k) const { return seq.model == Model::Binomial ? seq.n[At(k)] : kMaxTotal; }

  void DivideRow(std::vector<long double>& row, int k, long double by) {
    for (int s = lo[At(k)]; s <= hi[At(k)]; ++s) row[Cell(k, s)] /= by;
  }
  long double RowMax(const std::vector<long double>& row, int k) const {
    long double m = 0.0L;
    for (int s = lo[At(k)]; s <= hi[At(k)]; ++s) m = std::max(m, row[Cell(k, s)]);
    return m > 0.0L ? m : 1.0L;
  }

  // The cells first..last outside which row k of `row` is 0 (first > last: none).
  std::pair<int, int> Support(const std::vector<long double>& row, int k) const {
    int first = lo[At(k)], last = hi[At(k)];
    while (first <= last && row[Cell(k, first)] == 0.0L) ++first;
    while (last >= first && row[Cell(k, last)] == 0.0L) --last;
    return {first, last};
  }

  // Forward: `to(k+1, s)` = sum over r of `from(k, r)` times the step weight, for every s. Terms
  // that are 0 (outside the supports of the row and of the step weights) are not visited.
  void ForwardStep(const std::vector<long double>& from, std::vector<long double>& to, int k) const {
    const long double* f = &kernel[Cell(k + 1, 0)];
    const long double* x = &from[Cell(k, 0)];
    const auto [xa, xb] = Support(from, k);
    const int fa = kfirst[At(k + 1)], fb = klast[At(k + 1)];
    Window w;
    for (int s = lo[At(k + 1)]; s <= hi[At(k + 1)]; ++s) {
      const int r0 = std::max(xa, s - fb), r1 = std::min(xb, s - fa);
      to[Cell(k + 1, s)] = UnimodalSum<true>(x, f, s, r0, r1, w);
    }
  }
  // Backward: `to(k, r)` = sum over s of the step weight times `from(k+1, s)`; with `gate`, only
  // over the states s that pass the test.
  void BackwardStep(const std::vector<long double>& from, std::vector<long double>& to, int k, bool gate) {
    const long double* f = &kernel[Cell(k + 1, 0)];
    const long double* x = &from[Cell(k + 1, 0)];
    if (gate) {
      const char* a = &allowed[Cell(k + 1, 0)];
      for (int s = lo[At(k + 1)]; s <= hi[At(k + 1)]; ++s) gated[Cell(k + 1, s)] = a[s] ? x[s] : 0.0L;
      x = &gated[Cell(k + 1, 0)];
    }
    const auto [xa, xb] = Support(gate ? gated : from, k + 1);
    const int fa = kfirst[At(k + 1)], fb = klast[At(k + 1)];
    Window w;
    for (int r = lo[At(k)]; r <= hi[At(k)]; ++r) {
      const int s0 = std::max(xa, r + fa), s1 = std::min(xb, r + fb);
      to[Cell(k, r)] = UnimodalSum<false>(x, f, r, s0, s1, w);
    }
  }

  void Weights() {
    if (weights) return;
    const int K = seq.K;
    for (int s = lo[1]; s <= hi[1]; ++s) W[Cell(1, s)] = F(1, s);
    for (int k = 1; k <= K; ++k) {
      if (k > 1) ForwardStep(W, W, k - 1);
      fscale[At(k)] = RowMax(W, k);
      DivideRow(W, k, fscale[At(k)]);
    }
    weights = true;
  }

  // The backward rows serve the pins and the tilts only; they are made on first use.
  void BackwardWeights() {
    if (backward_weights) return;
    const int K = seq.K;
    BW.assign(W.size(), 0.0L);
    BU.assign(W.size(), 0.0L);
    gated.assign(W.size(), 0.0L);
    BW[Cell(K, static_cast<int>(seq.Y()))] = 1.0L;
    for (int k = K - 1; k >= 1; --k) {
      BackwardStep(BW, BW, k, false);
      bscale[At(k)] = RowMax(BW, k);
      DivideRow(BW, k, bscale[At(k)]);
    }
    backward_weights = true;
  }

  // The states that pass the test: c* > t_k(s); untested: position K and the pinned position.
  void SetThreshold(long double c) {
    Weights();
    if (have_threshold && c == threshold) return;
    const int K = seq.K;
    if (stat.empty()) {
      stat.assign(allowed.size(), kMinusHuge);
      for (int k = 1; k <= K - 1; ++k)
        if (k != K0)
          for (int s = lo[At(k)]; s <= hi[At(k)]; ++s) stat[Cell(k, s)] = TestStatistic(seq, k, s);
    }
    // The rows before the first position whose passing states change stay as they are.
    int from = have_threshold ? K + 1 : 1;
    for (int k = 1; k <= K; ++k)
      for (int s = lo[At(k)]; s <= hi[At(k)]; ++s) {
        const char pass = Reaches(stat[Cell(k, s)], c) ? 0 : 1;
        if (pass != allowed[Cell(k, s)]) from = std::min(from, k);
        allowed[Cell(k, s)] = pass;
      }
    threshold = c;
    have_threshold = true;
    if (from > K) return;
    backward_threshold = false;
    if (from == 1)
      for (int s = lo[1]; s <= hi[1]; ++s) Upre[Cell(1, s)] = W[Cell(1, s)];
    for (int s = lo[At(from)]; s <= hi[At(from)]; ++s)
      U[Cell(from, s)] = allowed[Cell(from, s)] ? Upre[Cell(from, s)] : 0.0L;
    for (int k = from; k <= K - 1; ++k) {
      ForwardStep(U, Upre, k);
      for (int s = lo[At(k + 1)]; s <= hi[At(k + 1)]; ++s) {
        long double& v = Upre[Cell(k + 1, s)];
        v /= fscale[At(k + 1)];
        U[Cell(k + 1, s)] = allowed[Cell(k + 1, s)] ? v : 0.0L;
      }
    }
  }

  void BackwardThreshold() {
    BackwardWeights();
    if (backward_threshold) return;
    const int K = seq.K;
    BU[Cell(K, static_cast<int>(seq.Y()))] = 1.0L;
    for (int k = K - 1; k >= 1; --k) {
      BackwardStep(BU, BU, k, true);
      DivideRow(BU, k, bscale[At(k)]);
    }
    backward_threshold = true;
    tilt_kc = 0;
  }

  // No pin, no tilt: the restricted sum over all at Y_K = Y.
  long double Final() const {
    const std::size_t c = Cell(seq.K, static_cast<int>(seq.Y()));
    return U[c] / W[c];
  }

  // The tilt exp(-delta * Y_kc) on the step from kc to kc + 1 (1 <= kc <= K-1).
  // The logarithms of the restricted and of the whole sums by Y_kc do not depend on delta; they are
  // kept for the points of a power curve.
  long double Tilted(int kc, long double delta) {
    BackwardThreshold();
    if (tilt_kc != kc) {
      for (int r = lo[At(kc)]; r <= hi[At(kc)]; ++r) {
        tilt_inside[At(r)] = LogOf(U[Cell(kc, r)]) + LogOf(BU[Cell(kc, r)]);
        tilt_all[At(r)] = LogOf(W[Cell(kc, r)]) + LogOf(BW[Cell(kc, r)]);
      }
      tilt_kc = kc;
    }
    const long double num = LogSumExp(lo[At(kc)], hi[At(kc)], [&](int r) {
      return tilt_inside[At(r)] - delta * static_cast<long double>(r);
    });
    const long double den = LogSumExp(lo[At(kc)], hi[At(kc)], [&](int r) {
      return tilt_all[At(r)] - delta * static_cast<long double>(r);
    });
    if (!std::isfinite(num)) return 0.0L;
    return std::exp(num - den);
  }

  // The pin of Y_pin at its observed value, position pin exempt (passes without a pin).
  long double Pinned(int pin) {
    BackwardThreshold();
    const std::size_t c = Cell(pin, static_cast<int>(seq.Yc[At(pin)]));
    if (!(Upre[c] > 0.0L) || !(BU[c] > 0.0L)) return 0.0L;
    return std::exp(std::log(Upre[c]) + std::log(BU[c]) - std::log(W[c]) - std::log(BW[c]));
  }
};

// ---------------------------------------------------------------- the engine

namespace {

// Row k, cell d: the scaled weight of d counts at position k (d = 0..the largest step).
std::vector<long double> StepKernels(const Sequence& seq) {
  const LogFactorialTable& L = LogFactorials();
  const int K = seq.K;
  std::vector<long double> kernel(At(K + 1) * kCells, 0.0L);
  const long double Y = static_cast<long double>(seq.Y());
  const int dmax = static_cast<int>(seq.Y());
  if (seq.model == Model::Binomial) {
    const long double N = static_cast<long double>(seq.N());
    long double p = N > 0.0L ? Y / N : 0.5L;
    if (!(p > 0.0L && p < 1.0L)) p = 0.5L;
    const long double lp = std::log(p), lq = std::log1p(-p);
    for (int k = 1; k <= K; ++k) {
      const int n = seq.n[At(k)];
      for (int d = 0; d <= std::min(n, dmax); ++d)
        kernel[At(k) * kCells + At(d)] = std::exp(L[n] - L[d] - L[n - d] + d * lp + (n - d) * lq);
    }
  } else {
    const long double m = Y > 0.0L ? Y / static_cast<long double>(K) : 1.0L;
    const long double lm = std::log(m);
    for (int k = 1; k <= K; ++k)
      for (int d = 0; d <= dmax; ++d) kernel[At(k) * kCells + At(d)] = std::exp(d * lm - L[d]);
  }
  return kernel;
}

}  // namespace

Engine::Engine(const Sequence& seq) : seq_(seq) {}
Engine::~Engine() = default;

Engine::Passes& Engine::PassesFor(int K0, long double threshold) {
  if (kernel_.empty()) kernel_ = StepKernels(seq_);
  std::unique_ptr<Passes>& p = K0 == 0 ? unpinned_ : pinned_;
  if (!p || p->K0 != K0) p = std::make_unique<Passes>(seq_, kernel_, K0);
  p->SetThreshold(threshold);
  return *p;
}

long double Engine::Call(int K0, int kc, long double c, long double delta, const TableOutput* out) {
  const int K = seq_.K;
  long double threshold;
  if (kc <= 0) {
    threshold = ObserveMaximum(seq_, (kc == 0 && K0 <= 1) ? out : nullptr).threshold;
  } else {
    threshold = c - kThresholdOffset;
  }
  const bool tilt = kc >= 1 && kc <= K - 1 && delta != 0.0L;
  const bool pin = K0 >= 1 && K0 <= K - 1;
  if (!pin) {
    Passes& p = PassesFor(0, threshold);
    return tilt ? p.Tilted(kc, delta) : p.Final();
  }
  if (!tilt) return PassesFor(0, threshold).Pinned(K0);
  return PassesFor(K0, threshold).Tilted(kc, delta);
}

std::vector<long double> Engine::ConfidenceSet(const TableOutput* out) {
  const long double threshold = ObserveMaximum(seq_, out).threshold;
  Passes& p = PassesFor(0, threshold);
  std::vector<long double> q;
  for (int K0 = 1; K0 <= seq_.K - 1; ++K0) q.push_back(p.Pinned(K0));
  return q;
}

long double Engine::NullProb(long double c) { return PassesFor(0, c).Final(); }

long double Engine::SizeAtCriticalPoint(long double cp) { return 1.0L - Call(0, 1, cp, 0.0L, nullptr); }

long double MaxAccT1EngineBinomial(int K, int K0, int kc, long double c, long double delta, Counts y, Counts n,
                                   const TableOutput* out) {
  Engine e(Sequence::Binomial(K, y, n));
  return e.Call(K0, kc, c, delta, out);
}

long double MaxAccT1EnginePoisson(int K, int K0, int kc, long double c, long double delta, Counts y,
                                  const TableOutput* out) {
  Engine e(Sequence::Poisson(K, y));
  return e.Call(K0, kc, c, delta, out);
}

long double MaxAccT1NullProbPoisson(int K, Counts y, long double c) {
  Engine e(Sequence::Poisson(K, y));
  return e.NullProb(c);
}

}  // namespace maxacct1
