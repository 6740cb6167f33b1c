// FILELIB: application folder, folder listing by pattern, parent folder. Paths use "/" and have
// no drive part; results are not padded and have no length limit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace FILELIB {

// The folder, ending with "/", of the full path of NAME (leading and trailing blanks removed)
// resolved against the current directory: for a bare file name, the current directory and "/".
std::string GET_APPPATH(std::string_view NAME);

// LIST receives the names (without folder, not padded) of the regular files directly in FOLDER
// whose names match PATTERN ("*" any run, "?" one character, ASCII letters without regard to case;
// blank or "*.*": every name), ordered without regard to case, byte order breaking ties; N is
// their number. A blank or missing FOLDER gives N = 0 and an empty LIST.
void GET_FILE_LIST(std::string_view FOLDER, std::string_view PATTERN, std::vector<std::string>& LIST,
                   int& N);

// PATH_NAME (leading blanks removed) up to and including its last "/" that is not its last
// non-blank character; empty when there is none.
std::string GET_PARENT(std::string_view PATH_NAME);

}  // namespace FILELIB
