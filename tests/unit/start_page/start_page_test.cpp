/*
 * Checks that start_page_url form-encodes the target into the to query (space as +, ~ and UTF-8
 * bytes percent-encoded, *-._ left bare), that the document fills every marker with the home URL,
 * and that the content security policy text is exactly as listed.
 */
#include <gtest/gtest.h>

#include "start_page/start_page_document.h"
#include "start_page/start_page_url.h"

namespace quelmor_desktop {
namespace {

TEST(StartPageUrl, FormEncodesTheTarget) {
  EXPECT_EQ(start_page_url("about:blank").href(), "quelmor-start://localhost/?to=about%3Ablank");
  EXPECT_EQ(start_page_url("https://app.quelmor.example/a b/*-._~").href(),
            "quelmor-start://localhost/?to=https%3A%2F%2Fapp.quelmor.example%2Fa+b%2F*-._%7E");
  EXPECT_EQ(start_page_url("https://app.quelmor.example/ü").href(),
            "quelmor-start://localhost/?to=https%3A%2F%2Fapp.quelmor.example%2F%C3%BC");
}

TEST(StartPageDocument, FillsEveryMarkerWithTheGivenHome) {
  const std::string page =
      start_page_document(support::Url::parse("https://home.quelmor.example/x?y").value());
  // No marker prefix may remain once the home is filled in.
  EXPECT_EQ(page.find("__QUELMOR_"), std::string::npos);
  EXPECT_NE(page.find("resolveTarget(\"https://home.quelmor.example/x?y\", "), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("export function createStartPage"), std::string::npos);
  EXPECT_NE(page.find("Can’t reach quelmor"), std::string::npos);
}

TEST(StartPageDocument, PolicyListsSevenDirectivesInOrder) {
  EXPECT_EQ(start_page_content_security_policy(),
            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
            "img-src data:; connect-src https: http: ipc: ipc://localhost; base-uri 'none'; "
            "form-action 'none'");
}

}  // namespace
}  // namespace quelmor_desktop
