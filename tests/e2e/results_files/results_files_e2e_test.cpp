// The results files of the console programs, one row per program (checks in
// tests/e2e/support/results_file_checks.h). Each row's data are small enough for a run of a few
// milliseconds, except the long computations of the SIGTERM case (one program per family); the
// signal cases at a wait for an answer take no time of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/support/results_file_checks.h"

namespace {

using e2e::Invocation;
using e2e::ResultsRow;

std::string Lines(int count, std::string (*line)(int)) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += line(i);
  return s;
}

// Binomial and Poisson rows (position, successes, trials / position, count) for the lattice
// programs, and record files for the max acc. t1 programs.
const std::string kBinomial = "10 0 5\n20 1 5\n30 3 5\n40 2 6\n";
const std::string kPoisson = "1 2\n2 3\n3 1\n4 5\n5 2\n";
const std::string kBadBinomial = "1 1 4\n2 x 4\n";
const std::string kBadPoisson = "1 2\n2 x\n";
const std::string kBadRecords = "1\n2\nx\n";
// Positions that do not increase: refused before any table is built.
const std::string kUnorderedBinomial = "2 1 3\n1 2 4\n3 0 3\n";
const std::string kUnorderedPoisson = "2 1\n1 3\n3 4\n";
const std::string kRecordsBinomial = "2 5\n3 5\n1 5\n4 5\n";
const std::string kRecordsPoisson = "2\n3\n1\n4\n";
// A hand-over line of step A (the one of tests/e2e/console/expected/bin4.dat.tmp).
const std::string kHandOver =
    " 3.61226445225168E-0001    2  6.10548119648020E+0000 3.05274059824010E+0000 4.11569205339861E+0000 "
    "-7.75471858624750E-0004\r\n";

// Long computations (several seconds each when left to finish).
const std::string kSlowStepA = Lines(20, [](int i) { return std::to_string(i) + " " + std::to_string(5 + (i * 7) % 11) + " 30\n"; });
const std::string kSlowT2 = Lines(40, [](int i) { return std::to_string(i) + " " + std::to_string(20 + (i * 13) % 21) + "\n"; });
const std::string kSlowT1 = Lines(80, [](int i) { return std::to_string(10 + (i * 7) % 21) + "\n"; });
// 50 positions of one trial each, 95,945 count vectors: within the limit, and long enough to
// enumerate that the signal meets the run.
const std::string kSlowSigmoid = Lines(50, [](int i) {
  return std::to_string(i) + (i % 6 == 0 || i == 3 || i == 7 ? " 1 1\n" : " 0 1\n");
});

const Invocation kByArgument{{"d.txt"}, "\n\n\n\n"};
const Invocation kNameAtEndOfInput{{}, ""};

ResultsRow Row(const char* label, const char* exe, const std::string& data, const std::string& results,
               const Invocation& run, const Invocation& eof, const std::string& good, const std::string& bad,
               const std::string& refused) {
  ResultsRow r;
  r.label = label;
  r.exe = exe;
  r.data = data;
  r.results = results;
  r.run = run;
  r.eof = eof;
  r.good = good;
  r.bad = bad;
  r.refused = refused;
  return r;
}

ResultsRow StepA(const char* label, const char* exe, const std::string& good, const std::string& bad,
                 const std::string& refused) {
  ResultsRow r = Row(label, exe, "d.txt", "d.txt.csv", kByArgument, kNameAtEndOfInput, good, bad, refused);
  r.setup = {{"d.txt.tmp", "an earlier hand-over\r\n"}};
  // Once its data file is open, a run that ends without its result leaves no hand-over for step B.
  r.emptied = {"d.txt.tmp"};
  r.closing = "\nHit ENTER key !";
  return r;
}

ResultsRow MaxAccT2(const char* label, const char* exe, const char* suffix, bool binomial) {
  return Row(label, exe, "d.txt", std::string("d.txt") + suffix, {{"d.txt"}, ""}, kNameAtEndOfInput,
             binomial ? kBinomial + "50 4 6\n" : kPoisson, binomial ? kBadBinomial : kBadPoisson,
             binomial ? kUnorderedBinomial : kUnorderedPoisson);
}

// The max acc. t1 programs: `run` is the whole input of a run to its result; `eof` ends at the
// last prompt that refuses the end of input.
ResultsRow MaxAccT1(const char* label, const char* exe, const char* results, const std::string& run,
                    const std::string& eof, bool binomial) {
  // One record: the statistics are undefined.
  ResultsRow r = Row(label, exe, "d.txt", results, {{}, run}, {{}, eof}, binomial ? kRecordsBinomial : kRecordsPoisson,
                     binomial ? kBadBinomial : kBadRecords, binomial ? "3 5\n" : "3\n");
  r.closing = "\nHit ENTER key !";
  return r;
}

