#include "console/gorvath/stepa.h"

#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/common/lattice.h"
#include "console/common/reader.h"

namespace stepa {

using console::FormatFixed;
using console::FormatInt;
using console::FormatReal;
namespace lat = console::lattice;

std::string HandOverLine(double p_max_t, int position, double cd1, double cd2, double df, double delta2) {
  std::string line = FormatReal(p_max_t) + " " + FormatInt(position, 4) + " ";
  for (double v : {cd1, cd2, df, delta2}) {
    const std::string text = FormatReal(v);
    if (!text.empty() && text[0] == '-') line += ' ';
    line += text;
  }
  return line;
}

namespace {

// The third pass: for a target t, the conditional moments of z_t and the cross sums of the
// squared statistics of the positions after t, given each state. Per state only the sums over
// the later positions are kept (their terms enter the cumulants only through these sums):
//   m1, m2, m4, m6 = E[z_t], E[z_t^2], E[z_t^4], E[z_t^6]
//   g22  = sum_j E[z_t^2 z_j^2],  g24 = sum_j E[z_t^2 z_j^4],  g42 = sum_j E[z_t^4 z_j^2],
//   g222 = sum_{j<l} E[z_t^2 z_j^2 z_l^2]            (t < j < l <= the positions passed so far)
// Adding position k-1 with w = z_(k-1)(a) of the predecessor a extends each sum by its new terms:
//   g22 += w^2 m2, g24 += w^4 m2, g42 += w^2 m4, g222 += w^2 g22.
// Stored as doubles, like every table of step A.
struct ZMoments {
  double m1, m2, m4, m6, g22, g24, g42, g222;
};

template <class Engine>
class ThirdPass {
 public:
  using Real = typename Engine::Real;
  static constexpr bool kWantsStates = true;

  ThirdPass(int K, const std::vector<Real>& mean, const std::vector<Real>& sd, lat::MemoryMeter& meter)
      : mean_(mean), sd_(sd), meter_(meter), result_(static_cast<std::size_t>(K) + 1) {}
  ~ThirdPass() { Release(); }

  // z_t(a) = (E[t] - a)/sqrt(V[t]), 0 when V[t] <= 0.
  Real Z(int t, lat::Sum a) const {
    const Real sd = sd_[static_cast<std::size_t>(t)];
    if (!(sd > 0)) return 0;
    return (mean_[static_cast<std::size_t>(t)] - static_cast<Real>(a)) / sd;
  }

  void BeginTarget(int) { Release(); }
  void BeginStage(int, int, std::size_t cells) {
    meter_.Remove(cur_.capacity() * sizeof(ZMoments));
    cur_.assign(cells, ZMoments{0, 0, 0, 0, 0, 0, 0, 0});
    meter_.Add(cur_.capacity() * sizeof(ZMoments));
  }
  void State(int t, int k, const lat::StateView<Real>& v) {
    Real m1 = 0, m2 = 0, m4 = 0, m6 = 0, g22 = 0, g24 = 0, g42 = 0, g222 = 0;
    if (k == t + 1) {
      for (const lat::Predecessor<Real>& p : v.preds) {
        const Real z = Z(t, p.s);
        const Real z2 = z * z;
        m1 += p.T * z;
        m2 += p.T * z2;
        m4 += p.T * (z2 * z2);
        m6 += p.T * (z2 * z2 * z2);
      }
    } else {
      for (const lat::Predecessor<Real>& p : v.preds) {
        const ZMoments& q = prev_[p.cell];
        const Real w = Z(k - 1, p.s);
        const Real w2 = w * w;
        const Real w4 = w2 * w2;
        const Real T = p.T;
        m1 += T * q.m1;
        m2 += T * q.m2;
        m4 += T * q.m4;
        m6 += T * q.m6;
        g22 += T * (q.g22 + w2 * q.m2);
        g24 += T * (q.g24 + w4 * q.m2);
        g42 += T * (q.g42 + w2 * q.m4);
        g222 += T * (q.g222 + w2 * q.g22);
      }
    }
    ZMoments& c = cur_[v.cell];
    c.m1 = static_cast<double>(m1);
    c.m2 = static_cast<double>(m2);
    c.m4 = static_cast<double>(m4);
    c.m6 = static_cast<double>(m6);
    c.g22 = static_cast<double>(g22);
    c.g24 = static_cast<double>(g24);
    c.g42 = static_cast<double>(g42);
    c.g222 = static_cast<double>(g222);
  }
  void EndStage(int, int) {
    meter_.Remove(prev_.capacity() * sizeof(ZMoments));
    prev_.swap(cur_);
    cur_.clear();
    cur_.shrink_to_fit();
  }
  void EndTarget(int t, bool reached) {
    result_[static_cast<std::size_t>(t)] =
        reached && !cur_.empty() ? cur_[0] : ZMoments{0, 0, 0, 0, 0, 0, 0, 0};
    Release();
  }
  const ZMoments& result(int t) const { return result_[static_cast<std::size_t>(t)]; }

