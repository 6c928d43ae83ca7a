// The options a Linux user expects of a program, answered before anything else is looked at: `--help` and
// `--version` on standard output with status 0, and any other first argument that starts with "-" a usage
// error, so that no option-like text is taken for a server name. Only the first argument is examined: the
// rest have no effect, as in the DOS program.
#pragma once

#include <optional>

// The exit status when the first argument is an option, after its answer is printed; nullopt when it is
// not, and the program runs as usual.
std::optional<int> AnswerUsualOptions(const char* program, const char* what, int argc, char** argv);

// A first argument that is an option the program does not know.
inline constexpr int kExitUnknownOption = 1;
