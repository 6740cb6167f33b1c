// The main block of the max acc. t2 p-value programs.
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/maxacct2/maxacct2.h"

namespace maxacct2 {

PValueResult MaxAccT2PValueBinomial(const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
                                    const platform::Vector<std::int32_t>& n, int K, console::Console& con,
                                    console::ResultsFile& csv, console::RangeEventCounters& counters) {
  return MaxAccT2PValue(Model::Binomial, x, y, n, K, con, csv, counters);
}

PValueResult MaxAccT2PValuePoisson(const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
                                   int K, console::Console& con, console::ResultsFile& csv,
                                   console::RangeEventCounters& counters) {
  // The Poisson model has no trials: a column of zeros in their place.
  const platform::Vector<std::int32_t> no_trials(x.size());
  return MaxAccT2PValue(Model::Poisson, x, y, no_trials, K, con, csv, counters);
}

int MaxAccT2PValueBinomialMain(int argc, const char* const* argv, console::Console& con) {
  return MaxAccT2PValueMain(Model::Binomial, argc, argv, con);
}

int MaxAccT2PValuePoissonMain(int argc, const char* const* argv, console::Console& con) {
  return MaxAccT2PValueMain(Model::Poisson, argc, argv, con);
}

int MaxAccT2PValueMain(Model model, int argc, const char* const* argv, console::Console& con) {
  const bool binomial = model == Model::Binomial;
  const console::ClosingWaitText& wait = binomial ? console::kWaitSilent : console::kWaitT2;
  console::RangeEventCounters counters;
  const console::DataSetName dn = console::ObtainDataSetName(argc, argv, con);
  if (!dn.found) {
    console::ClosingWait(con, wait);
    return con.ExitStatus();
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(dn.name);
  const std::string csv_name = dn.name + "_p_value.csv";
  if (console::RefuseDataFileAsResults(con, csv_name, dn.name)) {
    if (dn.from_prompt) console::ClosingWait(con, wait);
    return con.ExitStatus();
  }
  console::ResultsFile csv = console::ResultsFile::Create(csv_name, dn.name);

  con.Line("start : " + console::DateTimeText());
  csv.Line("start , " + console::DateTimeText());
  csv.Line("data file," + dn.name);
  con.Line();

  console::TokenReader reader(*data, dn.name);
  console::PositionCountData rows = console::ReadPositionCountFile(
      reader, binomial, kCapacity, [&](int k, const console::PositionCountData& d) {
        if (binomial && d.n(k) <= 1) {
          con.Line("Caution: nk must be greater than or equal to 2!");
          con.Line("Enter Return key!");
          con.WaitForEnter();
        }
      });
  data.reset();
  const int K = rows.K;
  // The position after the last row, x[K] + 1; at the largest 32-bit position it does not fit and
  // the computation takes it from x[K] itself. An empty file has no row to follow.
  if (K >= 1 && rows.x(K) < std::numeric_limits<std::int32_t>::max()) rows.x(K + 1) = rows.x(K) + 1;
  if (K == kCapacity) {
    con.Line("Warning: number of the variables may be greater than 100?");
    con.Line("Enter Return key!");
    con.WaitForEnter();
  }

  const PValueResult r = binomial ? MaxAccT2PValueBinomial(rows.x, rows.y, rows.n, K, con, csv, counters)
                                  : MaxAccT2PValuePoisson(rows.x, rows.y, K, con, csv, counters);

  // Refused data have no p-values: nothing is written that looks like a result.
  if (!r.refused) {
    const int width = binomial ? 10 : 13;
    con.Line();
    con.Line("p(concave):   " + console::FormatFixed(r.p.concave, width, 6));
    con.Line("p(convex) :   " + console::FormatFixed(r.p.convex, width, 6));
    con.Line("p(two-tailed):" + console::FormatFixed(r.p.two_tailed, width, 6));
    con.Line();
    csv.Line();
    csv.Line("p(concave)," + console::FormatFixed(r.p.concave, width, 6));
    csv.Line("p(convex)," + console::FormatFixed(r.p.convex, width, 6));
    csv.Line("p(two-tailed)," + console::FormatFixed(r.p.two_tailed, width, 6));
    csv.Line();
  }
  console::WriteRangeEventSummary(con, csv, console::RangeEvent::OverUnderflow, counters.over_underflow);
  console::WriteRangeEventSummary(con, csv, console::RangeEvent::NegativeVariance, counters.negative_variance);
  csv.Line();
  csv.Line("end , " + console::DateTimeText());
  con.Line("Calculation finished : " + console::DateTimeText());
  con.Line();
  // Refused data leave an earlier results file as it was; the file is named only once it is in
  // place.
  if (r.refused) {
    console::RefuseRun(con, csv);
  } else {
    csv.Close();
    con.Line("The results are saved in \"" + csv_name + "\".");
    con.Line();
  }
  if (dn.from_prompt) console::ClosingWait(con, wait);
  return con.ExitStatus();
}

}  // namespace maxacct2