 private:
  void Release() {
    meter_.Remove((prev_.capacity() + cur_.capacity()) * sizeof(ZMoments));
    prev_.clear();
    prev_.shrink_to_fit();
    cur_.clear();
    cur_.shrink_to_fit();
  }
  const std::vector<Real>& mean_;
  const std::vector<Real>& sd_;
  lat::MemoryMeter& meter_;
  std::vector<ZMoments> prev_, cur_;
  std::vector<ZMoments> result_;
};

void RowsLine(const platform::Vector<std::int32_t>& y, int K, console::Console& con, console::ResultsFile& csv) {
  std::string c, f;
  for (int k = 1; k <= K; ++k) {
    c += FormatInt(y(k), 4);
    f += "," + FormatInt(y(k), 4);
  }
  con.Line(c);
  csv.Line(f);
}

template <class Variant>
StepAResult Compute(const Build& build, const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
                    const platform::Vector<std::int32_t>& n, int K, console::Console& con, console::ResultsFile& csv,
                    console::ResultsFile& tmp, console::RangeEventCounters& counters) {
  using Engine = lat::Engine<Variant>;
  using Real = typename Engine::Real;
  const bool binomial = build.model == Model::Binomial;
  StepAResult r;
  r.p_max_t = 1.0;

  // A2: prefix sums, the data listing.
  std::vector<std::int64_t> Y(static_cast<std::size_t>(K) + 1, 0), N(Y), S(Y);
  for (int k = 1; k <= K; ++k) {
    Y[k] = Y[k - 1] + y(k);
    N[k] = N[k - 1] + (binomial ? n(k) : 0);
    const std::int64_t next = k < K ? std::int64_t{x(k + 1)} : std::int64_t{x(k)} + 1;  // x[K+1] = x[K] + 1
    S[k] = S[k - 1] + (next - x(k)) * Y[k];
  }
  csv.Line("K," + FormatInt(K, 4));
  csv.Line();
  csv.Line(binomial ? "k,x[k],y[k],n[k],Y[k],N[k],S[k]" : "k,x[k],y[k],Y[k],S[k]");
  con.Line();
  con.Line(binomial ? "       k     x[k]    y[k]    n[k]    Y[k]    N[k]    S[k]"
                    : "       k    x[k]    y[k]    Y[k]    S[k]");
  const std::string dashes = "  " + std::string(binomial ? 56 : 40, '-');
  con.Line(dashes);
  for (int k = 1; k <= K; ++k) {
    std::vector<std::int64_t> cells = {k, x(k), y(k)};
    if (binomial) cells.push_back(n(k));
    cells.push_back(Y[k]);
    if (binomial) cells.push_back(N[k]);
    cells.push_back(S[k]);
    std::string f, c;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) f += ",";
      f += FormatInt(cells[i], 6);
      c += FormatInt(cells[i], 8);
    }
    csv.Line(f);
    con.Line(c);
  }
  con.Line(dashes);
  con.Line();
  con.Line("Now calculating ........... ");
  con.Line();

  // Data the lattice cannot work on are refused with one line before any table is built.
  if (K >= 1) {
    if (const std::optional<std::string> refusal = console::CheckPositionCountData(K, x, y, n, binomial)) {
      con.Line(*refusal);
      csv.Line();
      csv.Line(*refusal);
      return r;
    }
  }
  auto only_one = [&] {
    con.Line("Only one solution !");
    csv.Line();
    csv.Line("Only one solution !");
    RowsLine(y, K, con, csv);
    csv.Line();
    r.only_one_solution = true;
  };
  // Fewer than three rows: no sum is free.
  if (K < 3) {
    only_one();
    return r;
  }

