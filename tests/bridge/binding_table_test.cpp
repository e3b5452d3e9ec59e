/*
 * Tests the binding table that makes callables reachable by name with JSON arguments. Invoke takes
 * an argument array and checks its length and each argument's type against the callable's
 * parameters. It then calls the callable and turns the result into JSON: a plain value as itself,
 * nothing as null, a pair as a two-element array. A failing Result or Status comes back as the
 * callable's own error. Refusals name the method and the argument, counting from 1.
 */
#include "bridge/binding_table.h"

#include <gtest/gtest.h>

namespace herald::bridge {
namespace {

const Sentinel ErrBoom{"boom"};

// Builds a fresh table for each test, covering plain, Result, Status, void and pair returns.
BindingTable table() {
  BindingTable t;
  t.Bind("Add", [](int a, int b) { return a + b; });
  t.Bind("Greet", [](std::string who, bool loud) -> Result<std::string> {
    if (who.empty()) return Error(ErrBoom);
    return (loud ? "HELLO " : "hello ") + who;
  });
  t.Bind("Nothing", [] {});
  t.Bind("Fails", []() -> Status { return Error::Wrap("op", ErrBoom); });
  t.Bind("Two", []() -> Result<std::pair<std::string, bool>> {
    return std::pair{std::string("p"), true};
  });
  return t;
}

TEST(BindingTable, ConvertsArgumentsAndResults) {
  auto t = table();
  EXPECT_EQ(*t.Invoke("Add", json::array({2, 3})), 5);
  EXPECT_EQ(*t.Invoke("Greet", json::array({"ann", true})), "HELLO ann");
  // A callable that returns nothing yields JSON null.
  EXPECT_EQ(*t.Invoke("Nothing", json::array()), nullptr);
  EXPECT_EQ(*t.Invoke("Two", json::array()), json::array({"p", true}));
  auto failed = t.Invoke("Fails", json::array());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "op: boom");
  EXPECT_TRUE(Is(failed.error(), ErrBoom)) << "the operation's own error passes through";
}

// Arguments are never coerced: 2.5, "1", "true" and null are refused rather than converted. An
// object in place of the array fails the count check, and 9999999999 is an integer too large for
// int.
TEST(BindingTable, RefusesUnknownMethodsAndLooseArguments) {
  auto t = table();
  struct Case {
    std::string method;
    json args;
    std::string want;
  } cases[] = {
      {"Nope", json::array(), "unknown method \"Nope\""},
      {"Add", json::array({1}), "Add: expected 2 argument(s)"},
      {"Add", json::object(), "Add: expected 2 argument(s)"},
      {"Add", json::array({1, 2.5}), "Add: argument 2: expected an integer"},
      {"Add", json::array({"1", 2}), "Add: argument 1: expected an integer"},
      {"Add", json::array({1, 9999999999}), "Add: argument 2: integer out of range"},
      {"Greet", json::array({"x", "true"}), "Greet: argument 2: expected a bool"},
      {"Greet", json::array({nullptr, true}), "Greet: argument 1: expected a string"},
  };
  for (const auto& c : cases) {
    auto r = t.Invoke(c.method, c.args);
    ASSERT_FALSE(r.has_value()) << c.method << c.args.dump();
    EXPECT_EQ(r.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace herald::bridge
