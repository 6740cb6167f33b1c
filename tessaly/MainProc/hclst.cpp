#include "tessaly/MainProc/hclst.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace MAINPROC {

namespace {

// Start value of every minimum search: any finite distance is below it, however large the counts
// (a table may total up to 1E+100); infinities and values that are not numbers are never chosen.
constexpr double kNoDistance = std::numeric_limits<double>::infinity();

// Member lists of the clusters, N x N: cluster k lists its rows in join order (as reported) and,
// in `ascending`, in ascending row order (the order in which distance sums run).
struct Members {
  explicit Members(int n) : count(n, 1), list(n, n, 0), ascending(static_cast<std::size_t>(n) + 1) {
    for (int k = 1; k <= n; ++k) {
      list(k, 1) = k;
      ascending[static_cast<std::size_t>(k)].assign(1, k);
    }
  }
  // Cluster J joins cluster I.
  void Join(int I, int J) {
    for (int v = 1; v <= count(J); ++v) list(I, count(I) + v) = list(J, v);
    count(I) += count(J);
    count(J) = 0;
    std::vector<int>& into = ascending[static_cast<std::size_t>(I)];
    std::vector<int>& from = ascending[static_cast<std::size_t>(J)];
    std::vector<int> joined(into.size() + from.size());
    std::merge(into.begin(), into.end(), from.begin(), from.end(), joined.begin());
    into.swap(joined);
    from.clear();
  }
  // The rows of clusters P and Q together, in ascending order.
  void RowsOfPair(int P, int Q, std::vector<int>& rows) const {
    const std::vector<int>& a = ascending[static_cast<std::size_t>(P)];
    const std::vector<int>& b = ascending[static_cast<std::size_t>(Q)];
    rows.resize(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), rows.begin());
  }
  platform::Vector<int> count;
  platform::Matrix<int> list;
  std::vector<std::vector<int>> ascending;
};

}  // namespace

