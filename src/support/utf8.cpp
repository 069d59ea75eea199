#include "support/utf8.h"

#include <cstddef>

namespace support {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Walks `bytes` with the Encoding Standard's UTF-8 decoder; `on_valid(begin, end)` receives each
// well-formed run and `on_error()` each ill-formed subsequence. Returns whether all of it was
// valid.
template <typename OnValid, typename OnError>
bool decode_utf8(std::string_view bytes, OnValid on_valid, OnError on_error) {
  bool valid = true;
  std::size_t run_start = 0;  // start of the pending well-formed run
  std::size_t seq_start = 0;  // start of the sequence being decoded
  int needed = 0;
  int seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      seq_start = i;
      if (byte < 0x80) {
        ++i;
        continue;
      }
      if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        valid = false;
        on_valid(run_start, i);
        on_error();
        run_start = ++i;
        continue;
      }
      ++i;
      continue;
    }
    if (byte < lower || byte > upper) {
      // The offending byte starts over as a new sequence, so only the bytes before it are lost.
      valid = false;
      on_valid(run_start, seq_start);
      on_error();
      run_start = i;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    ++i;
    if (++seen == needed) needed = seen = 0;
  }
  if (needed != 0) {
    valid = false;
    on_valid(run_start, seq_start);
    on_error();
    run_start = bytes.size();
  }
  on_valid(run_start, bytes.size());
  return valid;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return true;
  return decode_utf8(
      bytes.substr(i), [](std::size_t, std::size_t) {}, [] {});
}

void append_valid_utf8(std::string& out, std::string_view bytes) {
  decode_utf8(
      bytes,
      [&](std::size_t begin, std::size_t end) {
        if (end > begin) out.append(bytes.substr(begin, end - begin));
      },
      [&] { out.append(kReplacement); });
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  append_valid_utf8(out, bytes);
  return out;
}

}  // namespace support
