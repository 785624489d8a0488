// pdxtool: describes, dumps and checks Paradox tables and writes the demo office.
#include <iostream>
#include <string>
#include <vector>

#include "tools/pdxtool/pdxtool_cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = tessaro::tools::run_pdxtool(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
