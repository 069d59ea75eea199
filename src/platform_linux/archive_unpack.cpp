#include "platform_linux/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform_linux/bundle.h"

namespace framework::platform_linux {
namespace {

std::unexpected<Error> refuse(std::string message) {
  return fail(ErrorKind::plugin, "the update archive " + message);
}

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The entry's path below quelmor-desktop/, as components; an error for anything outside it or
// with a "." or ".." component. An empty result is the top directory itself.
Result<std::vector<std::string_view>> inner_path(std::string_view name) {
  if (name.starts_with('/')) return refuse(fmt::format("holds the absolute path {}", name));
  auto parts = components(name);
  while (!parts.empty() && parts.back().empty()) parts.pop_back();  // "dir/"
  if (parts.empty() || parts.front() != BUNDLE_NAME) {
    return refuse(fmt::format("holds {}, which is not under {}/", name, BUNDLE_NAME));
  }
  parts.erase(parts.begin());
  for (const std::string_view part : parts) {
    if (part == "..") return refuse(fmt::format("holds the path {}, which climbs with ..", name));
    if (part.empty() || part == ".") {
      return refuse(fmt::format("holds the path {}, which is not in plain form", name));
    }
  }
  return parts;
}

// A symlink's target read against the link's own directory must stay inside the bundle. Symlinks
// resolved through other symlinks are checked again on the unpacked tree.
Result<void> check_symlink(std::string_view name, const std::vector<std::string_view>& inner,
                           std::string_view target) {
  if (target.empty()) return refuse(fmt::format("holds the empty symlink {}", name));
  if (target.starts_with('/')) {
    return refuse(fmt::format("holds the symlink {} to the absolute path {}", name, target));
  }
  std::size_t depth = inner.size() - 1;  // the link's directory below the top
  for (const std::string_view part : components(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) {
        return refuse(fmt::format("holds the symlink {} to {}, outside the bundle", name, target));
      }
      --depth;
    } else {
      ++depth;
    }
  }
  return {};
}

Result<void> check_entry(archive_entry* entry, std::string_view name,
                         const std::vector<std::string_view>& inner) {
  if (archive_entry_hardlink(entry) != nullptr) {
    return refuse(fmt::format("holds the hard link {}", name));
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      break;
    case AE_IFLNK: {
      if (inner.empty()) return refuse(fmt::format("makes its top directory {} a symlink", name));
      const char* target = archive_entry_symlink(entry);
      if (auto checked = check_symlink(name, inner, target != nullptr ? target : ""); !checked) {
        return checked;
      }
      break;
    }
    case AE_IFCHR:
    case AE_IFBLK:
      return refuse(fmt::format("holds the device node {}", name));
    case AE_IFIFO:
      return refuse(fmt::format("holds the FIFO {}", name));
    default:
      return refuse(
          fmt::format("holds {}, which is neither a file, a directory nor a symlink", name));
  }
  if (inner.empty() && archive_entry_filetype(entry) != AE_IFDIR) {
    return refuse(fmt::format("holds {} as something other than a directory", name));
  }
  if ((archive_entry_perm(entry) & (S_ISUID | S_ISGID)) != 0) {
    return refuse(fmt::format("holds {} with the setuid or setgid bit", name));
  }
  return {};
}

std::string read_error(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// libarchive words a failed write() as "Write failed" and keeps the errno apart.
std::string write_error(archive* a) {
  std::string text = read_error(a);
  if (const int cause = archive_errno(a); cause > 0) {
    const std::string named = std::strerror(cause);
    if (!text.contains(named)) text += ": " + named;
  }
  return text;
}

// The disk writer reports a failed write() (a full disk), a file it had to truncate and metadata
// it could not restore as warnings, and goes on: a file that lost its data is then extended to
// its size with a hole. For an install every one of them is a failure.
bool written(la_ssize_t result) {
  return result == ARCHIVE_OK;
}

// archive_write_data_block gives ARCHIVE_OK in libarchive 3 and the count written from 4 on; a
// short count is a failure like a warning.
bool block_written(la_ssize_t result, [[maybe_unused]] std::size_t size) {
#if ARCHIVE_VERSION_NUMBER < 3999000
  return result == ARCHIVE_OK;
#else
  return result == static_cast<la_ssize_t>(size);
#endif
}

}  // namespace

Result<unsigned> unpack_bundle_archive(std::span<const std::uint8_t> bytes,
                                       const std::filesystem::path& destination,
                                       const InstallLimits& limits) {
  const std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  const std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return refuse("cannot be opened: out of memory");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // The entry paths handed to the writer are absolute (the destination's), so libarchive's
  // no-absolute-paths check cannot be used; inner_path refuses absolute names instead. The
  // symlink check walks the whole absolute path, which is why the destination has no symlinks.
  archive_write_disk_set_options(out.get(),
                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                     ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return refuse(fmt::format("cannot be read: {}", read_error(in.get())));
  }

  unsigned top_mode = 0755;
  std::uint64_t entries = 0;
  std::uint64_t unpacked = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(in.get(), &entry);
    if (header == ARCHIVE_EOF) break;
    if (header < ARCHIVE_WARN)
      return refuse(fmt::format("cannot be read: {}", read_error(in.get())));
    if (++entries > limits.max_entries) {
      return refuse(fmt::format("holds more than {} entries", limits.max_entries));
    }
    const char* raw_name = archive_entry_pathname(entry);
    if (raw_name == nullptr) return refuse("holds an entry without a name");
    const std::string name(raw_name);
    auto inner = TRY(inner_path(name));
    TRY(check_entry(entry, name, inner));
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (inner.empty()) {
      top_mode = archive_entry_perm(entry);
      continue;
    }
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_filetype(entry) == AE_IFREG) {
      const auto size =
          static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
      if (size > limits.max_unpacked_bytes - unpacked) {
        return refuse(fmt::format("unpacks to more than {} bytes", limits.max_unpacked_bytes));
      }
    }
    std::filesystem::path target = destination;
    for (const std::string_view part : inner) target /= std::string(part);
    archive_entry_set_pathname(entry, target.c_str());
    if (!written(archive_write_header(out.get(), entry))) {
      return refuse(fmt::format("entry {} cannot be unpacked: {}", name, write_error(out.get())));
    }
    std::uint64_t entry_end = 0;
    while (true) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(in.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read < ARCHIVE_WARN) {
        return refuse(fmt::format("cannot be read at {}: {}", name, read_error(in.get())));
      }
      // Counted as the file's extent, holes included: that is what it takes on disk when the
      // file system does not keep the holes.
      const auto end = static_cast<std::uint64_t>(offset) + size;
      if (end > entry_end) {
        if (end - entry_end > limits.max_unpacked_bytes - unpacked) {
          return refuse(fmt::format("unpacks to more than {} bytes", limits.max_unpacked_bytes));
        }
        unpacked += end - entry_end;
        entry_end = end;
      }
      if (!block_written(archive_write_data_block(out.get(), block, size, offset), size)) {
        return refuse(fmt::format("entry {} cannot be written: {}", name, write_error(out.get())));
      }
    }
    if (!written(archive_write_finish_entry(out.get()))) {
      return refuse(fmt::format("entry {} cannot be finished: {}", name, write_error(out.get())));
    }
  }
  if (!written(archive_write_close(out.get()))) {
    return refuse(fmt::format("cannot be unpacked completely: {}", write_error(out.get())));
  }
  return top_mode;
}

}  // namespace framework::platform_linux
