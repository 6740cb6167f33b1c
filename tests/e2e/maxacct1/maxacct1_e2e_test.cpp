// End-to-end runs of hollin, caldrix, elvaso and brevant: answers scripted at their prompts, the
// console text and the results file compared line by line. The fixed texts are spelled out here;
// the computed blocks come from tools/oracles/maxacct1.py, which enumerates every count vector.
// A number may differ from the oracle's by one unit in its last decimal (the oracle computes in
// double precision); every other character must be the same.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// Printed after the last prompt and before the computed block; the Modes test builds its expected
// console as prompts + kNow + oracle block + kWait.
const std::string kNow = "\nNow calculating ........ \n\n";
// Has no trailing line end, so the console's last line is this text alone; the run's input carries
// one more empty line to answer it.
const std::string kWait = "\nHit ENTER key !";
// Both prompts appear back to back because the answers come from a pipe and are not echoed; only
// the option prompt is followed by a line end.
const std::string kHollinAsk = "Enter option (1.p-value 2.confidence set) ==>> \nEnter data file name  ==>> ";
const std::string kPoissonOption = "Enter option (1.p-value 2.power 3.confidence set) ==>> ";
const std::string kCaldrixAsk = kPoissonOption + "\nEnter data file name  ==>> ";
// In power mode, caldrix pads the name prompt with blanks and then asks for the change point and
// alpha, with no line end between the three prompts.
const std::string kCaldrixPowerAsk = kPoissonOption + "\nEnter data file name        ==>> " +
                                     "Enter change point          ==>> Enter alpha (0.05, 0.1, ..) ==>> ";
// Unlike caldrix, elvaso prints no line end between the option prompt and the name prompt.
const std::string kElvasoAsk = kPoissonOption + "Enter data file name ==>> ";
const std::string kElvasoPowerAsk = kElvasoAsk + "Enter change point ==>> Enter critical point ==>> ";
const std::string kBrevantAsk = "Enter data file name ==>> ";
const std::string kBrevantAlpha = "Enter alpha (0.05, 0.1, 0.2, ...) ==>> ";

// Reads an oracle file by name from the expected folder that the build passes in as
// T1_EXPECTED_DIR.
std::string Expected(const std::string& name) { return e2e::ReadFile(fs::path(T1_EXPECTED_DIR) / name); }

// Splits on the whole `eol` string and keeps the piece after the last separator, so "a\nb\n" gives
// {"a", "b", ""} and an empty text gives {""}; a trailing line end therefore counts as one more
// line.
std::vector<std::string> Lines(const std::string& text, const std::string& eol) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The `<=` admits pos == size once, which yields the final empty piece after a text that ends in
  // `eol`.
  while (pos <= text.size()) {
    const std::size_t e = text.find(eol, pos);
    out.push_back(text.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
    if (e == std::string::npos) break;
    pos = e + eol.size();
  }
  return out;
}

// Splits a line into runs of number characters and other text.
struct Piece {
  bool number;
  std::string text;
};
// Cuts a line into alternating number and text runs, for example "p = -0.05," gives "p = ",
// "-0.05", ",". A number starts at a digit or at a '-' directly before one, and it runs over
// digits and dots.
std::vector<Piece> Pieces(const std::string& s) {
  std::vector<Piece> out;
  for (std::size_t i = 0; i < s.size();) {
    // A minus sign counts only when a digit follows it, so "- " and a trailing "-" stay in the
    // text run.
    const bool starts_number = std::isdigit(static_cast<unsigned char>(s[i])) ||
                               (s[i] == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])));
    std::size_t j = i + 1;
    if (starts_number) {
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
    } else {
      // A text run stops just before a digit or before a minus that starts a number, so the next
      // loop pass begins a number there.
      while (j < s.size() && !std::isdigit(static_cast<unsigned char>(s[j])) &&
             !(s[j] == '-' && j + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[j + 1]))))
        ++j;
    }
    out.push_back({starts_number, s.substr(i, j - i)});
    i = j;
  }
  return out;
}

