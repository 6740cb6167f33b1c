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
