// rovanne's reading of its data file, its report blocks and its main block.
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/rovanne/anova.h"

namespace rovanne {

namespace {

using console::FormatFixed;
using console::FormatInt;

// The rule printed above and below the console table.
const std::string kDashes(66, '-');

// record is the 1-based number of the refused record in file order.
std::string LevelRefusal(std::int32_t record, char factor, std::int32_t level) {
  return "Error : record " + std::to_string(record) + ": level " + std::to_string(level) + " of factor " +
         factor + " is outside 1..100.";
}

// The head line of the cell tables: "," j:4 for every level of B.
std::string LevelHeadLine(std::int32_t b) {
  // Cell-table rows begin with a row label, so the head leaves that column empty. For b = 3 it
  // reads ",   1,   2,   3".
  std::string line;
  for (int j = 1; j <= b; ++j) line += "," + FormatInt(j, 4);
  return line;
}

// SS:12:2 MS:12:<ms_decimals> F:12:4 df*:12:4 p*:12:4, each after `sep`.
std::string SourceFields(const AnovaSource& s, const std::string& sep, int ms_decimals) {
  // Only the adjusted df and adjusted p-value are printed. The console passes an empty sep and
  // relies on the fixed 12-character widths.
  return FormatFixed(s.ss, 12, 2) + sep + FormatFixed(s.ms, 12, ms_decimals) + sep + FormatFixed(s.f, 12, 4) +
         sep + FormatFixed(s.df_adjusted, 12, 4) + sep + FormatFixed(s.p_adjusted, 12, 4);
}

}  // namespace

AnovaData ReadAnovaDataFile(console::TokenReader& reader) {
  AnovaData d;
  // The table is sized 100 × 100, so any level accepted below indexes inside it.
  d.count.assign(kMaxLevels, kMaxLevels, 0);
  d.records.reserve(kMaxRecords);
  while (!reader.AtEnd()) {
    // The limit is tested only when more data remains. A file of exactly 2000 records is accepted;
    // a 2001st record is refused while N stays 2000.
    if (d.N == kMaxRecords) {
      d.refusal = "Error : more than " + std::to_string(kMaxRecords) + " records in the data file.";
      return d;
    }
    AnovaRecord r;
    r.i = reader.ReadInt();
    r.j = reader.ReadInt();
    r.y = reader.ReadExtended();
    reader.EndLine();
    // N is counted before the level checks, so the refusal names this record. The refused record
    // itself is never stored.
    ++d.N;
    if (r.i < 1 || r.i > kMaxLevels) {
      d.refusal = LevelRefusal(d.N, 'A', r.i);
      return d;
    }
    if (r.j < 1 || r.j > kMaxLevels) {
      d.refusal = LevelRefusal(d.N, 'B', r.j);
      return d;
    }
    d.records.push_back(r);
    d.count(r.i, r.j) += 1;
    // a and b are the largest levels seen, not the number of distinct levels, so a skipped level
    // shows up as an empty cell.
    if (r.i > d.a) d.a = r.i;
    if (r.j > d.b) d.b = r.j;
  }
  // This stores either CheckAnovaDesign's message or nothing. An empty file has a = 0 and is
  // refused for factor A.
  if ((d.refusal = CheckAnovaDesign(d.count, d.a, d.b))) return d;
  // This check means the program never passes a design with dfe 0 to the analysis.
  if (d.N - d.a * d.b < 1)
    d.refusal = "Error : no degrees of freedom for error (" + std::to_string(d.N) + " observations in " +
                std::to_string(d.a * d.b) + " cells).";
  return d;
}

void ReportErrorAnova(console::Console& con, std::string_view message) {
  con.Line();
  con.Write("Error?,");
  con.Line(message);
  con.WaitForEnter();
}

// The console gets four labelled lines. The file gets the same values after ",," separators,
// framed by empty lines.
void WriteImbalanceMeasures(console::Console& con, console::ResultsFile& csv, const ImbalanceMeasures& im) {
  con.Line("m          " + FormatFixed(im.m, 12, 6));
  con.Line("lambda-a   " + FormatFixed(im.lambda_a, 12, 6));
  con.Line("lambda-b   " + FormatFixed(im.lambda_b, 12, 6));
  con.Line("lambda-ab  " + FormatFixed(im.lambda_ab, 12, 6));
  con.Line();
  csv.Line();
  csv.Line("m,," + FormatFixed(im.m, 12, 6));
  csv.Line();
  csv.Line("lambda-a,," + FormatFixed(im.lambda_a, 12, 6));
  csv.Line("lambda-b,," + FormatFixed(im.lambda_b, 12, 6));
  csv.Line("lambda-ab,," + FormatFixed(im.lambda_ab, 12, 6));
  csv.Line();
}

void WriteCellTables(console::ResultsFile& csv, const AnovaTable& t) {
  csv.Line("cell counts :");
  csv.Line(LevelHeadLine(t.b));
  for (int i = 1; i <= t.a; ++i) {
    std::string line = FormatInt(i, 4);
    for (int j = 1; j <= t.b; ++j) line += "," + FormatInt(t.count(i, j), 4);
    csv.Line(line);
  }
  // The counts have no total column, so b + 1 commas place N under the row-mean column of the
  // means table.
  csv.Line(std::string(static_cast<std::size_t>(t.b) + 1, ',') + FormatInt(t.N, 4));
  csv.Line();

  csv.Line("cell meanss :");
  csv.Line(LevelHeadLine(t.b));
  for (int i = 1; i <= t.a; ++i) {
    std::string line = FormatInt(i, 4);
    for (int j = 1; j <= t.b; ++j) line += "," + FormatFixed(t.mean(i, j), 10, 2);
    csv.Line(line + "," + FormatFixed(t.row_mean(i), 10, 2));
  }
  std::string last;
  for (int j = 1; j <= t.b; ++j) last += "," + FormatFixed(t.column_mean(j), 10, 2);
  // The corner holds mean_all, the mean of all observations, not the mean of the cell means.
  csv.Line(last + "," + FormatFixed(t.mean_all, 10, 2));
  csv.Line();
}

void WriteAnovaTable(console::Console& con, const AnovaTable& t) {
  con.Line("source Partial SS       MS           F     df-adjusted    p-value");
  con.Line(kDashes);
  con.Line("model" + SourceFields(t.model, "", 2));
  con.Line();
  con.Line(" A   " + SourceFields(t.A, "", 2));
  con.Line(" B   " + SourceFields(t.B, "", 2));
  con.Line("A*B  " + SourceFields(t.AB, "", 2));
  con.Line(" Se  " + FormatFixed(t.sse, 12, 2) + FormatFixed(t.mse, 12, 2) + std::string(10, ' ') +
           FormatFixed(static_cast<long double>(t.dfe), 12, 0));
  con.Line(kDashes);
}

void WriteAnovaTable(console::ResultsFile& csv, const AnovaTable& t) {
  csv.Line("source, Partial SS, MS, F, df-adjusted, p-value");
  csv.Line();
  csv.Line("model," + SourceFields(t.model, ",", 2));
  csv.Line();
  // The file shows the mean squares of A, B and A×B to 5 decimals, while the model and the console
  // keep 2.
  csv.Line(" A   ," + SourceFields(t.A, ",", 5));
  csv.Line(" B   ," + SourceFields(t.B, ",", 5));
  csv.Line("A*B  ," + SourceFields(t.AB, ",", 5));
  csv.Line();
  csv.Line(" Se  ," + FormatFixed(t.sse, 12, 2) + "," + FormatFixed(t.mse, 12, 5) + ",, " +
           FormatFixed(static_cast<long double>(t.dfe), 12, 0));
  csv.Line();
}

void WriteAnovaReport(console::Console& con, console::ResultsFile& csv, const AnovaTable& t) {
  // In this case nothing is written to the results file, and only the one error line goes to the
  // console.
  if (!t.dfe_positive) {
    con.Refuse();
    ReportErrorAnova(con, "dfe <=0 ??");
    return;
  }
  WriteCellTables(csv, t);
  WriteAnovaTable(con, t);
  WriteAnovaTable(csv, t);
}

int TwoWayAnovaMain(console::Console& con) {
  con.Write(console::kNamePrompt);
  const std::string name = con.ReadLine();
  con.Line();
  if (!console::DataFileExists(name)) {
    con.Line();
    con.Line(console::kFileNotFound);
    con.Refuse();
    console::ClosingWait(con, console::kWaitAnova);
    return con.ExitStatus();
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(name);
  // A true result ends the run before any results file is created.
  if (console::RefuseDataFileAsResults(con, name + ".csv", name)) {
    console::ClosingWait(con, console::kWaitAnova);
    return con.ExitStatus();
  }
  console::ResultsFile csv = console::ResultsFile::Create(name + ".csv", name);
  console::TokenReader reader(*data, name);
  const AnovaData d = ReadAnovaDataFile(reader);
  std::optional<AnovaTable> table;
  // A reading refusal wins. Only accepted data are analysed, and CheckAnovaResponses can still
  // refuse before anything is printed.
  std::optional<std::string> refusal = d.refusal;
  if (!refusal) {
    // The reader has already checked every condition under which the analysis throws.
    table = UnweightedMeansAnova(d.records, d.N, d.a, d.b);
    refusal = CheckAnovaResponses(*table);
  }
  if (refusal) {
    // Refused data leave an earlier results file of the same name as it was.
    con.Line(*refusal);
    console::RefuseRun(con, csv);
    console::ClosingWait(con, console::kWaitAnova);
    return con.ExitStatus();
  }
  WriteImbalanceMeasures(con, csv, ComputeImbalanceMeasures(d.count, d.a, d.b));
  // The reader refused any dfe below 1, so here the report always writes the full tables.
  WriteAnovaReport(con, csv, *table);
  csv.Close();
  console::ClosingWait(con, console::kWaitAnova);
  return con.ExitStatus();
}

}  // namespace rovanne
