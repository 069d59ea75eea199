#pragma once
// Real parts for the update client's tests: tar.gz archives written with libarchive (any entry
// type a hostile archive could hold), a minisign key pair and signatures made with the minisign
// CLI, bundle directories on disk and a snapshot of a tree to compare before and after.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace update_testkit {

struct Entry {
  enum class Type { file, directory, symlink, hardlink, character_device, fifo };
  std::string path;
  Type type = Type::file;
  std::string content;  // file content, or the link's target
  unsigned mode = 0644;
  std::uint64_t size = 0;  // for files: a size beyond the content is filled with zeros
};

std::vector<std::uint8_t> tar_gz(const std::vector<Entry>& entries);

// The entries of a good bundle of `version`, "quelmor-desktop/..." with bin/quelmor-desktop
// holding `program`.
std::vector<Entry> bundle_entries(const std::string& version, const std::string& program);

// Writes a bundle of `version` at `root`.
void write_bundle(const std::filesystem::path& root, const std::string& version,
                  const std::string& program);

// Every path under `root` with its type, mode and content (or link target), sorted.
std::string tree_snapshot(const std::filesystem::path& root);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::string text_of(const std::filesystem::path& path);

// A temporary directory removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A minisign key pair made by the CLI, without password.
class MinisignKeys {
 public:
  explicit MinisignKeys(const std::filesystem::path& directory);
  std::string public_key_file() const;  // the .pub text
  std::filesystem::path secret_key() const { return directory_ / "key.sec"; }
  // The .minisig text for `bytes`, with this trusted comment.
  std::string sign(const std::vector<std::uint8_t>& bytes, const std::string& trusted_comment,
                   bool prehashed = true) const;

 private:
  std::filesystem::path directory_;
};

// "version:<v>\ttarget:linux-x86_64"
std::string release_comment(const std::string& version, const std::string& target = "linux-x86_64");

// Standard base64 with padding, as the application settings carry the public key.
std::string base64(std::string_view text);

// Runs a command through the shell and returns its exit status.
int run(const std::string& command);

}  // namespace update_testkit