void HCLST_RUN(int N, int M, const platform::Vector<double>& R, const platform::Vector<double>& Z,
               const platform::Matrix<double>& HCC, platform::Vector<int>& IA,
               platform::Vector<int>& IB, platform::Vector<double>& CRIT,
               platform::Vector<int>& NN, platform::Vector<double>& DISNN,
               platform::Vector<double>& DISS, const platform::Vector<int>& NO, bool detailed,
               const LineSink& out) {
  using STRINGLIB::DTOA;
  using STRINGLIB::ITOA;
  using STRINGLIB::ITOC;

  platform::Vector<char> FLAG(N, 1);
  Members G(N);
  platform::Vector<double> A(N, 0.0);
  std::vector<int> pairRows;
  pairRows.reserve(static_cast<std::size_t>(N));
  int K = N;
  int s = 0;

  // Nearest active neighbour with a larger index, from the stored distances.
  auto rescan = [&](int I) {
    DISNN(I) = kNoDistance;
    NN(I) = 0;
    for (int J = I + 1; J <= N; ++J) {
      if (!FLAG(J)) continue;
      const double d = DISS(IOFFSET(N, I, J));
      if (d < DISNN(I)) {
        DISNN(I) = d;
        NN(I) = J;
      }
    }
  };
  for (int I = 1; I <= N - 1; ++I) rescan(I);
  if (N >= 1) {
    NN(N) = 0;
    DISNN(N) = kNoDistance;
  }

  out(" ## Clustering process based on valtor's chi-squared dsitance ##");
  out("");
  if (!detailed) {
    out(" Step   Min.distance   Merged clusters   Renumbering");
    out("");
  }

  const std::string blankCell(10, ' ');
  while (K > 1) {
    // The closest active pair, through the neighbour list.
    int I0 = 0;
    double D = kNoDistance;
    for (int I = 1; I <= N - 1; ++I) {
      if (FLAG(I) && DISNN(I) < D) {
        D = DISNN(I);
        I0 = I;
      }
    }
    int J0 = I0 > 0 ? NN(I0) : 0;
    if (I0 == 0) {
      // No distance is a finite number: merge the first two active clusters, so that
      // the merge list stays well formed and the loop ends.
      for (int I = 1; I <= N && I0 == 0; ++I)
        if (FLAG(I)) I0 = I;
      for (int J = I0 + 1; J <= N && J0 == 0; ++J)
        if (FLAG(J)) J0 = J;
      D = DISS(IOFFSET(N, I0, J0));
    }

    // Count the step and write its line (compact) or its header (detailed).
    --K;
    ++s;
    const bool inDetail = detailed && s <= N - 2;
    if (!detailed) {
      out(ITOA(s, 3) + " >     " + DTOA(D, 8, 3) + " " + ITOA(NO(I0), 5) + "  &" + ITOA(NO(J0), 5) +
          "  ----> " + ITOA(NO(I0), 5));
    } else if (inDetail) {
      out(" # Step " + ITOC(s) + ": Merging clusters up to K = " + ITOC(N - s + 1) +
          " and the resulting distance table #");
      out("");
      out(" Minimum distance = " + DTOA(D, 8, 3) + "  (" + ITOC(NO(I0)) + " vs. " + ITOC(NO(J0)) +
          ")");
      out("");
      out(" Merging  G[" + ITOC(NO(I0)) + "]  &  G[" + ITOC(NO(J0)) + "]  ---->  G[" + ITOC(NO(I0)) +
          "]");
      out("");
    }

    // Join the member lists: the absorbed cluster's members follow the keeper's.
    G.Join(I0, J0);

    // Detailed mode: the member list of every cluster.
    if (inDetail) {
      for (int k = 1; k <= N; ++k) {
        if (G.count(k) == 0) continue;
        std::string line = " G[" + ITOC(NO(k)) + "] = ";
        for (int v = 1; v <= G.count(k); ++v) line += ITOC(NO(G.list(k, v))) + " ";
        out(line);
      }
      out("");
    }

    // Record the step in the merge list; the larger index is absorbed.
    const int I1 = I0 < J0 ? I0 : J0;
    const int J1 = I0 < J0 ? J0 : I0;
    IA(s) = I1;
    IB(s) = J1;
    CRIT(s) = D;
    FLAG(J1) = 0;

    // Distances of the merged cluster, each from the pooled rows of the two clusters
    DISNN(I1) = kNoDistance;
    NN(I1) = 0;
    auto pooledTotal = [&](int k) {
      double t = 0.0;
      for (int v = 1; v <= G.count(k); ++v) t += R(G.list(k, v));
      return t;
    };
    const double rI1 = pooledTotal(I1);
    for (int J = 1; J <= N; ++J) {
      if (!FLAG(J) || J == I1) continue;
      const int P = I1 < J ? I1 : J;
      const int Q = I1 < J ? J : I1;
      const double RP = P == I1 ? rI1 : pooledTotal(P);
      const double RQ = Q == I1 ? rI1 : pooledTotal(Q);
      const double w = 1.0 / std::sqrt(1.0 / RP + 1.0 / RQ);
      for (int v = 1; v <= G.count(P); ++v) {
        const int i = G.list(P, v);
        A(i) = (w * std::sqrt(R(i))) / RP;
      }
      for (int v = 1; v <= G.count(Q); ++v) {
        const int i = G.list(Q, v);
        A(i) = -((w * std::sqrt(R(i))) / RQ);
      }
      G.RowsOfPair(P, Q, pairRows);
      const double d = SCALARX_ROWS(pairRows.data(), static_cast<int>(pairRows.size()), M, A, Z, HCC);
      for (int v = 1; v <= G.count(P); ++v) A(G.list(P, v)) = 0.0;
      for (int v = 1; v <= G.count(Q); ++v) A(G.list(Q, v)) = 0.0;
      DISS(IOFFSET(N, P, Q)) = d;
      if (J > I1 && d < DISNN(I1)) {
        DISNN(I1) = d;
        NN(I1) = J;
      }
    }

    // Detailed mode: the distance table of the active clusters after the merge.
    if (inDetail) {
      std::vector<int> active;
      active.reserve(static_cast<std::size_t>(K));
      for (int k = 1; k <= N; ++k)
        if (FLAG(k)) active.push_back(k);
      const std::size_t cells = static_cast<std::size_t>(N - 1);
      std::string header = "     ";
      for (std::size_t t = 1; t < active.size(); ++t) header += ITOA(NO(active[t]), 10);
      for (std::size_t t = active.size() - 1; t < cells; ++t) header += blankCell;
      out(header);
      out(std::string(static_cast<std::size_t>(10) * static_cast<std::size_t>(K - 1) + 5, '-'));
      for (std::size_t r = 0; r + 1 < active.size(); ++r) {
        std::string line = ITOA(NO(active[r]), 5);
        for (std::size_t t = 0; t < r; ++t) line += blankCell;
        for (std::size_t t = r + 1; t < active.size(); ++t)
          line += DTOA(DISS(IOFFSET(N, active[r], active[t])), 10, 3);
        for (std::size_t t = active.size() - 1; t < cells; ++t) line += blankCell;
        out(line);
      }
      out("");
      out(" # End of step " + ITOC(s) + " #");
      out("");
    }

    // Refresh the neighbours that pointed at either merged cluster.
    for (int I = 1; I <= N - 1; ++I) {
      if (I == I1 || !FLAG(I)) continue;
      if (NN(I) == I1 || NN(I) == J1) rescan(I);
    }
  }
  out("");
}

void HCLST(int N, int M, int /*NP*/, const platform::Vector<double>& R,
           const platform::Vector<double>& Z, const platform::Matrix<double>& HCC,
           platform::Vector<int>& IA, platform::Vector<int>& IB, platform::Vector<double>& CRIT,
           platform::Vector<int>& NN, platform::Vector<double>& DISNN,
           platform::Vector<double>& DISS) {
  HCLST_RUN(N, M, R, Z, HCC, IA, IB, CRIT, NN, DISNN, DISS, NO, MY_COMMON.OUTF[2],
            [](const std::string& line) { WriteLine(line); });
}

}  // namespace MAINPROC
