/*
 * Implements the console frame that the programs share. Console wraps an input and an output
 * stream and checks every write. ResultsFile writes "\r\n" lines either to a borrowed stream or,
 * after Create, to a platform::AtomicFile that takes its name only at Close. The data-set name
 * comes from argv[1] or from a prompt read through Console::ReadLine; a prompt that names no
 * regular file marks the Console refused, which later decides ExitStatus. The number formats build
 * padded texts with snprintf, and the guarded exponentials count each out-of-range argument in the
 * caller's counter and report it on the console, or on both channels through ReportErrorToFile.
 */
#include "console/common/frame.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/fatal.h"

namespace console {

// ---------------------------------------------------------------- channels

// Every write to the console is checked: a failed one (a full device, a closed pipe whose
// signal is ignored) is the run-time's write error.
void Console::Write(std::string_view text) {
  // errno is cleared first so that the check sees only an error number set by this write, not one
  // left by an earlier call.
  errno = 0;
  out_ << text;
  platform::CheckStandardOutput(out_, errno);
}

void Console::Line(std::string_view text) {
  errno = 0;
  out_ << text << '\n';
  platform::CheckStandardOutput(out_, errno);
}

void Console::Flush() {
  errno = 0;
  out_.flush();
  platform::CheckStandardOutput(out_, errno);
}

// The flush comes before the status is returned, so buffered output is written and checked before
// main can return.
int Console::Finish(int status) {
  Flush();
  return status;
}

// End of input is no error here: ReadLine returns an empty string, so a wait on an exhausted input
// returns at once instead of hanging.
void Console::WaitForEnter() { (void)ReadLine(); }

std::string Console::ReadLine() {
  // Flushing first makes a prompt written with Write, without a line end, visible before the read
  // blocks.
  Flush();
  std::string line;
  if (!std::getline(in_, line)) {
    // The failed state is cleared so that later reads are attempted again rather than failing at
    // once; end of input then reads as an empty line.
    in_.clear();
    return std::string();
  }
  // A line from a terminal that sends "\r\n" would otherwise keep its '\r', and a typed file name
  // ending in '\r' would not be found.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A stream-backed file leaves file_ null and data_path_ empty, so Close only flushes, Abandon does
// nothing and the data-file refusal never fires.
ResultsFile::ResultsFile(std::ostream& os, std::string name) : os_(&os), name_(std::move(name)) {}

namespace {

// A program's results are written in blocks of this size, as a file stream would.
constexpr std::size_t kResultsBufferBytes = 8192;

}  // namespace

void ResultsFile::RefuseDataFile() const {
  // An empty data_path_ (a stream-backed file, or Create called with "") skips the comparison
  // altogether.
  if (!data_path_.empty() && platform::IsSameFile(name_, data_path_)) {
    // A name refused, not a fault of the run-time: the temporary file goes at exit.
    std::cout.flush();
    std::cerr << program_invocation_short_name << ": refused: results file is the data file, file " << name_
              << std::endl;
    // Status 1 (kExitRefused), not the fatal status used for input/output errors.
    std::exit(kExitRefused);
  }
}

void ResultsFile::WriteFailed() const {
  // Only the AtomicFile path has an error number; on the stream path err stays 0 and the message
  // is just "write error" followed by the name.
  const int err = file_ ? file_->error() : 0;
  platform::FatalError(err != 0 ? std::string("write error: ") + std::strerror(err) : std::string("write error"), name_);
}

ResultsFile ResultsFile::Create(const std::string& path, const std::string& data_path) {
  ResultsFile r;
  r.name_ = path;
  r.data_path_ = data_path;
  // The refusal comes before the temporary file is made, so a refused name leaves nothing behind
  // in its folder.
  r.RefuseDataFile();
  // What cannot take the name is refused here, before the computation (the writer's checks: a
  // name too long for its folder, a folder at the name, an earlier file that may not be written).
  r.file_ = std::make_unique<platform::AtomicFile>();
  // The temporary file is created here, so an unusable name or folder fails before the computation
  // rather than at the end.
  if (!r.file_->Create(path, kResultsBufferBytes))
    platform::FatalError(std::string("cannot create file: ") + std::strerror(r.file_->error()), path);
  return r;
}

void ResultsFile::CopyFrom(const std::string& path) {
  // Tested first so that a missing name gives "file not found" rather than a failure to open the
  // stream.
  if (!platform::IsRegularFile(path)) platform::FatalError("file not found", path);
  std::ifstream old(path, std::ios::in | std::ios::binary);
  if (!old.is_open()) platform::FatalError("cannot open file for appending", path);
  char buf[1 << 14];
  while (old.read(buf, sizeof buf) || old.gcount() > 0) Write(std::string_view(buf, static_cast<std::size_t>(old.gcount())));
  // bad() separates a read error from the plain end of file, which sets only eof and fail.
  if (old.bad()) platform::FatalError("cannot open file for appending", path);
}

// Moving hands over the AtomicFile; the moved-from object's file_ is left null.
ResultsFile::ResultsFile(ResultsFile&&) noexcept = default;
ResultsFile& ResultsFile::operator=(ResultsFile&&) noexcept = default;
ResultsFile::~ResultsFile() = default;

void ResultsFile::Write(std::string_view text) {
  // With an AtomicFile the borrowed stream is not used; each write goes through the writer, and a
  // false result is fatal at once.
  if (file_) {
    if (!file_->Write(text)) WriteFailed();
    return;
  }
  *os_ << text;
  // The stream's state is tested after every write, so a run stops at the first write that fails.
  if (!*os_) WriteFailed();
}

void ResultsFile::Line(std::string_view text) {
  Write(text);
  // Every line ends in "\r\n" on any platform, unlike the console's "\n".
  Write("\r\n");
}

void ResultsFile::Flush() {
  if (file_) {
    if (!file_->Flush()) WriteFailed();
    return;
  }
  os_->flush();
  if (!*os_) WriteFailed();
}

void ResultsFile::Close() {
  // The flush comes first so that a write error is reported as such before any rename is tried.
  Flush();
  // A stream-backed file, or an AtomicFile that is no longer open, ends here after the flush.
  if (!file_ || !file_->is_open()) return;
  // The name is tested again just before the rename because it may have become the data file while
  // the results were written; refusing here keeps the data file from being replaced.
  RefuseDataFile();
  if (!file_->Commit()) {
    const int err = file_->error();
    platform::FatalError(std::string("cannot create file: ") + std::strerror(err), name_);
  }
}

void ResultsFile::Abandon() {
  if (file_) file_->Abandon();
}

void RefuseRun(Console& console, ResultsFile& file) {
  // The file is abandoned before the run is marked refused, so an earlier file of that name stays
  // as it was, whatever the caller does next.
  file.Abandon();
  console.Refuse();
}

bool RefuseDataFileAsResults(Console& console, const std::string& results, const std::string& data_path) {
  // Unlike RefuseDataFile, this test writes to the console and returns, so the caller can still
  // make its closing wait.
  if (!platform::IsSameFile(results, data_path)) return false;
  console.Line("Error : the results file \"" + results + "\" is the data file.");
  console.Refuse();
  return true;
}

std::unique_ptr<std::ifstream> OpenDataFile(const std::string& path) {
  // The file system would cut the name at a NUL byte and could open another file, so such a name
  // is treated as not found.
  if (path.find('\0') != std::string::npos) platform::FatalError("file not found", path);
  // The error_code overload keeps status from throwing; when it fails, the file_status it returns
  // makes exists() false, and the next line reports "file not found".
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(st)) platform::FatalError("file not found", path);
  if (std::filesystem::is_directory(st)) platform::FatalError("cannot open file", path);
  // A FIFO or a device would be opened and read for ever.
  if (!std::filesystem::is_regular_file(st)) platform::FatalError("not a regular file", path);
  // Binary mode keeps the bytes as stored, '\r' included.
  auto f = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
  if (!f->is_open()) platform::FatalError("file not found", path);
  return f;
}

// ---------------------------------------------------------------- data-set name

bool DataFileExists(const std::string& path) {
  // A name holding a NUL byte names nothing: the file system would see only the part before it,
  // and the results file named after it could then replace the data file.
  return platform::IsRegularFile(path);
}

DataSetName ObtainDataSetName(int argc, const char* const* argv, Console& console) {
  // argv[1] is taken as it stands, without a test for existence, and found keeps its default true;
  // further arguments are ignored.
  if (argc >= 2 && argv != nullptr && argv[1] != nullptr) {
    DataSetName d;
    d.name = argv[1];
    return d;
  }
  return PromptDataSetName(console, kNamePrompt, kFileNotFound);
}

DataSetName PromptDataSetName(Console& console, std::string_view prompt, std::string_view not_found) {
  DataSetName d;
  d.from_prompt = true;
  console.Write(prompt);
  d.name = console.ReadLine();
  d.found = DataFileExists(d.name);
  if (!d.found) {
    console.Line();
    console.Line(not_found);
    console.Refuse();
  }
  return d;
}

// ---------------------------------------------------------------- number formats

namespace {

std::string PadLeft(std::string s, int width) {
  // Pads only and never truncates: "123456" in width 4 stays six characters.
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

std::string NotFinite(long double v) {
  if (std::isnan(v)) return "Nan";
  return v > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string FormatInt(std::int64_t value, int width) { return PadLeft(std::to_string(value), width); }

std::string FormatFixed(long double value, int width, int decimals) {
  // Non-finite values skip snprintf and are padded like numbers: NaN in width 10 gives "
  // Nan".
  if (!std::isfinite(value)) return PadLeft(NotFinite(value), width);
  if (decimals < 0) decimals = 0;
  // The first snprintf, with a null buffer and size 0, only measures the text; the buffer gets one
  // more byte for the terminating NUL.
  const int len = std::snprintf(nullptr, 0, "%.*Lf", decimals, value);
  std::vector<char> buf(static_cast<std::size_t>(len > 0 ? len : 0) + 1);
  std::snprintf(buf.data(), buf.size(), "%.*Lf", decimals, value);
  std::string s(buf.data());
  // A negative value that rounds to zero prints as "-0.000000" at 6 decimals; with no digit from 1
  // to 9 left, the minus sign is dropped. So -0.0000004 gives "0.000000", while -0.0000006 keeps
  // "-0.000001".
  if (!s.empty() && s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
  return PadLeft(std::move(s), width);
}

std::string FormatReal(long double value) {
  if (!std::isfinite(value)) return PadLeft(NotFinite(value), 23);
  char buf[64];
  // %.14LE gives one digit, 14 decimals and an exponent of at least two digits, such as
  // "1.00000000000000E+00".
  std::snprintf(buf, sizeof buf, "%.14LE", value);
  std::string s = buf;  // [-]d.ddddddddddddddE[+-]dd...
  std::string sign = " ";
  if (s[0] == '-') {
    s.erase(0, 1);
    // As in FormatFixed, a minus sign survives only beside a nonzero digit, so -0.0 gets the blank
    // sign position.
    if (s.find_first_of("123456789") != std::string::npos) sign = "-";
  }
  const std::size_t e = s.find('E');
  std::string mant = s.substr(0, e);
  const char esign = s[e + 1];
  std::string exp = s.substr(e + 2);
  // The exponent is padded to four digits: "+00" becomes "+0000" and "-300" becomes "-0300", which
  // gives 23 characters whenever the exponent has at most four digits.
  if (exp.size() < 4) exp.insert(0, 4 - exp.size(), '0');
  return sign + mant + "E" + esign + exp;
}

// ---------------------------------------------------------------- dates

void UseUserLocaleForDates() { std::setlocale(LC_TIME, ""); }

std::string DateTimeText(std::time_t when) {
  std::tm tm{};
  // localtime_r fills the caller's tm rather than a shared static one.
  localtime_r(&when, &tm);
  char buf[256];
  // strftime returns 0 when the text does not fit, which gives an empty string; %x and %X follow
  // LC_TIME, the C locale unless UseUserLocaleForDates has run.
  const std::size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
  return std::string(buf, n);
}

std::string DateTimeText() { return DateTimeText(std::time(nullptr)); }

// ---------------------------------------------------------------- range-event counters

std::string RangeEventLine(RangeEvent kind, std::int32_t count) {
  // FormatInt pads the count to 4 characters: 3 gives " There were    3".
  std::string line = " There were " + FormatInt(count, 4);
  switch (kind) {
    // This suffix has no leading blank, so the count runs into it: "   3over/underflows".
    case RangeEvent::OverUnderflow: line += "over/underflows"; break;
    case RangeEvent::NegativeVariance: line += " negative variances"; break;
    case RangeEvent::NegativeDf: line += " negative df\"s"; break;
  }
  return line;
}

void WriteRangeEventBlock(Console& console, RangeEvent kind, std::int32_t count) {
  // A zero or negative count writes nothing, not even the equals lines.
  if (count <= 0) return;
  console.Line(kEqualsLine);
  console.Line(RangeEventLine(kind, count));
  console.Line(kEqualsLine);
}

void WriteRangeEventBlock(ResultsFile& file, RangeEvent kind, std::int32_t count) {
  if (count <= 0) return;
  file.Line(kEqualsLine);
  file.Line(RangeEventLine(kind, count));
  file.Line(kEqualsLine);
}

void WriteRangeEventSummary(Console& console, ResultsFile& file, RangeEvent kind, std::int32_t count) {
  WriteRangeEventBlock(console, kind, count);
  WriteRangeEventBlock(file, kind, count);
}

// ---------------------------------------------------------------- error reporters

void ReportError(Console& console, std::string_view message) {
  console.Write("Error!:  ");
  console.Line(message);
  console.WaitForEnter();
}

void ReportErrorStepA(Console& console, std::string_view message) {
  console.Write("Error!: ");
  console.Line(message);
  console.WaitForEnter();
}

void ReportErrorToFile(Console& console, ResultsFile& file, std::string_view message) {
  // The file gets its two lines before the console message and the wait.
  file.Line();
  file.Write("Error?,");
  file.Line(message);
  console.Write("Error!: ");
  console.Line(message);
  console.WaitForEnter();
}

// ---------------------------------------------------------------- closing waits

void ClosingWait(Console& console, const ClosingWaitText& wait) {
  // Example: kWaitHitEnter writes "\n", then "Hit ENTER key !" without a line end, then reads and
  // discards one line.
  if (wait.empty_line_first) console.Line();
  console.Write(wait.text);
  console.WaitForEnter();
}

// ---------------------------------------------------------------- helpers

std::int32_t MinInt(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
std::int32_t MaxInt(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
std::int32_t MaxInt3(std::int32_t a, std::int32_t b, std::int32_t c) { return MaxInt(MaxInt(a, b), c); }

long double FactorialExt(std::int32_t n) {
  if (n < 0) throw std::invalid_argument("FactorialExt: negative argument");
  // The loop starts at 2, so 0! and 1! return 1 without a pass.
  long double f = 1.0L;
  for (std::int32_t i = 2; i <= n; ++i) f *= static_cast<long double>(i);
  return f;
}

// ---------------------------------------------------------------- guarded exponentials

double ExpGuardedDbl(double x, std::int32_t& counter, Console& console) {
  // The bounds are strict: -708 and 708 themselves go to std::exp, while -709 gives 1e-10 and 709
  // gives kExpOverflowDbl, each adding one to counter.
  if (x < -708.0) {
    console.Line("x<-E308 !");
    ++counter;
    return kExpUnderflowValue;
  }
  if (x > 708.0) {
    console.Line("x>+E308");
    ++counter;
    return kExpOverflowDbl;
  }
  return std::exp(x);
}

namespace {

long double ExpGuardedExtended(long double x, long double below, long double above,
                               std::string_view msg_below, std::string_view msg_above,
                               std::int32_t& counter, Console& console, ResultsFile& file) {
  if (x < below) {
    // The counter rises before ReportErrorToFile, which writes to both channels and waits for one
    // input line before the fixed value is returned.
    ++counter;
    ReportErrorToFile(console, file, msg_below);
    return 1e-10L;
  }
  if (x > above) {
    ++counter;
    ReportErrorToFile(console, file, msg_above);
    return kExpOverflowExt;
  }
  return std::exp(x);
}

}  // namespace

long double ExpGuardedExt(long double x, std::int32_t& counter, Console& console, ResultsFile& file) {
  // -11355 still goes to std::exp; -11356 is guarded.
  return ExpGuardedExtended(x, -11355.0L, 11355.0L, "x < -11355", "x > +11355", counter, console, file);
}

long double ExpGuardedFpe(long double x, std::int32_t& counter, Console& console, ResultsFile& file) {
  // Only the lower bound differs from ExpGuardedExt: from -11397 up to -11356 the value comes from
  // std::exp, and -11398 is the first guarded integer.
  return ExpGuardedExtended(x, -11397.0L, 11355.0L, "Floating Point Error:  < 10^(-4951)",
                            "Floating Point Error:  > 10^4932", counter, console, file);
}

}  // namespace console
