#include "console/common/reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/fatal.h"

namespace console {
namespace {

struct Rows {
  std::vector<std::vector<int>> rows;
  bool ended;
};

Rows Read(const std::string& text, bool binomial, int capacity = 10) {
  std::istringstream in(text);
  TokenReader r(in, "data.txt");
  const PositionCountData d = ReadPositionCountFile(r, binomial, capacity);
  Rows out{{}, d.ended};
  for (int k = 1; k <= d.K; ++k) {
    if (binomial)
      out.rows.push_back({d.x(k), d.y(k), d.n(k)});
    else
      out.rows.push_back({d.x(k), d.y(k)});
  }
  return out;
}

TEST(Reader, RowsAndLines) {
  using V = std::vector<std::vector<int>>;
  struct C {
    const char* text;
    bool binomial;
    V want;
  } cases[] = {
      {"", false, {}},                                  // an empty file has no rows
      {"\n\n  \n", false, {}},                          // nor has one of blank lines
      {"1 2\n3 4\n", false, {{1, 2}, {3, 4}}},
      {"1 2\n3 4\n\n\n   \t\n", false, {{1, 2}, {3, 4}}},  // trailing blank lines add nothing
      {"1 2\r\n3 4\r\n", false, {{1, 2}, {3, 4}}},      // CRLF
      {"1\t2\n", false, {{1, 2}}},                       // tabs
      {"1 2 99 98\n3 4\n", false, {{1, 2}, {3, 4}}},    // rest of the line discarded
      {"1 2\n3 9 9\n5 6 7\n", true, {{1, 2, 3}, {5, 6, 7}}},  // n from the next line, its rest dropped
      {"1 2 3", true, {{1, 2, 3}}},                      // no line end at the end
      {"1 2 3\n4 5", true, {{1, 2, 3}, {4, 5, 0}}},      // reads at the end yield 0
      {"-3 +2\n", false, {{-3, 2}}},                     // signs
      {"1 2\n\n3 4\n", false, {{1, 2}, {3, 4}}},         // an inner blank line is only white space
      {"1 2\r3 4\r", false, {{1, 2}, {3, 4}}},          // a lone CR ends a line
      {"1 2 99\r3 4 98\r5 6", false, {{1, 2}, {3, 4}, {5, 6}}},  // ... and ends the discarded rest
      {"1 2 3\r4 5\r6 7 8\r", true, {{1, 2, 3}, {4, 5, 6}}},   // n from the next line, its rest dropped
      {"1 2\r\n3 4\r5 6\n7 8", false, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},  // mixed line ends
      {"1 2\r\r\r", false, {{1, 2}}},                   // blank CR lines add nothing
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text, c.binomial).rows, c.want) << c.text;
}

TEST(Reader, Capacity) {
  const Rows a = Read("1 1\n2 2\n3 3\n", false, 3);
  EXPECT_EQ(a.rows.size(), 3u);
  EXPECT_TRUE(a.ended);  // the file ends exactly at the capacity
  const Rows b = Read("1 1\n2 2\n3 3\n4 4\n", false, 3);
  EXPECT_EQ(b.rows.size(), 3u);
  EXPECT_FALSE(b.ended);
}

TEST(Reader, AfterRowCallback) {
  std::istringstream in("1 0 1\n2 1 5\n");
  TokenReader r(in, "d");
  std::vector<int> seen;
  ReadPositionCountFile(r, true, 10, [&](int k, const PositionCountData& d) { seen.push_back(k * 100 + d.n(k)); });
  EXPECT_EQ(seen, (std::vector<int>{101, 205}));
}

TEST(Reader, Tokens) {
  std::istringstream in(std::string(32, '7') + " 1.5e-3 .25 -2 1E+2\n");
  TokenReader r(in, "d");
  EXPECT_EQ(r.NextToken(), std::string(32, '7'));  // at most 32 characters
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 1.5e-3);
  EXPECT_EQ(r.ReadExtended(), 0.25L);
  EXPECT_DOUBLE_EQ(r.ReadDouble(), -2.0);
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 100.0);
  EXPECT_EQ(r.ReadInt(), 0);  // end of the data
  EXPECT_TRUE(r.AtEnd());
}

TEST(Reader, BadTokensAreFatal) {
  const char* bad_int[] = {"1,2,3\n", "1.5 2\n", "x 1\n", "2147483648 1\n", "- 1\n", "1e3 1\n"};
  for (const char* text : bad_int) {
    EXPECT_EXIT(
        {
          std::istringstream in(text);
          TokenReader r(in, "data.txt");
          ReadPositionCountFile(r, false, 10);
        },
        ::testing::ExitedWithCode(platform::kFatalExitStatus), "data.txt")
        << text;
  }
  // A token longer than 32 characters is not split into two numbers.
  for (const std::string& text : {std::string(33, '1') + " 2\n", std::string("1 00000000000000000000000000000000002\n")}) {
    EXPECT_EXIT(
        {
          std::istringstream in(text);
          TokenReader r(in, "data.txt");
          ReadPositionCountFile(r, false, 10);
        },
        ::testing::ExitedWithCode(platform::kFatalExitStatus), "longer than 32 characters.*data.txt")
        << text;
  }
  const char* bad_real[] = {"1,5", "e5", "1.5e", "--1", "."};
  for (const char* text : bad_real) {
    EXPECT_EXIT(
        {
          std::istringstream in(text);
          TokenReader r(in, "data.txt");
          r.ReadDouble();
        },
        ::testing::ExitedWithCode(platform::kFatalExitStatus), "data.txt")
        << text;
  }
  std::istringstream ok("-2147483648 2147483647");
  TokenReader r(ok, "d");
  EXPECT_EQ(r.ReadInt(), INT32_MIN);
  EXPECT_EQ(r.ReadInt(), INT32_MAX);
}

TEST(Reader, DataChecks) {
  struct C {
    std::vector<int> x, y, n;
    bool binomial;
    const char* want;  // substring of the message, or "" for none
  } cases[] = {
      {{1, 2, 3}, {0, 1, 2}, {1, 1, 2}, true, ""},
      {{1, 2, 2}, {0, 1, 2}, {1, 1, 2}, true, "increase strictly"},
      {{3, 2, 5}, {0, 1, 2}, {}, false, "increase strictly"},
      {{1, 2, 3}, {0, -1, 2}, {}, false, "negative"},
      {{1, 2, 3}, {0, 1, 2}, {1, -1, 2}, true, "negative"},
      {{1, 2, 3}, {0, 3, 2}, {1, 2, 2}, true, "exceed"},
      {{-2147483647, 2147483646}, {2147483647, 2147483647}, {}, false, "too large"},
      {{-5, 0, 7}, {3, 0, 1}, {}, false, ""},
  };
  for (const auto& c : cases) {
    const int K = static_cast<int>(c.x.size());
    platform::Vector<std::int32_t> x(K + 1), y(K), n(K);
    for (int k = 1; k <= K; ++k) {
      x(k) = c.x[k - 1];
      y(k) = c.y[k - 1];
      n(k) = c.binomial ? c.n[k - 1] : 0;
    }
    const auto msg = CheckPositionCountData(K, x, y, n, c.binomial);
    if (std::string(c.want).empty()) {
      EXPECT_FALSE(msg.has_value()) << *msg;
    } else {
      ASSERT_TRUE(msg.has_value()) << c.want;
      EXPECT_NE(msg->find(c.want), std::string::npos) << *msg;
      EXPECT_EQ(msg->find('\n'), std::string::npos);  // one line
    }
  }
}

}  // namespace
}  // namespace console
