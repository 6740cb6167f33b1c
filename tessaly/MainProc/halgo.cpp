#include "tessaly/MainProc/halgo.h"

#include <string>
#include <utility>
#include <vector>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/MainProc/cont_ratio.h"
#include "tessaly/MainProc/get_ng_ig.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace MAINPROC {

namespace {

using STRINGLIB::DTOA;
using STRINGLIB::DTOC;
using STRINGLIB::ITOC;

// " G[r] = m1 m2 ... " with the row numbers of the table as read.
std::string GroupLine(const platform::Vector<int>& NG, const platform::Matrix<int>& IG, int k) {
  std::string line = " G[" + ITOC(NO(k)) + "] = ";
  for (int v = 1; v <= NG(k); ++v) line += ITOC(NO(IG(k, v))) + " ";
  return line;
}

std::string ResultLine(double ROOT, bool significant, double P, const std::string& label, int df1,
                       int df2) {
  return " Largest root = " + DTOA(ROOT, 13, 3) + (significant ? "*" : " ") + "   p = " + DTOC(P) +
         " by " + label + "Wishart(" + ITOC(df1) + "," + ITOC(df2) + ")";
}

// Records the group of current row k as final, by row numbers as read.
void RecordFinal(const platform::Vector<int>& NG, const platform::Matrix<int>& IG, int k) {
  const int r = NO(k);
  NGS(r) = NG(k);
  for (int v = 1; v <= NG(k); ++v) IGS(r, v) = NO(IG(k, v));
}

enum class Decision { Undecided, Final, Reshuffle };

// The within tests already made in the pass, kept for reuse while a test writes nothing but its
// eigenvalue block (print switches 3 and 5 off). As K grows, a cluster either splits or keeps
// its rows in the same order, and a cluster once split does not come back: the clusters that
// can recur are those of the last K whose clusters were tested. Only their results are kept,
// by representative row; a result is reused only when the rows, in order, and the kept columns
// are the same (the contrasts are those of the pass). Each entry holds its key and the test's
// root, p-value and eigenvalue cells, never a matrix.
class WithinResults {
 public:
  struct Entry {
    bool valid = false;
    std::vector<int> rows, columns;
    double ROOT = 0.0, P = 0.0;
    std::string eigenvalues;  // empty when the decomposition did not converge
  };

  explicit WithinResults(int N)
      : previous_(static_cast<std::size_t>(N) + 1), current_(previous_.size()) {}

  // The tests of a new K begin: the results of the last tested K become those looked up.
  void NextK() {
    std::swap(previous_, current_);
    for (Entry& e : current_) e.valid = false;
  }

  // The result kept for cluster k of SIZE rows IG(k, 1..SIZE) over the columns KEPT(1..C), moved
  // into the results of this K; null when there is none.
  const Entry* Take(int k, int size, const platform::Matrix<int>& IG,
                    const platform::Vector<int>& kept, int C) {
    Entry& e = previous_[static_cast<std::size_t>(k)];
    if (!e.valid || e.rows.size() != static_cast<std::size_t>(size) ||
        e.columns.size() != static_cast<std::size_t>(C))
      return nullptr;
    for (int v = 1; v <= size; ++v)
      if (e.rows[static_cast<std::size_t>(v - 1)] != IG(k, v)) return nullptr;
    for (int c = 1; c <= C; ++c)
      if (e.columns[static_cast<std::size_t>(c - 1)] != kept(c)) return nullptr;
    Entry& now = current_[static_cast<std::size_t>(k)];
    std::swap(now, e);
    e.valid = false;
    return &now;
  }

  // Keeps the result of the test just made on cluster k.
  void Keep(int k, int size, const platform::Matrix<int>& IG, const platform::Vector<int>& kept,
            int C, double ROOT, double P, std::string&& eigenvalues) {
    Entry& e = current_[static_cast<std::size_t>(k)];
    e.valid = true;
    e.rows.resize(static_cast<std::size_t>(size));
    for (int v = 1; v <= size; ++v) e.rows[static_cast<std::size_t>(v - 1)] = IG(k, v);
    e.columns.resize(static_cast<std::size_t>(C));
    for (int c = 1; c <= C; ++c) e.columns[static_cast<std::size_t>(c - 1)] = kept(c);
    e.ROOT = ROOT;
    e.P = P;
    e.eigenvalues = std::move(eigenvalues);
  }

 private:
  std::vector<Entry> previous_, current_;
};

}  // namespace

