// KestaInit DIR [--demo N]: makes a new server directory.
#include "tools/ServerDirectory.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kesta::tools::runKestaInit(args, std::cout, std::cerr);
}
