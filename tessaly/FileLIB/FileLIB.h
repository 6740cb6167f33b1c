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

// ---- File and folder operations -------------------------------------------------------------
// Paths are used literally (no patterns, no shell), without their trailing blanks, and have no
// length limit; a path holding a NUL byte names nothing. A blank path is empty or all blanks.
// "File" below is anything but a folder; a link counts as what it leads to. Results: 0 done,
// otherwise the system's error number (positive), except where a routine says more.

// Deletes the file PATH (a link itself, not what it leads to). -1 for a blank path; 0 when there
// is no file of that name, a folder included, which is never deleted.
int DELETE_FILE(std::string_view PATH);

// Deletes the folder PATH with everything it holds (links inside are removed, not followed).
// -1 for a blank path; 0 when there is no folder of that name (a link to a folder is not one,
// with or without a final "/"); EINVAL when the last part of PATH is "." or "..".
int DELETE_FOLDER(std::string_view PATH);

// Creates the folder PATH (its parent must exist). -1 for a blank path, 0 when the folder exists
// already, otherwise 1 when it was created and 0 when it could not be.
int MAKE_FOLDER(std::string_view PATH);

// Copies the file FROM to TO without asking: onto an existing file it is replaced, into an
// existing folder TO, or into the folder that a TO ending in "/" names, under its own name, and
// missing folders of TO are created. The copy is written beside the target and takes its place
// only when complete, so a failed copy loses nothing and leaves no folder it made; a file is
// never copied onto itself. COPY_FILE2 is the same operation.
int COPY_FILE(std::string_view FROM, std::string_view TO);
int COPY_FILE2(std::string_view FROM, std::string_view TO);

// Gives the file or folder FROM the name TO; an existing TO is never replaced (EEXIST).
int RENAME_FILE(std::string_view FROM, std::string_view TO);
// The no-replace rename RENAME_FILE asks the system for: 0 done, else -1 with errno set. Where the
// file system has none (EINVAL or ENOSYS), RENAME_FILE looks for the target first and renames
// only when there is none. Replaceable so that a test can take the second road.
extern int (*rename_noreplace)(const char* from, const char* to);
int RenameNoReplace(const char* from, const char* to);

// Whether a file (not a folder) of the name PATH exists; false for a blank path.
bool FILE_EXIST(std::string_view PATH);

// The size in bytes of the file PATH; -1 when its status cannot be read, when it is a folder, and
// for sizes of 2 GiB and more.
int GET_FILE_SIZE(std::string_view PATH);

}  // namespace FILELIB
