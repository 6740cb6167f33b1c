/*
 * Checks that one-based indices land at column-major offsets and that a view honours a leading
 * dimension larger than its row count.
 */
#include "platform/fortran_array.h"

#include <gtest/gtest.h>

namespace {

TEST(FortranArray, MatrixIsOneBasedColumnMajor) {
  platform::Matrix<double> a(2, 3);
  a(1, 1) = 11; a(2, 1) = 21; a(1, 2) = 12; a(2, 3) = 23;
  EXPECT_EQ(a.data()[0], 11);
  EXPECT_EQ(a.data()[1], 21);
  EXPECT_EQ(a.data()[2], 12);
  EXPECT_EQ(a.data()[5], 23);
  EXPECT_EQ(a.ld(), 2);
}

TEST(FortranArray, ViewWithLeadingDimensionSeesSubmatrix) {
  double store[12] = {};
  platform::MatrixView<double> v(store, 2, 3, 4);  // 2 x 3 inside a 4-row array
  v(2, 3) = 7;
  // Element (2,3) sits at (2-1) + (3-1)*4 = 9.
  EXPECT_EQ(store[1 + 2 * 4], 7);
  EXPECT_EQ(v.column(3)[1], 7);
}

TEST(FortranArray, VectorIsOneBased) {
  platform::Vector<int> x(3, 5);
  x(3) = 9;
  EXPECT_EQ(x.data()[2], 9);
  EXPECT_EQ(x(1), 5);
  EXPECT_EQ(x.size(), 3);
}

}  // namespace
