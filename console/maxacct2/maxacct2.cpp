/*
 * Computes the max acc. t2 p-values (concave, convex, two-tailed) for one data set under a Poisson
 * or binomial model. MaxAccT2PValue picks the lattice variant and calls Compute, which lists the
 * data, refuses unusable data, reduces the positions, builds the engine, and gets the moments E
 * and V. It then finds each form's maximum and its boundary band in the order concave, convex,
 * two-tailed, and passes the three bands to InsidePValues. Any stop returns early, so later fields
 * of PValueResult keep their defaults. Running out of memory anywhere becomes a plain refusal.
 */
#include "console/maxacct2/maxacct2.h"

#include <cmath>
#include <numeric>
#include <new>
#include <optional>
#include <string>

#include "console/common/listing.h"
#include "console/common/reader.h"

namespace maxacct2 {

using console::FormatFixed;
using console::FormatInt;

// ---------------------------------------------------------------- shared pieces

Sums SumsOf(const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
            const platform::Vector<std::int32_t>& n, int K, bool binomial) {
  Sums s;
  // Index 0 holds 0 so that every prefix sum can read entry k-1; the vectors have K+1 entries.
  s.Y.assign(static_cast<std::size_t>(K) + 1, 0);
  s.N = s.S = s.Y;
  for (int k = 1; k <= K; ++k) {
    s.Y[k] = s.Y[k - 1] + y(k);
    // Under the Poisson model N stays all zero.
    s.N[k] = s.N[k - 1] + (binomial ? n(k) : 0);
    const std::int64_t next = k < K ? std::int64_t{x(k + 1)} : std::int64_t{x(k)} + 1;  // x[K+1] = x[K] + 1
    // S adds each gap times the running count. For x = 1,3,4 and y = 2,1,5: Y = 2,3,8, gaps =
    // 2,1,1, so S = 4,7,15.
    s.S[k] = s.S[k - 1] + (next - x(k)) * s.Y[k];
  }
  return s;
}

Real Statistic(Form form, const lat::CentredSum<Real>& m, Real fill) {
  // A centred sum that is not free gets `fill`, which the callers choose so that it cannot win a
  // maximum.
  if (!m.Free()) return fill;
  const Real z = m.Z(0);  // (E - S)/sqrt(V) at the observed sum
  // Negating for the convex form lets one larger-is-more-extreme search serve both one-tailed
  // forms.
  return form == Form::Convex ? -z : z;
}

Maximum FindMaximum(Form form, const Moments& m, int T, Real start, Real fill) {
  // Position 0 means no j beat `start`, and callers read it as "no maximum".
  Maximum best{start, 0};
  Real best_scale = 0;
  for (int j = 1; j <= T; ++j) {
    const lat::CentredSum<Real>& c = m.centred[static_cast<std::size_t>(j)];
    Real t = Statistic(form, c, fill);
    if (form == Form::TwoTailed) t = std::fabs(t);
    const Real scale = c.Scale();
    // Both scales go to ExceedsBeyondRounding, so a rounding-level difference is not taken as a
    // new maximum.
    if (lat::ExceedsBeyondRounding(t, scale, best.zm, best_scale, kTieTolerance)) {
      best = {t, j};
      best_scale = scale;
    }
  }
  return best;
}

Band Boundary(Form form, const Moments& m, const Sums& sums, const Maximum& max, int K, Real end_margin) {
  Band b;
  // ±kHuge marks an unconstrained side. Concave bands set only lower bounds, convex only upper,
  // and two-tailed both.
  b.lower.assign(K, -kHuge);
  b.upper.assign(K, kHuge);
  b.centre.assign(static_cast<std::size_t>(std::max(K, 0)) + 1, 0);
  // With no maximum the reference scale is 0.
  const Real at_max = max.position >= 1 ? m.centred[static_cast<std::size_t>(max.position)].Scale() : Real(0);
  for (int j = 1; j <= K - 2; ++j) {
    const lat::CentredSum<Real>& c = m.centred[static_cast<std::size_t>(j)];
    if (!c.Free()) continue;  // no constraint
    b.centre[static_cast<std::size_t>(j)] = sums.S[j];
    const lat::CentredBounds<Real> at = lat::BoundaryAbout(c, max.zm, at_max, Real(1e-10L), kTieTolerance);
    if (form != Form::Convex) b.lower(j) = at.lower;
    if (form != Form::Concave) b.upper(j) = at.upper;
  }
  // The last two sums have zero variance, so they are held within ±end_margin of their observed
  // values. The `k < 1` check skips them when K < 2.
  for (int k = K - 1; k <= K; ++k) {
    if (k < 1) continue;
    b.centre[static_cast<std::size_t>(k)] = sums.S[k];
    if (form != Form::Convex) b.lower(k) = -end_margin;
    if (form != Form::Concave) b.upper(k) = end_margin;
  }
  return b;
}

void NegativeVarianceStop(int j, const platform::Vector<std::int32_t>& y, int K, console::Console& con,
                          console::ResultsFile& csv, console::RangeEventCounters& counters) {
  // This counts the event, then refuses and waits for Enter after writing the lines.
  ++counters.negative_variance;
  con.Refuse();
  console::WriteNegativeVarianceLines(j, y, K, con, csv);
  con.WaitForEnter();
}

void NoMaximumStop(const platform::Vector<std::int32_t>& y, int K, console::Console& con, console::ResultsFile& csv) {
  con.Refuse();
  csv.Line();
  csv.Line("No max K !");
  con.Line("No max k !");
  console::WriteCountsLine(y, K, con, csv);
  csv.Line();
  con.WaitForEnter();
}

// The console gets the line alone, while the file gets a blank line before it.
void Refuse(std::string_view line, console::Console& con, console::ResultsFile& csv) {
  con.Line(line);
  csv.Line();
  csv.Line(line);
}

// ---------------------------------------------------------------- the p-value computation

namespace {

struct Texts {
  std::string_view max_concave, max_convex, max_two;  // console labels of the maxima
};
// Binomial runs use the first label set and Poisson runs the second. They differ only in padding.
constexpr Texts kJovaneTexts{"max(concave) :    ", "max(convex) :     ", "max(two-tailed) : "};
constexpr Texts kNettaryTexts{"max(concave) :   ", "max(convex) :    ", "max(two-tailed) :"};

// The header columns match the rows that Compute pushes for each model.
constexpr console::RowListingTexts kBinomialListing{
    "k,x[k],y[k],n[k],Y[k],N[k],S[k]", "       k     x[k]    y[k]    n[k]    Y[k]    N[k]    S[k]",
    "  --------------------------------------------------------",
    "  --------------------------------------------------------"};
constexpr console::RowListingTexts kPoissonListing{"k,x[k],y[k],Y[k],S[k]", "       k    x[k]    y[k]    Y[k]    S[k]",
                                                   "  ----------------------------------------",
                                                   "  ----------------------------------------"};

void MaximumLines(std::string_view console_label, std::string_view file_label, const Maximum& m,
                  console::Console& con, console::ResultsFile& csv) {
  con.Line(std::string(console_label) + FormatFixed(m.zm, 10, 6) + " at K = " + FormatInt(m.position, 5));
  csv.Line(std::string(file_label) + FormatFixed(m.zm, 10, 6) + ",at K =," + FormatInt(m.position, 5));
}

template <class Variant>
void Compute(Model model, const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
             const platform::Vector<std::int32_t>& n, int K, console::Console& con, console::ResultsFile& csv,
             console::RangeEventCounters& counters, PValueResult& r) {
  using Engine = lat::Engine<Variant>;
  const bool binomial = model == Model::Binomial;
  const Texts& texts = binomial ? kJovaneTexts : kNettaryTexts;
  // These sums use the unreduced positions and serve only the listing. The bands use `sums`, which
  // is built from the reduced positions.
  const Sums data_sums = SumsOf(x, y, n, K, binomial);
  // Once the total count exceeds 80, progress lines are shown on the console.
  const std::int64_t total = data_sums.Y[K];

  csv.Line("K," + FormatInt(K, 4));
  csv.Line();
  std::vector<std::vector<std::int64_t>> rows;
  for (int k = 1; k <= K; ++k) {
    if (binomial) {
      rows.push_back({k, x(k), y(k), n(k), data_sums.Y[k], data_sums.N[k], data_sums.S[k]});
    } else {
      rows.push_back({k, x(k), y(k), data_sums.Y[k], data_sums.S[k]});
    }
  }
  console::WriteRowListing(binomial ? kBinomialListing : kPoissonListing, rows, "Now calculating ........... ", con,
                           csv);

  // Data the lattice cannot work on are refused with one line before any table is built.
  if (K >= 1) {
    // Data that fail the check are refused before any table is built.
    if (const std::optional<std::string> refusal = console::CheckPositionCountData(K, x, y, n, binomial)) {
      Refuse(*refusal, con, csv);
      r.refused = true;
      return;
    }
  }

  // The test runs on the reduced positions; means and variances are written in the data's units.
  const Reduction red = ReducePositions(x, K);
  const Sums sums = SumsOf(red.x, y, n, K, binomial);
  // Moments are written back in the data's units: E is scaled by g and V by g². With g = 5, E = 2
  // and V = 3 become 10 and 75.
  const Real unit = static_cast<Real>(red.g);
  r.moments.Reset(K);
  const int T = K - 2;
  std::optional<Engine> engine;
  // The engine exists only for K ≥ 3. For smaller K, T ≤ 0, so var_sum is 0 and the function
  // returns before `*engine` is used.
  if (K >= 3) {
    typename Engine::Report report = [&con, &csv](std::string_view m) { console::ReportErrorToFile(con, csv, m); };
    engine.emplace(K, red.x, y, n, typename Engine::Model{},
                   typename Engine::Guard{&counters.over_underflow, &con, &csv}, typename Engine::Pin{}, report);
  }
  csv.Line();
  csv.Line("k,E,V");
  if (engine) {
    std::function<void(int)> on_target;
    if (total > 80) {
      on_target = [&con](int j) {
        con.Line("Now calculating (bottom-up) " + FormatInt(j, 4) + "th Sk =" + FormatInt(j + 1, 4));
      };
    }
    ForwardBackwardMoments(*engine, r.moments, on_target);
    for (int j = 1; j <= T; ++j) {
      csv.Line(FormatInt(j, 6) + "," + FormatFixed(r.moments.E(j) * unit, 12, 6) + "," +
               FormatFixed(r.moments.V(j) * unit * unit, 12, 6));
    }
  }
  csv.Line();

  Real var_sum = 0;
  for (int j = 1; j <= T; ++j) var_sum += r.moments.V(j);
  // All variances zero, including the case T ≤ 0, means the observed data admit only one solution.
  if (var_sum == 0) {
    csv.Line();
    csv.Line("Only one solution !");
    con.Line("Only one solution !");
    console::WriteCountsLine(y, K, con, csv);
    csv.Line();
    r.only_one_solution = true;
    return;
  }

  // Concave: the first negative variance stops the computation.
  for (int j = 1; j <= T; ++j) {
    if (r.moments.V(j) < 0) {
      NegativeVarianceStop(j, y, K, con, csv, counters);
      r.negative_variance = true;
      return;
    }
  }
  // The start of -999999 and a fill of -kHuge keep non-free positions out. The two-tailed search
  // uses fill 0 because its values are taken as absolute.
  r.concave = FindMaximum(Form::Concave, r.moments, T, -999999, -kHuge);
  MaximumLines(texts.max_concave, "max(concave),", r.concave, con, csv);
  // A one-tailed search without a maximum returns silently. Only the two-tailed one reports
  // through NoMaximumStop.
  if (r.concave.position == 0) return;
  // Each band needs its own maximum, so the maximum must be found first.
  const Band concave = Boundary(Form::Concave, r.moments, sums, r.concave, K, 0.1L);

  r.convex = FindMaximum(Form::Convex, r.moments, T, -999999, -kHuge);
  MaximumLines(texts.max_convex, "max(convex),", r.convex, con, csv);
  if (r.convex.position == 0) return;
  const Band convex = Boundary(Form::Convex, r.moments, sums, r.convex, K, 0.1L);

  r.two_tailed = FindMaximum(Form::TwoTailed, r.moments, T, -999999, 0);
  MaximumLines(texts.max_two, "max(two-tailed),", r.two_tailed, con, csv);
  if (r.two_tailed.position == 0) {
    NoMaximumStop(y, K, con, csv);
    return;
  }
  const Band two = Boundary(Form::TwoTailed, r.moments, sums, r.two_tailed, K, 0.1L);

  // This builds a separate Progress for each form, with stage lines only above the 80-count
  // threshold.
  auto progress = [&con, total](std::string_view label) {
    lat::Progress p;
    if (total > 80) p.on_stage = [&con, label](int, int k) { con.Line(std::string(label) + FormatInt(k, 4)); };
    return p;
  };
  r.p = InsidePValues(*engine, concave, convex, two, progress("Fp (concave): "), progress("Fp (convex): "),
                      progress("Fp (two-tailed): "));
  // `computed` is set only after all three p-values exist.
  r.computed = true;
  r.table_bytes_peak = engine->memory().peak;
}

}  // namespace

PValueResult MaxAccT2PValue(Model model, const platform::Vector<std::int32_t>& x,
                            const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                            console::Console& con, console::ResultsFile& csv, console::RangeEventCounters& counters) {
  PValueResult r;
  // The engine or vector growth may throw bad_alloc at any point inside Compute.
  try {
    if (model == Model::Binomial) {
      Compute<lat::MaxAccT2BinomialVariant>(model, x, y, n, K, con, csv, counters, r);
    } else {
      Compute<lat::MaxAccT2PoissonVariant>(model, x, y, n, K, con, csv, counters, r);
    }
  } catch (const std::bad_alloc&) {
    // The engine refuses tables that would not fit before it builds them; memory that runs out
    // all the same while they grow ends the same way.
    Refuse(kTablesTooLarge, con, csv);
    // Clearing `r` drops any moments or maxima that were filled in before memory ran out, so a
    // refused result carries no partial values.
    r = PValueResult{};
    r.refused = true;
  }
  return r;
}

}  // namespace maxacct2
