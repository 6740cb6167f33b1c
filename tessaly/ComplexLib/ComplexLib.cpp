/*
 * Adds, subtracts, multiplies and divides complex numbers held as separate real and imaginary
 * doubles; each routine writes CR before forming CI, and only CDIV reports failure, through IERR.
 */
#include "tessaly/ComplexLib/ComplexLib.h"

namespace COMPLEXLIB {

void CADD(const double& AR, const double& AI, const double& BR, const double& BI, double& CR,
          double& CI) {
  CR = AR + BR;
  CI = AI + BI;
}

void CSUB(const double& AR, const double& AI, const double& BR, const double& BI, double& CR,
          double& CI) {
  CR = AR - BR;
  CI = AI - BI;
}

void CMUL(const double& AR, const double& AI, const double& BR, const double& BI, double& CR,
          double& CI) {
  // E.g. (5 - 2i)(1 + 4i): CR = 5 - (-8) = 13, CI = 20 - 2 = 18.
  CR = AR * BR - AI * BI;
  CI = AR * BI + AI * BR;
}

void CDIV(const double& AR, const double& AI, const double& BR, const double& BI, double& CR,
          double& CI, int& IERR) {
  // Equal operands first, so that 0/0 of equal zeros is exactly 1 (the eigenvector
  // back-substitution relies on it).
  if (AR == BR && AI == BI) {
    CR = 1.0;
    CI = 0.0;
    IERR = 0;
    return;
  }
  // Unscaled: squares near 1e-200 underflow, so such a divisor counts as zero.
  const double D = BR * BR + BI * BI;
  if (D == 0.0) {
    CR = 0.0;
    CI = 0.0;
    IERR = -1;
    return;
  }
  // E.g. (1 + 2i)/(3 + 4i): D = 25, CR = 11/25, CI = 2/25.
  CR = (AR * BR + AI * BI) / D;
  CI = (AI * BR - AR * BI) / D;
  IERR = 0;
}

}  // namespace COMPLEXLIB