  typename Engine::Report report;
  if (binomial) report = [&con](std::string_view m) { console::ReportErrorStepA(con, m); };
  Engine engine(K, x, y, n, typename Engine::Model{}, typename Engine::Guard{&counters.over_underflow, &con},
                typename Engine::Pin{}, report);

  // A3: conditional means and variances.
  platform::Vector<Real> Ev, Vv;
  lat::Progress first;
  first.on_target = [&con](int j) { con.Line("1st step : k= " + FormatInt(j, 4)); };
  engine.ConditionalMoments(Ev, Vv, first);
  const int T = K - 2;
  r.E.assign(static_cast<std::size_t>(K) + 1, 0.0);
  r.V = r.E;
  r.z = r.E;
  r.lower = r.E;
  r.upper = r.E;
  std::vector<Real> mean(static_cast<std::size_t>(K) + 1, 0), sd(mean);
  Real var_sum = 0;
  // A sum whose value is fixed by the end pair has V = m2 - E^2 = 0 in exact arithmetic, but the
  // rounding of the stored log-probabilities leaves a few units of the last place of m2 there
  // (either sign). Such a V is the zero it stands for: otherwise it would make a huge z of
  // rounding noise or a negative-variance stop out of data with no free value at that position.
  const Real noise = static_cast<Real>(64.0 * K * std::numeric_limits<double>::epsilon());
  for (int t = 1; t <= T; ++t) {
    Real v = Vv(t);
    const Real m2 = Ev(t) * Ev(t) + std::fabs(v);
    if (std::fabs(v) <= noise * m2) v = 0;
    r.E[t] = static_cast<double>(Ev(t));
    r.V[t] = static_cast<double>(v);
    var_sum += v;
  }

  // A4: standardized statistics and their maximum.
  if (var_sum == 0) {
    only_one();
    return r;
  }
  Real chi2 = 0;
  constexpr Real kTieTolerance = static_cast<Real>(1e-9);
  Real zmax = -999999;
  int pos = 0;
  for (int t = 1; t <= T; ++t) {
    const Real V = r.V[t];
    Real z = 0;
    if (V > 0) {
      z = (static_cast<Real>(r.E[t]) - static_cast<Real>(S[t])) / std::sqrt(V);
      chi2 += z * z;
    } else if (V < 0) {
      const std::string msg = "Error : V[" + FormatInt(t, 2) + "] < 0 ?";
      con.Line();
      con.Line(msg);
      csv.Line();
      csv.Line(msg);
      RowsLine(y, K, con, csv);
      csv.Line();
      r.negative_variance = true;
      return r;
    }
    r.z[t] = static_cast<double>(z);
    // Positions whose |z| tie in exact arithmetic differ here by the rounding of E and V, which
    // differs between the builds; the first of tied positions keeps the maximum, so a later one
    // takes it only when it is larger beyond that rounding.
    if (std::fabs(z) > zmax + kTieTolerance * std::fabs(zmax)) {
      zmax = std::fabs(z);
      pos = t;
    }
  }
  r.zm = static_cast<double>(zmax);
  r.chi2 = static_cast<double>(chi2);
  r.position_of_max = pos;
  con.Line();
  con.Line("max at K = " + FormatInt(pos, 6));
  con.Line();
  csv.Line();
  csv.Line("zm =," + FormatFixed(r.zm, 10, 6));
  csv.Line("max at K =," + FormatInt(pos, 6));
  csv.Line();
  // The bands; a position whose variance is not positive places no constraint on the maximum.
  platform::Vector<double> lo_b(K), up_b(K);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (int t = 1; t <= T; ++t) {
    const Real root = std::sqrt(std::max<Real>(static_cast<Real>(r.V[t]), 0));
    r.lower[t] = static_cast<double>(static_cast<Real>(r.E[t]) - static_cast<Real>(r.zm) * root + static_cast<Real>(1e-10));
    r.upper[t] = static_cast<double>(static_cast<Real>(r.E[t]) + static_cast<Real>(r.zm) * root - static_cast<Real>(1e-10));
    csv.Line("d*," + FormatInt(t, 4) + "," + FormatFixed(r.lower[t], 10, 6) + "," + FormatFixed(r.upper[t], 10, 4));
    lo_b(t) = r.V[t] > 0 ? r.lower[t] : -kInf;
    up_b(t) = r.V[t] > 0 ? r.upper[t] : kInf;
    mean[static_cast<std::size_t>(t)] = static_cast<Real>(r.E[t]);
    sd[static_cast<std::size_t>(t)] = r.V[t] > 0 ? std::sqrt(static_cast<Real>(r.V[t])) : 0;
  }
  for (int t = K - 1; t <= K; ++t) {
    r.lower[t] = static_cast<double>(S[t]) - 1e-5;
    r.upper[t] = static_cast<double>(S[t]) + 1e-5;
    lo_b(t) = r.lower[t];
    up_b(t) = r.upper[t];
  }

