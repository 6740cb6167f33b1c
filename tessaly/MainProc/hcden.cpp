/*
 * Turns a merge list, in which step s joins cluster IB(s) into IA(s) at distance CRIT(s), into a
 * text dendrogram. HCDEN_ORDER replays the last LEV-1 merges backwards and fills NORDER, HEIGHT
 * and CRITVAL by drawing position. HCDEN_LINES draws bars, dashes, distance labels and the leaf
 * line from those three arrays alone. HCDEN runs the two in that order, sends the picture to the
 * report only, and then writes the closing lines to both outputs.
 */
#include "tessaly/MainProc/hcden.h"

#include <cstddef>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace MAINPROC {

void HCDEN_ORDER(int N, int LEV, const platform::Vector<int>& IA, const platform::Vector<int>& IB,
                 const platform::Vector<double>& CRIT, platform::Vector<int>& NORDER,
                 platform::Vector<int>& HEIGHT, platform::Vector<double>& CRITVAL) {
  NORDER(1) = IA(N - 1);
  NORDER(2) = IB(N - 1);
  CRITVAL(1) = 0.0;
  CRITVAL(2) = CRIT(N - 1);
  HEIGHT(1) = LEV;
  HEIGHT(2) = LEV - 1;
  int L = 2;
  // The last merge seeds positions 1 and 2, and each earlier step then inserts IB(s) just right of
  // IA(s), shifting the tail one place. Height s-(N-LEV) gives step N-LEV+1 height 1. For example,
  // with steps (1,2),(1,3) the start is 1,3 with heights 3,2, and s=1 puts 2 after 1, giving 1,2,3
  // with heights 3,1,2.
  for (int s = N - 2; s >= N - LEV + 1; --s) {
    int J = 1;
    while (J <= L && NORDER(J) != IA(s)) ++J;
    if (J > L) J = L;  // a well-formed merge list always finds IA(s); keep inside the list
    for (int p = L; p >= J + 1; --p) {
      NORDER(p + 1) = NORDER(p);
      CRITVAL(p + 1) = CRITVAL(p);
      HEIGHT(p + 1) = HEIGHT(p);
    }
    NORDER(J + 1) = IB(s);
    CRITVAL(J + 1) = CRIT(s);
    HEIGHT(J + 1) = s - (N - LEV);
    ++L;
  }
}

std::vector<std::string> HCDEN_LINES(int LEV, const platform::Vector<int>& NORDER,
                                     const platform::Vector<int>& HEIGHT,
                                     const platform::Vector<double>& CRITVAL,
                                     const platform::Vector<int>& NO) {
  const int side = 3 * LEV;
  // The lines: a margin of 14 characters (blank, or the level's distance), then the picture of
  // side characters; line 1 at the top. The picture is drawn straight into the lines.
  const std::size_t margin = 14;
  std::vector<std::string> lines(static_cast<std::size_t>(side),
                                 std::string(margin + static_cast<std::size_t>(side), ' '));
  lines.reserve(static_cast<std::size_t>(side) + 2);
  auto top = [&](int p) { return 3 * (LEV - HEIGHT(p)) + 1; };
  auto at = [&](int line, int col) -> char& {
    return lines[static_cast<std::size_t>(line - 1)][margin + static_cast<std::size_t>(col - 1)];
  };
  for (int p = 1; p <= LEV; ++p) {
    const int t = top(p);
    for (int line = t; line <= side; ++line) at(line, 3 * p) = '|';
    for (int c = 3 * p; c >= 3; --c) {
      if (top((c + 2) / 3) < t) break;
      at(t, c) = '-';
    }
  }

  for (int r = 4; r <= side; r += 3) {
    const int level = LEV - (r - 1) / 3;
    int p = 1;
    while (p <= LEV && HEIGHT(p) != level) ++p;
    const double value = p <= LEV ? CRITVAL(p) : 0.0;
    lines[static_cast<std::size_t>(r - 1)].replace(0, margin, STRINGLIB::DTOA(value, 12, 2) + "  ");
  }
  lines.emplace_back();
  std::string leaves(margin, ' ');
  // Three-wide right-aligned cells end each leaf number at column 3p, directly under its bar.
  for (int p = 1; p <= LEV; ++p) leaves += STRINGLIB::ITOA(NO(NORDER(p)), 3);
  lines.push_back(std::move(leaves));
  return lines;
}

void HCDEN(int N, int LEV, const platform::Vector<int>& IA, const platform::Vector<int>& IB,
           const platform::Vector<double>& CRIT, platform::Vector<int>& NORDER,
           platform::Vector<int>& HEIGHT, platform::Vector<double>& CRITVAL) {
  // With fewer than two rows or levels there is nothing to draw, so only the closing lines are
  // written.
  if (N >= 2 && LEV >= 2 && LEV <= N) {
    HCDEN_ORDER(N, LEV, IA, IB, CRIT, NORDER, HEIGHT, CRITVAL);
    for (const std::string& line : HCDEN_LINES(LEV, NORDER, HEIGHT, CRITVAL, NO))
      WriteReportOnly(line);
  }
  WriteLine("");
  WriteLine(" ## End of clustering process ##");
  WriteLine("");
}

}  // namespace MAINPROC
