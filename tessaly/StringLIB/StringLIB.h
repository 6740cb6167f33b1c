// STRINGLIB: number-to-text conversions of the report, text editing and text-to-number reads.
//
// Fixed-length texts are std::string of exactly their length, blank-padded. The conversions keep
// nothing from one call to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace STRINGLIB {

// ---- Number to text -------------------------------------------------------------------------

// X in fixed point with D decimals, right-justified in W characters; W asterisks when the sign
// and integer digits need more than W - D - 1 characters or the rounded text is longer than W.
std::string DTOA(double X, int W, int D);
// X by the general edit of width 22 with 12 significant digits, leading and trailing blanks cut.
std::string DTOC(double X);
// N right-justified in W characters; W asterisks when it does not fit; empty when W < 1.
std::string ITOA(std::int32_t N, int W);
// N in its shortest form ("-42", "0").
std::string ITOC(std::int32_t N);
// DTOA and DTOC for 128-bit reals (DTOC's edit: width 30, 20 significant digits).
std::string QTOA(__float128 X, int W, int D);
std::string QTOC(__float128 X);
// ITOA and ITOC for 64-bit integers.
std::string LTOA(std::int64_t N, int W);
std::string LTOC(std::int64_t N);
// ITOA with the leading blanks turned into "0" (42 in width 5: "00042"; -42: "00-42").
std::string ITOZ(std::int32_t N, int W);

// ---- Text editing ---------------------------------------------------------------------------

// STR with every byte from "a" to "z" raised to its capital; same length.
std::string UCASE(std::string_view STR);

// REP receives STR with occurrences of OLD replaced by SPC, left to right, at most COUNT of them
// (COUNT <= 0: no limit). REP is a fixed-length text: its size on entry is its length, kept on
// return (the result is cut or blank-padded to it). Give REP its length before the call, e.g.
// std::string REP(STR.size(), ' ').
void REPLACE(std::string_view STR, std::string_view OLD, std::string_view SPC, std::string& REP,
             int COUNT = 0);

// Splits BUF into fields separated by blanks, tabs and commas. D holds the caller's fields: its
// size is their number and each element's size on entry is that field's fixed length (kept). N is
// the number of fields found, at most D.size(); a longer field is cut, extra fields are dropped.
void SPLIT(std::string_view BUF, std::vector<std::string>& D, int& N);

// ---- Text to number (free-format read of the first item) ------------------------------------

// True when a single-precision real can be read from STR; never stops the program.
bool IS_NUMERIC(std::string_view STR);
// The first value of STR. A text that holds no number (or nothing) ends the program through
// platform::FatalError. A first item that is empty (the text begins with a comma) reads 0.
__float128 ATOQ(std::string_view STR);
double ATOD(std::string_view STR);
float ATOF(std::string_view STR);
std::int32_t ATOI(std::string_view STR);

}  // namespace STRINGLIB