  // A5: the probability of staying inside.
  lat::Progress second;
  second.on_stage = [&con](int, int k) { con.Line("2nd step : k= " + FormatInt(k, 4)); };
  const Real fp = engine.InsideProbability(lat::InsideForm::TwoSided, lo_b, up_b, second);
  r.p_max_t = static_cast<double>(1 - fp);

  // A6: moments of the standardized statistics.
  con.Line();
  ThirdPass<Engine> third(K, mean, sd, engine.memory());
  lat::Progress last;
  last.on_target = [&con](int j) { con.Line("Last step: k= " + FormatInt(j, 4)); };
  engine.RunTargets(third, last);
  r.table_bytes_peak = engine.memory().peak;
  r.m1.assign(static_cast<std::size_t>(K) + 1, 0.0);
  r.m2 = r.m4 = r.m6 = r.m1;
  Real sum4 = 0, sum6 = 0, sum22 = 0, sum24 = 0, sum42 = 0, sum222 = 0;
  for (int t = 1; t <= T; ++t) {
    const ZMoments& q = third.result(t);
    r.m1[t] = q.m1;
    r.m2[t] = q.m2;
    r.m4[t] = q.m4;
    r.m6[t] = q.m6;
    sum4 += q.m4;
    sum6 += q.m6;
    sum22 += q.g22;
    sum24 += q.g24;
    sum42 += q.g42;
    sum222 += q.g222;
  }
  csv.Line();
  csv.Line("k,m1,m2,m4,m6");
  for (int t = 1; t <= T; ++t) {
    csv.Line(FormatInt(t, 6) + "," + FormatFixed(r.m1[t], 20, 6) + "," + FormatFixed(r.m2[t], 20, 6) + "," +
             FormatFixed(r.m4[t], 20, 6) + "," + FormatFixed(r.m6[t], 20, 6));
  }

