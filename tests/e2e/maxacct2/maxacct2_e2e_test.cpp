// End-to-end runs of the max acc. t2 programs: jovane and nettary (p-values), istrel and fennick
// (the confidence set of the change position). The console texts and results files are compared
// line by line with expected/ (written by tools/oracles/maxacct2.py from an exact enumeration;
// numbers within a tolerance, "<DATE>" for the date and time), and the p-values of further data
// are checked against a brute-force enumeration of the conditional distribution in exact
// rationals here.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/far_placements.h"
#include "tests/e2e/support/line_compare.h"
#include "tests/e2e/support/program_run.h"

namespace {

namespace fs = std::filesystem;

using e2e::ExpectSameLines;
using e2e::ReadFile;
using e2e::SplitLines;
using e2e::WriteFile;

const std::string kJovane = JOVANE_BIN, kNettary = NETTARY_BIN, kFennick = FENNICK_BIN, kIstrel = ISTREL_BIN;

std::string ProgramName(const std::string& exe) { return fs::path(exe).filename().string(); }
bool IsPValueProgram(const std::string& exe) { return exe == kJovane || exe == kNettary; }
std::string Suffix(const std::string& exe) { return IsPValueProgram(exe) ? "_p_value.csv" : "_CS.csv"; }
// The text of each program's closing wait (written only when the name came from the prompt).
std::string ClosingText(const std::string& exe) { return exe == kJovane ? "" : "Hit Enter Key !"; }

class MaxAccT2E2E : public ::testing::Test {
 protected:
  e2e::TempDir dir_{"maxacct2_e2e"};

