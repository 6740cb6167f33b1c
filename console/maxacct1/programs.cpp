/*
 * Runs the console programs. Three test programs share RunTestProgram and differ only by the
 * TestProgram record passed in; MaxAccT1CriticalPointMain searches a critical point. A run prompts
 * for an option where there is one, then for a data file name. It creates the results file before
 * reading the records, checks them with CheckSequenceData, and only then asks the power inputs. An
 * Engine over the checked Sequence produces the values written to console and results file through
 * TableOutput. Once the results file exists, an ending without a result abandons it through
 * RefuseRun, and every ending passes ClosingWait before returning the console's exit status.
 */
#include "console/maxacct1/programs.h"

#include <array>
#include <fstream>
#include <memory>
#include <ostream>
#include <string_view>

#include "console/maxacct1/search.h"

namespace maxacct1 {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

constexpr std::string_view kStdin = "standard input";
constexpr std::string_view kNowCalculating = "Now calculating ........ ";
constexpr std::string_view kTooLong = "Warning: the length of the sequence is greater than max.";
constexpr std::string_view kTotalTooLarge = "Warning: the sum of yk is greater than max(1754).";
constexpr std::string_view kAlphaOutside = "Error : alpha must lie between 0 and 1.";
constexpr std::string_view kEndOfInput = "Error : the input ended before an answer.";
constexpr std::string_view kNoCriticalPoint = "Error : the search ended without a critical point whose size is at most alpha.";

std::string Record(int k) { return " (record " + std::to_string(k) + ")."; }

}  // namespace

// Records are numbered from 1; each line gives y, then n for the binomial model, and the rest of
// the line is skipped. Reading stops at kMaxRecords records or at the end of input, and too_long
// is set when input remains after the cap.
SequenceData ReadSequenceCountFile(console::TokenReader& reader, Model model) {
  SequenceData d;
  while (d.K < kMaxRecords && !reader.AtEnd()) {
    const int k = ++d.K;
    d.y[At(k)] = reader.ReadInt();
    if (model == Model::Binomial) d.n[At(k)] = reader.ReadInt();
    reader.EndLine();
  }
  d.too_long = !reader.AtEnd();
  return d;
}

std::optional<DataStop> CheckSequenceData(const SequenceData& d, Model model) {
  if (d.too_long) return DataStop{true, std::string(kTooLong)};
  // Totals are summed in 64 bits, so many int32 counts cannot overflow them. The checks run in a
  // fixed order: the two warnings, then each record, then the conditions that leave the statistics
  // undefined; the first failure is the one reported.
  std::int64_t Y = 0, N = 0;
  for (int k = 1; k <= d.K; ++k) {
    Y += d.y[At(k)];
    N += d.n[At(k)];
  }
  if (Y > kMaxTotal) return DataStop{true, std::string(kTotalTooLarge)};
  const bool binomial = model == Model::Binomial;
  for (int k = 1; k <= d.K; ++k) {
    const std::int32_t y = d.y[At(k)], n = d.n[At(k)];
    // A binomial record needs 0 <= y <= n <= kMaxTotal; y = 3 with n = 2 in record 4 stops with
    // that record's number.
    if (binomial && !(0 <= y && y <= n && n <= kMaxTotal))
      return DataStop{false, "Error : every record must hold 0 <= y <= n <= 1754" + Record(k)};
    if (!binomial && y < 0) return DataStop{false, "Error : the counts must not be negative" + Record(k)};
  }
  constexpr std::string_view kUndefined = "; the statistics are undefined.";
  if (d.K < 2) return DataStop{false, "Error : the sequence has fewer than 2 records" + std::string(kUndefined)};
  if (Y == 0) return DataStop{false, "Error : the sum of yk is 0" + std::string(kUndefined)};
  if (binomial) {
    if (Y == N) return DataStop{false, "Error : the sum of yk equals the sum of nk" + std::string(kUndefined)};
    if (d.n[1] == 0) return DataStop{false, "Error : the first record has no trials" + std::string(kUndefined)};
    if (d.n[At(d.K)] == 0) return DataStop{false, "Error : the last record has no trials" + std::string(kUndefined)};
  }
  return std::nullopt;
}

