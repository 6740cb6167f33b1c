// The frame every console program shares: console and results-file channels, the data-set name,
// number and date formats, range-event counters and their summary blocks, the error reporters,
// the closing waits, the integer and factorial helpers and the guarded exponentials.
//
// Everything takes its streams as arguments, so that a program (and its tests) can run on
// std::cin/std::cout or on in-memory streams alike.
#pragma once

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"

namespace console {

// ---------------------------------------------------------------- channels

// Exit statuses of a console program: its results computed (the exact p = 1.0 of a single
// solution included); its data or an answer refused, or its test not computed (Console::Refuse);
// and the run-time's fatal error (platform::kFatalExitStatus, 2).
inline constexpr int kExitResult = 0;
inline constexpr int kExitRefused = 1;

// The console: lines end in "\n". Every write and flush is checked: a write error is the
// run-time's fatal error (status 2), as for a results file.
class Console {
 public:
  Console(std::istream& in, std::ostream& out) : in_(in), out_(out) {}
  std::istream& in() { return in_; }
  std::ostream& out() { return out_; }
  void Write(std::string_view text);          // no line end
  void Line(std::string_view text = {});      // text and "\n"
  // Reads one line from the input and discards it (end of input counts as an empty line).
  // The output is flushed first, so that a prompt written without a line end is seen.
  void WaitForEnter();
  // Reads one whole line (without its line end; a trailing '\r' is dropped). End of input: "".
  std::string ReadLine();
  // Everything written so far reaches the output; checked.
  void Flush();
  // The end of the program: Flush, then `status` (a program's main returns it).
  int Finish(int status);

  // Marks the run as one that refused its data or an answer, or could not compute its test; the
  // program's main block returns ExitStatus() at its end.
  void Refuse() { refused_ = true; }
  bool refused() const { return refused_; }
  int ExitStatus() const { return refused_ ? kExitRefused : kExitResult; }

 private:
  std::istream& in_;
  std::ostream& out_;
  bool refused_ = false;
};

// A results file: every line ends in "\r\n". Every write is checked; a failed write is a fatal
// input/output error (platform::FatalError) that names the file.
//
// A results file of a program is written into a new temporary file beside its name and takes
// that name only at Close, the end of the file that the program reached with its closing lines:
// a symbolic link at the name is then replaced, never followed. Every other ending (Abandon, the
// destructor, a fatal error, a terminating signal) removes the temporary file and leaves an
// earlier file of that name as it was. A name that is the data file itself (same device and
// inode) is refused, when the file is started and again at Close: a message on standard error
// and exit status 1. A program tests its names first with RefuseDataFileAsResults, so that
// these refusals end only a run whose name became the data file while it ran.
class ResultsFile {
 public:
  // Writes to a stream owned elsewhere (tests: an std::ostringstream).
  ResultsFile(std::ostream& os, std::string name);
  // Starts the results file `path` of a run on the data file `data_path`. A name that cannot take
  // the file (too long for its folder, a folder there, an earlier file that may not be written)
  // or a folder that takes no new file is a fatal input/output error ("cannot create file: " and
  // the system's reason), found here, before the computation.
  static ResultsFile Create(const std::string& path, const std::string& data_path);
  // Writes the contents of the existing file `path`: after Create on the same name, the lines
  // written next are appended to its old contents, read as late as the caller chooses. A missing
  // or unreadable file is a fatal input/output error.
  void CopyFrom(const std::string& path);

  ResultsFile(ResultsFile&&) noexcept;
  ResultsFile& operator=(ResultsFile&&) noexcept;
  ~ResultsFile();

  void Write(std::string_view text);          // no line end
  void Line(std::string_view text = {});      // text and "\r\n"
  // The lines written so far reach the (temporary) file; checked.
  void Flush();
  // The end of the file: flushed and, for a program's file, renamed onto its name; checked.
  void Close();
  // An ending without this file's result: the temporary file is removed (no-op on a stream).
  void Abandon();
  const std::string& name() const { return name_; }

