// The main block of quorlin and the run from the observed sums to the p-values, with every text
// of the console and of the results file.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/quorlin/sigmoid.h"

namespace quorlin {

namespace {

// The results file is named after the data set with this suffix appended, and the same name is
// what RefuseDataFileAsResults is asked about before the file is created.
constexpr const char kSuffix[] = "_sigmoidal.csv";
constexpr const char kHeader[] = "         k      x[k]      y[k]      n[k]";
constexpr const char kDashes[] = "    --------------------------------------";
constexpr const char kCalculating[] = "Now calulating ........ ";
constexpr const char kWarning50[] = "Warning: number of the variables may be greater than 60?";
// Written once before each value of the count at position 1, through the enumerator's first_value
// callback.
constexpr const char kProgress[] = ".........";

// A refusal: one line on the console, and in the results file after an empty line; the run goes
// on to the file's end lines.
void Refuse(console::Console& con, console::ResultsFile& csv, const std::string& line) {
  con.Refuse();
  con.Line(line);
  // In the results file the refusal follows an empty line; the console gets it right after
  // con.Refuse().
  csv.Line();
  csv.Line(line);
}

std::string RowText(int i, std::int32_t x, std::int32_t y, std::int32_t n, const char* sep) {
  return console::FormatInt(i, 10) + sep + console::FormatInt(x, 10) + sep + console::FormatInt(y, 10) + sep +
         console::FormatInt(n, 10);
}

}  // namespace

// The order is fixed: the observed sums go to the file first, then the solutions are enumerated
// into the store, then stage probabilities, then p-values; each refusal returns early, so later
// lines are never written.
SigmoidRun SigmoidTest(const SigmoidData& d, console::Console& con, console::ResultsFile& csv,
                       const Capacities& caps) {
  SigmoidRun run;
  const ObservedSums obs = ComputeObservedSums(d);
  csv.Line();
  csv.Line(",Y[K],S[K-1],W[K-2]");
  csv.Line("," + console::FormatInt(obs.Tn, 6) + "," + console::FormatInt(obs.UE_Sn_1, 6) + "," +
           console::FormatInt(obs.UE_Wn_2, 6));

  SolutionStore store(d.K, d.R);
  SolutionEnumerator enumerator(
      d, obs,
      [&](const std::vector<std::int32_t>& counts, const RowSums& rows) {
        // Returning false stops the enumeration, so the store never holds more than caps.solutions
        // vectors.
        if (store.size() >= caps.solutions) return false;
        store.Add(counts, rows);
        return true;
      },
      [&] { con.Line(kProgress); }, caps);
  const EnumerationEnd end = enumerator.Run();
  if (end == EnumerationEnd::TooManySolutions)
    run.refused = "Error : more than " + std::to_string(caps.solutions) + " solutions; the test is not computed.";
  if (end == EnumerationEnd::TooManyStates)
    run.refused = std::string("Error : too many partial sums to count the solutions; the test is not computed.");
  // Either refusal returns with Ns left at 0 and no solution count written.
  if (run.refused) {
    Refuse(con, csv, *run.refused);
    return run;
  }
  run.Ns = store.size();
  con.Line();
  con.Line("# of solutions: " + console::FormatInt(run.Ns, 10));
  con.Line();
  csv.Line();
  csv.Line("# of solutions,," + console::FormatInt(run.Ns, 10));
  csv.Line();

  // An overflowing stage table is reported on the console only, through ReportError; the results
  // file then keeps the solution count but gets no p-values.
  StageResult stages = SolutionProbabilities(store, d, caps);
  if (stages.too_large) {
    run.refused = stages.too_large;
    con.Refuse();
    console::ReportError(con, *stages.too_large);
    return run;
  }
  // Must come before the move on the next line, since SigmoidPValues reads stages.prob.
  run.pv = SigmoidPValues(store, stages.prob, obs.UW);
  run.prob = std::move(stages.prob);

  static constexpr const char* kConsole[4] = {"p(concave):          ", "p(convex):           ",
                                              "p(two-tailed):       ", "p(cummulative chi-2):"};
  static constexpr const char* kFile[4] = {"p(concave),   ", "p(convex),    ", "p(two-tailed),",
                                           "p(cummulative chi-2),"};
  // Each p-value is printed in a field of width 10 with 6 decimals.
  for (int j = 0; j < 4; ++j) con.Line(kConsole[j] + console::FormatFixed(run.pv.p[j], 10, 6));
  for (int j = 0; j < 4; ++j) csv.Line(kFile[j] + console::FormatFixed(run.pv.p[j], 10, 6));
  return run;
}

// The row that ends the reading is still stored and echoed, so CheckSigmoidData sees it: for
// positions 3, 5, 4 the third row is kept, the loop stops, and the check refuses the data.
SigmoidRows ReadSigmoidRows(console::TokenReader& reader,
                            const std::function<void(int i, std::int32_t x, std::int32_t y, std::int32_t n)>& on_row) {
  SigmoidRows rows;
  while (!reader.AtEnd()) {
    const std::int32_t x = reader.ReadInt(), y = reader.ReadInt(), n = reader.ReadInt();
    reader.EndLine();
    // Computed before the push, since afterwards rows.x.back() would be x itself.
    const bool in_order = x >= 1 && (rows.x.empty() || x > rows.x.back());
    rows.x.push_back(x);
    rows.y.push_back(y);
    rows.n.push_back(n);
    if (on_row) on_row(static_cast<int>(rows.x.size()), x, y, n);
    if (x >= kMaxPosition || !in_order) break;
  }
  return rows;
}

std::optional<std::string> CheckSigmoidRows(const SigmoidRows& rows) {
  const int R = static_cast<int>(rows.x.size());
  // platform::Vector is indexed from 1, so the 0-based rows are shifted up by one.
  platform::Vector<std::int32_t> x(R), y(R), n(R);
  for (int i = 1; i <= R; ++i) x(i) = rows.x[i - 1], y(i) = rows.y[i - 1], n(i) = rows.n[i - 1];
  return CheckSigmoidData(R, x, y, n);
}

// Steps: get the data set name, refuse a clash with the results name, create the results file,
// echo and check the rows, run the test, then write the end lines whether or not the data were
// refused.
int SigmoidTestMain(int argc, const char* const* argv, console::Console& con) {
  const console::DataSetName dn = console::ObtainDataSetName(argc, argv, con);
  if (!dn.found) {
    console::ClosingWait(con, console::kWaitSilent);
    return con.ExitStatus();
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(dn.name);
  if (console::RefuseDataFileAsResults(con, dn.name + kSuffix, dn.name)) {
    console::ClosingWait(con, console::kWaitSilent);
    return con.ExitStatus();
  }
  console::ResultsFile csv = console::ResultsFile::Create(dn.name + kSuffix, dn.name);

  con.Line("start : " + console::DateTimeText());
  con.Line();
  csv.Line("start," + console::DateTimeText());
  csv.Line();
  con.Line(kHeader);
  con.Line(kDashes);
  csv.Line("k,x[k],y[k],n[k]");

  console::TokenReader reader(*data, dn.name);
  const SigmoidRows rows = ReadSigmoidRows(reader, [&](int i, std::int32_t x, std::int32_t y, std::int32_t n) {
    con.Line(RowText(i, x, y, n, ""));
    csv.Line(RowText(i, x, y, n, ","));
  });
  // The data file is closed once read, before the long computation.
  data.reset();

  con.Line(kDashes);
  con.Line();
  con.Line(kCalculating);
  con.Line();

  if (const std::optional<std::string> bad = CheckSigmoidRows(rows)) {
    Refuse(con, csv, *bad);
  } else {
    const SigmoidData d = MakeSigmoidData(rows.x, rows.y, rows.n);
    // K is the position of the last row, so this holds only when that row is at position 50; the
    // run waits for Enter before computing.
    if (d.K >= kMaxPosition) {
      con.Line(kWarning50);
      con.WaitForEnter();
    }
    SigmoidTest(d, con, csv);
  }

  con.Line();
  con.Line("end : " + console::DateTimeText());
  csv.Line();
  csv.Line("end , " + console::DateTimeText());
  // Closed before the closing wait.
  csv.Close();
  console::ClosingWait(con, console::kWaitSilent);
  return con.ExitStatus();
}

}  // namespace quorlin
