// The update client's parts as whole processes, for bench/update_client.py to time against curl
// and minisign:
//   update_tool serve FILE          serves FILE at /archive on loopback; prints the URL, runs
//                                   until standard input closes
//   update_tool fetch URL           downloads URL as the client downloads an update archive
//   update_tool verify FILE SIG PUB checks FILE against the .minisig SIG with the key file PUB
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>

#include "framework/update_linux/http_fetch.h"
#include "framework/update_linux/linux_update_client.h"
#include "framework/update_linux/minisign.h"
#include "loopback_server.h"

namespace {

// In one read of its known size, as a downloaded archive sits in memory.
std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

int serve(const char* file) {
  update_testkit::LoopbackServer server;
  server.answer("/archive", update_testkit::Answer::ok(slurp(file)));
  std::cout << server.url("/archive") << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}

int fetch(const char* url) {
  namespace ul = framework::update_linux;
  std::uint64_t pieces = 0;
  const auto body = ul::http_get({.url = url,
                                  .user_agent = "quelmor-desktop/bench",
                                  .timeout = std::chrono::seconds(300),
                                  .max_bytes = ul::MAX_ARCHIVE_BYTES,
                                  .what = "the archive",
                                  .on_piece = [&](auto, auto) { ++pieces; }});
  if (!body) {
    std::cerr << body.error().message() << "\n";
    return 1;
  }
  std::cout << fmt::format("{} bytes in {} pieces\n", body->size(), pieces);
  return 0;
}

int verify(const char* file, const char* signature, const char* key) {
  namespace ul = framework::update_linux;
  const std::string bytes = slurp(file);
  const auto parsed_key = ul::parse_public_key(slurp(key));
  const auto parsed_signature = ul::parse_signature(slurp(signature));
  if (!parsed_key || !parsed_signature) return 1;
  const auto verified =
      ul::verify(*parsed_key, *parsed_signature,
                 std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!verified) {
    std::cerr << verified.error().message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(argv[2]);
  if (mode == "fetch" && argc == 3) return fetch(argv[2]);
  if (mode == "verify" && argc == 5) return verify(argv[2], argv[3], argv[4]);
  std::cerr << "usage: update_tool serve FILE | fetch URL | verify FILE SIG PUB\n";
  return 2;
}