 private:
  ResultsFile() = default;
  void RefuseDataFile() const;
  [[noreturn]] void WriteFailed() const;
  std::unique_ptr<platform::AtomicFile> file_;
  std::ostream* os_ = nullptr;
  std::string name_;
  std::string data_path_;
};

// The ending of a run that refuses its data or an answer before its results file has a result:
// the file is abandoned (an earlier file of its name stays as it was) and the run is marked
// refused (exit status 1).
void RefuseRun(Console& console, ResultsFile& file);

// Tests, before a results file is created, whether the name `results` is the data file
// `data_path` (the same device and inode). When it is, the run is refused: one console line that
// names the results file, the run marked refused, and true; the caller then ends as after its
// other refusals (its closing wait, nothing written).
bool RefuseDataFileAsResults(Console& console, const std::string& results, const std::string& data_path);

// Opens the data file `path` for reading. A missing or unreadable file is a fatal input/output
// error (the name came from the command line, or the file vanished after the prompt's test); so
// is a name that is not a regular file (a folder, a FIFO, a device, a socket), refused before it
// is opened, so that nothing waits on it.
std::unique_ptr<std::ifstream> OpenDataFile(const std::string& path);

// ---------------------------------------------------------------- data-set name

inline constexpr std::string_view kNamePrompt = "Enter data file name : ";
inline constexpr std::string_view kFileNotFound = "Error : file NOT found. Please try it again.";
inline constexpr std::string_view kFileNotFoundT1 = "Error : file NOT found. Please try it again!";

struct DataSetName {
  std::string name;          // exactly as supplied (path and extension included)
  bool from_prompt = false;  // typed at the prompt
  bool found = true;         // false: typed at the prompt and no such file; the message is written
};

// The first command-line argument when there is one (argv[0] is the program; the argument is not
// tested for existence), else PromptDataSetName(console, kNamePrompt, kFileNotFound).
DataSetName ObtainDataSetName(int argc, const char* const* argv, Console& console);

// Writes `prompt` without a line end, reads one line as the name and tests that it names a
// regular file (after following links). When it does not: an empty line and `not_found` on the
// console, found = false, and the run is marked refused (Console::Refuse).
DataSetName PromptDataSetName(Console& console, std::string_view prompt = kNamePrompt,
                              std::string_view not_found = kFileNotFound);

// True when `path` names a regular file, after following links (a folder, a FIFO, a device or a
// socket is no data file).
bool DataFileExists(const std::string& path);

// ---------------------------------------------------------------- number formats

// Integer right-aligned in `width` characters (a wider number takes what it needs).
std::string FormatInt(std::int64_t value, int width);
// Fixed point with exactly `decimals` decimals, right-aligned in `width` characters; a value that
// rounds to zero at these decimals has no minus sign. Not finite: "Nan", "+Inf", "-Inf".
std::string FormatFixed(long double value, int width, int decimals);
// A real written without a width: exactly 23 characters, sign position (blank or '-'), one digit,
// '.', 14 digits, 'E', exponent sign and 4 exponent digits: " 1.00000000000000E+0000".
std::string FormatReal(long double value);

// ---------------------------------------------------------------- dates

// Lets the C library format dates for the user's locale (LC_TIME from the environment); the
// number formats above never depend on the locale.
void UseUserLocaleForDates();
// The date and time as the locale writes a short date and a long time ("%x %X").
std::string DateTimeText();
std::string DateTimeText(std::time_t when);

// ---------------------------------------------------------------- range-event counters

// 32-bit counters, 0 at the start of a program and only ever increased.
struct RangeEventCounters {
  std::int32_t over_underflow = 0;     // guarded exponentials (step A, max acc. t2)
  std::int32_t negative_df = 0;        // step A
  std::int32_t negative_variance = 0;  // max acc. t2
};

enum class RangeEvent { OverUnderflow, NegativeVariance, NegativeDf };

inline constexpr std::string_view kEqualsLine = "==================================================";

// The middle line of a block: " There were " count:4 and "over/underflows", " negative variances"
// or " negative df\"s".
std::string RangeEventLine(RangeEvent kind, std::int32_t count);
// The three-line block (equals, count line, equals); nothing when count <= 0.
void WriteRangeEventBlock(Console& console, RangeEvent kind, std::int32_t count);
void WriteRangeEventBlock(ResultsFile& file, RangeEvent kind, std::int32_t count);
// One counter reported twice: console block, then results-file block.
void WriteRangeEventSummary(Console& console, ResultsFile& file, RangeEvent kind, std::int32_t count);

// ---------------------------------------------------------------- error reporters

// Console "Error!:  " (two blanks) and the message; waits for Enter (quorlin).
void ReportError(Console& console, std::string_view message);
// Console "Error!: " (one blank) and the message; waits for Enter (step A).
void ReportErrorStepA(Console& console, std::string_view message);
// Results file: an empty line, "Error?," and the message; console "Error!: " and the message;
// waits for Enter (max acc. t2 programs).
void ReportErrorToFile(Console& console, ResultsFile& file, std::string_view message);

// ---------------------------------------------------------------- closing waits

struct ClosingWaitText {
  bool empty_line_first;
  std::string_view text;  // written without a line end; may be empty
};
inline constexpr ClosingWaitText kWaitSilent{false, ""};                    // quorlin, jovane
inline constexpr ClosingWaitText kWaitStepB{false, "Hit ENTER key !"};      // dunmere
inline constexpr ClosingWaitText kWaitHitEnter{true, "Hit ENTER key !"};    // step A, max acc. t1
inline constexpr ClosingWaitText kWaitT2{false, "Hit Enter Key !"};         // fennick, istrel, nettary
inline constexpr ClosingWaitText kWaitAnova{true, "Hit Enter key!!"};       // rovanne

// [empty line] text (no line end), then one line read and discarded.
void ClosingWait(Console& console, const ClosingWaitText& wait);

// ---------------------------------------------------------------- helpers

std::int32_t MinInt(std::int32_t a, std::int32_t b);
std::int32_t MaxInt(std::int32_t a, std::int32_t b);
std::int32_t MaxInt3(std::int32_t a, std::int32_t b, std::int32_t c);
// n! with every product held in 80-bit precision; throws std::invalid_argument for n < 0.
long double FactorialExt(std::int32_t n);

// ---------------------------------------------------------------- guarded exponentials

inline constexpr double kExpUnderflowValue = 1e-10;
inline constexpr double kExpOverflowDbl = 1.797693134862e308;
inline constexpr long double kExpOverflowExt = 1.797693134862e308L;

// x < -708: console "x<-E308 !", counter + 1, 1e-10; x > 708: "x>+E308", counter + 1,
// 1.797693134862e308; else exp(x) in double. No wait.
double ExpGuardedDbl(double x, std::int32_t& counter, Console& console);
// x < -11355 / x > +11355: "x < -11355" / "x > +11355" through ReportErrorToFile, counter + 1.
long double ExpGuardedExt(long double x, std::int32_t& counter, Console& console, ResultsFile& file);
// x < -11397 / x > +11355: "Floating Point Error:  < 10^(-4951)" / "Floating Point Error:  > 10^4932"
// through ReportErrorToFile, counter + 1.
long double ExpGuardedFpe(long double x, std::int32_t& counter, Console& console, ResultsFile& file);

}  // namespace console
