// The command line of the tool: subcommands for each kind of problem, a batch mode, and the
// built-in example when run without arguments.
#pragma once

#include <istream>
#include <ostream>

namespace tavolimbra::cli {

// Runs the tool on `argv` with the given streams and returns its exit status: 0 when every
// result was written, 2 for bad input (after a one-line message on `err`). `err_is_terminal`
// says whether a batch may draw its progress line on `err`.
int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
        bool err_is_terminal);

}  // namespace tavolimbra::cli
