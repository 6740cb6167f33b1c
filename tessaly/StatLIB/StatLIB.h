// STATLIB: normal and chi-squared upper tails, log-gamma, the upper-tail probabilities of the
// largest root of a Wishart matrix (orthogonal and change-point contrasts), the gamma, incomplete
// gamma and beta, t and F functions, mid-ranks and the exact rank tests.
//
// Every distribution routine returns P(variable > argument) through an output argument (an
// upper-tail probability), except BP, which returns P(variable <= argument); X2Q, IGAMM and BP
// also return the density. Inputs are taken by const reference, outputs by
// reference. The routines keep no state between calls.
#pragma once

#include <cstdint>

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

// ---- Gamma, t and F functions -----------------------------------------------------------------

// Gamma(X) by a rational approximation on the fractional part and the recurrence: right for
// X > 0 and for -1 < X < 0 (below -1 the fractional part is taken toward zero and nothing corrects
// it). X = 0 gives an infinity, X >= 170 gives +infinity (the product overflows from about 169.8
// on), NaN gives NaN.
double DGAMM(const double& X);
// Q = the regularized upper incomplete gamma function, P(gamma variable of shape A > X), and
// D = X^(A-1) exp(-X) / Gamma(A), its density. Below X = A + 1 the lower tail is summed as a
// series of positive terms, above it the upper tail by a continued fraction; the function value is
// 0 when that converged within 500 terms and 1 when it did not (Q and D are set in both cases).
// X <= 0 gives Q = 1 (D = 0 below 0); A <= 0 or a NaN argument gives NaN and status 1.
int IGAMM(const double& A, const double& X, double& Q, double& D);
// Q = P(chi-squared with F (real) degrees of freedom > X), the Q of IGAMM(F/2, X/2); NaN when
// IGAMM's status is 1 (near the mean for very many degrees of freedom, about F > 7000).
void X2Q2(const double& F, const double& X, double& Q);
// P = I_X(NA/2, NB/2), the probability that a beta variable with parameters NA/2 and NB/2 does
// not exceed X (0 <= X <= 1), and D = its density at X (infinite or NaN at X = 0 or 1), by the
// exact finite recurrence for half-integer parameters. Where the recurrence's term falls below the
// double range (large parameters), P comes from the continued fraction of the incomplete beta
// function and D from the same kernel instead. P lies in [0, 1]. NA <= 0 or NB <= 0 gives NaN.
void BP(const int& NA, const int& NB, const double& X, double& P, double& D);
// Q = P(t with N degrees of freedom > T).
void TQ(const int& N, const double& T, double& Q);
// Q = P(F with N1 and N2 degrees of freedom > F).
void FQ(const int& N1, const int& N2, const double& F, double& Q);

// ---- Mid-ranks and exact rank tests -----------------------------------------------------------
//
// The exact tests return an exact p-value pair: P1, the number of equally likely outcomes whose
// rank sum is not above the observed one, counted in the lower tail of the sample (row) with the
// lower mean rank (in the signed-rank test, of the smaller of the positive and negative rank
// sums), over the number of all outcomes; P2 = 2 P1. When that count exceeds half of all outcomes
// they are 0.5 and 1.0. Both are 0.0 when there is nothing to test (an empty sample, no nonzero
// paired difference, a table that is not of two rows and at least two columns), and NaN when
// the number of outcomes is beyond the double range (in the table test also when the numbers of
// choices of its columns multiply beyond it, or a count is negative). Counts are doubles, exact
// below 2^53. A count larger than an array is a fatal error.

// R(i) = the mid-rank of D(i), i = 1..N, in ascending order: values within EPS of the first
// (smallest) value of a group share the group's mean rank (a difference equal to EPS joins).
void RANK(const platform::Vector<double>& D, const int& N, const double& EPS, platform::Vector<double>& R);
// Wilcoxon rank-sum test of the samples A(1..NA) and B(1..NB), with mid-ranks of tolerance EPS.
void WEXACT(const platform::Vector<double>& A, const int& NA, const platform::Vector<double>& B, const int& NB,
            const double& EPS, double& P1, double& P2);
// Wilcoxon signed-rank test of the differences Y(i) - X(i), i = 1..N; zero differences are
// dropped, the absolute values ranked with mid-ranks of tolerance EPS.
void WPAIREXACT(const platform::Vector<double>& X, const platform::Vector<double>& Y, const int& N,
                const double& EPS, double& P1, double& P2);
// Wilcoxon rank-sum test of a table of counts D(i, j), NR = 2 rows and NC ordered columns (each
// item carries its column's mid-rank), given both margins. The outcomes (how many items the
// tested row takes from each column) are counted by meeting in the middle: the columns are split
// into two groups of balanced numbers of choices (MINPRODSPLIT), the partial outcomes of each
// group are listed by item count and rank sum, and the two lists are joined.
void WEXACTC(const platform::MatrixView<std::int32_t>& D, const int& NR, const int& NC, double& P1, double& P2);

}  // namespace STATLIB