  void CopyData(const std::string& name) {
    fs::copy_file(fs::path(MAXACCT2_DATA_DIR) / name, dir_.path() / name, fs::copy_options::overwrite_existing);
  }
  e2e::ProgramResult Run(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& input = std::string(200, '\n')) {
    return e2e::RunProgram(exe, args, dir_.path(), input);
  }
  std::string File(const std::string& name) { return ReadFile(dir_.path() / name); }
  bool Exists(const std::string& name) { return fs::exists(dir_.path() / name); }
  // Writes a data file of rows x y [n].
  void Data(const std::string& name, const std::vector<int>& x, const std::vector<int>& y,
            const std::vector<int>& n = {}) {
    std::ostringstream s;
    for (std::size_t k = 0; k < x.size(); ++k) {
      s << x[k] << ' ' << y[k];
      if (!n.empty()) s << ' ' << n[k];
      s << '\n';
    }
    WriteFile(dir_.path() / name, s.str());
  }
};

std::string Expected(const std::string& name) { return ReadFile(fs::path(MAXACCT2_EXPECTED_DIR) / name); }

// ---------------------------------------------------------------- expected texts

struct GoldenCase {
  std::string exe, data;
};
std::ostream& operator<<(std::ostream& os, const GoldenCase& c) { return os << ProgramName(c.exe) << " " << c.data; }

std::vector<GoldenCase> GoldenCases() {
  std::vector<GoldenCase> cases;
  for (const char* d : {"p6.txt", "p3.txt", "vzero.txt", "p2.txt", "p1.txt", "mirror.txt", "t80.txt", "t81.txt",
                               "gaps.txt", "scale1.txt", "scale1e6.txt", "widegap.txt", "cap100.txt"}) {
    cases.push_back({kNettary, d});
    cases.push_back({kFennick, d});
  }
  cases.push_back({kFennick, "cap101.txt"});
  for (const char* d : {"b5.txt", "b4caution.txt", "bmirror.txt", "tie80a.txt", "tie80b.txt"}) {
    cases.push_back({kJovane, d});
    cases.push_back({kIstrel, d});
  }
  return cases;
}

class Golden : public MaxAccT2E2E, public ::testing::WithParamInterface<GoldenCase> {};

// Name as argument: no closing wait; console and results file as expected.
TEST_P(Golden, NameAsArgument) {
  const GoldenCase& c = GetParam();
  CopyData(c.data);
  const e2e::ProgramResult r = Run(c.exe, {c.data});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const std::string prog = ProgramName(c.exe);
  ExpectSameLines(r.out, Expected(c.data + "." + prog + ".console"), "\n", prog + " console");
  EXPECT_TRUE(r.out.ends_with("\".\n\n")) << "a run named on the command line ends without its closing wait";
  ExpectSameLines(File(c.data + Suffix(c.exe)), Expected(c.data + Suffix(c.exe)), "\r\n", prog + " results file");
}

INSTANTIATE_TEST_SUITE_P(Programs, Golden, ::testing::ValuesIn(GoldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& i) {
                           std::string n = ProgramName(i.param.exe) + "_" + i.param.data;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// ---------------------------------------------------------------- names and bad data

// Name at the prompt: the prompt, the same report, then the closing wait (its text without a line
// end, and one line read).
TEST_F(MaxAccT2E2E, NameAtThePrompt) {
  for (const GoldenCase& c : {GoldenCase{kNettary, "p6.txt"}, GoldenCase{kFennick, "p6.txt"},
                              GoldenCase{kJovane, "b4caution.txt"}, GoldenCase{kIstrel, "b4caution.txt"}}) {
    CopyData(c.data);
    const e2e::ProgramResult r = Run(c.exe, {}, c.data + "\n" + std::string(20, '\n'));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string prog = ProgramName(c.exe);
    const std::string want =
        "Enter data file name : " + Expected(c.data + "." + prog + ".console") + ClosingText(c.exe);
    ExpectSameLines(r.out, want, "\n", prog + " console");
    ExpectSameLines(File(c.data + Suffix(c.exe)), Expected(c.data + Suffix(c.exe)), "\r\n", prog + " results file");
  }
}

const std::vector<std::string> kAll = {kJovane, kNettary, kFennick, kIstrel};

TEST_F(MaxAccT2E2E, MissingFileAtThePromptCreatesNothing) {
  for (const std::string& exe : kAll) {
    const e2e::ProgramResult r = Run(exe, {}, "nosuch.txt\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Enter data file name : \nError : file NOT found. Please try it again.\n" + ClosingText(exe))
        << ProgramName(exe);
    EXPECT_FALSE(Exists("nosuch.txt" + Suffix(exe)));
  }
}

TEST_F(MaxAccT2E2E, MissingFileOnTheCommandLineIsAnInputOutputError) {
  for (const std::string& exe : kAll) {
    const e2e::ProgramResult r = Run(exe, {"nosuch.txt"});
    EXPECT_NE(r.status, 0) << ProgramName(exe);
    EXPECT_NE(r.err.find("nosuch.txt"), std::string::npos) << r.err;
    EXPECT_LT(r.status, 128) << "no crash";
  }
}

// Data the lattice cannot work on: one line where the computation would begin, the usual end,
// nothing that looks like a result (no line that names the results file either), and a refusal
// that leaves an earlier results file as it was.
TEST_F(MaxAccT2E2E, BadDataAreRefusedInOneLine) {
  struct Bad {
    bool binomial;
    std::vector<int> x, y, n;
    std::string line;
  } cases[] = {
      {false, {1, 3, 2, 4}, {1, 2, 0, 1}, {}, "Error : the positions must increase strictly (x[3] = 2 after 3)."},
      {false, {1, 2, 3, 4}, {1, -2, 0, 1}, {}, "Error : the counts must not be negative (row 2)."},
      {true, {1, 2, 3, 4}, {1, 5, 0, 1}, {3, 3, 3, 3}, "Error : the successes must not exceed the trials (row 2)."},
      {false, {1, 2, 3, 4}, {1000000000, 0, 1000000000, 0}, {},
       "Error : the ranges of the sums are too wide for the memory of this machine."},
      {true, {1, 2, 3}, {1000000000, 0, 1000000000}, {1000000000, 1000000000, 1000000000},
       "Error : the ranges of the sums are too wide for the memory of this machine."},
  };
  for (const Bad& c : cases) {
    Data("bad.txt", c.x, c.y, c.n);
    for (const std::string& exe : c.binomial ? std::vector<std::string>{kJovane, kIstrel}
                                              : std::vector<std::string>{kNettary, kFennick}) {
      SCOPED_TRACE(ProgramName(exe) + ": " + c.line);
      WriteFile(dir_.path() / ("bad.txt" + Suffix(exe)), "an earlier result\r\n");
      const e2e::ProgramResult r = Run(exe, {"bad.txt"});
      EXPECT_EQ(r.status, 1) << r.err;
      const std::string calc = IsPValueProgram(exe) ? "Now calculating ........... " : " Now calculating ........... ";
      EXPECT_NE(r.out.find("\n" + calc + "\n\n" + c.line + "\n"), std::string::npos) << r.out;
      for (const char* text : {"p(", "p-value", "max(", "Only one", "saved"}) EXPECT_EQ(r.out.find(text), std::string::npos) << text;
      const std::vector<std::string> lines = e2e::SplitLines(r.out, "\n");
      ASSERT_GE(lines.size(), 2u);
      EXPECT_TRUE(lines[lines.size() - 2].starts_with("Calculation finished : ") && lines.back().empty()) << r.out;
      EXPECT_EQ(File("bad.txt" + Suffix(exe)), "an earlier result\r\n");
    }
  }
}

// An empty file has no row: the p-value programs take the "Only one solution !" path, the
// confidence set makes no call.
TEST_F(MaxAccT2E2E, EmptyFile) {
  WriteFile(dir_.path() / "empty.txt", "\n\n");
  for (const std::string& exe : kAll) {
    const e2e::ProgramResult r = Run(exe, {"empty.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string csv = File("empty.txt" + Suffix(exe));
    if (IsPValueProgram(exe)) {
      EXPECT_NE(csv.find("K,   0\r\n"), std::string::npos) << csv;
      EXPECT_NE(csv.find("\r\nOnly one solution !\r\n\r\n\r\n\r\np(concave),"), std::string::npos) << csv;
    } else {
      EXPECT_EQ(r.out.find("K :"), std::string::npos) << r.out;
      EXPECT_NE(csv.find("\r\nk,\r\ny[k],\r\ntwo-tailed,,\r\nconcave,,\r\nconvex,,\r\n"), std::string::npos) << csv;
    }
  }
}

// ---------------------------------------------------------------- brute force in exact rationals

struct Sequence {
  bool binomial = false;
  std::vector<int> x, y, n;  // rows 0..K-1
  int K() const { return static_cast<int>(x.size()); }
};

std::vector<long long> SecondSums(const Sequence& c, const std::vector<int>& y) {
  std::vector<long long> S(y.size());
  long long Y = 0, s = 0;
  for (std::size_t k = 0; k < y.size(); ++k) {
    Y += y[k];
    const long long next = k + 1 < y.size() ? c.x[k + 1] : c.x[k] + 1LL;
    s += (next - c.x[k]) * Y;
    S[k] = s;
  }
  return S;
}

// Every count vector with the observed total and position-weighted sum, with an integer weight
// proportional to its conditional probability: Y!/prod y! (Poisson) or prod C(n, y) (binomial).
struct Path {
  mpz_class w;
  std::vector<long long> S;
};

std::vector<Path> Enumerate(const Sequence& c) {
  const int K = c.K();
  long long total = 0, weighted = 0;
  for (int k = 0; k < K; ++k) {
    total += c.y[k];
    weighted += static_cast<long long>(c.x[k]) * c.y[k];
  }
  std::vector<Path> out;
  std::vector<int> v(K, 0);
  std::function<void(int, long long, long long)> rec = [&](int k, long long left, long long wleft) {
    if (k == K - 1) {
      if ((c.binomial && left > c.n[k]) || wleft != static_cast<long long>(c.x[k]) * left) return;
      v[k] = static_cast<int>(left);
      mpz_class w = 1, b;
      long long rest = total;
      for (int i = 0; i < K; ++i) {
        if (c.binomial) {
          mpz_bin_uiui(b.get_mpz_t(), static_cast<unsigned long>(c.n[i]), static_cast<unsigned long>(v[i]));
        } else {
          mpz_bin_uiui(b.get_mpz_t(), static_cast<unsigned long>(rest), static_cast<unsigned long>(v[i]));
          rest -= v[i];
        }
        w *= b;
      }
      out.push_back({w, SecondSums(c, v)});
      return;
    }
    const long long top = c.binomial ? std::min<long long>(left, c.n[k]) : left;
    for (long long a = 0; a <= top; ++a) {
      const long long rest = left - a, wrest = wleft - static_cast<long long>(c.x[k]) * a;
      if (wrest < static_cast<long long>(c.x[k + 1]) * rest || wrest > static_cast<long long>(c.x[K - 1]) * rest) continue;
      v[k] = static_cast<int>(a);
      rec(k + 1, rest, wrest);
    }
  };
  if (K > 0) rec(0, total, weighted);
  return out;
}

// a/sqrt(v) >= b/sqrt(w), exactly (v, w > 0).
bool AtLeast(const mpz_class& a, const mpz_class& v, const mpz_class& b, const mpz_class& w) {
  if (a >= 0 && b <= 0) return true;
  if (a < 0 && b > 0) return false;
  if (a >= 0) return a * a * w >= b * b * v;
  return a * a * w <= b * b * v;
}

enum Form { kConcave, kConvex, kTwo };

// The exact test: moments, the first position of each maximum, and the p-values with a pin.
// Everything is kept in integers scaled by the total weight W (E = M1/W, V = (M2 W - M1^2)/W^2,
// E - s = (M1 - s W)/W): the comparisons of statistics are then comparisons of integers.
struct Exact {
  Sequence c;
  std::vector<Path> paths;
  mpz_class W;
  std::vector<mpz_class> M1, Vw;  // positions 0..K-3: M1 = sum w S, Vw = W sum w S^2 - M1^2
  std::vector<long long> S;
  int max_pos[3] = {0, 0, 0};     // 1-based, 0: none
  std::vector<std::vector<char>> reach_at;  // [form][path * K + j]: the path reaches at j

  explicit Exact(const Sequence& seq) : c(seq), paths(Enumerate(seq)), S(SecondSums(seq, seq.y)) {
    const int K = c.K();
    for (const Path& p : paths) W += p.w;
    for (int j = 0; j + 2 < K; ++j) {
      mpz_class m1 = 0, m2 = 0;
      for (const Path& p : paths) {
        const mpz_class s = static_cast<long>(p.S[j]);
        m1 += p.w * s;
        m2 += p.w * s * s;
      }
      M1.push_back(m1);
      Vw.push_back(m2 * W - m1 * m1);
    }
    for (int f = 0; f < 3; ++f) {
      for (int j = 0; j + 2 < K; ++j) {
        if (Vw[j] <= 0) continue;
        const int b = max_pos[f] - 1;
        if (max_pos[f] == 0 || !AtLeast(Num(f, b, S[b]), Vw[b], Num(f, j, S[j]), Vw[j])) max_pos[f] = j + 1;
      }
      reach_at.emplace_back(paths.size() * static_cast<std::size_t>(K), 0);
      if (max_pos[f] == 0) continue;
      const int b = max_pos[f] - 1;
      const mpz_class nb = Num(f, b, S[b]);
      for (std::size_t i = 0; i < paths.size(); ++i)
        for (int j = 0; j + 2 < K; ++j)
          if (Vw[j] > 0) reach_at[f][i * K + j] = AtLeast(Num(f, j, paths[i].S[j]), Vw[j], nb, Vw[b]);
    }
  }
  double E(int j) const { return mpq_class(M1[j], W).get_d(); }
  double V(int j) const { return mpq_class(Vw[j], W * W).get_d(); }
  bool AllVariancesPositive() const {
    for (const mpz_class& v : Vw)
      if (v <= 0) return false;
    return true;
  }
  // W times the numerator of the statistic of the form at j for the sum s.
  mpz_class Num(int form, int j, long long s) const {
    const mpz_class sw = W * static_cast<long>(s);
    mpz_class a = form == kConvex ? sw - M1[j] : M1[j] - sw;
    if (form == kTwo) a = abs(a);
    return a;
  }
  // P(some position j != P with V > 0 reaches the maximum | S[P] observed); without a maximum
  // (no position with V > 0) every p-value is 1.
  double PValue(int form, int P = 0) const {
    if (max_pos[form] == 0) return 1.0;
    const int K = c.K();
    mpz_class Wp = 0, In = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Path& p = paths[i];
      if (P > 0 && p.S[P - 1] != S[P - 1]) continue;
      Wp += p.w;
      bool reach = false;
      for (int j = 0; j + 2 < K && !reach; ++j) reach = j + 1 != P && reach_at[form][i * K + j];
      if (reach) In += p.w;
    }
    return mpq_class(In, Wp).get_d();
  }
};

// The numbers after `label` on the results-file line that starts with it.
std::vector<double> NumbersAfter(const std::string& csv, const std::string& label) {
  for (const std::string& line : SplitLines(csv, "\r\n")) {
    if (line.rfind(label, 0) != 0) continue;
    std::vector<double> v;
    std::string rest = line.substr(label.size());
    std::istringstream in(rest);
    std::string cell;
    while (std::getline(in, cell, ','))
      if (cell.find_first_not_of(' ') != std::string::npos) v.push_back(std::strtod(cell.c_str(), nullptr));
    return v;
  }
  return {};
}

// E[j] and V[j] from the "k,E,V" block of a p-value program's results file.
std::vector<double> MeanAndVariance(const std::string& csv, int j) {
  const std::size_t at = csv.find("\r\nk,E,V\r\n");
  if (at == std::string::npos) return {};
  std::string label = std::to_string(j) + ",";
  label = std::string(7 - label.size(), ' ') + label;
  return NumbersAfter(csv.substr(at + 9), label);
}

struct Reported {
  double p[3] = {1, 1, 1};
  std::string text[3];  // as printed (after the label)
};

// The three p-values a p-value program wrote, and the per-P table of the confidence set.
Reported PValuesOf(const std::string& csv) {
  Reported r;
  const char* labels[3] = {"p(concave),", "p(convex),", "p(two-tailed),"};
  for (int f = 0; f < 3; ++f) {
    for (const std::string& line : SplitLines(csv, "\r\n"))
      if (line.rfind(labels[f], 0) == 0) r.text[f] = line.substr(std::string(labels[f]).size());
    r.p[f] = std::strtod(r.text[f].c_str(), nullptr);
  }
  return r;
}

class BruteForce : public MaxAccT2E2E {
 protected:
  // Runs both programs of the model on `c` and checks every p-value against the enumeration.
  void Check(const Sequence& c, const std::string& what, double tol = 6e-7) {
    SCOPED_TRACE(what);
    const Exact ex(c);
    Data("bf.txt", c.x, c.y, c.binomial ? c.n : std::vector<int>{});
    const std::string pexe = c.binomial ? kJovane : kNettary, cexe = c.binomial ? kIstrel : kFennick;
    const e2e::ProgramResult rp = Run(pexe, {"bf.txt"});
    ASSERT_EQ(rp.status, 0) << rp.err;
    const std::string pcsv = File("bf.txt_p_value.csv");
    const Reported p = PValuesOf(pcsv);
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(p.p[f], ex.PValue(f), tol) << ProgramName(pexe) << " form " << f;
    EXPECT_EQ(rp.out.find("Error"), std::string::npos) << "no range event, no message";
    EXPECT_EQ(rp.out.find("There were"), std::string::npos);

    const e2e::ProgramResult rc = Run(cexe, {"bf.txt"});
    ASSERT_EQ(rc.status, 0) << rc.err;
    const std::string ccsv = File("bf.txt_CS.csv");
    EXPECT_EQ(rc.out.find("Error"), std::string::npos) << "no range event, no message";
    const std::vector<double> p0 = NumbersAfter(ccsv, "p-value,");
    ASSERT_EQ(p0.size(), 3u) << ccsv;
    const std::vector<double> two = NumbersAfter(ccsv, "two-tailed,,"), conc = NumbersAfter(ccsv, "concave,,"),
                              conv = NumbersAfter(ccsv, "convex,,");
    ASSERT_EQ(two.size(), static_cast<std::size_t>(c.K() - 2));
    for (int P = 1; P <= c.K() - 2; ++P) {
      EXPECT_NEAR(conc[P - 1], ex.PValue(kConcave, P), tol) << "P = " << P;
      EXPECT_NEAR(conv[P - 1], ex.PValue(kConvex, P), tol) << "P = " << P;
      EXPECT_NEAR(two[P - 1], ex.PValue(kTwo, P), tol) << "P = " << P;
    }
    // With every V > 0 the P = 0 call is the ordinary test: the same p-values to the last digit.
    if (ex.AllVariancesPositive()) {
      const char* labels[3] = {"p(concave):   ", "p(convex) :   ", "p(two-tailed):"};
      for (int f = 0; f < 3; ++f) {
        const std::size_t at = rc.out.find(std::string(labels[f]));
        ASSERT_NE(at, std::string::npos);
        const double cs = std::strtod(rc.out.substr(at + 14, 13).c_str(), nullptr);
        EXPECT_EQ(cs, p.p[f]) << "form " << f;
      }
    }
  }
};

Sequence RandomSequence(std::mt19937& rng, bool binomial) {
  std::uniform_int_distribution<int> Kd(3, 6), gap(1, 3), cnt(0, 4), trials(2, 5), start(-3, 5);
  Sequence c;
  c.binomial = binomial;
  const int K = Kd(rng);
  int pos = start(rng);
  const bool unit = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
  for (int k = 0; k < K; ++k) {
    c.x.push_back(pos);
    pos += unit ? 1 : gap(rng);
    if (binomial) {
      c.n.push_back(trials(rng));
      c.y.push_back(std::uniform_int_distribution<int>(0, c.n.back())(rng));
    } else {
      c.y.push_back(cnt(rng));
    }
  }
  return c;
}

TEST_F(BruteForce, RandomSequences) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 24; ++i) {
    const bool binomial = i % 2 == 1;
    const Sequence c = RandomSequence(rng, binomial);
    std::ostringstream what;
    what << (binomial ? "binomial" : "Poisson") << " case " << i << ":";
    for (int k = 0; k < c.K(); ++k) what << " (" << c.x[k] << " " << c.y[k] << (binomial ? " " + std::to_string(c.n[k]) : "") << ")";
    Check(c, what.str());
  }
}

// Mirror-symmetric data: the statistics of mirrored positions are equal in exact arithmetic;
// every path that reaches the maximum at either counts, in both models.
TEST_F(BruteForce, ExactTiesOfTheMaximumReachIt) {
  Check({false, {1, 2, 3, 4, 5}, {30, 12, 5, 12, 30}, {}}, "Poisson mirror");
  Check({false, {0, 1000, 2000, 3000, 4000, 5000}, {9, 4, 2, 2, 4, 9}, {}}, "Poisson mirror, positions times 1000");
  Check({true, {1, 2, 3, 4, 5}, {1, 21, 40, 59, 79}, {80, 80, 80, 80, 80}}, "binomial mirror (complement)");
  Check({true, {1, 2, 3, 4, 5}, {5, 20, 40, 60, 75}, {80, 80, 80, 80, 80}}, "binomial mirror (complement) 2");
}

// Large trials: log-weights of size n ln n.
TEST_F(BruteForce, LargeTrials) {
  Check({true, {0, 1, 3, 8, 14}, {48, 38, 5, 1, 1}, {17114000, 14502000, 793000, 127000, 38000}}, "large trials");
}

// Transition probabilities below the 80-bit range (about e^-11400) are 0: no range event is
// counted or shown, and the p-values are those of the enumeration.
TEST_F(BruteForce, UnderflowingTransitionsAreZero) {
  Check({false, {1, 2, 3}, {4000, 3990, 4010}, {}}, "Poisson, 12000 counts");
  Check({true, {1, 2, 3}, {4000, 3990, 4010}, {12000, 12000, 12000}}, "binomial, 12000 of 36000");
}

// Multiplying every position by a constant changes neither the statistics nor the p-values;
// means scale with it and variances with its square.
TEST_F(MaxAccT2E2E, ScaledPositionsGiveTheSameTest) {
  struct Pair {
    std::string exe;
    std::vector<int> x, y, n;
  } cases[] = {
      {kNettary, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 3, 2, 2, 1, 4, 1}, {}},
      {kFennick, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 3, 2, 2, 1, 4, 1}, {}},
      {kJovane, {1, 2, 3, 4, 5}, {1, 3, 2, 4, 0}, {4, 5, 4, 5, 3}},
      {kIstrel, {1, 2, 3, 4, 5}, {1, 3, 2, 4, 0}, {4, 5, 4, 5, 3}},
  };
  for (const Pair& c : cases) {
    for (int scale : {1000, 1000000}) {
      SCOPED_TRACE(ProgramName(c.exe) + " times " + std::to_string(scale));
      std::vector<int> xs;
      for (int v : c.x) xs.push_back(v * scale + 17);
      Data("a.txt", c.x, c.y, c.n);
      Data("b.txt", xs, c.y, c.n);
      ASSERT_EQ(Run(c.exe, {"a.txt"}).status, 0);
      ASSERT_EQ(Run(c.exe, {"b.txt"}).status, 0);
      const std::string a = File("a.txt" + Suffix(c.exe)), b = File("b.txt" + Suffix(c.exe));
      for (const char* label : {"p(concave),", "p(convex),", "p(two-tailed),", "p-value,", "two-tailed,,",
                                       "concave,,", "convex,,", "max(concave),", "max(convex),", "max(two-tailed),",
                                       "concave,zm:,", "2-tailed,zm:,"}) {
        EXPECT_EQ(NumbersAfter(a, label), NumbersAfter(b, label)) << label;
      }
      if (IsPValueProgram(c.exe)) {
        for (int j = 1; j <= static_cast<int>(c.x.size()) - 2; ++j) {
          const std::vector<double> va = MeanAndVariance(a, j), vb = MeanAndVariance(b, j);
          ASSERT_EQ(va.size(), 2u);
          ASSERT_EQ(vb.size(), 2u);
          const double s2 = static_cast<double>(scale) * scale;  // va carries six decimals
          EXPECT_NEAR(vb[1], va[1] * s2, 5.1e-7 * s2 + 1e-9 * vb[1]) << "V[" << j << "]";
        }
      }
    }
  }
}

