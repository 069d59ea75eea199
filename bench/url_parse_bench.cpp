// Parses each URL of bench/data/typical_urls.txt; bench/url_parse_node.sh times Node's URL on the
// same inputs as the baseline.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/url.h"

namespace {

struct Sample {
  std::string name;
  std::string url;
};

std::vector<Sample> load_samples() {
  const char* custom = std::getenv("URL_BENCH_DATA");
  const std::filesystem::path path =
      custom != nullptr && *custom != '\0'
          ? std::filesystem::path(custom)
          : std::filesystem::path(__FILE__).parent_path() / "data" / "typical_urls.txt";
  std::ifstream file(path);
  if (!file) std::cerr << "bench_url_parse: cannot read " << path << "\n";
  std::vector<Sample> samples;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line.front() == '#') continue;
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    samples.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  return samples;
}

const bool registered = [] {
  for (Sample& sample : load_samples()) {
    if (!support::Url::can_parse(sample.url))
      std::cerr << "bench_url_parse: " << sample.name << " does not parse\n";
    benchmark::RegisterBenchmark(("url_parse/" + sample.name).c_str(),
                                 [input = std::move(sample.url)](benchmark::State& state) {
                                   for (auto _ : state) {
                                     auto url = support::Url::parse(input);
                                     benchmark::DoNotOptimize(url);
                                   }
                                 });
  }
  return true;
}();

}  // namespace
