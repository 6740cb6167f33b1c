// The main block of the step-A programs.
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/gorvath/stepa.h"

namespace stepa {

namespace {

void CapacityStop(const Build& build, console::Console& con) {
  // The Poisson builds analyse one row fewer than they read.
  con.Line();
  con.Line("Warning: number of the variables may be greater than " + std::to_string(build.capacity - 1) + "?");
  con.Line();
  if (build.arithmetic == Arithmetic::Extended) {
    con.Line("Try our 64 bits version !");
    con.Line();
  }
  con.Line("Hit Return key !");
}

}  // namespace

int StepAMain(const Build& build, int argc, const char* const* argv, console::Console& con) {
  const bool binomial = build.model == Model::Binomial;
  console::RangeEventCounters counters;
  const console::DataSetName dn = console::ObtainDataSetName(argc, argv, con);
  if (!dn.found) {
    console::ClosingWait(con, console::kWaitHitEnter);
    return 0;
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(dn.name);
  console::ResultsFile tmp = console::ResultsFile::Create(dn.name + ".tmp");
  console::ResultsFile csv = console::ResultsFile::Create(dn.name + ".csv");

  con.Line("start : " + console::DateTimeText());
  csv.Line("start , " + console::DateTimeText());
  csv.Line("data file," + dn.name);

  console::TokenReader reader(*data, dn.name);
  console::PositionCountData rows = console::ReadPositionCountFile(
      reader, binomial, build.capacity, [&](int k, const console::PositionCountData& d) {
        if (binomial && d.n(k) <= 1) {
          con.Line("Caution: nk must be greater than or equal to 2!");
          con.Line("Enter Return key!");
          con.WaitForEnter();
        }
      });
  const int K = rows.K;

  if (K >= build.capacity) {
    if (!build.stop_at_capacity) {
      con.Line("Warning: number of the variables may be greater than 50?");
      con.Line("Enter Return key !");
      con.WaitForEnter();
    } else {
      CapacityStop(build, con);
      tmp.Close();
      csv.Close();
      console::ClosingWait(con, console::kWaitHitEnter);
      return 0;
    }
  }
  // The position after the last row, x[K] + 1; at the largest 32-bit position it does not fit
  // and the computation takes it from x[K] itself. An empty file has no row to follow.
  if (K >= 1 && rows.x(K) < std::numeric_limits<std::int32_t>::max()) rows.x(K + 1) = rows.x(K) + 1;

  if (build.warn_large_total) {
    std::int64_t total = 0;
    for (int k = 1; k <= K; ++k) total += rows.y(k);
    if (total > 170) {
      con.Line();
      con.Line("This case may cause Memory Error.");
      con.Line();
      con.Write("Hit Enter key !!");
      con.WaitForEnter();
    }
  }

  // Tables that would not fit into memory are refused inside (one line, then the usual end).
  const StepAResult r = CumChi2StepA(build, rows.x, rows.y, rows.n, K, con, csv, tmp, counters);

  con.Line();
  con.Line("p(max-t)   : " + console::FormatFixed(r.p_max_t, 12, 6));
  csv.Line();
  csv.Line("p(max-t)," + console::FormatFixed(r.p_max_t, 12, 6));
  console::WriteRangeEventSummary(con, csv, console::RangeEvent::OverUnderflow, counters.over_underflow);
  console::WriteRangeEventSummary(con, csv, console::RangeEvent::NegativeDf, counters.negative_df);
  con.Line();
  con.Line("end : " + console::DateTimeText());
  csv.Line();
  csv.Line("Step A, end , " + console::DateTimeText());
  csv.Line("--------,--------,--------,--------,--------");
  csv.Close();
  tmp.Close();
  console::ClosingWait(con, console::kWaitHitEnter);
  return 0;
}

}  // namespace stepa
