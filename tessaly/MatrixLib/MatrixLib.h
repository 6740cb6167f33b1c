// Nonsymmetric eigen solver: balancing, Hessenberg reduction by stabilised elementary
// transformations, Francis double-shift QR iteration with eigenvector back-substitution.
// Arrays are 1-based and column-major; each must be at least as large as the order N that the
// call names, and only its leading part is read or written.
#pragma once

#include "platform/fortran_array.h"

namespace MATRIXLIB {

// All eigenvalues and eigenvectors of the real general matrix A (N x N, destroyed).
// WR, WI (at least N entries): eigenvalues; a complex conjugate pair occupies positions j, j+1
// with equal WR, WI(j) > 0 and WI(j+1) = -WI(j).
// ZR, ZI (at least N x N): column j is the real and imaginary part of the eigenvector of
// eigenvalue j (not normalised).
// IERR: 0 on success, otherwise the index of the eigenvalue the iteration failed to find
// (then ZR and ZI are not written). N = 0 returns at once with IERR = 0 and writes nothing.
void EIGEN(int N, platform::MatrixView<double> A, platform::Vector<double>& WR,
           platform::Vector<double>& WI, platform::MatrixView<double> ZR,
           platform::MatrixView<double> ZI, int& IERR);

// Balances A in place (permutations isolating eigenvalues, then scaling by powers of 16).
// Sets LOW, IGH and HSCALE(1..N) (scale factors in LOW..IGH, interchange indices outside).
void BALANC(int N, platform::MatrixView<double> A, int& LOW, int& IGH,
            platform::Vector<double>& HSCALE);

// Carries the M columns of Z back through the balancing recorded by BALANC.
void BALBAK(int N, int LOW, int IGH, const platform::Vector<double>& HSCALE, int M,
            platform::MatrixView<double> Z);

// Reduces rows/columns LOW..IGH of A to upper Hessenberg form; multipliers are left below the
// subdiagonal, interchanges in INTR(LOW+1..IGH-1).
void ELMHES(int N, int LOW, int IGH, platform::MatrixView<double> A, platform::Vector<int>& INTR);

// Forms in Z (N x N) the transformation accumulated by ELMHES.
void ELTRAN(int N, int LOW, int IGH, platform::MatrixView<double> A,
            const platform::Vector<int>& INTR, platform::MatrixView<double> Z);

// Eigenvalues and packed eigenvectors of the upper Hessenberg matrix H (destroyed). Z holds the
// accumulated transformation on entry and the packed eigenvectors on return. IERR as in EIGEN.
void HQR2(int N, int LOW, int IGH, platform::MatrixView<double> H, platform::Vector<double>& WR,
          platform::Vector<double>& WI, platform::MatrixView<double> Z, int& IERR);

}  // namespace MATRIXLIB

namespace MATRIXLIB {

// The m = |M| largest (M > 0, descending) or smallest (M < 0, ascending) eigenvalues E(1..m) of
// the real symmetric matrix A (N x N, lower triangle read) by Householder tridiagonalisation and
// bisection with Sturm counts, and for NV != 0 the eigenvectors V(., 1..|NV|) of E(1..|NV|) by
// inverse iteration: orthonormal for NV > 0, scaled to a largest component of 1 for NV < 0.
// For N >= 3 the lower triangle of A is overwritten; N = 2 is solved in closed form.
// EPS is the bisection tolerance relative to the spectrum bound; a negative EPS becomes 1.0e-6
// (in the caller's variable too). Invalid arguments (M = 0, |M| > N, |NV| > |M|, N < 2) write a
// message to the window, set IERR = 2 and change nothing else; IERR is otherwise left unchanged.
// Input that is not finite gives NaN eigenvalues and vectors.
void EIGRS(platform::MatrixView<double> A, int N, int M, int NV, double& EPS,
           platform::Vector<double>& E, platform::MatrixView<double> V, int& IERR);

// The Kronecker product K = A (x) B, K((i-1)*mb + p, (j-1)*nb + q) = A(i, j) * B(p, q); A and B
// are only read. The extents of the views are the sizes (below 0 counts as 0). When K is not
// (ma*mb) x (na*nb), the window gets "K has invalid size" and K is left unchanged.
void KRON(platform::MatrixView<double> A, platform::MatrixView<double> B,
          platform::MatrixView<double> K);

}  // namespace MATRIXLIB
