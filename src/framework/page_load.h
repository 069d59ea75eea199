#pragma once
// A top-frame page load as the page-load hook sees it.

#include "support/url.h"

namespace framework {

enum class PageLoadEvent { started, finished };

struct PageLoadPayload {
  PageLoadEvent event = PageLoadEvent::started;
  support::Url url;
};

}  // namespace framework
