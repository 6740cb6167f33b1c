// Free-format reading of a data table: numbers separated by blanks, tabs, commas or line ends.
// Each read operation starts on a new line, takes the values it needs from as many lines as it
// takes, and drops whatever follows its last value on that line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MAINPROC {

class ListInput {
 public:
  // `file` and `unit` are what a read error names.
  ListInput(std::string text, std::string file, int unit);

  // One read operation of `count` items; the text of each item. The end of the text before the
  // last item is the run-time's fatal error (end of file); so is an empty item between two
  // commas or a "/" (neither is a number here).
  std::vector<std::string> Read(int count);

  // Item conversions; a text that is not such a number is the run-time's fatal error.
  std::int32_t Integer(std::string_view item) const;
  double Real(std::string_view item) const;

 private:
  std::vector<std::string_view> lines_;
  std::string text_;
  std::size_t next_line_ = 0;
  std::string file_;
  int unit_;
};

// True when `item` has the form of an integer: an optional sign and one or more digits.
bool IsIntegerText(std::string_view item);
// True when `item` has the form of a real: an optional sign, digits with an optional point (or
// a point and digits), an optional exponent (E or D, optional sign, digits); or Inf, Infinity,
// NaN in any letter case.
bool IsRealText(std::string_view item);

}  // namespace MAINPROC
