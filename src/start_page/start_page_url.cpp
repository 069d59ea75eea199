#include "start_page/start_page_url.h"

#include "support/form_urlencoded.h"
#include "support/panic.h"

namespace quelmor_desktop {

support::Url start_page_url(std::string_view target) {
  auto url = support::Url::parse(START_PAGE_BASE);
  if (!url) support::fatal_stop("valid start page URL", url.error().message);
  const std::pair<std::string, std::string> pair{"to", std::string(target)};
  // The form encoding leaves only characters the query setter keeps as they are.
  url->set_search(support::form_urlencoded_serialize({&pair, 1}));
  return std::move(*url);
}

}  // namespace quelmor_desktop
