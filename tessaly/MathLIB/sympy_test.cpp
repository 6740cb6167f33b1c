// The generators and counters against sequences and counts from sympy and itertools
// (tools/oracles/mathlib_sympy.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"
#include "tessaly/MathLIB/generators_test_util.h"

namespace {

using namespace MATHLIB;
using namespace mathlib_test;
using IVec = platform::Vector<std::int32_t>;

// The count kinds carry a trailing underscore because the bare names are the MATHLIB counter
// functions called in the Counts test.
enum Kind { PART, PARTM, MPERM, MCOMB, REPCOMB, COMPOM, PERM, NPART_, NPARTM_, NMULTCOMB_, NMULTPERM_, NREPCOMB_, NPERM_ };
// Indexed by Kind, so the order must match the enum; used only in failure messages.
const char* const kKindNames[] = {"PART",  "PARTM",     "MPERM",     "MCOMB",    "REPCOMB", "COMPOM", "PERM",
                                  "NPART", "NPARTM",    "NMULTCOMB", "NMULTPERM", "NREPCOMB", "NPERM"};

struct SequenceCase {
  int kind;
  std::vector<int> args;
  Rows rows;
};
struct CountCase {
  int kind;
  std::vector<int> args;
  // long long, as expected counts can exceed INT_MAX.
  long long value;
};

#include "tessaly/MathLIB/testdata/sympy_sequences.inc"
// A flat stream of records: kind, argument count, the arguments, row count, width, then row count
// × width values.
const int kSequenceStream[] = {MATHLIB_SYMPY_SEQUENCES};
// Each record: kind, argument count, the arguments, the expected count.
const long long kCountStream[] = {MATHLIB_SYMPY_COUNTS};

template <class T>
std::vector<int> TakeArgs(const T*& p) {
  // Reads the argument count, then that many arguments, and moves the caller's pointer past them;
  // values from the long long stream narrow to int.
  const int n = static_cast<int>(*p++);
  std::vector<int> args(p, p + n);
  p += n;
  return args;
}

std::vector<SequenceCase> Sequences() {
  std::vector<SequenceCase> out;
  // The loop ends only when a record ends exactly at the end of the stream, so the stream must
  // hold whole records.
  for (const int* p = std::begin(kSequenceStream); p != std::end(kSequenceStream);) {
    SequenceCase c;
    c.kind = *p++;
    c.args = TakeArgs(p);
    const int rows = *p++, width = *p++;
    for (int r = 0; r < rows; ++r, p += width) c.rows.emplace_back(p, p + width);
    out.push_back(c);
  }
  return out;
}

std::vector<CountCase> Counts() {
  std::vector<CountCase> out;
  for (const long long* p = std::begin(kCountStream); p != std::end(kCountStream);) {
    CountCase c;
    c.kind = static_cast<int>(*p++);
    c.args = TakeArgs(p);
    c.value = *p++;
    out.push_back(c);
  }
  return out;
}

IVec Ints(std::vector<int>::const_iterator from, std::vector<int>::const_iterator to) {
  IVec v(static_cast<int>(to - from));
  for (int i = 1; from != to; ++from, ++i) v(i) = *from;
  return v;
}

// What the generator of CASE writes, width taken from the expected rows.
Rows Generated(const SequenceCase& c) {
  // The width comes from the first expected row, so each case needs at least one row.
  const int width = static_cast<int>(c.rows.front().size());
  ObjectTable t(static_cast<int>(c.rows.size()), width, -1);
  int count = -1;
  const std::vector<int>& a = c.args;
  if (c.kind == PART) {
    // Partitions come back as rows of varying length and are padded with zeros to the case width.
    platform::Vector<I2VEC> pp(static_cast<int>(c.rows.size()));
    GENPART(a[0], pp, count);
    Rows out;
    for (int r = 1; r <= count; ++r) {
      Row row;
      for (int i = 1; i <= pp(r).size(); ++i) row.push_back(pp(r)(i));
      row.resize(static_cast<std::size_t>(width), 0);
      out.push_back(row);
    }
    return out;
  }
  if (c.kind == PARTM) GENPARTM(a[0], a[1], t, count);
  if (c.kind == MPERM) GENMULTPERM(Ints(a.begin(), a.end()), static_cast<int>(a.size()), t, count);
  // For MCOMB the first argument goes to GENMULTCOMB's third parameter, and the rest are the
  // values.
  if (c.kind == MCOMB) GENMULTCOMB(Ints(a.begin() + 1, a.end()), static_cast<int>(a.size()) - 1, a[0], t, count);
  if (c.kind == REPCOMB) GENREPCOMB(a[0], a[1], t, count);
  if (c.kind == COMPOM) GENCOMPOM(a[0], a[1], t, count);
  if (c.kind == PERM) GENPERM(a[0], a[1], t, count);
  Rows out = TableRows(t, count, width);
  if (c.kind == PERM) std::sort(out.begin(), out.end());  // the set; the swap order is tested apart
  return out;
}

TEST(MathlibSympy, Sequences) {
  int seen = 0;
  for (const SequenceCase& c : Sequences()) {
    EXPECT_EQ(Generated(c), c.rows) << kKindNames[c.kind] << " " << testing::PrintToString(c.args);
    ++seen;
  }
  // The lower bounds catch an empty or truncated data file, which would otherwise pass with no
  // checks.
  EXPECT_GT(seen, 150);
}

TEST(MathlibSympy, Counts) {
  const std::vector<CountCase> counts = Counts();
  EXPECT_GT(counts.size(), 300u);
  for (const CountCase& c : counts) {
    const std::vector<int>& a = c.args;
    // Starting at -1 makes a kind with no branch below fail.
    std::int32_t got = -1;
    if (c.kind == NPART_) got = NPART(a[0]);
    if (c.kind == NPARTM_) got = NPARTM(a[0], a[1]);
    if (c.kind == NMULTCOMB_) got = NMULTCOMB(Ints(a.begin() + 1, a.end()), static_cast<int>(a.size()) - 1, a[0]);
    if (c.kind == NMULTPERM_) got = NMULTPERM(Ints(a.begin(), a.end()), static_cast<int>(a.size()));
    if (c.kind == NREPCOMB_) got = NREPCOMB(a[0], a[1]);
    if (c.kind == NPERM_) got = NPERM(a[0], a[1]);
    // The counters return 32-bit counts, so expected values at or above INT_MAX become
    // kCountSaturated.
    const long long expected = c.value < INT_MAX ? c.value : kCountSaturated;
    EXPECT_EQ(got, expected) << kKindNames[c.kind] << " " << testing::PrintToString(a);
  }
}

}  // namespace
