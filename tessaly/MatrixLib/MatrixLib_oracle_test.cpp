// EIGEN against a second transcription of the same algorithm in plain IEEE double arithmetic
// (tools/oracles/matrixlib_eigen.py): balancing, eigenvalues and eigenvectors agree bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tessaly/MatrixLib/MatrixLib.h"

#ifndef MATRIXLIB_TESTDATA
#error "MATRIXLIB_TESTDATA must name the folder of the fixtures"
#endif

namespace {

// Bit patterns, so that a negative zero where a positive one belongs shows too.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// strtod also reads hexadecimal floating literals and "inf" or "nan", so exact bit patterns can be
// carried in the fixture; a token it cannot convert becomes 0.0 without an error.
std::vector<double> Numbers(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  std::string tok;
  while (in >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
  return v;
}

// Each case is a line "case <name> <n>" followed by seven lines: the matrix by rows, then "IERR
// LOW IGH", HSCALE, WR, WI, ZR and ZI; any line not starting with "case " is skipped.
TEST(EigenVersusOracle, BitForBit) {
  std::ifstream in(std::string(MATRIXLIB_TESTDATA) + "/eigen_oracle.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.rfind("case ", 0) != 0) continue;
    std::istringstream head(line.substr(5));
    std::string name;
    int n = 0;
    head >> name >> n;
    SCOPED_TRACE(name);
    std::string rowsLine, statusLine, scaleLine, wrLine, wiLine, zrLine, ziLine;
    std::getline(in, rowsLine);
    std::getline(in, statusLine);
    std::getline(in, scaleLine);
    std::getline(in, wrLine);
    std::getline(in, wiLine);
    std::getline(in, zrLine);
    std::getline(in, ziLine);
    const std::vector<double> rows = Numbers(rowsLine), scale = Numbers(scaleLine),
                              wrE = Numbers(wrLine), wiE = Numbers(wiLine), zrE = Numbers(zrLine),
                              ziE = Numbers(ziLine);
    int ierrE = -1, lowE = -1, ighE = -1;
    std::istringstream(statusLine) >> ierrE >> lowE >> ighE;
    // Only the sizes of the matrix and of ZR are checked before indexing.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n) * n);
    ASSERT_EQ(zrE.size(), static_cast<std::size_t>(n) * n);

    platform::Matrix<double> a(n, n);
    // The fixture gives the matrix row by row, so the flat index is (i-1)*n + (j-1).
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) a(i, j) = rows[static_cast<std::size_t>((i - 1) * n + (j - 1))];

    // The balancing alone.
    platform::Matrix<double> b = a;
    // BALANC runs on a copy because EIGEN destroys a; all n entries of HSCALE are compared,
    // including the interchange indices outside LOW..IGH.
    int low = 0, igh = 0;
    platform::Vector<double> hs(n);
    MATRIXLIB::BALANC(n, b.view(), low, igh, hs);
    EXPECT_EQ(low, lowE);
    EXPECT_EQ(igh, ighE);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(Bits(hs(i)), Bits(scale[static_cast<std::size_t>(i - 1)])) << i;

    platform::Matrix<double> zr(n, n), zi(n, n);
    platform::Vector<double> wr(n), wi(n);
    int ierr = -1;
    MATRIXLIB::EIGEN(n, a.view(), wr, wi, zr.view(), zi.view(), ierr);
    // With a mismatched IERR the case stops here rather than comparing vectors that EIGEN may not
    // have written.
    ASSERT_EQ(ierr, ierrE);
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(Bits(wr(i)), Bits(wrE[static_cast<std::size_t>(i - 1)])) << i << ": " << wr(i);
      EXPECT_EQ(Bits(wi(i)), Bits(wiE[static_cast<std::size_t>(i - 1)])) << i << ": " << wi(i);
    }
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        // Unlike the matrix rows, ZR and ZI are stored by columns in the fixture.
        const std::size_t at = static_cast<std::size_t>((j - 1) * n + (i - 1));
        EXPECT_EQ(Bits(zr(i, j)), Bits(zrE[at])) << i << "," << j << ": " << zr(i, j);
        EXPECT_EQ(Bits(zi(i, j)), Bits(ziE[at])) << i << "," << j << ": " << zi(i, j);
      }
    ++cases;
  }
  // Exactly eight cases must be read, so a truncated fixture or one without "case " lines fails
  // instead of passing with nothing checked.
  EXPECT_EQ(cases, 8);
}

}  // namespace
