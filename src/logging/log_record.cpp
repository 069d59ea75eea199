#include "logging/log_record.h"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "logging/sanitize.h"
#include "support/rfc3339.h"

namespace quelmor_desktop::logging {
namespace {

// JSON string escaping: the quotation mark, the reverse solidus and control characters only; the
// solidus, DEL and non-ASCII text stay as they are.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the current stretch that needs no escaping
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
    }
  }
  out.append(text, run);
  out += '"';
}

void append_member(std::string& out, std::string_view key, std::string_view value) {
  append_json_string(out, key);
  out += ':';
  append_json_string(out, value);
  out += ',';
}

// getpid is a system call, and system calls are not cheap on every machine; the id is kept and
// forgotten in a forked child.
std::atomic<pid_t> cached_pid{0};

std::int64_t process_id() {
  static const bool reset_in_children =
      pthread_atfork(nullptr, nullptr, [] { cached_pid.store(0, std::memory_order_relaxed); }) == 0;
  static_cast<void>(reset_in_children);
  pid_t pid = cached_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    cached_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

}  // namespace

LogRecord build_log_record(RecordLevel level, std::string_view event, std::string_view message,
                           nlohmann::json context) {
  LogRecord record;
  record.time = support::now_rfc3339_utc().value_or("");
  record.level = level;
  record.msg = event;
  record.message = sanitize_message(message);
  record.context = std::move(context);
  record.pid = process_id();
  return record;
}

void append_log_record_json(std::string& out, const LogRecord& r) {
  // Keys written in their byte order, which is this fixed order.
  out += '{';
  append_member(out, "app_version", r.app_version);
  out += "\"context\":";
  // Objects inside the context are std::maps, so their keys come out sorted. Text that is not
  // UTF-8 cannot be written as JSON; it is replaced rather than losing the whole record.
  out += r.context.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ',';
  append_member(out, "level", record_level_text(r.level));
  append_member(out, "message", r.message);
  append_member(out, "msg", r.msg);
  fmt::format_to(std::back_inserter(out), "\"pid\":{},", r.pid);
  append_member(out, "runtime", r.runtime);
  append_member(out, "runtime_arch", r.runtime_arch);
  append_member(out, "runtime_os", r.runtime_os);
  append_member(out, "service", r.service);
  append_json_string(out, "time");
  out += ':';
  append_json_string(out, r.time);
  out += '}';
}

}  // namespace quelmor_desktop::logging
