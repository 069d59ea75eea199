// The update client's parts as whole processes, for bench/update_client.py to time against curl
// and minisign:
//   update_tool serve FILE          serves FILE at /archive on loopback, at /unsized without a
//                                   Content-Length, and an endless body at /endless; prints the
//                                   URL of /archive, runs until standard input closes
//   update_tool fetch URL           downloads URL as the client downloads an update archive
//   update_tool verify FILE SIG PUB checks FILE, read in pieces as the download hashes them,
//                                   against the .minisig SIG with the key file PUB
//   update_tool touch BYTES         fills a fresh buffer of BYTES in 16 KiB pieces: what holding
//                                   an archive of that size in new memory costs, without network
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform_linux/http_fetch.h"
#include "platform_linux/linux_update_client.h"
#include "platform_linux/minisign.h"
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
  auto archive = update_testkit::Answer::ok(slurp(file));
  server.answer("/archive", archive);
  archive.content_length = false;
  server.answer("/unsized", archive);
  update_testkit::Answer endless;
  endless.mode = update_testkit::Answer::Body::endless;
  endless.content_length = false;
  server.answer("/endless", endless);
  std::cout << server.url("/archive") << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}

int fetch(const char* url) {
  namespace ul = framework::platform_linux;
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
  namespace ul = framework::platform_linux;
  const auto parsed_key = ul::parse_public_key(slurp(key));
  const auto parsed_signature = ul::parse_signature(slurp(signature));
  if (!parsed_key || !parsed_signature) return 1;
  // In pieces, as the download hands them to the hasher.
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ul::FileHasher hasher;
  std::vector<std::uint8_t> piece(64 * 1024);
  for (ssize_t got; (got = ::read(fd, piece.data(), piece.size())) > 0;) {
    hasher.update(std::span(piece.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  const auto verified = ul::verify_hash(*parsed_key, *parsed_signature, hasher.finish());
  if (!verified) {
    std::cerr << verified.error().message() << "\n";
    return 1;
  }
  return 0;
}

int touch(const char* count) {
  const auto size = std::stoull(count);
  std::vector<std::uint8_t> buffer;
  buffer.reserve(size);
  const std::vector<std::uint8_t> piece(16 * 1024, 0x5a);
  while (buffer.size() < size) {
    buffer.insert(buffer.end(), piece.begin(),
                  piece.begin() + static_cast<std::ptrdiff_t>(
                                      std::min<std::size_t>(piece.size(), size - buffer.size())));
  }
  std::cout << buffer.size() << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(argv[2]);
  if (mode == "fetch" && argc == 3) return fetch(argv[2]);
  if (mode == "verify" && argc == 5) return verify(argv[2], argv[3], argv[4]);
  if (mode == "touch" && argc == 3) return touch(argv[2]);
  std::cerr << "usage: update_tool serve FILE | fetch URL | verify FILE SIG PUB | touch BYTES\n";
  return 2;
}
