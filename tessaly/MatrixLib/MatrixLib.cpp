#include "tessaly/MatrixLib/MatrixLib.h"

#include <cmath>
#include <limits>
#include <new>

#include "platform/fatal.h"
#include "tessaly/ComplexLib/ComplexLib.h"

namespace MATRIXLIB {

namespace {

constexpr double kRadix = 16.0;
constexpr double kRadixSquared = 256.0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Balancing

void BALANC(int N, platform::MatrixView<double> A, int& LOW, int& IGH,
            platform::Vector<double>& HSCALE) {
  int k = 1;
  int l = N;

  // Exchange of row/column j with position m (rows 1..l of the columns, columns k..N of the rows).
  auto exchange = [&](int j, int m) {
    HSCALE(m) = j;
    if (j == m) return;
    for (int i = 1; i <= l; ++i) {
      const double f = A(i, j);
      A(i, j) = A(i, m);
      A(i, m) = f;
    }
    for (int i = k; i <= N; ++i) {
      const double f = A(j, i);
      A(j, i) = A(m, i);
      A(m, i) = f;
    }
  };

  // Rows isolating an eigenvalue go to the bottom. A NaN entry counts as nonzero.
  if (N < 1) {
    LOW = 1;
    IGH = 0;
    return;
  }
  for (;;) {
    int found = 0;
    for (int j = l; j >= 1; --j) {
      bool isolated = true;
      for (int i = 1; i <= l; ++i) {
        if (i == j) continue;
        if (A(j, i) == 0.0) continue;
        isolated = false;
        break;
      }
      if (isolated) {
        found = j;
        break;
      }
    }
    if (found == 0) break;
    exchange(found, l);
    if (l == 1) {
      LOW = k;
      IGH = 1;
      return;
    }
    --l;
  }

  // Columns isolating an eigenvalue go to the left.
  for (;;) {
    int found = 0;
    for (int j = k; j <= l; ++j) {
      bool isolated = true;
      for (int i = k; i <= l; ++i) {
        if (i == j) continue;
        if (A(i, j) == 0.0) continue;
        isolated = false;
        break;
      }
      if (isolated) {
        found = j;
        break;
      }
    }
    if (found == 0) break;
    exchange(found, k);
    ++k;
  }

  // Scaling of rows and columns k..l by powers of the radix.
  for (int i = k; i <= l; ++i) HSCALE(i) = 1.0;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = k; i <= l; ++i) {
      double c = 0.0;
      double r = 0.0;
      for (int j = k; j <= l; ++j) {
        if (j == i) continue;
        c = c + std::fabs(A(j, i));
        r = r + std::fabs(A(i, j));
      }
      // A zero norm, and equally one that is not finite (an infinite or NaN entry), leaves the
      // index alone: the radix loops below would not end on an infinite norm.
      if (c == 0.0 || r == 0.0) continue;
      if (!std::isfinite(c) || !std::isfinite(r)) continue;
      double g = r / kRadix;
      double f = 1.0;
      const double s = c + r;
      while (c < g) {
        f = f * kRadix;
        c = c * kRadixSquared;
      }
      g = r * kRadix;
      while (c >= g) {
        f = f / kRadix;
        c = c / kRadixSquared;
      }
      if ((c + r) / f < 0.95 * s) {
        g = 1.0 / f;
        HSCALE(i) = HSCALE(i) * f;
        changed = true;
        for (int j = k; j <= N; ++j) A(i, j) = A(i, j) * g;
        for (int j = 1; j <= l; ++j) A(j, i) = A(j, i) * f;
      }
    }
  }

  LOW = k;
  IGH = l;
}

