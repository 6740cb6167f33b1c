// Reading the console programs' data files: whitespace-separated tokens, rows taken as
// consecutive tokens with the rest of the row's last line discarded, and the row file
// PositionCountFile with the checks every lattice program makes before it builds a table.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "platform/fortran_array.h"

namespace console {

// Tokens: characters with codes up to 32 separate them; a token is at most 32 characters, and a
// longer one is a fatal input/output error (it would otherwise be read as two numbers). A read at
// the end of the data yields 0. A token that is not a number of the field's kind, or an integer
// beyond 32 bits, is a fatal input/output error (platform::FatalError naming `file_name`). A line
// ends with "\n", "\r\n" or a lone "\r".
class TokenReader {
 public:
  static constexpr int kMaxTokenLength = 32;

  TokenReader(std::istream& in, std::string file_name);

  // The next token; empty at the end of the data.
  std::string NextToken();
  std::int32_t ReadInt();         // optionally signed decimal integer
  double ReadDouble();            // decimal number, '.' as separator, optional exponent
  long double ReadExtended();     // the same, converted in 80-bit precision
  // Discards the rest of the line on which the last token ended, its line end included.
  void EndLine();
  // True when only characters with codes up to 32 remain: such a rest holds no further record.
  bool AtEnd();

  const std::string& file_name() const { return file_name_; }

 private:
  std::istream& in_;
  std::string file_name_;
  bool last_token_ended_line_ = false;  // the token read last was ended by its line end
};

// Rows of a PositionCountFile: x y n (binomial) or x y (Poisson). Arrays are 1-based; x has one
// cell more than the capacity (for x[K+1]); n stays 0 for Poisson files.
struct PositionCountData {
  int K = 0;
  platform::Vector<std::int32_t> x, y, n;
  bool ended = true;  // the data ended at or before the capacity (nothing left after row K)
};

// Reads rows until the end of the data or `capacity` rows. `after_row(k, data)` is called after
// each row (the programs' per-row cautions). x[K+1] is not set.
PositionCountData ReadPositionCountFile(
    TokenReader& reader, bool binomial, int capacity,
    const std::function<void(int k, const PositionCountData&)>& after_row = {});

// The checks before any table is built: positions increase strictly, counts (and trials) are
// not negative, successes do not exceed trials, and the sums stay well inside 64 bits. Returns the
// one clear line for the first failure, or nothing. `x` needs rows 1..K only.
std::optional<std::string> CheckPositionCountData(int K, const platform::Vector<std::int32_t>& x,
                                                  const platform::Vector<std::int32_t>& y,
                                                  const platform::Vector<std::int32_t>& n,
                                                  bool binomial);

}  // namespace console
