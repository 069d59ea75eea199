// Reads a desktop configuration with the shell's own reader and fails when the reader refuses it,
// so a configuration variant written at build time is checked by the rules the program applies.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "main/desktop_config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: desktop_config_check FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto config = quelmor_desktop::parse_desktop_config(text);
  if (!config) {
    std::cerr << argv[1] << ": " << config.error() << '\n';
    return 1;
  }
  if (!support::Url::parse(config->url)) {
    std::cerr << argv[1] << ": the url does not parse\n";
    return 1;
  }
  return 0;
}
