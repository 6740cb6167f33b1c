#include "tessaly/MainProc/get_ng_ig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using platform::Matrix;
using platform::Vector;

struct MergeList {
  Vector<int> IA, IB;
  explicit MergeList(const std::vector<std::pair<int, int>>& steps)
      : IA(static_cast<int>(steps.size()) + 1), IB(static_cast<int>(steps.size()) + 1) {
    for (std::size_t s = 0; s < steps.size(); ++s) {
      IA(static_cast<int>(s) + 1) = steps[s].first;
      IB(static_cast<int>(s) + 1) = steps[s].second;
    }
  }
};

std::vector<int> Members(const Vector<int>& NG, const Matrix<int>& IG, int k) {
  std::vector<int> m;
  for (int v = 1; v <= NG(k); ++v) m.push_back(IG(k, v));
  return m;
}

TEST(GetNgIg, WorkedExampleAndSmallerLAfterLarger) {
  // N = 5 with the merges (2, 5), (1, 3), (1, 2), (1, 4).
  const MergeList ml({{2, 5}, {1, 3}, {1, 2}, {1, 4}});
  Vector<int> NG(5);
  Matrix<int> IG(5, 5);
  struct Case {
    int L;
    std::vector<int> ng;
    std::vector<std::vector<int>> members;  // by representative row, empty for size 0
  };
  const std::vector<Case> cases = {
      {4, {5, 0, 0, 0, 0}, {{1, 3, 2, 5, 4}, {}, {}, {}, {}}},
      {3, {4, 0, 0, 1, 0}, {{1, 3, 2, 5}, {}, {}, {4}, {}}},
      {0, {1, 1, 1, 1, 1}, {{1}, {2}, {3}, {4}, {5}}},
      {2, {2, 2, 0, 1, 0}, {{1, 3}, {2, 5}, {}, {4}, {}}},
      {1, {1, 2, 1, 1, 0}, {{1}, {2, 5}, {3}, {4}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.L);
    MAINPROC::GET_NG_IG(c.L, 5, ml.IA, ml.IB, NG, IG);
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(NG(k), c.ng[static_cast<std::size_t>(k - 1)]) << "row " << k;
      EXPECT_EQ(Members(NG, IG, k), c.members[static_cast<std::size_t>(k - 1)]) << "row " << k;
    }
  }
}

// Random well-formed merge lists (the keeper is the lower index of two current groups):
// every L gives N - L groups that cover each row once, represented by their lowest row, which
// is listed first; the member lists are the keeper's list followed by the absorbed one's.
TEST(GetNgIg, RandomMergeListsGivePartitions) {
  std::mt19937 gen(12345);
  for (int trial = 0; trial < 40; ++trial) {
    const int N = 2 + trial % 17;
    std::vector<std::vector<int>> groups(static_cast<std::size_t>(N) + 1);
    std::vector<int> alive;
    for (int k = 1; k <= N; ++k) {
      groups[static_cast<std::size_t>(k)] = {k};
      alive.push_back(k);
    }
    std::vector<std::pair<int, int>> steps;
    std::vector<std::vector<std::vector<int>>> expected;  // partition after each L
    expected.push_back(groups);
    while (alive.size() > 1) {
      std::uniform_int_distribution<std::size_t> pick(0, alive.size() - 1);
      std::size_t x = pick(gen), y = pick(gen);
      while (y == x) y = pick(gen);
      int a = alive[x], b = alive[y];
      if (a > b) std::swap(a, b);
      steps.emplace_back(a, b);
      auto& ga = groups[static_cast<std::size_t>(a)];
      auto& gb = groups[static_cast<std::size_t>(b)];
      ga.insert(ga.end(), gb.begin(), gb.end());
      gb.clear();
      alive.erase(std::find(alive.begin(), alive.end(), b));
      expected.push_back(groups);
    }
    const MergeList ml(steps);
    Vector<int> NG(N);
    Matrix<int> IG(N, N);
    // Descending L, so that every call follows a larger one.
    for (int L = N - 1; L >= 0; --L) {
      MAINPROC::GET_NG_IG(L, N, ml.IA, ml.IB, NG, IG);
      int total = 0, count = 0;
      std::vector<int> seen(static_cast<std::size_t>(N) + 1, 0);
      for (int k = 1; k <= N; ++k) {
        total += NG(k);
        if (NG(k) > 0) {
          ++count;
          EXPECT_EQ(IG(k, 1), k);
        }
        for (int v = 1; v <= NG(k); ++v) {
          EXPECT_GE(IG(k, v), k);
          ++seen[static_cast<std::size_t>(IG(k, v))];
        }
        EXPECT_EQ(Members(NG, IG, k), expected[static_cast<std::size_t>(L)][static_cast<std::size_t>(k)]);
      }
      EXPECT_EQ(total, N);
      EXPECT_EQ(count, N - L);
      for (int i = 1; i <= N; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1);
    }
  }
}

}  // namespace