// A sum whose variance is small against its size: the variance is computed about a centre and
// keeps its digits (the exact values printed to six decimals).
TEST_F(MaxAccT2E2E, VarianceAboutACentreKeepsItsDigits) {
  const Sequence c{false, {0, 1, 2, 3, 1000000, 1000001, 1000002}, {2, 1, 3, 2, 1, 2, 2}, {}};
  const Exact ex(c);
  Data("wide.txt", c.x, c.y);
  ASSERT_EQ(Run(kNettary, {"wide.txt"}).status, 0);
  const std::string csv = File("wide.txt_p_value.csv");
  for (int j = 1; j <= c.K() - 2; ++j) {
    const std::vector<double> ev = MeanAndVariance(csv, j);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_NEAR(ev[0], ex.E(j - 1), 6e-7) << "E[" << j << "]";
    EXPECT_NEAR(ev[1], ex.V(j - 1), 6e-7) << "V[" << j << "]";
  }
}

}  // namespace

// ---------------------------------------------------------------- positions far apart

// The tokens of a line: the cells between commas and blanks.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> t;
  std::string cur;
  for (char ch : line) {
    if (ch == ',' || ch == ' ') {
      if (!cur.empty()) t.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) t.push_back(cur);
  return t;
}

// Two outputs of the same test on data whose sums (or positions) differ by constants: line for
// line, every token is the same, or a number that differs by one of the `moves` (the sums, means
// and boundaries by the shift of the sums, the positions by theirs). The dated lines are skipped.
void ExpectSameUpToMoves(const std::string& near, const std::string& far, const std::string& eol,
                         const std::vector<double>& moves, const std::string& what) {
  const std::vector<std::string> a = SplitLines(near, eol), b = SplitLines(far, eol);
  ASSERT_EQ(a.size(), b.size()) << what << "\n" << far;
  bool listing = false;  // the console's row listing, between two rules (its cells may run together)
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].rfind("  ---", 0) == 0) listing = !listing;
    if (listing || a[i].find("start") != std::string::npos || a[i].find("end ,") != std::string::npos ||
        a[i].find("finished") != std::string::npos)
      continue;
    const std::vector<std::string> ta = Tokens(a[i]), tb = Tokens(b[i]);
    ASSERT_EQ(ta.size(), tb.size()) << what << " line " << i + 1 << ": " << a[i] << " | " << b[i];
    for (std::size_t j = 0; j < ta.size(); ++j) {
      if (ta[j] == tb[j]) continue;
      char* end_a = nullptr;
      char* end_b = nullptr;
      const double va = std::strtod(ta[j].c_str(), &end_a), vb = std::strtod(tb[j].c_str(), &end_b);
      bool moved = *end_a == '\0' && *end_b == '\0';
      if (moved) {
        moved = false;
        for (double m : moves) moved = moved || std::fabs(vb - va - m) <= 2e-6 * std::max(1.0, std::fabs(m) * 1e-9);
      }
      EXPECT_TRUE(moved) << what << " line " << i + 1 << ": " << a[i] << " | " << b[i];
    }
  }
}

