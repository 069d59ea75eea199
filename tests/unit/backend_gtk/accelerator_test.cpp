/*
 * Checks gtk_accelerators, which turns accelerator text such as "CmdOrCtrl+Shift+H" into the list
 * of GTK accelerator strings that stand for it, or into an error message. Each accepted case
 * compares the whole list in order, so a key bound several ways (plus, minus) must yield every
 * alternative in the listed order. Refused texts must come back as errors that quote the text.
 */
#include "backend_gtk/accelerator.h"

#include <gtest/gtest.h>

namespace framework::backend_gtk {
namespace {

// One accepted text: name becomes the gtest case name through the instantiation's lambda, so it
// must be a unique identifier; expected lists the GTK strings in order.
struct AcceleratorCase {
  const char* name;
  const char* text;
  std::vector<std::string> expected;
};

class AcceleratorTest : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(AcceleratorTest, TranslatesToGtkSyntax) {
  const auto result = gtk_accelerators(GetParam().text);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, GetParam().expected);
}

// CmdOrCtrl and Ctrl both give <Control> while Cmd gives <Super>; in "Ctrl++" the second "+" is
// the key itself, which is why "Ctrl++H" below is refused.
INSTANTIATE_TEST_SUITE_P(
    Accelerators, AcceleratorTest,
    ::testing::Values(
        AcceleratorCase{"LetterIsLowerCase", "CmdOrCtrl+N", {"<Control>n"}},
        AcceleratorCase{"ModifiersKeepTheirOrder", "CmdOrCtrl+Shift+H", {"<Control><Shift>h"}},
        AcceleratorCase{"PlusIsAlsoEqualsAndKeypad",
                        "CmdOrCtrl+Plus",
                        {"<Control>plus", "<Control>equal", "<Control>KP_Add"}},
        AcceleratorCase{
            "PlusSignAsKey", "Ctrl++", {"<Control>plus", "<Control>equal", "<Control>KP_Add"}},
        AcceleratorCase{"MinusSign", "CmdOrCtrl+-", {"<Control>minus", "<Control>KP_Subtract"}},
        AcceleratorCase{"Digit", "CmdOrCtrl+0", {"<Control>0"}},
        AcceleratorCase{"Brackets", "CmdOrCtrl+[", {"<Control>bracketleft"}},
        AcceleratorCase{"ClosingBracket", "CmdOrCtrl+]", {"<Control>bracketright"}},
        AcceleratorCase{"CommandIsSuper", "Cmd+Alt+Q", {"<Super><Alt>q"}},
        AcceleratorCase{"NamesIgnoreCase", "ctrl+shift+ESCAPE", {"<Control><Shift>Escape"}},
        AcceleratorCase{"RepeatedModifierOnce", "Ctrl+Control+K", {"<Control>k"}},
        AcceleratorCase{"FunctionKeyAlone", "F11", {"F11"}},
        AcceleratorCase{"NamedKey", "Alt+PageDown", {"<Alt>Page_Down"}}),
    [](const auto& info) { return std::string(info.param.name); });

class RefusedAcceleratorTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedAcceleratorTest, IsAnErrorNamingTheText) {
  const auto result = gtk_accelerators(GetParam());
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find(GetParam()), std::string::npos) << result.error();
}

INSTANTIATE_TEST_SUITE_P(Accelerators, RefusedAcceleratorTest,
                         ::testing::Values("CmdOrCtrl+", "Hyper+N", "CmdOrCtrl+Nope", "Ctrl++H",
                                           "F25", ""));

}  // namespace
}  // namespace framework::backend_gtk