  // A7: cumulants and the constants of the approximation.
  int positive = 0;
  for (int t = 1; t <= T; ++t) positive += r.V[t] > 0 ? 1 : 0;
  const Real eta1 = positive;
  const Real eta2 = 2 * sum22 + sum4;
  const Real eta3 = 3 * (sum24 + sum42) + sum6 + 6 * sum222;
  const Real kappa1 = eta1;
  Real kappa2 = eta2 - eta1 * eta1;
  // When (chi+)^2 takes a single value, kappa2 is 0 in exact arithmetic, but the subtraction keeps
  // the rounding of eta2 and would turn it into a huge df (and step B into p-values that are not
  // numbers). A kappa2 this small against eta2 stands for 0: df is then not finite, and counted
  // as a df that is not positive. (Any real kappa2 this small would give a df above 10^9.)
  if (std::fabs(kappa2) <= static_cast<Real>(1e-9) * std::fabs(eta2)) kappa2 = 0;
  const Real kappa3 = eta3 - 3 * eta2 * eta1 + 2 * eta1 * eta1 * eta1;
  const Real d = static_cast<Real>(0.5) * kappa2 / kappa1;
  const Real df = 2 * kappa1 * kappa1 / kappa2;
  const Real h = static_cast<Real>(0.5) * kappa1 * kappa3 / (kappa2 * kappa2) - 1;
  const Real delta2 = 2 * df * h / ((df + 2) * 3 * (df + 4));
  r.sum4 = static_cast<double>(sum4);
  r.sum6 = static_cast<double>(sum6);
  r.sum22 = static_cast<double>(sum22);
  r.sum24 = static_cast<double>(sum24);
  r.sum42 = static_cast<double>(sum42);
  r.sum222 = static_cast<double>(sum222);
  r.eta1 = static_cast<double>(eta1);
  r.eta2 = static_cast<double>(eta2);
  r.eta3 = static_cast<double>(eta3);
  r.kappa1 = static_cast<double>(kappa1);
  r.kappa2 = static_cast<double>(kappa2);
  r.kappa3 = static_cast<double>(kappa3);
  r.d = static_cast<double>(d);
  r.df = static_cast<double>(df);
  r.delta2 = static_cast<double>(delta2);
  r.computed = true;
  csv.Line();
  if (binomial) {
    csv.Line("sum4, " + FormatFixed(r.sum4, 12, 6));
    csv.Line("sum6, " + FormatFixed(r.sum6, 12, 6));
    csv.Line("sum22, " + FormatFixed(r.sum22, 12, 6));
    csv.Line("sum24, " + FormatFixed(r.sum24, 12, 6));
    csv.Line("sum42, " + FormatFixed(r.sum42, 12, 6));
    csv.Line("sum222, " + FormatFixed(r.sum222, 12, 6));
  }
  csv.Line("eta1, " + FormatFixed(r.eta1, 12, 6));
  csv.Line("eta2, " + FormatFixed(r.eta2, 12, 6));
  csv.Line("eta3, " + FormatFixed(r.eta3, 12, 6));
  csv.Line("kappa1, " + FormatFixed(r.kappa1, 12, 6));
  csv.Line("kappa2, " + FormatFixed(r.kappa2, 12, 6));
  csv.Line("kappa3, " + FormatFixed(r.kappa3, 12, 6));
  csv.Line("(chi+)2," + FormatFixed(r.chi2, 12, 6) + ",(test statistic)");
  if (!(r.df > 0) || !std::isfinite(r.df)) {
    ++counters.negative_df;
    return r;
  }
  r.cd1 = static_cast<double>(chi2 / d);
  r.cd2 = static_cast<double>(chi2 / (2 * d));
  tmp.Line(HandOverLine(r.p_max_t, pos, r.cd1, r.cd2, r.df, r.delta2));
  r.handed_over = true;
  con.Line();
  con.Line("--- Results ---");
  con.Line();
  con.Line("df         : " + FormatFixed(r.df, 12, 6));
  con.Line("d          : " + FormatFixed(r.d, 12, 6));
  csv.Line();
  csv.Line("--- Results ---");
  csv.Line();
  csv.Line("df," + FormatFixed(r.df, 12, 6));
  csv.Line("d," + FormatFixed(r.d, 12, 6));
  return r;
}

}  // namespace

namespace {

StepAResult ComputeBuild(const Build& build, const platform::Vector<std::int32_t>& x,
                         const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                         console::Console& con, console::ResultsFile& csv, console::ResultsFile& tmp,
                         console::RangeEventCounters& counters) {
  if (build.model == Model::Binomial) {
    if (build.arithmetic == Arithmetic::Extended) {
      return Compute<lat::StepABinomialVariant<lat::DoubleStoredExtendedPrecision>>(build, x, y, n, K, con, csv, tmp,
                                                                                     counters);
    }
    return Compute<lat::StepABinomialVariant<lat::DoublePrecision>>(build, x, y, n, K, con, csv, tmp, counters);
  }
  if (build.arithmetic == Arithmetic::Extended) {
    return Compute<lat::StepAPoissonVariant<lat::DoubleStoredExtendedPrecision>>(build, x, y, n, K, con, csv, tmp,
                                                                                  counters);
  }
  return Compute<lat::StepAPoissonVariant<lat::DoublePrecision>>(build, x, y, n, K, con, csv, tmp, counters);
}

}  // namespace

StepAResult CumChi2StepA(const Build& build, const platform::Vector<std::int32_t>& x,
                         const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                         console::Console& con, console::ResultsFile& csv, console::ResultsFile& tmp,
                         console::RangeEventCounters& counters) {
  try {
    return ComputeBuild(build, x, y, n, K, con, csv, tmp, counters);
  } catch (const std::bad_alloc&) {
    // The engine refuses tables that would not fit before it builds them (the estimate of every
    // stage comes first); memory that runs out all the same while they grow ends the same way.
    // Nothing has been handed over: the hand-over line is the last thing a computation writes.
    StepAResult r;
    r.too_large = true;
    con.Line(kTablesTooLarge);
    csv.Line();
    csv.Line(kTablesTooLarge);
    return r;
  }
}

}  // namespace stepa
