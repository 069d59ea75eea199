// The context's identity is the desktop configuration's, and its version the log records'.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/app_identity.h"
#include "config/generated_context.h"
#include "embedded/desktop_json.h"
#include "logging/log_record.h"
#include "main/desktop_config.h"

namespace quelmor_desktop {
namespace {

// The generated context, built here with an empty first argument and the hosted URL, must take its
// product and package name from the desktop configuration and its identifier from the embedded
// desktop JSON.
TEST(ContextIdentity, EqualsTheDesktopConfigurationAndTheLogVersion) {
  const ApplicationContext context = generated_context({}, hosted_url());
  const DesktopConfig config = load_desktop_config();
  EXPECT_EQ(context.framework.product_name, config.name);
  EXPECT_EQ(context.framework.package.name, config.name);
  EXPECT_EQ(context.framework.identifier,
            nlohmann::json::parse(embedded::desktop_json()).at("identifier").get<std::string>());
  EXPECT_EQ(context.frontend.href(), hosted_url().href());
  // A default-built LogRecord must already carry identity::version().
  EXPECT_EQ(logging::LogRecord{}.app_version, identity::version());
}

}  // namespace
}  // namespace quelmor_desktop
