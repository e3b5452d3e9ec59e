/*
 * Checks that a new subscriber is first sent the latest frame of each stateful event, that open
 * streams are capped at the hub's constructor argument, and that Close ends waiting streams.
 */
#include "shell/http/event_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace herald::shell {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, NewStreamsGetTheLatestStateFirstAndAreCapped) {
  EventHub hub(2);
  hub.Publish("config:updated", "old config");
  hub.Publish("patch:progress", "progress");  // no state: not replayed
  hub.Publish("clients:updated", "clients");
  hub.Publish("config:updated", "new config");
  auto first = hub.Subscribe();
  ASSERT_TRUE(first.has_value());
  auto frames = (*first)->Next(0ms);
  ASSERT_TRUE(frames.has_value());
  // config:updated was published twice, so only its newer frame is replayed, and patch:progress
  // adds none.
  EXPECT_EQ(std::vector<std::string>(frames->begin(), frames->end()),
            (std::vector<std::string>{"clients", "new config"}));
  auto second = hub.Subscribe();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(hub.Subscribe().has_value()) << "a third stream is over the cap";
  second->reset();
  EXPECT_TRUE(hub.Subscribe().has_value()) << "a closed stream frees its place";
  hub.Close();
  // After Close, Next returns no frames rather than waiting out its one-second timeout.
  EXPECT_FALSE((*first)->Next(1s).has_value());
}

}  // namespace
}  // namespace herald::shell