// Same pieces; numbers of the same length and decimals, equal within one unit of the last decimal.
std::string LineDifference(const std::string& got, const std::string& want) {
  // Checking the whole length first makes any difference in padding or width fail, even when the
  // numbers are within tolerance.
  if (got.size() != want.size()) return "length differs";
  const std::vector<Piece> g = Pieces(got), w = Pieces(want);
  if (g.size() != w.size()) return "layout differs";
  for (std::size_t i = 0; i < w.size(); ++i) {
    // Each piece must match in kind and in width, so "0.05" against "0.050" fails as layout rather
    // than as a number.
    if (g[i].number != w[i].number || g[i].text.size() != w[i].text.size()) return "layout differs";
    if (!w[i].number) {
      if (g[i].text != w[i].text) return "text differs";
      continue;
    }
    const std::size_t dot = w[i].text.find('.');
    // With equal widths, an equal dot position also means the same count of decimals on both
    // sides.
    if (g[i].text.find('.') != dot) return "decimals differ";
    // For example, want "0.052312" has its dot at 1 and size 8, so decimals = 6 and ulp = 1e-6; a
    // number without a dot gets ulp 1.
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(w[i].text.size() - dot - 1);
    const double ulp = std::pow(10.0, -decimals);
    // The factor 1.01 absorbs the rounding of strtod, so 0.052312 against 0.052313 passes while
    // 0.052314 fails.
    if (std::fabs(std::strtod(g[i].text.c_str(), nullptr) - std::strtod(w[i].text.c_str(), nullptr)) > 1.01 * ulp)
      return "number " + w[i].text + " differs";
  }
  // An empty reason means the lines agree; ExpectLines relies on this.
  return {};
}

// Reports a differing line count but still compares the common prefix, then stops at the first
// differing line, so each call adds at most two failures.
void ExpectLines(const std::string& got, const std::string& want, const std::string& eol, const std::string& what) {
  const std::vector<std::string> g = Lines(got, eol), w = Lines(want, eol);
  EXPECT_EQ(g.size(), w.size()) << what << ": number of lines";
  for (std::size_t i = 0; i < std::min(g.size(), w.size()); ++i) {
    const std::string why = LineDifference(g[i], w[i]);
    if (!why.empty()) {
      ADD_FAILURE() << what << " line " << i + 1 << ": " << why << "\n  got:  [" << g[i] << "]\n  want: [" << w[i] << "]";
      return;
    }
  }
}

// Every program runs with dir_ as its working folder; data files are placed there and results
// files are read from there.
class MaxAccT1E2E : public ::testing::Test {
 protected:
  MaxAccT1E2E() : dir_("maxacct1_e2e") {}
  void Data(const std::string& name) {
    // overwrite_existing keeps copy_file from throwing when the same data file is placed twice in
    // one folder.
    fs::copy_file(fs::path(T1_DATA_DIR) / name, dir_.path() / name, fs::copy_options::overwrite_existing);
  }
  // Writes the given text under `name` in place of copying a stored data file.
  void Data(const std::string& name, const std::string& text) { e2e::WriteFile(dir_.path() / name, text); }
  // A run that ends in order with `status` (0: a result, 1: a refusal).
  e2e::ProgramResult Run(const std::string& exe, const std::string& input, int status = 0) {
    // No command-line arguments are passed, so the programs take every answer, including the file
    // name, from `input`.
    e2e::ProgramResult r = e2e::RunProgram(exe, {}, dir_.path(), input);
    // Status and empty stderr are checked as expectations rather than assertions, and the result
    // is returned either way so callers still compare the output.
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }
  std::string File(const std::string& name) { return e2e::ReadFile(dir_.path() / name); }
  bool Exists(const std::string& name) { return fs::exists(dir_.path() / name); }
  // Lists the .csv files left in the folder; tests count them to show that a run wrote exactly one
  // results file, or none.
  std::vector<std::string> Csvs() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().extension() == ".csv") out.push_back(e.path().filename().string());
    return out;
  }

  e2e::TempDir dir_;
};

// ---------------------------------------------------------------- the modes against the oracle

struct ModeCase {
  // Serves both as the test name and as the PrintTo text, so it may hold only characters that
  // gtest accepts in names (letters, digits, underscores).
  const char* label;
  const char* exe;
  const char* data;
  std::string input;
  std::string ask;        // the prompts, as the console shows them without the answers
  const char* expected;   // the oracle's block and results file
  const char* results;    // the results file's suffix
};