std::string_view ConfidenceSetMark(long double p) {
  // p >= 0.1 gets ** and p >= 0.05 gets *; p = 0.07 gets *, and p = 0.03 gets no mark.
  return CompareToBound(p, 0.1L) >= 0 ? "**" : CompareToBound(p, 0.05L) >= 0 ? "*" : "";
}

namespace {

// The answer read by `read` from a reader on the console; nothing at the end of the input.
template <typename Read>
auto ReadAnswer(console::Console& con, Read read) -> std::optional<decltype(read(std::declval<console::TokenReader&>()))> {
  // Flushing first makes the prompt visible before input is awaited. Each answer gets a fresh
  // TokenReader over the console input, and the rest of its line is consumed so the next prompt
  // starts on a new line.
  con.Flush();
  console::TokenReader r(con.in(), std::string(kStdin));
  if (r.AtEnd()) return std::nullopt;
  const auto v = read(r);
  r.EndLine();
  return v;
}

}  // namespace

std::optional<std::int32_t> ReadAnswerInt(console::Console& con) {
  return ReadAnswer(con, [](console::TokenReader& r) { return r.ReadInt(); });
}

std::optional<long double> ReadAnswerReal(console::Console& con) {
  return ReadAnswer(con, [](console::TokenReader& r) { return r.ReadExtended(); });
}

