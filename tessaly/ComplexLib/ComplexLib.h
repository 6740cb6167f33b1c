// Complex arithmetic on numbers carried as two separate doubles (real part, imaginary part).
// Every routine stores CR first and then forms CI from the operands as they stand at that
// moment: a caller must not pass an operand's storage as a result place.
#pragma once

namespace COMPLEXLIB {

// C = A + B.
void CADD(const double& AR, const double& AI, const double& BR, const double& BI, double& CR,
          double& CI);
// C = A - B.
void CSUB(const double& AR, const double& AI, const double& BR, const double& BI, double& CR,
          double& CI);
// C = A * B, four plain products, no scaling.
void CMUL(const double& AR, const double& AI, const double& BR, const double& BI, double& CR,
          double& CI);
// C = A / B by the unscaled formula. Equal operands give exactly 1 + 0i (IERR = 0); a divisor
// whose squared modulus BR*BR + BI*BI is zero gives 0 + 0i and IERR = -1; otherwise IERR = 0.
void CDIV(const double& AR, const double& AI, const double& BR, const double& BI, double& CR,
          double& CI, int& IERR);

}  // namespace COMPLEXLIB
