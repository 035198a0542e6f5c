// The tavolimbra command: runs the tool on the process's own streams.
#include <unistd.h>

#include <iostream>

#include "app.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return tavolimbra::cli::run(argc, argv, std::cin, std::cout, std::cerr,
                              isatty(STDERR_FILENO) == 1);
}
