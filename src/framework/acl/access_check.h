#pragma once
// The decision for one page command, made from the resolved access table.
//
// Which pages count as the application's own ("local"): none. The framework serves no frontend
// of its own (the table of embedded files is empty and there is no asset scheme), so every page a
// window shows came from the network or from a custom scheme the application registered. Counting
// those schemes as local would quietly hand each of them whatever a capability with the default
// `local = true` grants; instead a custom-scheme page gets a command only through a remote URL
// pattern that names it ("quelmor-start://localhost/*"). Grants for local pages stay in the table
// as resolved, and match no page.

#include <expected>
#include <string>

#include "framework/acl/access_table.h"
#include "framework/authority.h"

namespace framework::acl {

// Whether `grant` covers a call from this window, web view and page.
bool grant_covers(const Grant& grant, const CommandAccess& access);

// A call is refused when a denial covers it, whatever the allows say; otherwise it needs a grant
// that covers it. The refusal text names the command, the window, the web view and the page.
std::expected<void, std::string> check_access(const AccessTable& table,
                                              const CommandAccess& access);

}  // namespace framework::acl
