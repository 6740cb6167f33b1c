// The text editor at the end of a run: started on one file without a shell (an argument vector:
// the editor program, then the file), and waited for.
#pragma once

#include <string>

namespace platform {

// The editor program: the value of TESSALY_EDITOR when that variable is set (an empty value
// means no editor), else VISUAL, else EDITOR (an empty value counts as unset), else none.
// The value names one program (a path, or a name looked up in PATH); it is not split into words.
// Returns the empty string for none.
std::string EditorProgram();

// Starts `program` with `file` as its one argument and waits for it to end. Returns false when
// there is no program or it cannot be started; nothing is reported either way.
bool RunEditor(const std::string& program, const std::string& file);

// EditorProgram(), then RunEditor on `file`.
bool OpenInEditor(const std::string& file);

}  // namespace platform
