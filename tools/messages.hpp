// The library's argument errors in the tool's words: the option (or batch key) the user
// wrote instead of the core's name, and list entries, rows and columns counted from 1, as
// in every message of the tool's own.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "request.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra::cli {

// Where the settings came from: the command line names options ("--abstol"), a batch line
// its keys ("abstol").
enum class Source { command_line, batch };

// "--lower: entry 3 is NaN", "corr: row 2, column 1 is 0.9: ...", "--abstol: must not be
// negative (got -1)"; a message without parts stays as it is.
std::string tool_message(const std::string& what, const std::string& argument,
                         std::span<const std::size_t> indices, const std::string& reason,
                         Source source, MatrixForm form);
std::string tool_message(const InvalidArgument& e, Source source, MatrixForm form);

}  // namespace tavolimbra::cli
