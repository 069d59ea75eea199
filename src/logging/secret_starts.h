#pragma once
// Where the next match of SECRET_REGEX can begin. The pattern opens with a letter class, so the
// regex engine would try it at every position; every alternative holds one of a few fixed key
// words, which a plain scan finds much faster.

#include <cstddef>
#include <string_view>

namespace quelmor_desktop::logging {

// Whether next_secret_start can narrow the search in `text` (it cannot in text holding the two
// non-ASCII letters that caseless matching folds onto ASCII ones).
bool secret_scan_applies(std::string_view text);

// An offset at or after `from` and at or before the start of the next match (so a search from
// there finds it), or npos when no match can begin at or after `from`. Where the scan does not
// apply, `from` itself.
std::size_t next_secret_start(std::string_view text, std::size_t from, bool scan_applies);

}  // namespace quelmor_desktop::logging
