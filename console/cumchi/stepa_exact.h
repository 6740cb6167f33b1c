// Edge-case data sets (exact ties of |z|, shifted and spread positions, gaps, large trials and
// counts) with their exact step-A constants and step-B probabilities, from the
// exact dynamic program of tools/oracles/cumchi_exact.py (stepa_exact.inc), for the tests of
// step A and step B.
#pragma once

#include <vector>

namespace stepa::exact {

struct Row {
  int x, y, n;
};
struct Exact {
  const char* label;
  bool binomial;
  std::vector<Row> rows;
  int pos;
  double zm, chi2, p_max_t, eta1, eta2, eta3, kappa2, kappa3, df, d, delta2, cd1, cd2, p_d1, p_d2;
};
inline const Exact kExact[] = {
#include "console/cumchi/stepa_exact.inc"
};

}  // namespace stepa::exact
