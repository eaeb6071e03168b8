// The queue of messages that wait for a host that is not reading.
#include "sdk/ESDOutboundQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Outcome = ESDOutboundQueue::Outcome;

std::vector<std::string> PopAll(ESDOutboundQueue& queue) {
  std::vector<std::string> texts;
  while (!queue.Empty()) {
    texts.push_back(queue.Pop());
  }
  return texts;
}

TEST(OutboundQueue, ANewerStateOfAContextSupersedesItsWaitingOneAndGoesLast) {
  ESDOutboundQueue queue(1000);
  EXPECT_EQ(queue.Push("s1:a", "a", 0), Outcome::Queued);
  EXPECT_EQ(queue.Push("alert:a", "", 0), Outcome::Queued);
  EXPECT_EQ(queue.Push("s1:b", "b", 0), Outcome::Queued);
  EXPECT_EQ(queue.Push("s0:a", "a", 0), Outcome::Superseded);
  EXPECT_EQ(queue.Bytes(), std::string("alert:as1:bs0:a").size());
  EXPECT_EQ(PopAll(queue), (std::vector<std::string>{"alert:a", "s1:b", "s0:a"}));
  EXPECT_EQ(queue.Bytes(), 0u);

  // A state that has left the queue supersedes nothing.
  EXPECT_EQ(queue.Push("s1:a", "a", 0), Outcome::Queued);
  EXPECT_EQ(queue.Pop(), "s1:a");
  EXPECT_EQ(queue.Push("s0:a", "a", 0), Outcome::Queued);
  EXPECT_EQ(queue.Count(), 1u);
}

TEST(OutboundQueue, PastTheCapOnlyKeyStatesAreKept) {
  ESDOutboundQueue queue(10);
  EXPECT_EQ(queue.Push("12345", "", 0), Outcome::Queued);
  // What the connection still holds counts toward the cap.
  EXPECT_EQ(queue.Push("123", "", 3), Outcome::Dropped);
  EXPECT_EQ(queue.Push("12345", "", 0), Outcome::Queued);  // exactly at the cap
  EXPECT_EQ(queue.Push("x", "", 0), Outcome::Dropped);
  // One state per context, whatever the cap: the keys must show the truth.
  EXPECT_EQ(queue.Push("state-a", "a", 0), Outcome::Queued);
  EXPECT_EQ(queue.Push("state-a2", "a", 0), Outcome::Superseded);
  EXPECT_EQ(queue.Push("state-b", "b", 0), Outcome::Queued);
  EXPECT_EQ(PopAll(queue), (std::vector<std::string>{"12345", "12345", "state-a2", "state-b"}));
}

TEST(OutboundQueue, ClearForgetsTheWaitingStates) {
  ESDOutboundQueue queue(100);
  queue.Push("s:a", "a", 0);
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.Bytes(), 0u);
  EXPECT_EQ(queue.Push("s:a", "a", 0), Outcome::Queued);
}

}  // namespace