// The row's run on `data` that waits at `prompt` once `run`'s input is read.
void WaitsAt(ResultsRow& row, const std::string& data, const Invocation& run, const char* prompt) {
  row.waiting = data;
  row.waiting_run = run;
  row.waiting_prompt = prompt;
}

std::vector<ResultsRow> Rows() {
  std::vector<ResultsRow> rows;
  ResultsRow gorvath = StepA("gorvath", GORVATH_BIN, kBinomial, kBadBinomial, kUnorderedBinomial);
  gorvath.slow = kSlowStepA;
  gorvath.slow_run = kByArgument;
  // A row of one trial: a caution and a wait for Enter while the row is read.
  WaitsAt(gorvath, "1 0 1\n2 1 5\n3 2 5\n", {{"d.txt"}, ""}, "Enter Return key!\n");
  rows.push_back(gorvath);
  rows.push_back(StepA("gorvath64", GORVATH64_BIN, kBinomial, kBadBinomial, kUnorderedBinomial));
  // The Poisson builds stop at their row capacity without computing.
  rows.push_back(StepA("lumbrel", LUMBREL_BIN, kPoisson, kBadPoisson,
                       Lines(26, [](int i) { return std::to_string(i) + " 1\n"; })));
  rows.push_back(StepA("kelvry", KELVRY_BIN, kPoisson, kBadPoisson,
                       Lines(51, [](int i) { return std::to_string(i) + " 1\n"; })));

  // Step B reads the hand-over; refused: step A wrote no hand-over line.
  ResultsRow dunmere = Row("dunmere", DUNMERE_BIN, "d.txt.tmp", "d.txt.csv", {{"d.txt"}, "\n"}, kNameAtEndOfInput,
                           kHandOver, "x" + kHandOver, "");
  dunmere.setup = {{"d.txt", kBinomial}, {"d.txt.csv", "step A results\r\n"}};
  dunmere.closing = "Hit ENTER key !";
  rows.push_back(dunmere);

  rows.push_back(MaxAccT2("jovane", JOVANE_BIN, "_p_value.csv", true));
  ResultsRow nettary = MaxAccT2("nettary", NETTARY_BIN, "_p_value.csv", false);
  nettary.slow = kSlowT2;
  nettary.slow_run = nettary.run;
  rows.push_back(nettary);
  rows.push_back(MaxAccT2("istrel", ISTREL_BIN, "_CS.csv", true));
  rows.push_back(MaxAccT2("fennick", FENNICK_BIN, "_CS.csv", false));

  ResultsRow hollin = MaxAccT1("hollin", HOLLIN_BIN, "d.txt_p_value.csv", "1\nd.txt\n\n", "1\n", true);
  hollin.screen_before_create = "Enter option (1.p-value 2.confidence set) ==>> \nEnter data file name  ==>> ";
  rows.push_back(hollin);
  // caldrix: the end of input at the alpha prompt of the power mode reads 0, which is refused.
  ResultsRow caldrix = MaxAccT1("caldrix", CALDRIX_BIN, "d.txt_p_value.csv", "1\nd.txt\n\n", "2\nd.txt\n2\n", false);
  // Its longest computation (the power curve) takes a fraction of a second: the signal of the
  // long-run check meets it at the alpha prompt, after its results file was started.
  WaitsAt(caldrix, kSlowT1, {{}, "2\nd.txt\n5\n"}, "Enter alpha (0.05, 0.1, ..) ==>> ");
  caldrix.setup = {{"d.txt_power.csv", "an earlier power curve\r\n"}};
  caldrix.screen_before_create = "Enter option (1.p-value 2.power 3.confidence set) ==>> \nEnter data file name  ==>> ";
  rows.push_back(caldrix);
  // elvaso takes the end of input at its later prompts as 0, a change point and a critical point it
  // computes with; the name prompt is the last one that refuses it.
  ResultsRow elvaso = MaxAccT1("elvaso", ELVASO_BIN, "d.txt.csv", "1\nd.txt\n\n", "1\n", false);
  elvaso.screen_before_create = "Enter option (1.p-value 2.power 3.confidence set) ==>> Enter data file name ==>> ";
  rows.push_back(elvaso);
  ResultsRow brevant = MaxAccT1("brevant", BREVANT_BIN, "d.txt_critical_point.csv", "d.txt\n0.05\n\n", "d.txt\n", false);
  WaitsAt(brevant, kRecordsPoisson, {{}, "d.txt\n"}, "Enter alpha (0.05, 0.1, 0.2, ...) ==>> ");
  brevant.screen_before_create = "Enter data file name ==>> ";
  rows.push_back(brevant);

  // Refused: a position outside 1..50, a refusal that the results file holds to its end.
  ResultsRow quorlin = Row("quorlin", QUORLIN_BIN, "d.txt", "d.txt_sigmoidal.csv", {{"d.txt"}, "\n"},
                           kNameAtEndOfInput, "1 1 3\n2 2 3\n3 1 3\n4 0 2\n", kBadBinomial, "0 1 2\n1 1 2\n");
  quorlin.refusal_replaces = true;
  quorlin.slow = kSlowSigmoid;
  quorlin.slow_run = quorlin.run;
  rows.push_back(quorlin);

  // Refused: one observation per cell, no degrees of freedom for error.
  ResultsRow rovanne = Row("rovanne", ROVANNE_BIN, "d.txt", "d.txt.csv", {{}, "d.txt\n\n"}, kNameAtEndOfInput,
                           "1 1 2\n1 2 3\n2 1 4\n2 2 1\n2 2 5\n", "1 1 2\n1 x 3\n", "1 1 2\n1 2 3\n2 1 4\n2 2 1\n");
  rovanne.closing = "\nHit Enter key!!";
  rovanne.screen_before_create = "Enter data file name : \n";
  rows.push_back(rovanne);
  return rows;
}