void HALGO(int& N, int& M, int /*NP*/, int CONTRAST_TYPE, platform::Matrix<double>& DAT,
           const platform::Vector<int>& IA, const platform::Vector<int>& IB) {
  WriteLine(" ## Search for a significant classification with a stopping rule ##");
  WriteLine("");
  const std::string MATRIX_LABEL = CONTRAST_TYPE == 0 ? "" : "Non-orthogonal ";
  const bool PRINT = MY_COMMON.OUTF[3];
  // A within test is reused only while it writes nothing but its eigenvalue block.
  const bool reuse = LARGEST_ROOT_SEAM.reuseWithin && !PRINT && !MY_COMMON.OUTF[5];
  WithinResults made(reuse ? N : 0);

  platform::Vector<int> NG(N, 0);
  platform::Matrix<int> IG(N, N, 0);
  platform::Vector<char> FLAG(N, 0);
  Decision decision = Decision::Undecided;
  int lastSignificantK = 0;

  for (int K = 2; K <= N && decision == Decision::Undecided; ++K) {
    GET_NG_IG(N - K, N, IA, IB, NG, IG);
    WriteLine(" K = " + ITOC(K));
    WriteLine("");
    for (int k = 1; k <= N; ++k)
      if (NG(k) > 0) WriteLine(GroupLine(NG, IG, k));
    WriteLine("");

    // Between test on the table pooled by cluster.
    WriteLine(" # Testing the between variation by the generalized chi-squared distance #");
    WriteLine("");
    double ROOT = 0.0;
    double P = 0.0;
    {
      platform::Matrix<double> pooled(K, M, 0.0);
      int g = 0;
      for (int k = 1; k <= N; ++k) {
        if (NG(k) <= 0) continue;
        ++g;
        for (int v = 1; v <= NG(k); ++v)
          for (int j = 1; j <= M; ++j) pooled(g, j) += DAT(IG(k, v), j);
      }
      WHTEST_GSD(K, M, N, pooled, CONTRAST_TYPE, PRINT, false, ROOT, P);
    }
    const bool between = Significant(P);
    WriteLine(ResultLine(ROOT, between, P, MATRIX_LABEL, N - 1, M - 1));
    WriteLine("");
    WriteLine(" # End of between test #");
    WriteLine("");
    if (!between) continue;
    lastSignificantK = K;

    // Within tests of the clusters of two or more rows.
    for (int i = 1; i <= N; ++i) FLAG(i) = 0;
    int S = 0;
    if (reuse) made.NextK();
    for (int k = 1; k <= N; ++k) {
      const int size = NG(k);
      if (size < 2) continue;
      WriteLine(" # Testing the variation within cluster G[" + ITOC(NO(k)) + "] by the largest root #");
      WriteLine("");
      // The cluster's rows, restricted to the columns with a positive sum over them.
      platform::Vector<int> kept(M, 0);
      int C = 0;
      for (int j = 1; j <= M; ++j) {
        double sum = 0.0;
        for (int v = 1; v <= size; ++v) sum += DAT(IG(k, v), j);
        if (sum > 0.0) kept(++C) = j;
      }
      bool within = false;
      if (C >= 2) {
        const WithinResults::Entry* earlier = reuse ? made.Take(k, size, IG, kept, C) : nullptr;
        if (earlier) {
          // The same cluster was tested at a smaller K: its lines are written again.
          if (!earlier->eigenvalues.empty()) WriteEigenvalues(earlier->eigenvalues);
          ROOT = earlier->ROOT;
          P = earlier->P;
        } else {
          platform::Matrix<double> DAT2(size, C, 0.0);
          for (int c = 1; c <= C; ++c)
            for (int v = 1; v <= size; ++v) DAT2(v, c) = DAT(IG(k, v), kept(c));
          std::string eigenvalues;
          WHTEST_GSD(size, C, size, DAT2, CONTRAST_TYPE, PRINT, false, ROOT, P, &eigenvalues);
          if (reuse) made.Keep(k, size, IG, kept, C, ROOT, P, std::move(eigenvalues));
        }
        within = Significant(P);
        WriteLine(ResultLine(ROOT, within, P, MATRIX_LABEL, size - 1, C - 1));
        WriteLine("");
      }
      // A cluster with fewer than two kept columns has no contrast to test: it is fixed.
      if (within) {
        ++S;
        for (int v = 1; v <= size; ++v) FLAG(IG(k, v)) = 1;
      }
      std::string status = within ? "is reshuffled." : "is fixed.";
      status.resize(20, ' ');
      WriteLine(GroupLine(NG, IG, k) + "  " + status);
      WriteLine("");
      WriteLine(" # End of within test for G[" + ITOC(NO(k)) + "] #");
      WriteLine("");
    }

    if (S == 0)
      decision = Decision::Final;
    else if (S < K)
      decision = Decision::Reshuffle;
  }

  WriteLine(" ## End of search for a significant classification ##");
  WriteLine("");

  if (decision == Decision::Undecided) {
    // No K decided the pass: it ends final, with the groups of the last K whose between test
    // was significant (every cluster was significant within there), or else of K = N.
    const int K = lastSignificantK > 0 ? lastSignificantK : N;
    GET_NG_IG(N - K, N, IA, IB, NG, IG);
    decision = Decision::Final;
  }

  if (decision == Decision::Final) {
    for (int k = 1; k <= N; ++k) RecordFinal(NG, IG, k);
    SUMMARY();
  }

  // Reshuffle: the fixed groups become final; the flagged rows form the next table.
  int rows = 0;
  for (int k = 1; k <= N; ++k)
    if (FLAG(k)) ++rows;
  platform::Matrix<double> DAT1(rows, M, 0.0);
  int r = 0;
  for (int k = 1; k <= N; ++k) {
    if (!FLAG(k)) {
      RecordFinal(NG, IG, k);
      continue;
    }
    ++r;
    for (int j = 1; j <= M; ++j) DAT1(r, j) = DAT(k, j);
    NO(r) = NO(k);
  }
  platform::Vector<int> kept(M, 0);
  int C = 0;
  for (int j = 1; j <= M; ++j) {
    double sum = 0.0;
    for (int i = 1; i <= rows; ++i) sum += DAT1(i, j);
    if (sum > 0.0) {
      kept(++C) = j;
      MO(C) = MO(j);
    }
  }
  platform::Matrix<double> DAT2(rows, C, 0.0);
  for (int c = 1; c <= C; ++c)
    for (int i = 1; i <= rows; ++i) DAT2(i, c) = DAT1(i, kept(c));
  DAT = std::move(DAT2);
  N = rows;
  M = C;
}

}  // namespace MAINPROC