void BALBAK(int N, int LOW, int IGH, const platform::Vector<double>& HSCALE, int M,
            platform::MatrixView<double> Z) {
  if (M <= 0) return;
  if (IGH != LOW) {
    for (int i = LOW; i <= IGH; ++i) {
      const double s = HSCALE(i);
      for (int j = 1; j <= M; ++j) Z(i, j) = Z(i, j) * s;
    }
  }
  for (int ii = 1; ii <= N; ++ii) {
    int i = ii;
    if (i >= LOW && i <= IGH) continue;
    if (i < LOW) i = LOW - ii;
    // The record holds a row index; anything else (not a whole number in 1..N) names no row.
    const double v = HSCALE(i);
    if (!(v >= 1.0 && v <= static_cast<double>(N))) continue;
    const int k = static_cast<int>(v);
    if (k == i) continue;
    for (int j = 1; j <= M; ++j) {
      const double s = Z(i, j);
      Z(i, j) = Z(k, j);
      Z(k, j) = s;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Hessenberg reduction

void ELMHES(int N, int LOW, int IGH, platform::MatrixView<double> A, platform::Vector<int>& INTR) {
  for (int m = LOW + 1; m <= IGH - 1; ++m) {
    const int mm1 = m - 1;
    double x = 0.0;
    int i = m;
    for (int j = m; j <= IGH; ++j) {
      if (std::fabs(A(j, mm1)) > std::fabs(x)) {
        x = A(j, mm1);
        i = j;
      }
    }
    INTR(m) = i;
    if (i != m) {
      for (int j = mm1; j <= N; ++j) {
        const double y = A(i, j);
        A(i, j) = A(m, j);
        A(m, j) = y;
      }
      for (int j = 1; j <= IGH; ++j) {
        const double y = A(j, i);
        A(j, i) = A(j, m);
        A(j, m) = y;
      }
    }
    if (x != 0.0) {
      for (int ii = m + 1; ii <= IGH; ++ii) {
        double y = A(ii, mm1);
        if (y == 0.0) continue;
        y = y / x;
        A(ii, mm1) = y;
        for (int j = m; j <= N; ++j) A(ii, j) = A(ii, j) - y * A(m, j);
        for (int j = 1; j <= IGH; ++j) A(j, m) = A(j, m) + y * A(j, ii);
      }
    }
  }
}

void ELTRAN(int N, int LOW, int IGH, platform::MatrixView<double> A,
            const platform::Vector<int>& INTR, platform::MatrixView<double> Z) {
  for (int j = 1; j <= N; ++j) {
    for (int i = 1; i <= N; ++i) Z(i, j) = 0.0;
    Z(j, j) = 1.0;
  }
  if (IGH - LOW - 1 < 1) return;
  for (int mp = IGH - 1; mp >= LOW + 1; --mp) {
    for (int i = mp + 1; i <= IGH; ++i) Z(i, mp) = A(i, mp - 1);
    const int i = INTR(mp);
    if (i == mp) continue;
    for (int j = mp; j <= IGH; ++j) {
      Z(mp, j) = Z(i, j);
      Z(i, j) = 0.0;
    }
    Z(i, mp) = 1.0;
  }
}

// ---------------------------------------------------------------------------------------------
// Shifted QR iteration and back-substitution

void HQR2(int N, int LOW, int IGH, platform::MatrixView<double> H, platform::Vector<double>& WR,
          platform::Vector<double>& WI, platform::MatrixView<double> Z, int& IERR) {
  // Every working scalar starts defined.
  double norm = 0.0;
  double p = 0.0, q = 0.0, r = 0.0, s = 0.0, t = 0.0, w = 0.0, x = 0.0, y = 0.0, g = 0.0, a = 0.0;
  double ra = 0.0, sa = 0.0, vr = 0.0, vi = 0.0;
  int e = 0, l = 0, m = 0, c = 0;
  int cdivStatus = 0;

  // The norm of the matrix, and the eigenvalues isolated by the balancing.
  IERR = 0;
  int k = 1;
  for (int i = 1; i <= N; ++i) {
    for (int j = k; j <= N; ++j) norm = norm + std::fabs(H(i, j));
    k = i;
    if (i < LOW || i > IGH) {
      WR(i) = H(i, i);
      WI(i) = 0.0;
    }
  }

  // Eigenvalues are found from the bottom row e upwards; t accumulates the exceptional shifts.
  e = IGH;
  t = 0.0;
  long long budget = 30LL * N;

  // The QR iteration, one eigenvalue or one pair at a time.
  while (e >= LOW) {
    c = 0;
    for (;;) {
      // Look for a negligible subdiagonal entry: it splits off the active block l..e.
      l = LOW;
      for (int ll = e; ll >= LOW + 1; --ll) {
        a = std::fabs(H(ll - 1, ll - 1)) + std::fabs(H(ll, ll));
        if (a == 0.0) a = norm;
        if (a + std::fabs(H(ll, ll - 1)) == a) {
          l = ll;
          break;
        }
      }

      // The bottom of the block.
      x = H(e, e);
      if (l == e) break;  // one root
      // Its last 2 x 2 block.
      y = H(e - 1, e - 1);
      w = H(e, e - 1) * H(e - 1, e);
      if (l == e - 1) break;  // two roots

      // Too many iterations: eigenvalue e is not found.
      if (budget == 0) {
        IERR = e;
        return;
      }

      // Exceptional shift after 10 and 20 iterations without a split.
      if (c == 10 || c == 20) {
        t = t + x;
        for (int i = LOW; i <= e; ++i) H(i, i) = H(i, i) - x;
        s = std::fabs(H(e, e - 1)) + std::fabs(H(e - 1, e - 2));
        x = 0.75 * s;
        y = x;
        w = 0.0 - (0.4375 * s) * s;
      }
      c = c + 1;
      budget = budget - 1;

      // Two consecutive small subdiagonal entries: where the double step starts (row m).
      for (m = e - 2; m >= l; --m) {
        g = H(m, m);
        r = x - g;
        s = y - g;
        p = (r * s - w) / H(m + 1, m) + H(m, m + 1);
        q = H(m + 1, m + 1) - g - r - s;
        r = H(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p = p / s;
        q = q / s;
        r = r / s;
        if (m == l) break;
        a = std::fabs(p) * (std::fabs(H(m - 1, m - 1)) + std::fabs(g) + std::fabs(H(m + 1, m + 1)));
        if (a + std::fabs(H(m, m - 1)) * (std::fabs(q) + std::fabs(r)) == a) break;
      }

      // Clear the entries below the subdiagonal that the double step will fill.
      for (int i = m + 2; i <= e; ++i) {
        H(i, i - 2) = 0.0;
        if (i != m + 2) H(i, i - 3) = 0.0;
      }

      // The double QR step on rows and columns m..e.
      for (k = m; k <= e - 1; ++k) {
        const bool notlast = k != e - 1;
        if (k != m) {
          p = H(k, k - 1);
          q = H(k + 1, k - 1);
          r = notlast ? H(k + 2, k - 1) : 0.0;
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          if (x == 0.0) continue;
          p = p / x;
          q = q / x;
          r = r / x;
        }
        if (p >= 0.0) {
          s = std::sqrt(p * p + q * q + r * r);
        } else {
          s = 0.0 - std::sqrt(p * p + q * q + r * r);
        }
        if (k == m) {
          if (l != m) H(k, k - 1) = 0.0 - H(k, k - 1);
        } else {
          H(k, k - 1) = 0.0 - s * x;
        }
        p = p + s;
        x = p / s;
        y = q / s;
        g = r / s;
        q = q / p;
        r = r / p;
        const int iend = e < k + 3 ? e : k + 3;
        if (notlast) {
          for (int j = k; j <= N; ++j) {
            double* col = &H(k, j);
            p = col[0] + q * col[1] + r * col[2];
            col[0] = col[0] - p * x;
            col[1] = col[1] - p * y;
            col[2] = col[2] - p * g;
          }
          double* c0 = &H(1, k);
          double* c1 = &H(1, k + 1);
          double* c2 = &H(1, k + 2);
          for (int i = 0; i < iend; ++i) {
            p = x * c0[i] + y * c1[i] + g * c2[i];
            c0[i] = c0[i] - p;
            c1[i] = c1[i] - p * q;
            c2[i] = c2[i] - p * r;
          }
          double* z0 = &Z(1, k);
          double* z1 = &Z(1, k + 1);
          double* z2 = &Z(1, k + 2);
          for (int i = LOW - 1; i < IGH; ++i) {
            p = x * z0[i] + y * z1[i] + g * z2[i];
            z0[i] = z0[i] - p;
            z1[i] = z1[i] - p * q;
            z2[i] = z2[i] - p * r;
          }
        } else {
          for (int j = k; j <= N; ++j) {
            double* col = &H(k, j);
            p = col[0] + q * col[1];
            col[0] = col[0] - p * x;
            col[1] = col[1] - p * y;
          }
          double* c0 = &H(1, k);
          double* c1 = &H(1, k + 1);
          for (int i = 0; i < iend; ++i) {
            p = x * c0[i] + y * c1[i];
            c0[i] = c0[i] - p;
            c1[i] = c1[i] - p * q;
          }
          double* z0 = &Z(1, k);
          double* z1 = &Z(1, k + 1);
          for (int i = LOW - 1; i < IGH; ++i) {
            p = x * z0[i] + y * z1[i];
            z0[i] = z0[i] - p;
            z1[i] = z1[i] - p * q;
          }
        }
      }
      // Back to the search for a negligible subdiagonal entry.
    }

    if (l == e) {
      // One root has split off.
      H(e, e) = x + t;
      WR(e) = H(e, e);
      WI(e) = 0.0;
      e = e - 1;
      continue;
    }

    // A pair of roots has split off: real or complex conjugate.
    p = (y - x) * 0.5;
    q = p * p + w;
    g = std::sqrt(std::fabs(q));
    H(e, e) = x + t;
    x = H(e, e);
    H(e - 1, e - 1) = y + t;
    if (q >= 0.0) {
      // Real pair.
      if (p < 0.0) {
        g = p - g;
      } else {
        g = p + g;
      }
      WR(e - 1) = x + g;
      WR(e) = WR(e - 1);
      if (g != 0.0) WR(e) = x - w / g;
      WI(e - 1) = 0.0;
      WI(e) = 0.0;
      x = H(e, e - 1);
      s = std::fabs(x) + std::fabs(g);
      p = x / s;
      q = g / s;
      r = std::sqrt(p * p + q * q);
      p = p / r;
      q = q / r;
      for (int j = e - 1; j <= N; ++j) {
        g = H(e - 1, j);
        H(e - 1, j) = q * g + p * H(e, j);
        H(e, j) = q * H(e, j) - p * g;
      }
      for (int i = 1; i <= e; ++i) {
        g = H(i, e - 1);
        H(i, e - 1) = q * g + p * H(i, e);
        H(i, e) = q * H(i, e) - p * g;
      }
      for (int i = LOW; i <= IGH; ++i) {
        g = Z(i, e - 1);
        Z(i, e - 1) = q * g + p * Z(i, e);
        Z(i, e) = q * Z(i, e) - p * g;
      }
    } else {
      // Complex pair (a NaN q comes here too).
      WR(e - 1) = x + p;
      WR(e) = x + p;
      WI(e - 1) = g;
      WI(e) = 0.0 - g;
    }
    e = e - 2;
  }

  // Back-substitution for the vectors of the quasi-triangular matrix.
  if (norm == 0.0) return;

  for (e = N; e >= 1; --e) {
    p = WR(e);
    q = WI(e);

    if (q == 0.0) {
      // Real vector.
      m = e;
      H(e, e) = 1.0;
      for (int i = e - 1; i >= 1; --i) {
        w = H(i, i) - p;
        r = 0.0;
        for (int j = m; j <= e; ++j) r = r + H(i, j) * H(j, e);
        if (WI(i) < 0.0) {
          g = w;
          s = r;
          continue;
        }
        m = i;
        if (WI(i) == 0.0) {
          t = w;
          if (t == 0.0) {
            t = norm;
            do {
              t = t * 0.01;
            } while (norm + t > norm);
          }
          H(i, e) = 0.0 - r / t;
        } else {
          x = H(i, i + 1);
          y = H(i + 1, i);
          q = (WR(i) - p) * (WR(i) - p) + WI(i) * WI(i);
          t = (x * s - g * r) / q;
          H(i, e) = t;
          if (std::fabs(x) > std::fabs(g)) {
            H(i + 1, e) = (0.0 - r - w * t) / x;
          } else {
            H(i + 1, e) = (0.0 - s - y * t) / g;
          }
        }
        // Overflow control.
        t = std::fabs(H(i, e));
        if (t != 0.0) {
          if (t + 1.0 / t <= t) {
            for (int j = i; j <= e; ++j) H(j, e) = H(j, e) / t;
          }
        }
      }
    } else if (q < 0.0) {
      // Complex vector of the pair in rows e-1 and e.
      m = e - 1;
      if (std::fabs(H(e, e - 1)) > std::fabs(H(e - 1, e))) {
        H(e - 1, e - 1) = q / H(e, e - 1);
        H(e - 1, e) = 0.0 - (H(e, e) - p) / H(e, e - 1);
      } else {
        const double ar = 0.0;
        const double ai = 0.0 - H(e - 1, e);
        const double br = H(e - 1, e - 1) - p;
        const double bi = q;
        COMPLEXLIB::CDIV(ar, ai, br, bi, H(e - 1, e - 1), H(e - 1, e), cdivStatus);
      }
      H(e, e - 1) = 0.0;
      H(e, e) = 1.0;
      for (int i = e - 2; i >= 1; --i) {
        w = H(i, i) - p;
        ra = 0.0;
        sa = 0.0;
        for (int j = m; j <= e; ++j) {
          ra = ra + H(i, j) * H(j, e - 1);
          sa = sa + H(i, j) * H(j, e);
        }
        if (WI(i) < 0.0) {
          g = w;
          r = ra;
          s = sa;
          continue;
        }
        m = i;
        if (WI(i) == 0.0) {
          const double ar = 0.0 - ra;
          const double ai = 0.0 - sa;
          const double br = w;
          const double bi = q;
          COMPLEXLIB::CDIV(ar, ai, br, bi, H(i, e - 1), H(i, e), cdivStatus);
        } else {
          x = H(i, i + 1);
          y = H(i + 1, i);
          vr = (WR(i) - p) * (WR(i) - p) + WI(i) * WI(i) - q * q;
          vi = (WR(i) - p) * 2.0 * q;
          if (vr == 0.0 && vi == 0.0) {
            a = norm * (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(g));
            vr = a;
            do {
              vr = vr * 0.01;
            } while (a + vr > a);
          }
          {
            const double ar = x * r - g * ra + q * sa;
            const double ai = x * s - g * sa - q * ra;
            const double br = vr;
            const double bi = vi;
            COMPLEXLIB::CDIV(ar, ai, br, bi, H(i, e - 1), H(i, e), cdivStatus);
          }
          if (std::fabs(x) > std::fabs(g) + std::fabs(q)) {
            H(i + 1, e - 1) = (0.0 - ra - w * H(i, e - 1) + q * H(i, e)) / x;
            H(i + 1, e) = (0.0 - sa - w * H(i, e) - q * H(i, e - 1)) / x;
          } else {
            const double ar = 0.0 - r - y * H(i, e - 1);
            const double ai = 0.0 - s - y * H(i, e);
            const double br = g;
            const double bi = q;
            COMPLEXLIB::CDIV(ar, ai, br, bi, H(i + 1, e - 1), H(i + 1, e), cdivStatus);
          }
        }
        // Overflow control.
        {
          const double t1 = std::fabs(H(i, e - 1));
          const double t2 = std::fabs(H(i, e));
          t = t1 > t2 ? t1 : t2;
        }
        if (t != 0.0) {
          if (t + 1.0 / t <= t) {
            for (int j = i; j <= e; ++j) {
              H(j, e - 1) = H(j, e - 1) / t;
              H(j, e) = H(j, e) / t;
            }
          }
        }
      }
    }
    // q > 0 (or NaN): the first member of a pair, done with its partner.
  }

  // Vectors of the isolated eigenvalues.
  for (int i = 1; i <= N; ++i) {
    if (i >= LOW && i <= IGH) continue;
    for (int j = i; j <= N; ++j) Z(i, j) = H(i, j);
  }

  // Multiplication by the transformations, in place for descending j. Each sum runs over
  // k in increasing order from zero; the rows are taken in blocks so that a block of sums can be
  // formed column by column before it is stored.
  constexpr int kBlock = 64;
  double acc[kBlock];
  for (int j = N; j >= LOW; --j) {
    const int mk = j < IGH ? j : IGH;
    for (int i0 = LOW; i0 <= IGH; i0 += kBlock) {
      const int nb = IGH - i0 + 1 < kBlock ? IGH - i0 + 1 : kBlock;
      for (int b = 0; b < nb; ++b) acc[b] = 0.0;
      for (int kk = LOW; kk <= mk; ++kk) {
        const double hkj = H(kk, j);
        const double* zc = &Z(i0, kk);
        for (int b = 0; b < nb; ++b) acc[b] = acc[b] + zc[b] * hkj;
      }
      double* zj = &Z(i0, j);
      for (int b = 0; b < nb; ++b) zj[b] = acc[b];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Driver

void EIGEN(int N, platform::MatrixView<double> A, platform::Vector<double>& WR,
           platform::Vector<double>& WI, platform::MatrixView<double> ZR,
           platform::MatrixView<double> ZI, int& IERR) {
  IERR = 0;
  if (N <= 0) return;

  platform::Vector<double> HSCALE;
  platform::Vector<int> INTR;
  platform::Matrix<double> Zwork;
  try {
    HSCALE.assign(N, 0.0);
    INTR.assign(N, 0);
    Zwork.assign(N, N, 0.0);
  } catch (const std::bad_alloc&) {
    platform::FatalError("insufficient virtual memory");
  }
  platform::MatrixView<double> Z = Zwork.view();

  int LOW = 1;
  int IGH = N;
  BALANC(N, A, LOW, IGH, HSCALE);
  ELMHES(N, LOW, IGH, A, INTR);
  ELTRAN(N, LOW, IGH, A, INTR, Z);
  HQR2(N, LOW, IGH, A, WR, WI, Z, IERR);
  if (IERR != 0) return;

  BALBAK(N, LOW, IGH, HSCALE, N, Z);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int j = 1; j <= N; ++j) {
    const double wi = WI(j);
    if (wi == 0.0) {
      for (int i = 1; i <= N; ++i) {
        ZR(i, j) = Z(i, j);
        ZI(i, j) = 0.0;
      }
    } else if (wi > 0.0 && j < N) {
      for (int i = 1; i <= N; ++i) {
        ZR(i, j) = Z(i, j);
        ZI(i, j) = Z(i, j + 1);
      }
    } else if (wi < 0.0 && j > 1) {
      for (int i = 1; i <= N; ++i) {
        ZR(i, j) = ZR(i, j - 1);
        ZI(i, j) = 0.0 - ZI(i, j - 1);
      }
    } else {
      // A pair formed from NaN data has no computed vector.
      for (int i = 1; i <= N; ++i) {
        ZR(i, j) = nan;
        ZI(i, j) = nan;
      }
    }
  }
}

}  // namespace MATRIXLIB
