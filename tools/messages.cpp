// The library's argument errors reworded for the tool: each core name maps to the option or
// batch key that carries it, and 0-based positions become entries, rows and columns from 1.
#include "messages.hpp"

#include <string_view>

namespace tavolimbra::cli {

namespace {

// The tool's name of a core argument (batch key; the option is "--" in front of it).
std::string key_of(const std::string& argument, MatrixForm form) {
  if (argument == "cov") return form == MatrixForm::corr ? "corr" : "cov";
  if (argument == "abs_tol") return "abstol";
  if (argument == "rel_tol") return "reltol";
  if (argument == "max_evaluations") return "maxcalls";
  return argument;
}

}  // namespace

std::string tool_message(const std::string& what, const std::string& argument,
                         std::span<const std::size_t> indices, const std::string& reason,
                         Source source, MatrixForm form) {
  if (argument.empty() || reason.empty()) return what;
  std::string key = key_of(argument, form);
  // Options spell with hyphens what batch keys spell with underscores (--gradient-method).
  if (source == Source::command_line)
    for (char& c : key)
      if (c == '_') c = '-';
  std::string m = (source == Source::command_line ? "--" : "") + key + ": ";
  if (indices.size() == 1) {
    m += "entry " + std::to_string(indices[0] + 1) + " ";
  } else if (indices.size() == 2) {
    m += "row " + std::to_string(indices[0] + 1) + ", column " + std::to_string(indices[1] + 1) +
         " ";
  }
  return m + reason;
}

std::string tool_message(const InvalidArgument& e, Source source, MatrixForm form) {
  return tool_message(e.what(), e.argument(), e.indices(), e.reason(), source, form);
}

}  // namespace tavolimbra::cli