// A data set whose first row lies far before the others, at offsets up to the programs' limits on
// either side of 0: the conditioning forces its count (1 or 0 of the total), so each offset adds
// that offset times the count to every sum and leaves the distribution of the rest as it is; with
// a count of 0 the positions may reach beyond 2^31. Every program prints the same p-values, maxima
// with their positions, confidence-set values and counter blocks as with the first row near the
// others; the sums, means and d* boundaries move with the offset; and the p-values are those of
// the exact enumeration.
class FarPositions : public BruteForce {};

struct FarCase {
  const char* label;
  bool binomial;
  std::vector<int> y, n;  // the first row and the rest, at positions base, base + 1, ...
};
const FarCase kFarCases[] = {
    {"Poisson", false, {1, 3, 0, 0, 2, 3}, {}},
    {"Poisson 2", false, {1, 0, 2, 1, 3, 0, 2}, {}},
    {"Poisson, empty first row", false, {0, 2, 1, 0, 3, 1}, {}},
    {"binomial", true, {1, 4, 0, 1, 3, 4}, {2, 4, 4, 4, 4, 4}},
    {"binomial, empty first row", true, {0, 1, 3, 0, 2, 2}, {3, 3, 4, 3, 3, 4}},
};

TEST_F(FarPositions, SameTestAtEveryOffset) {
  for (const FarCase& fc : kFarCases) {
    std::string ref_out[2], ref_file[2];
    const std::string exes[2] = {fc.binomial ? kJovane : kNettary, fc.binomial ? kIstrel : kFennick};
    const std::vector<e2e::FarPlacement>& placements = e2e::FarPlacements();
    for (const e2e::FarPlacement& pl : placements) {
      if (pl.empty_first_only && fc.y[0] != 0) continue;
      const Sequence c{fc.binomial, e2e::FarPositions(pl, fc.y.size()), fc.y, fc.n};
      const std::string what = std::string(fc.label) + " first row at " + std::to_string(pl.first) + ", rest from " +
                               std::to_string(pl.base);
      SCOPED_TRACE(what);
      Check(c, what);
      const long long gap_move = (pl.base - pl.first) - (placements[0].base - placements[0].first);
      const double sum_move = static_cast<double>(gap_move * fc.y[0]);
      const double first_move = static_cast<double>(pl.first - placements[0].first);
      const double rest_move = static_cast<double>(pl.base - placements[0].base);
      for (int e = 0; e < 2; ++e) {
        Data("far.txt", c.x, c.y, c.n);
        const e2e::ProgramResult r = Run(exes[e], {"far.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
        const std::string file = File("far.txt" + Suffix(exes[e]));
        if (&pl == &placements[0]) {
          ref_out[e] = r.out;
          ref_file[e] = file;
          continue;
        }
        const std::vector<double> moves{sum_move, first_move, rest_move};
        ExpectSameUpToMoves(ref_out[e], r.out, "\n", moves, ProgramName(exes[e]) + " console");
        ExpectSameUpToMoves(ref_file[e], file, "\r\n", moves, ProgramName(exes[e]) + " results file");
      }
    }
  }
}

// The Poisson rows of the first case, exactly: the two-tailed p-value is 219/8500 at every offset.
TEST_F(FarPositions, TwoTailedPValueOfTheFirstCaseIsExact) {
  for (long long first : {-1000LL, -2000000000LL, -2147483000LL}) {
    SCOPED_TRACE(first);
    const Sequence c{false, {static_cast<int>(first), 0, 1, 2, 3, 4}, {1, 3, 0, 0, 2, 3}, {}};
    EXPECT_NEAR(Exact(c).PValue(kTwo), 219.0 / 8500.0, 1e-15);
    Data("p.txt", c.x, c.y);
    ASSERT_EQ(Run(kNettary, {"p.txt"}).status, 0);
    EXPECT_EQ(NumbersAfter(File("p.txt_p_value.csv"), "p(two-tailed),"), std::vector<double>{0.025765});
  }
}

// The d* boundaries of the confidence-set programs are E[j] - zm sqrt(V[j]) + 1e-10 (concave, and
// the low two-tailed one) and E[j] + zm sqrt(V[j]) - 1e-10 (convex, the high two-tailed one) of the
// exact moments and maxima, rounded to three decimals, also where the sums are large against their
// spread and where the positions lie 10^6 apart (the slack of the inside tests, about 1e-4 there,
// must not move a printed digit).
TEST_F(FarPositions, BoundariesAreThoseOfTheExactMoments) {
  const Sequence cases[] = {
      {false, {1, 2, 1000, 1001, 2000, 2001}, {2, 1, 3, 1, 3, 0}, {}},
      {true, {1, 2, 1000, 1001, 2000, 2001}, {2, 1, 3, 1, 3, 0}, {3, 3, 4, 3, 4, 3}},
      {false, {-2000000000, 0, 1, 2, 3, 4}, {1, 3, 0, 0, 2, 3}, {}},
      {true, {-2000000000, 0, 1, 2, 3, 4}, {1, 4, 0, 1, 3, 4}, {2, 4, 4, 4, 4, 4}},
      {false, {1000000, 2000000, 3000000, 4000000, 5000000, 6000000}, {2, 3, 1, 5, 2, 0}, {}},
      {false, {0, 2000000, 3000000, 6000000, 8000000}, {1, 2, 0, 3, 1}, {}},
      {false, {0, 1000000, 2000000, 3000000, 4000000, 5000000, 6000000, 7000000}, {0, 0, 3, 2, 2, 1, 4, 1}, {}},
      {true, {3000000, 9000000, 15000000, 19000000, 27000000, 36000000, 55000000}, {0, 2, 0, 0, 2, 1, 3},
       {3, 2, 4, 3, 2, 3, 4}},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(std::string(c.binomial ? "binomial" : "Poisson") + " from " + std::to_string(c.x[0]) + " to " +
                 std::to_string(c.x.back()));
    const Exact ex(c);
    const std::string exe = c.binomial ? kIstrel : kFennick;
    Data("d.txt", c.x, c.y, c.n);
    ASSERT_EQ(Run(exe, {"d.txt"}).status, 0);
    const std::vector<std::string> lines = SplitLines(File("d.txt_CS.csv"), "\r\n");
    auto printed = [&](const std::string& label) {
      for (const std::string& line : lines)
        if (line.rfind(label, 0) == 0) return line.substr(label.size());
      return std::string("<missing>");
    };
    mpf_set_default_prec(512);
    const mpf_class W(ex.W), tenth_ppb("1e-10");
    // Three decimals of an exact value, which must not lie within the rounding of a printed half.
    auto decimals = [](const mpf_class& d) {
      mpf_class thousandths = d * 1000, frac = thousandths - floor(thousandths);
      EXPECT_GT(abs(mpf_class(frac - 0.5)), 1e-6) << "an exact value at a rounding half";
      char text[64];
      gmp_snprintf(text, sizeof text, "%10.3Ff", d.get_mpf_t());
      return std::string(text);
    };
    for (int form : {kConcave, kConvex, kTwo}) {
      const int b = ex.max_pos[form] - 1;
      ASSERT_GE(b, 0);
      // zm = |Num| / (W sqrt(V)) = Num / sqrt(Vw), the exact maximum of the form.
      const mpf_class zm = mpf_class(ex.Num(form, b, ex.S[b])) / sqrt(mpf_class(ex.Vw[b]));
      for (int j = 0; j + 2 < c.K(); ++j) {
        if (ex.Vw[j] <= 0) continue;
        const mpf_class E = mpf_class(ex.M1[j]) / W, sd = sqrt(mpf_class(ex.Vw[j])) / W;
        const std::string low = decimals(mpf_class(E - zm * sd + tenth_ppb));
        const std::string up = decimals(mpf_class(E + zm * sd - tenth_ppb));
        const std::string pos = std::string(4 - std::to_string(j + 1).size(), ' ') + std::to_string(j + 1) + ",";
        const std::string label = form == kConcave  ? "concave, d*," + pos
                                  : form == kConvex ? "convex, d*," + pos
                                                    : "2-tailed, d* (low & up)," + pos;
        const std::string want = form == kConcave ? low : form == kConvex ? up : low + "," + up;
        EXPECT_EQ(printed(label), want) << label;
      }
    }
  }
}
