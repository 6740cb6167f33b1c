// STATLIB: normal and chi-squared upper tails, log-gamma, and the upper-tail probabilities of
// the largest root of a Wishart matrix (orthogonal and change-point contrasts).
//
// Every routine returns P(variable > argument) through an output argument (an upper-tail
// probability); X2Q also returns the density. Inputs are taken by const reference, outputs by
// reference. The routines keep no state between calls.
#pragma once

#include "platform/fortran_array.h"

namespace STATLIB {

// P(standard normal > Z) by continued fractions of fixed length 28.
void NQ(const double& Z, double& Q);
// P(standard normal > Z) by the six-coefficient polynomial approximation (absolute error ~1e-7).
void NQX(const double& Z, double& Q);
// P(chi-squared with N degrees of freedom > X) by the exact finite series, and the density D at X.
// X <= 0: Q = 1, D = 0. N <= 0: Q = exp(-X/2), D = exp(-X/2)/2.
void X2Q(const int& N, const double& X, double& Q, double& D);
// Wilson-Hilferty approximation of the same tail, integer degrees of freedom (N <= 0: Q = 0).
void X2QX(const int& N, const double& X, double& Q);
// Wilson-Hilferty approximation of the same tail, real degrees of freedom F (F <= 0: Q = 0).
void X2Q2X(const double& F, const double& X, double& Q);
// ln Gamma(X) for X > 0.
double DLGAMM(const double& X);

// Upper-tail probability P of the largest root of a Wishart matrix with identity covariance, of
// dimension min(M, N) and with max(M, N) degrees of freedom, at the observed root X (M and N may
// come in either order). P = 0 when min(M, N) < 1; M = N = 1 is the chi-squared tail with one
// degree of freedom. P lies within the exact bounds X2Q(max, X) <= P <= X2Q(min*max, X).
// The alternating series is summed in double together with a bound on its rounding error; where
// that bound exceeds 1e-9 of the result (cancellation for large sizes, or X2Q's dropped terms
// under large coefficients far in the tail) it is summed again in 113-bit quadruple precision,
// and where even that is not accurate to 1e-9, P is the upper bound X2Q(min*max, X).
// A NaN X gives a NaN P, and so do sizes whose sum M + N - 1 leaves the 32-bit range.
void WISHLEQX(const int& M, const int& N, const double& X, double& P);

// Upper-tail probability P of the largest root of a Wishart matrix with NREF - 1 degrees of
// freedom whose covariance is that of the standardized change-point contrasts of the column
// totals of rows 1..NR of DAT (NC columns, NC - 1 contrasts), at the observed root X.
// DAT is read only; it must hold at least NR rows and NC columns (DAT(i, j) = row i, column j;
// a view with a leading dimension larger than its row count is fine).
// P is NaN (never "significant") for NREF < 2, for a zero first/last column total and whenever the
// eigenvalues of the contrast covariance cannot be computed. NC < 2 is an argument error of BLAS
// DGEMM: the BLAS library writes its own message and the program ends (if the library's error
// handler returns, through platform::FatalError, exit status 2).
void WISH2LEQX(const int& NR, const int& NC, const platform::MatrixView<double>& DAT, const int& NREF,
               const double& X, double& P);

}  // namespace STATLIB
