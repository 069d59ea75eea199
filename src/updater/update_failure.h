#pragma once
// How an update check can fail, each with the one text the user sees (in the failure dialog) and
// the log records (as "operation").

#include <cstdint>
#include <string>

#include "framework/error.h"

namespace quelmor_desktop::updater {

struct UpdateFailure {
  enum Kind : std::uint8_t { Check, Dialog, Download, InstallTask, Install };
  Kind kind;
  framework::Error error;  // the updater's or the framework's error that caused it
};

std::string user_text(UpdateFailure::Kind kind);

}  // namespace quelmor_desktop::updater
