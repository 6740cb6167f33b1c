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
