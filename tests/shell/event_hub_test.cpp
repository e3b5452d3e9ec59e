#include "shell/http/event_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace herald::shell {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> next(EventHub::Subscription& sub) {
  auto frames = sub.Next(0ms);
  return frames ? std::vector<std::string>(frames->begin(), frames->end())
                : std::vector<std::string>{};
}

TEST(EventHub, NewStreamsGetTheLatestStateFirstAndAreCapped) {
  EventHub hub(2);
  hub.Publish("config:updated", "old config");
  hub.Publish("patch:progress", "progress");  // no state: heard once
  hub.Publish("clients:updated", "clients");
  hub.Publish("config:updated", "new config");
  auto first = hub.Subscribe();
  ASSERT_TRUE(first.has_value());
  auto frames = (*first)->Next(0ms);
  ASSERT_TRUE(frames.has_value());
  EXPECT_EQ(std::vector<std::string>(frames->begin(), frames->end()),
            (std::vector<std::string>{"clients", "new config", "progress"}));
  auto second = hub.Subscribe();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(hub.Subscribe().has_value()) << "a third stream is over the cap";
  second->reset();
  EXPECT_TRUE(hub.Subscribe().has_value()) << "a closed stream frees its place";
  hub.Close();
  EXPECT_FALSE((*first)->Next(1s).has_value());
}

// A page that is not connected yet (the first load, a reload) still hears what
// was said meanwhile: the latest state, then the rest, each once.
TEST(EventHub, ANewStreamHearsTheLatestStateAndWhatNoStreamHeard) {
  EventHub hub(4);
  hub.Publish("config:updated", "config 1");
  hub.Publish("update:failed", "rolled back");
  hub.Publish("config:updated", "config 2");
  for (int i = 0; i < 70; ++i) hub.Publish("patch:progress", "progress " + std::to_string(i));

  auto first = *hub.Subscribe();
  std::vector<std::string> want{"config 2"};
  for (int i = 6; i < 70; ++i) want.push_back("progress " + std::to_string(i));  // the latest 64
  // The oldest unheard events gave way to the newest; "rolled back" was among them.
  EXPECT_EQ(next(*first), want);

  // Heard once: a second page gets the state only, and what is said now.
  auto second = *hub.Subscribe();
  EXPECT_EQ(next(*second), std::vector<std::string>{"config 2"});
  hub.Publish("profiles:updated", "profiles");
  EXPECT_EQ(next(*first), std::vector<std::string>{"profiles"});

  // While a page listens nothing is kept for later ones.
  second.reset();
  first.reset();
  hub.Publish("update:failed", "after the pages went");
  auto third = *hub.Subscribe();
  EXPECT_EQ(next(*third), (std::vector<std::string>{"config 2", "after the pages went"}));
}

}  // namespace
}  // namespace herald::shell