// Lets gtest print a failing case by its label rather than by the bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class Modes : public MaxAccT1E2E, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Modes, ConsoleAndResultsFile) {
  const ModeCase& c = GetParam();
  Data(c.data);
  const e2e::ProgramResult r = Run(c.exe, c.input);
  // The console must be the prompts, kNow, the oracle's console block and the closing wait, in
  // this order.
  const std::string want = c.ask + kNow + Expected(std::string(c.expected) + ".console") + kWait;
  ExpectLines(r.out, want, "\n", "console");
  // Pins that nothing follows the closing wait, not even a line end.
  EXPECT_TRUE(r.out.ends_with("\nHit ENTER key !"));
  // The results file is named after the data file, for example "bin5.txt" + "_p_value.csv" gives
  // "bin5.txt_p_value.csv".
  const std::string results = std::string(c.data) + c.results;
  // ASSERT stops the test here, so no attempt is made to read a file that is absent.
  ASSERT_TRUE(Exists(results)) << results;
  // Results files end their lines with CR LF, unlike the console.
  ExpectLines(File(results), Expected(std::string(c.expected) + ".csv"), "\r\n", results);
  // Exactly one .csv file: the run wrote no results file other than the one checked above.
  EXPECT_EQ(Csvs().size(), 1u);
}

