// One-based, column-major arrays: the indexing that the numerical routines are written in.
// `Vector<T>` and `Matrix<T>` own their storage; `MatrixView<T>` looks at storage owned elsewhere
// (a leading dimension larger than the row count is allowed), so that a matrix passes straight
// to LAPACK and BLAS through data() and ld().
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

#if defined(TESSALY_BOUNDS_CHECK) || defined(__SANITIZE_ADDRESS__)
#define TESSALY_INDEX_CHECK(cond) assert(cond)
#else
#define TESSALY_INDEX_CHECK(cond) ((void)0)
#endif

namespace platform {

template <class T>
class Vector {
 public:
  Vector() = default;
  explicit Vector(int n, T fill = T{}) : v_(n > 0 ? static_cast<std::size_t>(n) : 0, fill) {}
  T& operator()(int i) {
    TESSALY_INDEX_CHECK(i >= 1 && static_cast<std::size_t>(i) <= v_.size());
    return v_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    TESSALY_INDEX_CHECK(i >= 1 && static_cast<std::size_t>(i) <= v_.size());
    return v_[static_cast<std::size_t>(i - 1)];
  }
  int size() const { return static_cast<int>(v_.size()); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  void assign(int n, T fill = T{}) { v_.assign(n > 0 ? static_cast<std::size_t>(n) : 0, fill); }
  std::vector<T>& std() { return v_; }
  const std::vector<T>& std() const { return v_; }

 private:
  std::vector<T> v_;
};

template <class T>
class MatrixView {
 public:
  MatrixView() = default;
  MatrixView(T* p, int rows, int cols, int ld = 0)
      : p_(p), rows_(rows), cols_(cols), ld_(ld > 0 ? ld : (rows > 0 ? rows : 1)) {}
  T& operator()(int i, int j) const {
    TESSALY_INDEX_CHECK(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    return p_[static_cast<std::size_t>(i - 1) +
              static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld_)];
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int ld() const { return ld_; }
  T* data() const { return p_; }
  // Pointer to column j, for routines that take one column as a vector.
  T* column(int j) const { return p_ + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld_); }

 private:
  T* p_ = nullptr;
  int rows_ = 0, cols_ = 0, ld_ = 1;
};

template <class T>
class Matrix {
 public:
  Matrix() = default;
  Matrix(int rows, int cols, T fill = T{}) { assign(rows, cols, fill); }
  void assign(int rows, int cols, T fill = T{}) {
    rows_ = rows > 0 ? rows : 0;
    cols_ = cols > 0 ? cols : 0;
    v_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), fill);
  }
  T& operator()(int i, int j) { return view()(i, j); }
  const T& operator()(int i, int j) const {
    TESSALY_INDEX_CHECK(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    return v_[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld())];
  }
  MatrixView<T> view() { return MatrixView<T>(v_.data(), rows_, cols_, ld()); }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int ld() const { return rows_ > 0 ? rows_ : 1; }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }

 private:
  std::vector<T> v_;
  int rows_ = 0, cols_ = 0;
};

}  // namespace platform
