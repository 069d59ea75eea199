/*
 * Builds fixtures for the update tests. It writes gzip tar archives into memory through
 * libarchive, lays out and snapshots bundle directories, reads and writes files, and makes
 * temporary directories and minisign key pairs. Key generation and signing shell out to the
 * minisign CLI through run(), which turns the shell status into an exit code. tar_gz together with
 * bundle_entries produces a downloadable bundle. write_bundle and tree_snapshot create installed
 * trees and compare them.
 */
#include "testkit.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace update_testkit {
namespace fs = std::filesystem;

namespace {

// Write callback for libarchive: data is the vector given to archive_write_open, and returning
// size reports every byte as written.
la_ssize_t append(archive*, void* data, const void* buffer, size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(data);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  out->insert(out->end(), bytes, bytes + size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::vector<std::uint8_t> tar_gz(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> out;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  // Without the time of writing in the gzip header, the same entries give the same bytes.
  archive_write_set_options(writer, "gzip:!timestamp");
  // One byte in the last block stops libarchive from padding the output to a whole block, so the
  // stream ends where the gzip data ends.
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(writer, &out, nullptr, append, nullptr);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    // A fixed mtime keeps the archive bytes identical from run to run.
    archive_entry_set_mtime(entry, 1765828800, 0);
    std::uint64_t size = 0;
    switch (e.type) {
      case Entry::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size is the larger of e.size and the content length, so a declared size below the
        // content length is ignored.
        size = std::max<std::uint64_t>(e.size, e.content.size());
        archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        break;
      case Entry::Type::directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Type::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        // For links, content holds the target path rather than data; size stays 0, so no data
        // follows the header.
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::Type::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::Type::character_device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Entry::Type::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(writer));
    }
    // Content is written first, and the rest of the declared size is filled with zeros in pieces
    // of at most 1 MiB. For example, 3 MiB with 10 bytes of content writes 10 bytes, then 1 MiB, 1
    // MiB and 1 MiB minus 10 of zeros.
    if (size > 0) {
      archive_write_data(writer, e.content.data(), e.content.size());
      const std::string zeros(1 << 20, '\0');
      for (std::uint64_t left = size - e.content.size(); left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        archive_write_data(writer, zeros.data(), piece);
        left -= piece;
      }
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

std::vector<Entry> bundle_entries(const std::string& version, const std::string& program) {
  using T = Entry::Type;
  // Each directory entry comes before the entries under it. The icon's relative link target
  // resolves to the desktop file inside share/.
  return {
      {"quelmor-desktop/", T::directory, "", 0755},
      {"quelmor-desktop/bin/", T::directory, "", 0755},
      {"quelmor-desktop/bin/quelmor-desktop", T::file, program, 0755},
      {"quelmor-desktop/share/", T::directory, "", 0755},
      {"quelmor-desktop/share/applications/", T::directory, "", 0755},
      {"quelmor-desktop/share/applications/quelmor-desktop.desktop", T::file,
       "[Desktop Entry]\nName=quelmor\n", 0644},
      {"quelmor-desktop/share/icon", T::symlink, "applications/quelmor-desktop.desktop", 0777},
      {"quelmor-desktop/bundle.json", T::file,
       fmt::format(R"({{"name":"quelmor-desktop","target":"linux-x86_64","version":"{}"}})",
                   version),
       0644},
  };
}

// Writes an installed-looking tree straight to disk. Unlike bundle_entries, it adds
// share/notes.txt naming the version and has no desktop file or symlink; only the program is given
// mode 0755.
void write_bundle(const fs::path& root, const std::string& version, const std::string& program) {
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share");
  std::ofstream(root / "bin" / "quelmor-desktop", std::ios::binary) << program;
  fs::permissions(root / "bin" / "quelmor-desktop", fs::perms(0755));
  std::ofstream(root / "share" / "notes.txt") << "installed " << version << "\n";
  std::ofstream(root / "bundle.json") << fmt::format(
      R"({{"name":"quelmor-desktop","target":"linux-x86_64","version":"{}"}})", version);
}

// Each line holds the relative path, the full lstat mode in octal with the type bits, and the link
// target or file contents. lstat keeps symlinks from being followed, and sorting removes the
// unspecified iteration order, so equal trees give equal text.
std::string tree_snapshot(const fs::path& root) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    std::string line =
        fmt::format("{} {:o}", entry.path().lexically_relative(root).string(), status.st_mode);
    if (S_ISLNK(status.st_mode)) {
      line += " -> " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(status.st_mode)) {
      line += " = " + text_of(entry.path());
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  std::string snapshot;
  for (const auto& line : lines) snapshot += line + "\n";
  return snapshot;
}

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string text_of(const fs::path& path) {
  const auto bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

// mkdtemp rewrites the trailing XXXXXX in place, so pattern must be writable storage, and
// afterwards it holds the created directory's name.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quelmor-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Owner permissions are restored first so that rm -rf can enter directories a test locked down.
  // chmod errors are discarded.
  run(fmt::format("chmod -R u+rwx '{}' 2>/dev/null; rm -rf '{}'", path_.string(), path_.string()));
}

MinisignKeys::MinisignKeys(const fs::path& directory) : directory_(directory) {
  fs::create_directories(directory_);
  // -W makes a secret key without a password and -f overwrites an existing pair, so generation
  // never prompts.
  const int status = run(fmt::format(
      "minisign -G -W -f -p '{0}/key.pub' -s '{0}/key.sec' >/dev/null", directory_.string()));
  if (status != 0) throw std::runtime_error("minisign -G failed");
}

std::string MinisignKeys::public_key_file() const {
  return text_of(directory_ / "key.pub");
}

std::string MinisignKeys::sign(const std::vector<std::uint8_t>& bytes,
                               const std::string& trusted_comment, bool prehashed) const {
  // Every call reuses signed.bin, comment and signed.minisig in the key directory, so calls on one
  // MinisignKeys must not overlap.
  const fs::path file = directory_ / "signed.bin";
  write_file(file, bytes);
  // The trusted comment goes through a file so that tabs and quotes need no shell quoting.
  std::ofstream(directory_ / "comment") << trusted_comment;
  // An empty {2} gives a prehashed signature, and -l asks minisign for a legacy one. stdin is
  // /dev/null, so a prompt cannot wait for input.
  const int status =
      run(fmt::format("minisign -S {2} -s '{0}/key.sec' -m '{1}' -x '{0}/signed.minisig' -t "
                      "\"$(cat '{0}/comment')\" "
                      "</dev/null >/dev/null",
                      directory_.string(), file.string(), prehashed ? "" : "-l"));
  if (status != 0) throw std::runtime_error("minisign -S failed");
  return text_of(directory_ / "signed.minisig");
}

std::string release_comment(const std::string& version, const std::string& target) {
  // For ("0.1.5", "linux-x86_64") this gives version:0.1.5, a tab, and target:linux-x86_64.
  return fmt::format("version:{}\ttarget:{}", version, target);
}

std::string base64(std::string_view text) {
  // sodium_base64_ENCODED_LEN includes the terminating NUL, which the resize drops. For example, 3
  // bytes encode into a 5-byte buffer holding 4 characters.
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // std::system runs the command through the shell. A command that did not exit normally, for
  // example one killed by a signal, gives -1; otherwise the result is its exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace update_testkit
