/*
 * Splits a text into lines once, then hands out list items on demand. Read takes whole lines from
 * a cursor until it has the asked number of blank- or comma-separated items. Integer and Real
 * check an item's text with IsIntegerText and IsRealText before converting it. Every failure goes
 * to FatalError with the file name and unit.
 */
#include "tessaly/MainProc/list_input.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "platform/fatal.h"

namespace MAINPROC {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Strings of different lengths differ at once; otherwise bytes are compared after lowercasing.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view DropSign(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}
}  // namespace

// One optional sign, then at least one decimal digit: "+12" passes, while "-", "" and "1.0" fail.
bool IsIntegerText(std::string_view item) {
  item = DropSign(item);
  if (item.empty()) return false;
  for (char c : item)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Needs at least one digit before or after the point, so ".5" and "5." pass but "." fails. An
// exponent marker e, E, d or D needs digits after its optional sign: "1d-3" passes, "1e" fails.
bool IsRealText(std::string_view item) {
  item = DropSign(item);
  if (EqualsNoCase(item, "inf") || EqualsNoCase(item, "infinity") || EqualsNoCase(item, "nan"))
    return true;
  std::size_t i = 0, digits = 0;
  while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i]))) ++i, ++digits;
  if (i < item.size() && item[i] == '.') {
    ++i;
    while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < item.size() && (item[i] == 'e' || item[i] == 'E' || item[i] == 'd' || item[i] == 'D')) {
    ++i;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == item.size();
}

// lines_ holds views into text_. A final newline adds no empty last line, but blank lines in the
// middle are kept.
ListInput::ListInput(std::string text, std::string file, int unit)
    : text_(std::move(text)), file_(std::move(file)), unit_(unit) {
  std::string_view all(text_);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    lines_.push_back(all.substr(start, end - start));
    start = end + 1;
  }
}

// A blank line yields no items and reading moves on. Running out of lines before count items is
// fatal.
std::vector<std::string> ListInput::Read(int count) {
  std::vector<std::string> items;
  while (static_cast<int>(items.size()) < count) {
    if (next_line_ >= lines_.size()) platform::FatalError("end of file", file_, unit_);
    const std::string_view line = lines_[next_line_++];
    std::size_t i = 0;
    // A comma right after the previous item (or its blanks) only ends that item; a second one
    // would stand for an empty item.
    bool after_item = false;
    while (i < line.size() && static_cast<int>(items.size()) < count) {
      while (i < line.size() && IsBlank(line[i])) ++i;
      if (i >= line.size()) break;
      // "1, 2" gives two items. A leading comma, "1,,2", or a comma opening a continuation line is
      // fatal, since after_item starts false on each line.
      if (line[i] == ',') {
        if (!after_item) platform::FatalError("empty item in list input", file_, unit_);
        after_item = false;
        ++i;
        continue;
      }
      // A slash right after an item ends that item and is fatal only if another item is still
      // needed.
      if (line[i] == '/') platform::FatalError("bad value in list input: /", file_, unit_);
      std::size_t j = i;
      while (j < line.size() && !IsBlank(line[j]) && line[j] != ',' && line[j] != '/') ++j;
      items.emplace_back(line.substr(i, j - i));
      after_item = true;
      i = j;
    }
    // Whatever follows the last item needed on its line is not read.
  }
  return items;
}

std::int32_t ListInput::Integer(std::string_view item) const {
  if (!IsIntegerText(item))
    platform::FatalError("bad integer in list input: " + std::string(item), file_, unit_);
  errno = 0;
  const std::string s(item);
  // Parsed as long long and then range-checked, so "2147483648" is fatal while "-2147483648"
  // passes.
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    platform::FatalError("integer overflow in list input: " + s, file_, unit_);
  return static_cast<std::int32_t>(v);
}

double ListInput::Real(std::string_view item) const {
  if (!IsRealText(item))
    platform::FatalError("bad real in list input: " + std::string(item), file_, unit_);
  std::string s(item);
  // strtod does not read d exponents, so "1d3" becomes "1e3".
  for (char& c : s)
    if (c == 'd' || c == 'D') c = 'e';
  // Overflow gives an infinity and underflow a denormal or zero, as strtod rounds them.
  return std::strtod(s.c_str(), nullptr);
}

}  // namespace MAINPROC
