#include "platform_linux/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform_linux/bundle.h"

namespace framework::platform_linux {
namespace {

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::string current;
  for (const char c : text) {
    if (c == '\0') {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  return arguments;
}

}  // namespace

std::string relaunch() {
  std::vector<std::string> arguments = own_command_line();
  if (arguments.empty()) return "the command line cannot be read";
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Inside a bundle the program is started from its installed path, so that after an update the
  // new program runs, not the old one that /proc/self/exe still names.
  const std::string program = restart_program().string();
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace framework::platform_linux