// Each input ends with an extra empty line for the closing wait. "3 more words" shows that hollin
// reads option 3 as the p-value mode and does not take the rest of that line as the file name, and
// caldrix reads option 0 as the p-value mode as well.
INSTANTIATE_TEST_SUITE_P(
    Programs, Modes,
    ::testing::Values(
        ModeCase{"hollin_p", HOLLIN_BIN, "bin5.txt", "1\nbin5.txt\n\n", kHollinAsk, "hollin_bin5_p", "_p_value.csv"},
        ModeCase{"hollin_option3_is_p", HOLLIN_BIN, "bin5.txt", "3 more words\nbin5.txt\n\n", kHollinAsk,
                 "hollin_bin5_p", "_p_value.csv"},
        ModeCase{"hollin_cs", HOLLIN_BIN, "bin5.txt", "2\nbin5.txt\n\n", kHollinAsk, "hollin_bin5_cs", "_CS.csv"},
        ModeCase{"caldrix_p", CALDRIX_BIN, "poi6.txt", "1\npoi6.txt\n\n", kCaldrixAsk, "caldrix_poi6_p",
                 "_p_value.csv"},
        ModeCase{"caldrix_option0_is_p", CALDRIX_BIN, "poi6.txt", "0\npoi6.txt\n\n", kCaldrixAsk, "caldrix_poi6_p",
                 "_p_value.csv"},
        ModeCase{"caldrix_cs", CALDRIX_BIN, "poi6.txt", "3\npoi6.txt\n\n", kCaldrixAsk, "caldrix_poi6_cs", "_CS.csv"},
        ModeCase{"caldrix_power", CALDRIX_BIN, "poi6.txt", "2\npoi6.txt\n2\n0.05\n\n", kCaldrixPowerAsk,
                 "caldrix_poi6_power", "_power.csv"},
        ModeCase{"caldrix_power_kc_K", CALDRIX_BIN, "poi6.txt", "2\npoi6.txt\n6\n0.1\n\n", kCaldrixPowerAsk,
                 "caldrix_poi6_power_kc6", "_power.csv"},
        ModeCase{"elvaso_p", ELVASO_BIN, "poi6.txt", "1\npoi6.txt\n\n", kElvasoAsk, "elvaso_poi6_p", ".csv"},
        ModeCase{"elvaso_cs", ELVASO_BIN, "poi6.txt", "3\npoi6.txt\n\n", kElvasoAsk, "elvaso_poi6_cs", ".csv"},
        ModeCase{"elvaso_power", ELVASO_BIN, "poi6.txt", "2\npoi6.txt\n3\n1.9\n\n", kElvasoPowerAsk,
                 "elvaso_poi6_power", ".csv"},
        ModeCase{"brevant_05", BREVANT_BIN, "poi6.txt", "poi6.txt\n0.05\n\n", kBrevantAsk + kBrevantAlpha,
                 "brevant_poi6_05", "_critical_point.csv"},
        ModeCase{"brevant_20", BREVANT_BIN, "poi6.txt", "poi6.txt\n0.2\n\n", kBrevantAsk + kBrevantAlpha,
                 "brevant_poi6_20", "_critical_point.csv"},
        // p-values equal to 0.1 or 0.05 in exact arithmetic get their marks.
        ModeCase{"hollin_cs_at_01", HOLLIN_BIN, "bin_mark10.txt", "2\nbin_mark10.txt\n\n", kHollinAsk,
                 "hollin_mark10_cs", "_CS.csv"},
        ModeCase{"hollin_cs_at_005", HOLLIN_BIN, "bin_mark05.txt", "2\nbin_mark05.txt\n\n", kHollinAsk,
                 "hollin_mark05_cs", "_CS.csv"},
        ModeCase{"caldrix_cs_at_01", CALDRIX_BIN, "poi_mark10.txt", "3\npoi_mark10.txt\n\n", kCaldrixAsk,
                 "caldrix_mark10_cs", "_CS.csv"},
        ModeCase{"elvaso_cs_at_01", ELVASO_BIN, "poi_mark10.txt", "3\npoi_mark10.txt\n\n", kElvasoAsk,
                 "elvaso_mark10_cs", ".csv"},
        // t_3(18) = 1 exactly: the state reaches the threshold 1.0 that brevant uses unchanged.
        ModeCase{"brevant_equal_05", BREVANT_BIN, "poi_equal.txt", "poi_equal.txt\n0.05\n\n",
                 kBrevantAsk + kBrevantAlpha, "brevant_equal_05", "_critical_point.csv"},
        ModeCase{"brevant_equal_30", BREVANT_BIN, "poi_equal.txt", "poi_equal.txt\n0.3\n\n",
                 kBrevantAsk + kBrevantAlpha, "brevant_equal_30", "_critical_point.csv"},
        // K = 100: 60 zeros and 40 counts of 40, many states meet the thresholds of the bisection exactly.
        ModeCase{"brevant_steps_05", BREVANT_BIN, "poi_steps.txt", "poi_steps.txt\n0.05\n\n",
                 kBrevantAsk + kBrevantAlpha, "brevant_steps_05", "_critical_point.csv"},
        // t_4 = t_7, the largest: the maximum is at 4.
        ModeCase{"hollin_tie_p", HOLLIN_BIN, "bin_tie.txt", "1\nbin_tie.txt\n\n", kHollinAsk, "hollin_tie_p",
                 "_p_value.csv"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- printed critical points typed back

// The printed critical point of brevant (console and results file) and of caldrix's power file,
// typed at elvaso's "Enter critical point ==>> ": the size row (delta = 0.00) of elvaso's curve is
// at most alpha. The points and sizes are those of expected/printed_points.txt, written by
// tools/oracles/maxacct1.py from exact sizes; the points must match character for character.
struct PrintedCase {
  // Selects the row of printed_points.txt and names the test.
  const char* label;
  const char* data;   // in tests/e2e/maxacct1/data, or a path from the top of the checkout
  // The answer typed at the alpha prompts of brevant and caldrix; it must equal the oracle row's
  // alpha.
  const char* alpha;
  // The change point typed into caldrix and elvaso in power mode.
  const char* kc;
};

void PrintTo(const PrintedCase& c, std::ostream* os) { *os << c.label; }

// One oracle row: the level, the change point, and each program's printed point with the exact
// size of its test.
struct OraclePoints {
  std::string alpha, kc, brevant, brevant_size, caldrix, caldrix_size;
};

// Reads whitespace-separated rows: name, alpha, kc, a column read into `nearest` and dropped,
// brevant's point and size, another dropped column, then caldrix's point and size.
OraclePoints OracleRow(const std::string& label) {
  std::istringstream in(Expected("printed_points.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, nearest;
    OraclePoints o;
    fields >> name >> o.alpha >> o.kc >> nearest >> o.brevant >> o.brevant_size >> nearest >> o.caldrix >> o.caldrix_size;
    // `fields` is still true only if all nine extractions succeeded, so a short row with the right
    // name is passed over.
    if (name == label && fields) return o;
  }
  // On a missing row the empty result makes the ASSERT_EQ on alpha in the caller fail as well.
  ADD_FAILURE() << "no row " << label << " in printed_points.txt";
  return {};
}

// The text after `head` on the line that starts with it, without blanks ("" : no such line).
std::string After(const std::string& text, const std::string& eol, const std::string& head) {
  // Only the first line that starts with `head` is used.
  for (const std::string& line : Lines(text, eol))
    if (line.starts_with(head)) {
      std::string rest = line.substr(head.size());
      // Removes leading blanks only; if the rest is all blanks, find_first_not_of gives npos and
      // erase empties it.
      rest.erase(0, rest.find_first_not_of(' '));
      return rest;
    }
  return {};
}

class PrintedPoints : public MaxAccT1E2E, public ::testing::WithParamInterface<PrintedCase> {};

// brevant prints a critical point on the console and in its file; caldrix's power mode writes its
// point to the file only. Each point is typed into elvaso's power mode, whose delta = 0.00 row
// must match the oracle's size and stay at most alpha.
TEST_P(PrintedPoints, KeepTheLevelTypedIntoElvaso) {
  const PrintedCase& c = GetParam();
  const OraclePoints want = OracleRow(c.label);
  // Guards that the instantiation and the oracle file agree on the level and the change point.
  ASSERT_EQ(want.alpha, c.alpha);
  ASSERT_EQ(want.kc, c.kc);
  // A name without '/' comes from the data folder and any other from the checkout root, for
  // example "examples/coal_t1.txt" under T1_ROOT_DIR.
  const std::string path = std::string(c.data).find('/') == std::string::npos
                               ? (fs::path(T1_DATA_DIR) / c.data).string()
                               : (fs::path(T1_ROOT_DIR) / c.data).string();
  // The fixed name d.txt fixes the results names: d.txt_critical_point.csv, d.txt_power.csv and
  // d.txt.csv.
  Data("d.txt", e2e::ReadFile(path));
  const std::string alpha = c.alpha, kc = c.kc;

  // Answers: file name, alpha, then an empty line for the closing wait.
  const e2e::ProgramResult brevant = Run(BREVANT_BIN, "d.txt\n" + alpha + "\n\n");
  const std::string point = After(brevant.out, "\n", "critical point = ");
  EXPECT_EQ(point, want.brevant);
  // The file's "critical point," line must carry the same characters as the console once the
  // blanks after the comma are dropped.
  EXPECT_EQ(After(File("d.txt_critical_point.csv"), "\r\n", "critical point,"), point);

  // Answers: option 2 (power), file name, change point, alpha, then the closing wait.
  const e2e::ProgramResult caldrix = Run(CALDRIX_BIN, "2\nd.txt\n" + kc + "\n" + alpha + "\n\n");
  EXPECT_EQ(caldrix.out.find("critical point"), std::string::npos);
  const std::string caldrix_point = After(File("d.txt_power.csv"), "\r\n", "critical point,");
  EXPECT_EQ(caldrix_point, want.caldrix);

  // Parsed from the same text as the typed alpha, for the numeric bound below.
  const double level = std::strtod(c.alpha, nullptr);
  // Two passes share the folder; elvaso rewrites d.txt.csv in each, so every pass reads its own
  // file.
  for (const auto& [typed, size] : {std::pair{point, want.brevant_size}, std::pair{caldrix_point, want.caldrix_size}}) {
    SCOPED_TRACE("critical point " + typed);
    // Answers: option 2 (power), file name, change point, the printed critical point as typed,
    // then the closing wait.
    const e2e::ProgramResult elvaso = Run(ELVASO_BIN, "2\nd.txt\n" + kc + "\n" + typed + "\n\n");
    // The delta = 0.00 row is found by its prefix: blanks after the value on the console, and a
    // comma in the file.
    const std::string shown = After(elvaso.out, "\n", "    0.00  ");
    EXPECT_EQ(shown, size);
    EXPECT_EQ(After(File("d.txt.csv"), "\r\n", "    0.00,"), shown);
    // Beyond matching the oracle's text, the printed size must not exceed the level.
    EXPECT_LE(std::strtod(shown.c_str(), nullptr), level);
  }
}

// Cases are grouped by whether the nearest value at the fifth decimal had to be rounded up or kept
// the level as printed.
INSTANTIATE_TEST_SUITE_P(
    Programs, PrintedPoints,
    ::testing::Values(
        // The nearest value at the fifth decimal lies below a value of the statistic: rounded up.
        PrintedCase{"coal_05", "examples/coal_t1.txt", "0.05", "5"},
        PrintedCase{"zeros_10", "cp_zeros.txt", "0.1", "1"},
        PrintedCase{"three_01", "cp_three.txt", "0.01", "2"},
        PrintedCase{"five_05", "cp_five.txt", "0.05", "3"},
        PrintedCase{"four_20", "cp_four.txt", "0.2", "2"},
        PrintedCase{"gaps_20", "cp_gaps.txt", "0.2", "4"},
        PrintedCase{"poi6_05", "poi6.txt", "0.05", "2"},
        // The nearest value keeps the level: printed as before (the last: the benchmark data).
        PrintedCase{"kept_20", "cp_kept20.txt", "0.2", "1"},
        PrintedCase{"kept_05", "cp_kept05.txt", "0.05", "2"},
        PrintedCase{"bench_05", "tools/bench/maxacct1/poi_even.txt", "0.05", "50"}),
    [](const ::testing::TestParamInfo<PrintedCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- stops before any computation

struct StopCase {
  const char* label;
  const char* exe;
  std::string data;       // the data file's text ("" : no data file)
  std::string input;
  std::string console;    // the whole console text
  const char* results;    // the results file that the run leaves as it was ("" : none is created)
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class Stops : public MaxAccT1E2E, public ::testing::WithParamInterface<StopCase> {};

// Repeats one record `count` times; 101 records trigger the length warning, while the 100-record
// case below does not.
std::string Records(int count, const std::string& record) {
  std::string s;
  for (int i = 0; i < count; ++i) s += record;
  return s;
}

// Optionally places the data and an earlier results file, expects status 1, compares the whole
// console exactly without numeric tolerance, and checks that the earlier file is untouched.
TEST_P(Stops, OneLineAndTheClosingWait) {
  const StopCase& c = GetParam();
  if (!c.data.empty()) Data("d.txt", c.data);
  // Formed even when `results` is empty, but used only when it is not.
  const std::string results = std::string("d.txt") + c.results;
  // A known earlier content shows whether the run truncated or rewrote the results file.
  if (!std::string(c.results).empty()) Data(results, "an earlier result\r\n");
  const e2e::ProgramResult r = Run(c.exe, c.input, 1);
  EXPECT_EQ(r.out, c.console);
  if (std::string(c.results).empty()) {
    // With no suffix given, the run must leave no .csv file at all.
    EXPECT_TRUE(Csvs().empty());
  } else {
    EXPECT_EQ(File(results), "an earlier result\r\n");
    // Nothing else is left in the folder: the data file and the earlier results file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), c.data.empty() ? 1 : 2);
  }
}

// Each message is matched character for character, including its leading and trailing line ends.
const std::string kNotFound = "\nError : file NOT found. Please try it again!\n";
const std::string kTooLong = "Warning: the length of the sequence is greater than max.\n";
const std::string kTooLarge = "Warning: the sum of yk is greater than max(1754).\n";
// The end of the input at a prompt: the cursor stood behind the prompt.
const std::string kEnded = "\nError : the input ended before an answer.\n";
// The option prompt alone, for runs that end before the file name is asked for.
const std::string kHollinOption = "Enter option (1.p-value 2.confidence set) ==>> ";

// caldrix_total_1755 sums to 1755, one above the bound its warning names. brevant inputs carry an
// extra empty line for its second wait. An input that ends at the name prompt gives the not-found
// message, not kEnded.
INSTANTIATE_TEST_SUITE_P(
    Programs, Stops,
    ::testing::Values(
        StopCase{"hollin_missing", HOLLIN_BIN, "", "1\nnone.txt\n\n", kHollinAsk + kNotFound + kWait, ""},
        StopCase{"caldrix_power_missing", CALDRIX_BIN, "", "2\nnone.txt\n\n",
                 kPoissonOption + "\nEnter data file name        ==>> " + kNotFound + kWait, ""},
        StopCase{"elvaso_missing", ELVASO_BIN, "", "1\nnone.txt\n\n", kElvasoAsk + kNotFound + kWait, ""},
        StopCase{"brevant_missing", BREVANT_BIN, "", "none.txt\n\n", kBrevantAsk + kNotFound + kWait, ""},
        StopCase{"hollin_101_records", HOLLIN_BIN, Records(101, "1 3\n"), "1\nd.txt\n\n",
                 kHollinAsk + kTooLong + kWait, "_p_value.csv"},
        StopCase{"caldrix_total_1755", CALDRIX_BIN, "1000\n755\n", "3\nd.txt\n\n", kCaldrixAsk + kTooLarge + kWait,
                 "_CS.csv"},
        StopCase{"elvaso_101_records", ELVASO_BIN, Records(101, "1\n"), "2\nd.txt\n\n", kElvasoAsk + kTooLong + kWait,
                 ".csv"},
        // brevant waits for Enter once more after a warning.
        StopCase{"brevant_total_1755", BREVANT_BIN, "1754\n1\n", "d.txt\n\n\n", kBrevantAsk + kTooLarge + kWait,
                 "_critical_point.csv"},
        StopCase{"brevant_101_records", BREVANT_BIN, Records(101, "2\n"), "d.txt\n\n\n", kBrevantAsk + kTooLong + kWait,
                 "_critical_point.csv"},
        // 100 records, trailing blank lines: no further record, the total is what stops it.
        StopCase{"hollin_100_records_then_blanks", HOLLIN_BIN, Records(100, "18 20\n") + "\n\n", "1\nd.txt\n\n",
                 kHollinAsk + kTooLarge + kWait, "_p_value.csv"},
        // Data for which the statistics are undefined or the tables do not reach.
        StopCase{"hollin_y_above_n", HOLLIN_BIN, "2 3\n4 3\n1 5\n", "1\nd.txt\n\n",
                 kHollinAsk + "Error : every record must hold 0 <= y <= n <= 1754 (record 2).\n" + kWait,
                 "_p_value.csv"},
        StopCase{"hollin_n_above_1754", HOLLIN_BIN, "2 3\n4 1755\n", "2\nd.txt\n\n",
                 kHollinAsk + "Error : every record must hold 0 <= y <= n <= 1754 (record 2).\n" + kWait, "_CS.csv"},
        StopCase{"hollin_no_failures", HOLLIN_BIN, "3 3\n5 5\n", "1\nd.txt\n\n",
                 kHollinAsk + "Error : the sum of yk equals the sum of nk; the statistics are undefined.\n" + kWait,
                 "_p_value.csv"},
        StopCase{"hollin_first_without_trials", HOLLIN_BIN, "0 0\n1 4\n2 4\n", "1\nd.txt\n\n",
                 kHollinAsk + "Error : the first record has no trials; the statistics are undefined.\n" + kWait,
                 "_p_value.csv"},
        StopCase{"hollin_last_without_trials", HOLLIN_BIN, "1 4\n2 4\n0 0\n", "1\nd.txt\n\n",
                 kHollinAsk + "Error : the last record has no trials; the statistics are undefined.\n" + kWait,
                 "_p_value.csv"},
        StopCase{"caldrix_one_record", CALDRIX_BIN, "7\n", "1\nd.txt\n\n",
                 kCaldrixAsk + "Error : the sequence has fewer than 2 records; the statistics are undefined.\n" + kWait,
                 "_p_value.csv"},
        StopCase{"elvaso_empty_file", ELVASO_BIN, " \n\n", "1\nd.txt\n\n",
                 kElvasoAsk + "Error : the sequence has fewer than 2 records; the statistics are undefined.\n" + kWait,
                 ".csv"},
        StopCase{"brevant_total_0", BREVANT_BIN, "0\n0\n0\n", "d.txt\n\n",
                 kBrevantAsk + "Error : the sum of yk is 0; the statistics are undefined.\n" + kWait,
                 "_critical_point.csv"},
        StopCase{"caldrix_negative_count", CALDRIX_BIN, "3\n-1\n4\n", "1\nd.txt\n\n",
                 kCaldrixAsk + "Error : the counts must not be negative (record 2).\n" + kWait, "_p_value.csv"},
        // A level outside (0, 1).
        StopCase{"brevant_alpha_1", BREVANT_BIN, "1\n0\n2\n3\n", "d.txt\n1\n\n",
                 kBrevantAsk + kBrevantAlpha + "Error : alpha must lie between 0 and 1.\n" + kWait,
                 "_critical_point.csv"},
        StopCase{"caldrix_alpha_0", CALDRIX_BIN, "1\n0\n2\n3\n", "2\nd.txt\n2\n0\n\n",
                 kCaldrixPowerAsk + "Error : alpha must lie between 0 and 1.\n" +
                     kWait,
                 "_power.csv"},
        // The end of the input at each prompt (blank lines before it are no answer).
        StopCase{"hollin_ended_at_option", HOLLIN_BIN, "1 2\n1 3\n", "", kHollinOption + kEnded + kWait, ""},
        StopCase{"caldrix_ended_at_option", CALDRIX_BIN, "1\n2\n", "\n  \n", kPoissonOption + kEnded + kWait, ""},
        StopCase{"elvaso_ended_at_option", ELVASO_BIN, "1\n2\n", "", kPoissonOption + kEnded + kWait, ""},
        StopCase{"hollin_ended_at_name", HOLLIN_BIN, "1 2\n1 3\n", "2\n", kHollinAsk + kNotFound + kWait, ""},
        StopCase{"brevant_ended_at_name", BREVANT_BIN, "1\n2\n", "", kBrevantAsk + kNotFound + kWait, ""},
        StopCase{"caldrix_ended_at_change_point", CALDRIX_BIN, "1\n0\n2\n3\n", "2\nd.txt\n",
                 kPoissonOption + "\nEnter data file name        ==>> Enter change point          ==>> " + kEnded + kWait,
                 "_power.csv"},
        StopCase{"caldrix_ended_at_alpha", CALDRIX_BIN, "1\n0\n2\n3\n", "2\nd.txt\n2\n", kCaldrixPowerAsk + kEnded + kWait,
                 "_power.csv"},
        StopCase{"elvaso_ended_at_change_point", ELVASO_BIN, "1\n0\n2\n3\n", "2\nd.txt\n",
                 kElvasoAsk + "Enter change point ==>> " + kEnded + kWait, ".csv"},
        StopCase{"elvaso_ended_at_critical_point", ELVASO_BIN, "1\n0\n2\n3\n", "2\nd.txt\n3\n\n",
                 kElvasoPowerAsk + kEnded + kWait, ".csv"},
        StopCase{"brevant_ended_at_alpha", BREVANT_BIN, "1\n0\n2\n3\n", "d.txt\n",
                 kBrevantAsk + kBrevantAlpha + kEnded + kWait, "_critical_point.csv"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- further behaviour

TEST_F(MaxAccT1E2E, AnAnswerThatIsNotANumberEndsTheProgram) {
  // RunProgram is called directly, since Run would expect status 0 and an empty stderr; here
  // stderr must quote the bad answer "one".
  const e2e::ProgramResult r = e2e::RunProgram(HOLLIN_BIN, {}, dir_.path(), "one\n");
  // Any nonzero status is accepted; no particular code is required.
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("one"), std::string::npos) << r.err;
  // Ending at the option answer leaves no results file.
  EXPECT_TRUE(Csvs().empty());
}

// With change point 0 and critical point 1.9, elvaso repeats the observed table before every row
// of the curve; the test requires exactly 401 copies on the console.
TEST_F(MaxAccT1E2E, ChangePointZeroWritesTheTableBeforeEveryRow) {
  Data("poi6.txt");
  const e2e::ProgramResult r = Run(ELVASO_BIN, "2\npoi6.txt\n0\n1.9\n\n");
  std::size_t tables = 0, pos = 0;
  while ((pos = r.out.find("max_t0 =    2.1381 at K =   3\n", pos)) != std::string::npos) ++tables, ++pos;
  EXPECT_EQ(tables, 401u);
  const std::string csv = File("poi6.txt.csv");
  // The file begins with the curve header and a blank line, then the table header, all with CR LF.
  EXPECT_TRUE(csv.starts_with("delta,p\r\n\r\nk,y[k],Yk[k],E[k],V[k],t[k]\r\n"));
  // Every row: the observed-mode p-value (that of the p-value mode).
  const std::string p_row = "   -2.00,  0.052312\r\n";
  // The table's last line, a blank line, then the first row at delta -2.00.
  EXPECT_NE(csv.find("max_t0 =,    2.1381,  at K =,     3\r\n\r\n" + p_row), std::string::npos);
}

// Blank and blank-only lines appended to bin5.txt must change neither the console nor the results
// file against bin5's oracle output.
TEST_F(MaxAccT1E2E, TrailingBlankLinesAddNoRecord) {
  // Written as d.txt, so the results file is d.txt_p_value.csv while the oracle file keeps bin5's
  // name.
  Data("d.txt", e2e::ReadFile(fs::path(T1_DATA_DIR) / "bin5.txt") + "\n  \n\n");
  const e2e::ProgramResult r = Run(HOLLIN_BIN, "1\nd.txt\n\n");
  ExpectLines(r.out, kHollinAsk + kNow + Expected("hollin_bin5_p.console") + kWait, "\n", "console");
  ExpectLines(File("d.txt_p_value.csv"), Expected("hollin_bin5_p.csv"), "\r\n", "csv");
}

}  // namespace
