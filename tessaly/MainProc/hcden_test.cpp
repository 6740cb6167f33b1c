/*
 * Checks the dendrogram code against hand-traced merge lists. Dendrogram builds a merge list from
 * (IA, IB) pairs, with N one more than the step count and NO set to the identity. The picture
 * tests compare every line, including the 14-character margin. The last two tests route HCDEN
 * through OutputCapture and the global NO, resetting run state around them.
 */
#include "tessaly/MainProc/hcden.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessaly/MainProc/MainProc.h"

namespace {

using platform::Vector;

struct Dendrogram {
  int N;
  Vector<int> IA, IB, NORDER, HEIGHT, NO;
  Vector<double> CRIT, CRITVAL;
  // Step s reads steps[s-1], so IA, IB and CRIT are filled 1-based in the given order, and index N
  // of each is left unset.
  Dendrogram(const std::vector<std::pair<int, int>>& steps, const std::vector<double>& crit)
      : N(static_cast<int>(steps.size()) + 1), IA(N), IB(N), NORDER(N), HEIGHT(N), NO(N), CRIT(N),
        CRITVAL(N) {
    for (int s = 1; s < N; ++s) {
      IA(s) = steps[static_cast<std::size_t>(s - 1)].first;
      IB(s) = steps[static_cast<std::size_t>(s - 1)].second;
      CRIT(s) = crit[static_cast<std::size_t>(s - 1)];
    }
    for (int i = 1; i <= N; ++i) NO(i) = i;
  }
  // LEV = N makes HCDEN_ORDER place all N-1 merges and give the last merge height N-1.
  void Order() { MAINPROC::HCDEN_ORDER(N, N, IA, IB, CRIT, NORDER, HEIGHT, CRITVAL); }
  std::vector<std::string> Lines() {
    // HCDEN_LINES reads only NORDER, HEIGHT and CRITVAL, so they must be filled first.
    Order();
    return MAINPROC::HCDEN_LINES(N, NORDER, HEIGHT, CRITVAL, NO);
  }
};

std::vector<int> Values(const Vector<int>& v) { return v.std(); }

// Matches the 14-character margin that HCDEN_LINES puts before every picture and leaf line.
const std::string kIndent(14, ' ');

TEST(Hcden, TwoRows) {
  Dendrogram d({{1, 2}}, {1.234});
  const std::vector<std::string> expected = {
      kIndent + "  -   ",
      kIndent + "  |   ",
      kIndent + "  |   ",
      "        1.23  " "  |---",
      kIndent + "  |  |",
      kIndent + "  |  |",
      "",
      kIndent + "  1  2",
  };
  EXPECT_EQ(d.Lines(), expected);
  EXPECT_EQ(Values(d.NORDER), (std::vector<int>{1, 2}));
  EXPECT_EQ(Values(d.HEIGHT), (std::vector<int>{2, 1}));
}

TEST(Hcden, ThreeRows) {
  Dendrogram d({{1, 2}, {1, 3}}, {0.5, 2.0});
  const std::vector<std::string> expected = {
      kIndent + "  -      ",
      kIndent + "  |      ",
      kIndent + "  |      ",
      "        2.00  " "  |------",
      kIndent + "  |     |",
      kIndent + "  |     |",
      "        0.50  " "  |---  |",
      kIndent + "  |  |  |",
      kIndent + "  |  |  |",
      "",
      kIndent + "  1  2  3",
  };
  EXPECT_EQ(d.Lines(), expected);
  EXPECT_EQ(Values(d.NORDER), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Values(d.HEIGHT), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(d.CRITVAL.std(), (std::vector<double>{0.0, 0.5, 2.0}));
}

TEST(Hcden, LeafOrders) {
  struct Case {
    std::vector<std::pair<int, int>> steps;
    std::vector<int> norder, height;
  };
  const std::vector<Case> cases = {
      // rows joining cluster 1 one after another
      {{{1, 2}, {1, 3}, {1, 4}}, {1, 2, 3, 4}, {4, 1, 2, 3}},
      // (2, 5), (1, 3), (1, 2), (1, 4): 4 goes right of 1, then 2 (with 5 at its right), then 3
      {{{2, 5}, {1, 3}, {1, 2}, {1, 4}}, {1, 3, 2, 5, 4}, {5, 2, 3, 1, 4}},
      // two pairs, then the pairs joined
      {{{3, 4}, {1, 2}, {1, 3}}, {1, 2, 3, 4}, {4, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    // Every distance is 1.0 because only order and height are checked here.
    Dendrogram d(c.steps, std::vector<double>(c.steps.size(), 1.0));
    d.Order();
    EXPECT_EQ(Values(d.NORDER), c.norder);
    EXPECT_EQ(Values(d.HEIGHT), c.height);
  }
}

// Four leaves, pairs first: every picture line is 14 + 12 characters; the dash line of a merge
// stops right of the bar of the cluster that it joins.
TEST(Hcden, FourRowsTwoPairs) {
  Dendrogram d({{3, 4}, {1, 2}, {1, 3}}, {0.25, 1.5, 12.0});
  for (int i = 1; i <= 4; ++i) d.NO(i) = 2 * i + 1;  // rows of a reshuffled pass: 3 5 7 9
  // The leaf line prints NO(NORDER(p)), so the leaves read 3 5 7 9 rather than 1 2 3 4.
  const std::vector<std::string> lines = d.Lines();
  const std::vector<std::string> expected = {
      kIndent + "  -         ",
      kIndent + "  |         ",
      kIndent + "  |         ",
      "       12.00  " "  |------   ",  // level 3: leaf 3 joins leaf 1
      kIndent + "  |     |   ",
      kIndent + "  |     |   ",
      "        1.50  " "  |---  |   ",  // level 2: leaf 2 joins leaf 1
      kIndent + "  |  |  |   ",
      kIndent + "  |  |  |   ",
      "        0.25  " "  |  |  |---",  // level 1: leaf 4 joins leaf 3
      kIndent + "  |  |  |  |",
      kIndent + "  |  |  |  |",
      "",
      kIndent + "  3  5  7  9",
  };
  EXPECT_EQ(lines, expected);
}

TEST(Hcden, ReportAndWindow) {
  MAINPROC::ResetRunState();
  Dendrogram d({{1, 2}}, {1.234});
  // HCDEN reads the global NO rather than d.NO, so these leaves print as 4 and 9.
  MAINPROC::NO = platform::Vector<int>(2);
  MAINPROC::NO(1) = 4;
  MAINPROC::NO(2) = 9;
  std::string report, window;
  {
    MAINPROC::OutputCapture cap;
    MAINPROC::HCDEN(d.N, d.N, d.IA, d.IB, d.CRIT, d.NORDER, d.HEIGHT, d.CRITVAL);
    report = cap.report;
    window = cap.window;
  }
  // The window holds only the closing lines because the picture goes through WriteReportOnly; the
  // report gets the picture first, then the same lines.
  EXPECT_EQ(window, "\n ## End of clustering process ##\n\n");
  const std::string picture = kIndent + "  -   \n" + kIndent + "  |   \n" + kIndent + "  |   \n" +
                              "        1.23    |---\n" + kIndent + "  |  |\n" + kIndent +
                              "  |  |\n\n" + kIndent + "  4  9\n";
  EXPECT_EQ(report, picture + window);
  // Clears the globals set here so that later tests start from the reset state.
  MAINPROC::ResetRunState();
}

TEST(Hcden, OneRowWritesOnlyTheClosingLines) {
  MAINPROC::ResetRunState();
  Vector<int> IA(1), IB(1), NORDER(1), HEIGHT(1);
  Vector<double> CRIT(1), CRITVAL(1);
  MAINPROC::NO = platform::Vector<int>(1, 1);
  MAINPROC::OutputCapture cap;
  // N = 1 fails the N >= 2 guard, so the order and picture steps are skipped and only the closing
  // lines appear.
  MAINPROC::HCDEN(1, 1, IA, IB, CRIT, NORDER, HEIGHT, CRITVAL);
  EXPECT_EQ(cap.report, "\n ## End of clustering process ##\n\n");
  EXPECT_EQ(cap.window, cap.report);
}

}  // namespace
