#include "console/maxacct2/confidence_set.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/common/lattice.h"
#include "console/common/listing.h"
#include "console/common/reader.h"

namespace maxacct2 {

using console::FormatFixed;
using console::FormatInt;

namespace {

using Engine = lat::Engine<lat::ConfidenceSetVariant>;

// The P = 0 part of a call after the moments: the E,V lines, the statistics, the maxima and the
// boundaries (on the reduced positions `sums`; written in the data's units: the sums `data`,
// means times `unit`, variances times its square). Returns false when the computation ends early.
bool TestAndBoundaries(const Sums& sums, const Sums& data, Real unit, const platform::Vector<std::int32_t>& y, int K,
                       ConfidenceSetState& st, console::Console& con, console::ResultsFile& csv,
                       console::RangeEventCounters& counters) {
  Moments& m = st.moments;
  csv.Line();
  for (int k = 1; k <= K; ++k) {
    const Real E = k >= K - 1 ? static_cast<Real>(data.S[k]) : m.E(k) * unit;
    csv.Line(FormatInt(k, 8) + ",E," + FormatFixed(E, 12, 3) + ",V," + FormatFixed(m.V(k) * unit * unit, 12, 3));
  }
  csv.Line();

  const int T = K - 2;
  for (int j = 1; j <= T; ++j) {
    if (m.V(j) < 0) {
      NegativeVarianceStop(j, y, K, con, csv, counters);
      return false;
    }
  }
  st.concave = FindMaximum(Form::Concave, m, T, -kHuge, -kHuge);
  st.convex = FindMaximum(Form::Convex, m, T, -kHuge, -kHuge);
  st.two_tailed = FindMaximum(Form::TwoTailed, m, T, -kHuge, 0);
  if (st.concave.position == 0 || st.convex.position == 0) return false;
  if (st.two_tailed.position == 0) {
    NoMaximumStop(y, K, con, csv);
    return false;
  }

  constexpr Real kEndMargin = 1e-7L;
  st.concave_band = Boundary(Form::Concave, m, sums, st.concave, K, kEndMargin);
  st.convex_band = Boundary(Form::Convex, m, sums, st.convex, K, kEndMargin);
  st.two_tailed_band = Boundary(Form::TwoTailed, m, sums, st.two_tailed, K, kEndMargin);
  auto bound = [unit](Real b) { return FormatFixed(b * unit, 10, 3); };
  auto bound_lines = [&](std::string_view label, const Band& band, bool low) {
    for (int j = 1; j <= T; ++j) {
      const std::string head = std::string(label) + FormatInt(j, 4) + ",";
      csv.Line(head + (m.V(j) > 0 ? bound(low ? band.Lower(j) : band.Upper(j)) : std::string("Passed")));
    }
    csv.Line();
  };
  bound_lines("concave, d*,", st.concave_band, true);
  bound_lines("convex, d*,", st.convex_band, false);
  for (int j = 1; j <= T; ++j) {
    if (m.V(j) > 0) {
      csv.Line("2-tailed, d* (low & up)," + FormatInt(j, 4) + "," + bound(st.two_tailed_band.Lower(j)) + "," +
               bound(st.two_tailed_band.Upper(j)));
    } else {
      csv.Line("2-tailed, d*," + FormatInt(j, 4) + ",Passed");
    }
  }
  csv.Line();
  auto zm_line = [&](std::string_view label, const Maximum& mx) {
    csv.Line(std::string(label) + FormatFixed(mx.zm, 10, 3) + ",max at K:," + FormatInt(mx.position, 6));
  };
  zm_line("concave,zm:,", st.concave);
  zm_line("convex,zm:,", st.convex);
  zm_line("2-tailed,zm:,", st.two_tailed);
  csv.Line();
  return true;
}

AtKResult AtK(bool binomial, const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
              const platform::Vector<std::int32_t>& n, int K, int P, std::int64_t SKK0, ConfidenceSetState& st,
              console::Console& con, console::ResultsFile& csv, console::RangeEventCounters& counters) {
  AtKResult r;
  // The test runs on the reduced positions (the pinned sum divided by their unit).
  const Reduction red = ReducePositions(x, K);
  const Sums data = SumsOf(x, y, n, K, binomial);
  const Sums sums = SumsOf(red.x, y, n, K, binomial);
  if (P == 0) {
    st = ConfidenceSetState{};
    st.moments.Reset(K);
  }
  // After an early end of the P = 0 computation every p-value stays 1.
  if (P > 0 && !st.completed) return r;

  std::optional<Engine> engine;
  if (K >= 3) {
    Engine::Report report = [&con, &csv](std::string_view m) { console::ReportErrorToFile(con, csv, m); };
    engine.emplace(K, red.x, y, n, lat::ModelFlag{binomial}, lat::GuardExt{&counters.over_underflow, &con, &csv},
                   lat::FennickPin{P, SKK0 / red.g}, report);
  }
  if (P == 0) {
    if (engine) {
      ForwardBackwardMoments(*engine, st.moments, [&con](int j) {
        con.Line("Now calculating " + FormatInt(0, 4) + "    level : " + FormatInt(j, 4));
      });
    }
    for (int k = std::max(1, K - 1); k <= K; ++k) {
      st.moments.E(k) = static_cast<Real>(sums.S[k]);
      st.moments.V(k) = 0;
    }
    st.completed = TestAndBoundaries(sums, data, static_cast<Real>(red.g), y, K, st, con, csv, counters);
    if (!st.completed) return r;
  }
  if (engine) r.p = InsidePValues(*engine, st.concave_band, st.convex_band, st.two_tailed_band);
  return r;
}

}  // namespace

AtKResult MaxAccT2PValuesAtK(bool binomial, const platform::Vector<std::int32_t>& x,
                             const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                             int P, std::int64_t SKK0, ConfidenceSetState& state, console::Console& con,
                             console::ResultsFile& csv, console::RangeEventCounters& counters) {
  try {
    return AtK(binomial, x, y, n, K, P, SKK0, state, con, csv, counters);
  } catch (const std::bad_alloc&) {
    AtKResult r;
    r.refused = true;
    return r;
  }
}

int MaxAccT2ConfidenceSetMain(bool binomial, int argc, const char* const* argv, console::Console& con) {
  console::RangeEventCounters counters;
  const console::DataSetName dn = console::ObtainDataSetName(argc, argv, con);
  if (!dn.found) {
    console::ClosingWait(con, console::kWaitT2);
    return con.ExitStatus();
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(dn.name);
  const std::string csv_name = dn.name + "_CS.csv";
  console::ResultsFile csv = console::ResultsFile::Create(csv_name, dn.name);
  con.Line("start : " + console::DateTimeText());
  csv.Line("start," + console::DateTimeText());

  console::TokenReader reader(*data, dn.name);
  console::PositionCountData rows = console::ReadPositionCountFile(
      reader, binomial, kCapacity, [&](int k, const console::PositionCountData& d) {
        if (binomial && d.n(k) <= 1) {
          con.Line("Caution: nk must be greater than or equal to 2!");
          con.WaitForEnter();
        }
      });
  const int K = rows.K;
  // The position after the last row, x[K] + 1; at the largest 32-bit position it does not fit and
  // the computation takes it from x[K] itself. An empty file has no row to follow.
  if (K >= 1 && rows.x(K) < std::numeric_limits<std::int32_t>::max()) rows.x(K + 1) = rows.x(K) + 1;
  if (!rows.ended) {
    con.Line("Warning: number of the variables may be greater than 100?");
    con.WaitForEnter();
  }
  data.reset();

  const Sums sums = SumsOf(rows.x, rows.y, rows.n, K, binomial);
  std::vector<std::vector<std::int64_t>> listing;
  for (int k = 1; k <= K; ++k) {
    if (binomial) {
      listing.push_back({k, rows.x(k), rows.y(k), rows.n(k), sums.Y[k], sums.S[k]});
    } else {
      listing.push_back({k, rows.x(k), rows.y(k), sums.Y[k], sums.S[k]});
    }
  }
  static constexpr std::string_view kRule56 = "  --------------------------------------------------------";
  const console::RowListingTexts texts =
      binomial ? console::RowListingTexts{"k,x[k],y[k],n[k],Y[k],S[k]",
                                          "       k     x[k]    y[k]    n[k]    Y[k]    S[k]", kRule56, kRule56}
               : console::RowListingTexts{"k,x[k],y[k],Y[k],S[k]", "       k     x[k]    y[k]    Y[k]    S[k]",
                                          "  --------------------------------------------", kRule56};
  csv.Line();
  console::WriteRowListing(texts, listing, " Now calculating ........... ", con, csv);

  // Data the lattice cannot work on are refused with one line before any table is built, and
  // nothing is written that looks like a result.
  std::optional<std::string> refusal;
  if (K >= 1) refusal = console::CheckPositionCountData(K, rows.x, rows.y, rows.n, binomial);
  std::vector<PValues> p(static_cast<std::size_t>(std::max(K - 1, 1)));
  if (refusal) Refuse(*refusal, con, csv);
  ConfidenceSetState state;
  for (int P = 0; P <= K - 2 && !refusal; ++P) {
    const AtKResult r =
        MaxAccT2PValuesAtK(binomial, rows.x, rows.y, rows.n, K, P, sums.S[P], state, con, csv, counters);
    if (r.refused) {
      refusal = std::string(kTablesTooLarge);
      Refuse(*refusal, con, csv);
      break;
    }
    p[static_cast<std::size_t>(P)] = r.p;
    con.Line();
    con.Line("K :           " + FormatInt(P, 13));
    con.Line("p(concave):   " + FormatFixed(r.p.concave, 13, 6));
    con.Line("p(convex) :   " + FormatFixed(r.p.convex, 13, 6));
    con.Line("p(two-tailed):" + FormatFixed(r.p.two_tailed, 13, 6));
    if (P == 0) {
      csv.Line();
      csv.Line(", concave, convex, two-tailed");
      csv.Line("p-value," + FormatFixed(r.p.concave, 12, 6) + "," + FormatFixed(r.p.convex, 12, 6) + "," +
               FormatFixed(r.p.two_tailed, 12, 6));
    }
  }

  if (!refusal) {
    // The confidence-set table: the p-value of P under row P+1 (S[P] is the value at x[P+1]).
    csv.Line();
    std::string k_line = "k,", y_line = "y[k],";
    for (int k = 1; k <= K; ++k) {
      k_line += FormatInt(k, 6) + ",";
      y_line += FormatInt(rows.y(k), 6) + ",";
    }
    csv.Line(k_line);
    csv.Line(y_line);
    auto p_line = [&](std::string_view label, Real PValues::*field) {
      std::string line(label);
      for (int P = 1; P <= K - 2; ++P) line += FormatFixed(p[static_cast<std::size_t>(P)].*field, 10, 6) + ",";
      csv.Line(line);
    };
    p_line("two-tailed,,", &PValues::two_tailed);
    p_line("concave,,", &PValues::concave);
    p_line("convex,,", &PValues::convex);
  }

  console::WriteRangeEventSummary(con, csv, console::RangeEvent::OverUnderflow, counters.over_underflow);
  console::WriteRangeEventSummary(con, csv, console::RangeEvent::NegativeVariance, counters.negative_variance);
  csv.Line();
  csv.Line("end , " + console::DateTimeText());
  con.Line();
  con.Line("Calculation finished : " + console::DateTimeText());
  con.Line();
  con.Line("The results are saved in \"" + csv_name + "\".");
  con.Line();
  // Refused data leave an earlier results file as it was.
  if (refusal) console::RefuseRun(con, csv);
  else csv.Close();
  if (dn.from_prompt) console::ClosingWait(con, console::kWaitT2);
  return con.ExitStatus();
}

}  // namespace maxacct2