namespace {

// ---------------------------------------------------------------- the three test programs

enum class Mode { PValue, ConfidenceSet, Power };
enum class PowerInput { None, Alpha, CriticalPoint };

struct TestProgram {
  Model model;
  const TableLayout& layout;
  std::string_view option_prompt;
  // Whether a blank console line follows the option answer.
  bool empty_line_after_option;
  std::array<Mode, 3> options;  // the modes of options 1, 2, 3; any other value: p-value
  std::string_view name_prompt, power_name_prompt;
  std::string_view suffix_p_value, suffix_confidence_set, suffix_power;
  // Which extra real the power mode asks for: alpha, searched into a critical point, or the
  // critical point itself.
  PowerInput power;
};

// Option 3 maps to p-value here, so no power mode is reachable and the empty power suffix is never
// used.
const TestProgram kHollin{Model::Binomial, kLayoutBinomial,
                          "Enter option (1.p-value 2.confidence set) ==>> ", true,
                          {Mode::PValue, Mode::ConfidenceSet, Mode::PValue},
                          "Enter data file name  ==>> ", "",
                          "_p_value.csv", "_CS.csv", "",
                          PowerInput::None};

const TestProgram kCaldrix{Model::Poisson, kLayoutPoisson,
                           "Enter option (1.p-value 2.power 3.confidence set) ==>> ", true,
                           {Mode::PValue, Mode::Power, Mode::ConfidenceSet},
                           "Enter data file name  ==>> ", "Enter data file name        ==>> ",
                           "_p_value.csv", "_CS.csv", "_power.csv",
                           PowerInput::Alpha};

// All three modes share one results name: the data name plus .csv.
const TestProgram kElvaso{Model::Poisson, kLayoutElvaso,
                          "Enter option (1.p-value 2.power 3.confidence set) ==>> ", false,
                          {Mode::PValue, Mode::Power, Mode::ConfidenceSet},
                          "Enter data file name ==>> ", "Enter data file name ==>> ",
                          ".csv", ".csv", ".csv",
                          PowerInput::CriticalPoint};

Sequence MakeSequence(const SequenceData& d, Model model) {
  return model == Model::Binomial ? Sequence::Binomial(d.K, d.y, d.n) : Sequence::Poisson(d.K, d.y);
}

void PValueMode(Engine& engine, const TableOutput& out) {
  // K0, kc, c and delta are all zero; the p-value is the complement of the returned probability,
  // printed with 6 decimals in a width of 10.
  const long double p = 1.0L - engine.Call(0, 0, 0.0L, 0.0L, &out);
  out.console.Line("p-value: " + console::FormatFixed(p, 10, 6));
  out.file.Line("p-value:," + console::FormatFixed(p, 10, 6));
}

void ConfidenceSetMode(Engine& engine, const TableOutput& out) {
  constexpr std::string_view kRule = "    -----------------------";
  const std::vector<long double> q = engine.ConfidenceSet(&out);
  out.console.Line("      K0        p");
  out.console.Line(kRule);
  out.file.Line("K0,p");
  // Entry i belongs to K0 = i + 1. A mark goes after three spaces on the console and in a third
  // CSV column, only when there is one.
  for (std::size_t i = 0; i < q.size(); ++i) {
    const long double p = 1.0L - q[i];
    const std::string K0 = console::FormatInt(static_cast<std::int64_t>(i) + 1, 8);
    const std::string ptext = console::FormatFixed(p, 10, 6);
    const std::string_view mark = ConfidenceSetMark(p);
    out.console.Line(K0 + "  " + ptext + (mark.empty() ? "" : "   " + std::string(mark)));
    out.file.Line(K0 + "," + ptext + (mark.empty() ? "" : "," + std::string(mark)));
  }
  out.console.Line(kRule);
}

void PowerCurve(Engine& engine, const TableOutput& out, int kc, long double cp) {
  constexpr std::string_view kRule = "  ---------------------";
  out.file.Line("delta,p");
  out.console.Line("   delta        p");
  out.console.Line(kRule);
  // 401 points, with delta from -2.00 to 2.00 in steps of 0.01; dividing the integer i avoids the
  // rounding errors that summing repeated 0.01 steps would pile up.
  for (int i = -200; i <= 200; ++i) {
    const long double delta = static_cast<long double>(i) / 100.0L;
    const long double p = 1.0L - engine.Call(0, kc, cp, delta, &out);
    out.console.Line(console::FormatFixed(delta, 8, 2) + "  " + console::FormatFixed(p, 10, 6));
    out.file.Line(console::FormatFixed(delta, 8, 2) + "," + console::FormatFixed(p, 10, 6));
  }
  out.console.Line(kRule);
}

void NowCalculating(console::Console& con) {
  con.Line();
  con.Line(kNowCalculating);
  con.Line();
}

// An ending without a result: its one line, the results file (when the run has started one)
// abandoned, so that an earlier file of its name stays as it was, and the closing wait; the run
// counts as refused.
int Refuse(console::Console& con, console::ResultsFile* file, std::string_view line) {
  con.Line(line);
  if (file != nullptr) {
    console::RefuseRun(con, *file);
  } else {
    con.Refuse();
  }
  console::ClosingWait(con, console::kWaitHitEnter);
  return con.ExitStatus();
}

// The end of the input at a prompt: the cursor still stands behind the prompt.
int EndOfInput(console::Console& con, console::ResultsFile* file) {
  // Ends the line the prompt left open, before the error is shown.
  con.Line();
  return Refuse(con, file, kEndOfInput);
}

int RunTestProgram(const TestProgram& prog, console::Console& con) {
  (void)LogFactorials();
  con.Write(prog.option_prompt);
  const std::optional<std::int32_t> answer = ReadAnswerInt(con);
  if (!answer) return EndOfInput(con, nullptr);
  const std::int32_t option = *answer;
  if (prog.empty_line_after_option) con.Line();
  // Option numbers outside 1..3 fall back to p-value, as 3 does for hollin; 2 selects the second
  // entry of options.
  const Mode mode = option >= 1 && option <= 3 ? prog.options[At(option - 1)] : Mode::PValue;

  const std::string_view prompt = mode == Mode::Power ? prog.power_name_prompt : prog.name_prompt;
  const console::DataSetName dn = console::PromptDataSetName(con, prompt, console::kFileNotFoundT1);
  // Without a data file no results file exists yet, so only the closing wait remains.
  if (!dn.found) {
    console::ClosingWait(con, console::kWaitHitEnter);
    return con.ExitStatus();
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(dn.name);
  const std::string_view suffix = mode == Mode::PValue ? prog.suffix_p_value
                                  : mode == Mode::ConfidenceSet ? prog.suffix_confidence_set
                                                                : prog.suffix_power;
  // Checked before Create, so a refused results name is never created.
  if (console::RefuseDataFileAsResults(con, dn.name + std::string(suffix), dn.name)) {
    console::ClosingWait(con, console::kWaitHitEnter);
    return con.ExitStatus();
  }
  console::ResultsFile file = console::ResultsFile::Create(dn.name + std::string(suffix), dn.name);
  console::TokenReader reader(*data, dn.name);
  const SequenceData d = ReadSequenceCountFile(reader, prog.model);
  // Warnings and errors alike end here through Refuse, unlike the critical point program, which
  // waits for Enter after a warning.
  if (const std::optional<DataStop> stop = CheckSequenceData(d, prog.model)) return Refuse(con, &file, stop->line);
  // The data stream is closed once the records are read, before the computation.
  data.reset();

  std::int32_t kc = 0;
  long double alpha = 0.0L, cp = 0.0L;
  // The power inputs come after the data check, so a bad file is refused before they are asked;
  // the prompts are padded differently for the two PowerInput kinds.
  if (mode == Mode::Power) {
    const bool asks_alpha = prog.power == PowerInput::Alpha;
    con.Write(asks_alpha ? "Enter change point          ==>> " : "Enter change point ==>> ");
    const std::optional<std::int32_t> kc_answer = ReadAnswerInt(con);
    if (!kc_answer) return EndOfInput(con, &file);
    kc = *kc_answer;
    con.Write(asks_alpha ? "Enter alpha (0.05, 0.1, ..) ==>> " : "Enter critical point ==>> ");
    const std::optional<long double> real_answer = ReadAnswerReal(con);
    if (!real_answer) return EndOfInput(con, &file);
    (asks_alpha ? alpha : cp) = *real_answer;
    // Alpha must lie strictly inside (0, 1); a critical point entered for elvaso is used as given.
    if (asks_alpha && !(alpha > 0.0L && alpha < 1.0L)) return Refuse(con, &file, kAlphaOutside);
  }
  NowCalculating(con);

  const Sequence seq = MakeSequence(d, prog.model);
  Engine engine(seq);
  const TableOutput out{con, file, prog.layout};
  switch (mode) {
    case Mode::PValue: PValueMode(engine, out); break;
    case Mode::ConfidenceSet: ConfidenceSetMode(engine, out); break;
    case Mode::Power:
      if (prog.power == PowerInput::Alpha) {
        // Passed to both the search and PrintedCriticalPoint, so both judge a candidate c by the
        // engine's size at c.
        const auto size_at = [&](long double c) { return engine.SizeAtCriticalPoint(c); };
        const CriticalPoint found = FindCriticalPoint(size_at, alpha, StoppingRule::NearOrThirtySteps);
        if (!found.found) return Refuse(con, &file, kNoCriticalPoint);
        // The curve uses the point found; the file shows it as it keeps the level when entered.
        cp = found.cp;
        const long double shown = PrintedCriticalPoint(cp, alpha, size_at);
        // These header lines are written only when alpha was searched; elvaso's results start with
        // the curve.
        file.Line("a," + console::FormatInt(seq.K, 4));
        file.Line("Ya," + console::FormatInt(seq.Y(), 4));
        file.Line("change point," + console::FormatInt(kc, 4));
        file.Line("alpha," + console::FormatFixed(alpha, 10, 4));
        file.Line("critical point," + console::FormatFixed(shown, 10, 5));
        file.Line();
      }
      PowerCurve(engine, out, kc, cp);
      break;
  }
  file.Close();
  console::ClosingWait(con, console::kWaitHitEnter);
  return con.ExitStatus();
}

}  // namespace

// Each entry point runs the same flow with its own TestProgram record.
int MaxAccT1TestBinomialMain(console::Console& con) { return RunTestProgram(kHollin, con); }
int MaxAccT1TestPoissonMain(console::Console& con) { return RunTestProgram(kCaldrix, con); }
int MaxAccT1TestPoissonGivenCriticalMain(console::Console& con) { return RunTestProgram(kElvaso, con); }

// ---------------------------------------------------------------- brevant

int MaxAccT1CriticalPointMain(console::Console& con) {
  (void)LogFactorials();
  // Same opening as RunTestProgram, without an option prompt; the results name is the data name
  // plus _critical_point.csv.
  const console::DataSetName dn = console::PromptDataSetName(con, "Enter data file name ==>> ", console::kFileNotFoundT1);
  if (!dn.found) {
    console::ClosingWait(con, console::kWaitHitEnter);
    return con.ExitStatus();
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(dn.name);
  if (console::RefuseDataFileAsResults(con, dn.name + "_critical_point.csv", dn.name)) {
    console::ClosingWait(con, console::kWaitHitEnter);
    return con.ExitStatus();
  }
  console::ResultsFile file = console::ResultsFile::Create(dn.name + "_critical_point.csv", dn.name);
  console::TokenReader reader(*data, dn.name);
  const SequenceData d = ReadSequenceCountFile(reader, Model::Poisson);
  // Here a warning waits for Enter before the run is refused, and RefuseRun is called directly
  // instead of Refuse.
  if (const std::optional<DataStop> stop = CheckSequenceData(d, Model::Poisson)) {
    con.Line(stop->line);
    if (stop->warning) con.WaitForEnter();
    console::RefuseRun(con, file);
    console::ClosingWait(con, console::kWaitHitEnter);
    return con.ExitStatus();
  }
  data.reset();
  con.Write("Enter alpha (0.05, 0.1, 0.2, ...) ==>> ");
  const std::optional<long double> answer = ReadAnswerReal(con);
  if (!answer) return EndOfInput(con, &file);
  const long double alpha = *answer;
  if (!(alpha > 0.0L && alpha < 1.0L)) return Refuse(con, &file, kAlphaOutside);
  const Sequence seq = Sequence::Poisson(d.K, d.y);
  // The header lines are written before the bisection rows, which follow a blank line.
  file.Line("a," + console::FormatInt(seq.K, 4));
  file.Line("Ya," + console::FormatInt(seq.Y(), 4));
  file.Line("alpha," + console::FormatFixed(alpha, 10, 4));
  file.Line();
  NowCalculating(con);

  Engine engine(seq);
  bool head = false;
  // The size at c is 1 minus the null probability. The last argument is called on each bisection
  // step and uses head to print the column heads once, before the first row.
  const CriticalPoint cp = FindCriticalPoint(
      [&](long double c) { return 1.0L - engine.NullProb(c); }, alpha, StoppingRule::BelowAlpha,
      [&](const BisectionStep& s) {
        if (!head) {
          con.Line("   J       cp1       cp2        cp    alpha1    alpha2     alpha");
          file.Line("J, cp1, cp2, cp, alpha1, alpha2, alpha");
          head = true;
        }
        // Each row is J in width 4 followed by these six values in width 10 with 6 decimals; the
        // CSV row carries the same texts separated by commas.
        const long double v[6] = {s.lo, s.hi, s.mid, s.p_lo, s.p_hi, s.p_mid};
        std::string row = console::FormatInt(s.J, 4), csv = row;
        for (long double x : v) {
          row += console::FormatFixed(x, 10, 6);
          csv += "," + console::FormatFixed(x, 10, 6);
        }
        con.Line(row);
        file.Line(csv);
      });
  // A search that finds no point whose size is at most alpha ends the run refused.
  if (!cp.found) return Refuse(con, &file, kNoCriticalPoint);
  // The point as printed keeps the level when it is entered at elvaso's prompt.
  const long double shown =
      PrintedCriticalPoint(cp.cp, alpha, [&](long double c) { return engine.SizeAtCriticalPoint(c); });
  // The shown point is printed with 5 decimals in width 8 here, while the power program's file
  // uses width 10.
  con.Line();
  con.Line("critical point = " + console::FormatFixed(shown, 8, 5));
  file.Line();
  file.Line("critical point," + console::FormatFixed(shown, 8, 5));
  file.Close();
  console::ClosingWait(con, console::kWaitHitEnter);
  return con.ExitStatus();
}

}  // namespace maxacct1
