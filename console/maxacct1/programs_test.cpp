// What the max acc. t1 programs decide before they compute: the records they read, the data they
// refuse, and the marks of the confidence set.
#include <gtest/gtest.h>

#include <sstream>

#include "console/maxacct1/programs.h"

namespace maxacct1 {
namespace {

SequenceData Read(const std::string& text, Model model) {
  std::istringstream in(text);
  console::TokenReader r(in, "d.txt");
  return ReadSequenceCountFile(r, model);
}

TEST(SequenceCountFile, RecordsByLineWithTheRestDiscarded) {
  // A binomial record with one value takes n from the next line, whose rest is then discarded.
  const SequenceData b = Read("3 7 9 9\n2\n5 8\n1 4\n", Model::Binomial);
  ASSERT_EQ(b.K, 3);
  EXPECT_EQ(b.y[1], 3);
  EXPECT_EQ(b.n[1], 7);
  EXPECT_EQ(b.y[2], 2);
  EXPECT_EQ(b.n[2], 5);
  EXPECT_EQ(b.y[3], 1);
  EXPECT_EQ(b.n[3], 4);
  EXPECT_FALSE(b.too_long);
  const SequenceData p = Read("4 1\n\t0\n6\n\n  \n", Model::Poisson);
  ASSERT_EQ(p.K, 3);
  EXPECT_EQ(p.y[1], 4);
  EXPECT_EQ(p.y[2], 0);
  EXPECT_EQ(p.y[3], 6);
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "1\n";
  EXPECT_FALSE(Read(hundred + "\n\n", Model::Poisson).too_long);
  const SequenceData more = Read(hundred + "0\n", Model::Poisson);
  EXPECT_EQ(more.K, 100);
  EXPECT_TRUE(more.too_long);
}

TEST(SequenceCountFile, ChecksBeforeAnyComputation) {
  struct Check {
    const char* text;
    Model model;
    const char* line;  // "" : accepted
  };
  const Check checks[] = {
      {"1 2\n1 2\n", Model::Binomial, ""},
      {"0 2\n0 0\n2 2\n", Model::Binomial, ""},
      {"1754 1754\n0 1\n", Model::Binomial, ""},
      {"1754 1754\n1 1\n", Model::Binomial, "Warning: the sum of yk is greater than max(1754)."},
      // the total is tested before the records: a negative count may hide a large one
      {"2000 2000\n-300 5\n", Model::Binomial, "Error : every record must hold 0 <= y <= n <= 1754 (record 1)."},
      {"1 2\n-1 2\n3 4\n", Model::Binomial, "Error : every record must hold 0 <= y <= n <= 1754 (record 2)."},
      {"1 2\n1 -2\n", Model::Binomial, "Error : every record must hold 0 <= y <= n <= 1754 (record 2)."},
      {"0 3\n0 4\n", Model::Binomial, "Error : the sum of yk is 0; the statistics are undefined."},
      {"1 1\n", Model::Binomial, "Error : the sequence has fewer than 2 records; the statistics are undefined."},
      {"3\n0\n", Model::Poisson, ""},
      {"0\n0\n", Model::Poisson, "Error : the sum of yk is 0; the statistics are undefined."},
      {"", Model::Poisson, "Error : the sequence has fewer than 2 records; the statistics are undefined."},
      {"1754\n1\n", Model::Poisson, "Warning: the sum of yk is greater than max(1754)."},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.text);
    const std::optional<DataStop> stop = CheckSequenceData(Read(c.text, c.model), c.model);
    if (std::string(c.line).empty()) {
      EXPECT_FALSE(stop.has_value()) << stop->line;
    } else {
      ASSERT_TRUE(stop.has_value());
      EXPECT_EQ(stop->line, c.line);
      EXPECT_EQ(stop->warning, std::string(c.line).starts_with("Warning"));
    }
  }
}

// Computed p-values whose exact value is a level of the marks. Binomial 2 5 / 0 3 / 2 2, pin at 1:
// the other 2 successes fall on position 2 (3 trials) and 3 (2 trials) with weights 1, 6, 3 for
// y_2 = 0, 1, 2, and only y_2 = 0 reaches the largest statistic (at 2): p = 1/10. 3 6 / 0 3 / 3 3:
// weights 1, 9, 9, 1, again only y_2 = 0 reaches it (t_2 = 2): p = 1/20. Poisson 0 0 0 0 2 1 3, pin
// at 5: p = 1/10 (by enumeration, tools/oracles/maxacct1.py).
TEST(ConfidenceSet, MarksOfComputedPValuesAtTheLevels) {
  struct AtLevel {
    const char* text;
    Model model;
    int K0;
    long double p;
    const char* mark;
  };
  for (const AtLevel& c : {AtLevel{"2 5\n0 3\n2 2\n", Model::Binomial, 1, 0.1L, "**"},
                           AtLevel{"3 6\n0 3\n3 3\n", Model::Binomial, 1, 0.05L, "*"},
                           AtLevel{"0\n0\n0\n0\n2\n1\n3\n", Model::Poisson, 5, 0.1L, "**"}}) {
    SCOPED_TRACE(c.text);
    const SequenceData d = Read(c.text, c.model);
    Engine e(c.model == Model::Binomial ? Sequence::Binomial(d.K, d.y, d.n) : Sequence::Poisson(d.K, d.y));
    const long double p = 1.0L - e.ConfidenceSet(nullptr)[static_cast<std::size_t>(c.K0 - 1)];
    EXPECT_NEAR(static_cast<double>(p), static_cast<double>(c.p), 1e-16);
    EXPECT_EQ(ConfidenceSetMark(p), c.mark);
  }
}

TEST(Answers, ANumberOrTheEndOfTheInput) {
  struct Answer {
    const char* input;
    std::optional<std::int32_t> value;
  };
  for (const Answer& a : {Answer{"5 more\n", 5}, Answer{"\n  \n-3\n", -3}, Answer{"", std::nullopt},
                          Answer{" \n\t\n", std::nullopt}}) {
    SCOPED_TRACE(a.input);
    std::istringstream in(a.input);
    std::ostringstream out;
    console::Console con(in, out);
    EXPECT_EQ(ReadAnswerInt(con), a.value);
  }
  std::istringstream in("0.05\n");
  std::ostringstream out;
  console::Console con(in, out);
  EXPECT_EQ(ReadAnswerReal(con), 0.05L);
  EXPECT_EQ(ReadAnswerReal(con), std::nullopt);
}

TEST(ConfidenceSet, MarksAtTheirBounds) {
  EXPECT_EQ(ConfidenceSetMark(0.1L), "**");
  EXPECT_EQ(ConfidenceSetMark(1.0L), "**");
  EXPECT_EQ(ConfidenceSetMark(0.0999999L), "*");
  EXPECT_EQ(ConfidenceSetMark(0.05L), "*");
  EXPECT_EQ(ConfidenceSetMark(0.0499999L), "");
  EXPECT_EQ(ConfidenceSetMark(0.0L), "");
}

}  // namespace
}  // namespace maxacct1
