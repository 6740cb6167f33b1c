/*
 * Rebuilds the grouping from singletons by replaying merge steps 1..L in order, appending each
 * absorbed group's members to its keeper's list and then emptying the absorbed group.
 */
#include "tessaly/MainProc/get_ng_ig.h"

namespace MAINPROC {

void GET_NG_IG(int L, int N, const platform::Vector<int>& IA, const platform::Vector<int>& IB,
               platform::Vector<int>& NG, platform::Matrix<int>& IG) {
  for (int k = 1; k <= N; ++k) {
    NG(k) = 1;
    IG(k, 1) = k;
  }
  for (int s = 1; s <= L; ++s) {
    const int a = IA(s);
    const int b = IB(s);
    // The size is read before the loop because the loop grows NG(a).
    const int c = NG(b);
    for (int v = 1; v <= c; ++v) {
      NG(a) = NG(a) + 1;
      IG(a, NG(a)) = IG(b, v);
    }
    NG(b) = 0;
  }
}

}  // namespace MAINPROC
