// The main block of the step-A programs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/cumchi/stepa.h"
#include "platform/fatal.h"
#include "platform/file_lock.h"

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

StepAResult CumChi2StepABinomial(const Build& build, const platform::Vector<std::int32_t>& x,
                                 const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n,
                                 int K, console::Console& con, console::ResultsFile& csv, console::ResultsFile& tmp,
                                 console::RangeEventCounters& counters) {
  Build b = build;
  b.model = Model::Binomial;
  return CumChi2StepA(b, x, y, n, K, con, csv, tmp, counters);
}

StepAResult CumChi2StepAPoisson(const Build& build, const platform::Vector<std::int32_t>& x,
                                const platform::Vector<std::int32_t>& y, int K, console::Console& con,
                                console::ResultsFile& csv, console::ResultsFile& tmp,
                                console::RangeEventCounters& counters) {
  Build b = build;
  b.model = Model::Poisson;
  // The Poisson model has no trials: a column of zeros in their place.
  const platform::Vector<std::int32_t> no_trials(x.size());
  return CumChi2StepA(b, x, y, no_trials, K, con, csv, tmp, counters);
}

int StepABinomialMain(Arithmetic arithmetic, int capacity, int argc, const char* const* argv, console::Console& con) {
  return StepAMain(Build{Model::Binomial, arithmetic, capacity, /*stop_at_capacity=*/false,
                         /*warn_large_total=*/false},
                   argc, argv, con);
}

int StepAPoissonMain(Arithmetic arithmetic, int capacity, bool warn_large_total, int argc, const char* const* argv,
                     console::Console& con) {
  return StepAMain(Build{Model::Poisson, arithmetic, capacity, /*stop_at_capacity=*/true, warn_large_total}, argc,
                   argv, con);
}

int StepAMain(const Build& build, int argc, const char* const* argv, console::Console& con) {
  const bool binomial = build.model == Model::Binomial;
  console::RangeEventCounters counters;
  const console::DataSetName dn = console::ObtainDataSetName(argc, argv, con);
  if (!dn.found) {
    console::ClosingWait(con, console::kWaitHitEnter);
    return con.ExitStatus();
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(dn.name);
  const std::string csv_name = dn.name + ".csv", tmp_name = dn.name + ".tmp";
  if (console::RefuseDataFileAsResults(con, csv_name, dn.name) ||
      console::RefuseDataFileAsResults(con, tmp_name, dn.name)) {
    console::ClosingWait(con, console::kWaitHitEnter);
    return con.ExitStatus();
  }
  // The results file first: a run that cannot create it stops before it touches the hand-over,
  // and the files of an earlier run stay as they were. Then the hand-over is emptied: from here
  // on, every ending before this run's last rename leaves an empty hand-over, which step B does
  // not evaluate, beside the earlier results file (or, after the first rename, this run's).
  console::ResultsFile csv = console::ResultsFile::Create(csv_name, dn.name);
  auto empty_the_hand_over = [&] {
    console::ResultsFile empty = console::ResultsFile::Create(tmp_name, dn.name);
    empty.Close();
    return platform::IdentityOf(tmp_name);
  };
  platform::FileIdentity emptied;
  {
    const platform::FolderLock lock(csv_name);
    emptied = empty_the_hand_over();
  }
  console::ResultsFile tmp = console::ResultsFile::Create(tmp_name, dn.name);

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
      console::RefuseRun(con, csv);  // the hand-over stays empty
      tmp.Abandon();
      console::ClosingWait(con, console::kWaitHitEnter);
      return con.ExitStatus();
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
  const StepAResult r = binomial ? CumChi2StepABinomial(build, rows.x, rows.y, rows.n, K, con, csv, tmp, counters)
                                 : CumChi2StepAPoisson(build, rows.x, rows.y, K, con, csv, tmp, counters);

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
  if (r.outcome == Outcome::Refused || r.outcome == Outcome::TooLarge) {
    // Data the computation refused: the console has its line, the earlier results file stays as
    // it was and the hand-over empty.
    console::RefuseRun(con, csv);
    tmp.Abandon();
  } else {
    if (r.outcome == Outcome::NegativeVariance) con.Refuse();
    // The results file, then the hand-over, under the lock that step B holds while it reads the
    // pair and replaces the results file: it never meets one of them without the other.
    csv.Flush();
    tmp.Flush();
    platform::PausePoint("step A: before the renames");
    const platform::FolderLock lock(csv_name);
    // Another step-A run on the name may have put its pair in place since this run emptied the
    // hand-over: it is emptied again, so that an ending between the renames below does not leave
    // that run's hand-over beside this run's results file. (A new file that took over the inode
    // of the emptied one differs in its size or time, or is empty as well.)
    if (!(platform::IdentityOf(tmp_name) == emptied)) empty_the_hand_over();
    csv.Close();
    platform::PausePoint("step A: between the renames");
    tmp.Close();
  }
  console::ClosingWait(con, console::kWaitHitEnter);
  return con.ExitStatus();
}

}  // namespace stepa
