// Runs a fuzz target over the files of a corpus, so the build checks the target and its seeds
// without a fuzzing compiler; scripts/fuzz.sh fuzzes it for real. A target that stops the
// program on a failed check has the input's name printed first.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string current_input;

extern "C" void name_input(int signal) {
  const char prefix[] = "replay: stopped on input ";
  [[maybe_unused]] auto w1 = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
  [[maybe_unused]] auto w2 = ::write(STDERR_FILENO, current_input.data(), current_input.size());
  [[maybe_unused]] auto w3 = ::write(STDERR_FILENO, "\n", 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    std::signal(signal, name_input);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    current_input = path.string();
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::cout << files.size() << " inputs\n";
  return files.empty() ? 1 : 0;
}