// The rows with a long computation (or, for caldrix, a wait instead): one program per family.
std::vector<ResultsRow> LongRows() {
  std::vector<ResultsRow> rows;
  for (const ResultsRow& r : Rows())
    if (!r.slow.empty() || r.label == "caldrix") rows.push_back(r);
  return rows;
}

// The rows with a wait for an answer after the results file was started.
std::vector<ResultsRow> WaitingRows() {
  std::vector<ResultsRow> rows;
  for (const ResultsRow& r : Rows())
    if (!r.waiting.empty()) rows.push_back(r);
  return rows;
}

// The rows whose data-set name is the data file's (dunmere's is its hand-over's, whose name is
// as long as its results file's: it cannot be there when the results name is too long).
std::vector<ResultsRow> NamedByTheDataRows() {
  std::vector<ResultsRow> rows;
  for (const ResultsRow& r : Rows())
    if (r.results.rfind(r.data, 0) == 0 && r.data == "d.txt") rows.push_back(r);
  return rows;
}

std::string Label(const ::testing::TestParamInfo<ResultsRow>& info) { return info.param.label; }

class ConsoleResultsFiles : public e2e::ResultsFileCase {};
class ConsoleLongRuns : public e2e::ResultsFileCase {};
class ConsoleSignals : public e2e::ResultsFileCase {};
class ConsoleLongNames : public e2e::ResultsFileCase {};

TEST_P(ConsoleResultsFiles, LinksAtTheResultsNameAreReplacedNotFollowed) { CheckLinksReplaced(); }
TEST_P(ConsoleResultsFiles, EndingsWithoutResultKeepTheEarlierFile) { CheckEndingsWithoutResult(); }
TEST_P(ConsoleResultsFiles, AFifoAsDataIsRefusedAtOnce) { CheckFifoRefused(); }
TEST_P(ConsoleResultsFiles, AResultsNameThatIsTheDataFileIsRefused) { CheckResultsNameThatIsTheDataFile(); }
TEST_P(ConsoleResultsFiles, TheEarlierFilesModeIsKeptAndAProtectedFileRefused) { CheckModesKept(); }
TEST_P(ConsoleResultsFiles, AFullScreenIsAWriteError) { CheckFullScreen(); }
TEST_P(ConsoleLongRuns, SigtermKeepsTheEarlierFile) { CheckTerminatedRun(); }
TEST_P(ConsoleSignals, EveryTerminatingSignalKeepsTheEarlierFile) { CheckSignalsAtTheWait(); }
TEST_P(ConsoleLongNames, AResultsNameTooLongIsRefusedBeforeTheComputation) { CheckLongNameRefused(); }

INSTANTIATE_TEST_SUITE_P(Programs, ConsoleResultsFiles, ::testing::ValuesIn(Rows()), Label);
INSTANTIATE_TEST_SUITE_P(Programs, ConsoleLongRuns, ::testing::ValuesIn(LongRows()), Label);
INSTANTIATE_TEST_SUITE_P(Programs, ConsoleSignals, ::testing::ValuesIn(WaitingRows()), Label);
INSTANTIATE_TEST_SUITE_P(Programs, ConsoleLongNames, ::testing::ValuesIn(NamedByTheDataRows()), Label);

}  // namespace
