// The poll loop, the datagram transport and the fixed containers.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "rbk/poll.h"
#include "rbk/ring_buffer.h"
#include "rbk/static_buffer.h"
#include "rbk/udp.h"
#include "rbk_support.h"

namespace {

// Plays both ends of the transport: its static functions feed Udp through the hooks' user pointer,
// and DeliverDatagram records what Udp passes on.
struct Queue : Udp::Callbacks {
  std::deque<std::vector<uint8_t>> waiting;
  std::vector<int> delivered;  // lengths
  std::vector<RbkAddress> sources;
  int port = 7001;
  void DeliverDatagram(const RbkAddress& from, const uint8_t*, int length) override {
    delivered.push_back(length);
    sources.push_back(from);
  }
  static int Receive(void* user, uint8_t* buffer, int capacity) {
    auto& q = *static_cast<Queue*>(user);
    if (q.waiting.empty()) return 0;
    std::vector<uint8_t> d = std::move(q.waiting.front());
    q.waiting.pop_front();
    // The datagram is already off the queue here, so one that is too long is lost, and the 0
    // returned looks the same as an empty queue.
    if (static_cast<int>(d.size()) > capacity) return 0;
    std::copy(d.begin(), d.end(), buffer);
    return static_cast<int>(d.size());
  }
  static int Port(void* user) { return static_cast<Queue*>(user)->port; }
};

TEST(Transport, ReceivePassTakesAtMost256) {
  FakePlatform platform;
  Queue q;
  RbkNetworkHooks hooks{nullptr, Queue::Receive, Queue::Port, nullptr, nullptr, &q};
  RbkClock clock(hooks);
  PollLoop loop(&clock);
  Udp udp(hooks, &clock);
  udp.Start(7000, &loop, &q);
  EXPECT_FALSE(loop.RunOnce(0));  // nothing waiting, nothing finished

  // Sizes are 4, 5, then 298 times 12. The first pass takes 256 and drops the 4-byte one, leaving
  // 255 delivered with the 5-byte one first; the second takes the other 44, and 255 + 44 = 299.
  for (int i = 0; i < 300; i++) q.waiting.emplace_back(i == 0 ? 4 : i == 1 ? 5 : 12, 0);
  loop.RunOnce(0);
  EXPECT_EQ(q.delivered.size(), 255u);  // 256 taken, the 4-byte one dropped
  EXPECT_EQ(q.delivered[0], 5);
  loop.RunOnce(0);
  EXPECT_EQ(q.delivered.size(), 299u);

  // Whatever the bytes, they come from 127.0.0.1 at the remote player's port.
  for (int port : {7001, 7000}) {
    // The port is asked for again on a later pass, so a change shows at once, and 7000, the
    // transport's own port, is treated no differently.
    q.port = port;
    q.sources.clear();
    q.waiting.emplace_back(9, 0xAB);
    loop.RunOnce(0);
    ASSERT_EQ(q.sources.size(), 1u);
    EXPECT_EQ(q.sources[0].family, RBK_AF_INET);
    EXPECT_EQ(q.sources[0].port, RbkHostToNet16(static_cast<uint16_t>(port)));
    EXPECT_EQ(q.sources[0].address, RbkHostToNet32(0x7F000001u));
  }
  // A datagram too long for the 4,096-byte buffer is lost and ends the pass.
  q.waiting.emplace_back(5000, 0);
  q.waiting.emplace_back(5, 0);
  size_t before = q.delivered.size();
  loop.RunOnce(0);
  EXPECT_EQ(q.delivered.size(), before);
  loop.RunOnce(0);
  EXPECT_EQ(q.delivered.size(), before + 1);
}

TEST(Transport, AddressText) {
  // Exactly four decimal parts from 0 to 255 are taken, with nothing after them: even one trailing
  // space fails. The result is in network byte order.
  struct Case {
    const char* text;
    bool ok;
    uint32_t host;
  } cases[] = {{"127.0.0.1", true, 0x7F000001}, {"10.1.2.3", true, 0x0A010203}, {"256.0.0.1", false, 0},
               {"1.2.3", false, 0},              {"1.2.3.4.5", false, 0},        {"", false, 0},
               {"a.b.c.d", false, 0},            {"1.2.3.4 ", false, 0}};
  for (const Case& c : cases) {
    uint32_t address = 0;
    EXPECT_EQ(RbkParseIPv4(c.text, &address), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, RbkHostToNet32(c.host)) << c.text;
    }
  }
}

struct Counter : IPollSink {
  int periodic = 0, loops = 0;
  bool result = true;
  // The comma counts the call first and then yields result; a false makes RunOnce return true.
  bool ServicePeriodic(void*, int32_t) override { return ++periodic, result; }
  bool ServiceLoop(void*) override { return ++loops, result; }
};

TEST(PollLoop, PassesAndTimeOuts) {
  FakePlatform platform;
  RbkClock clock;
  PollLoop loop(&clock);
  Counter loop_sink, periodic_sink;
  loop.RegisterLoop(&loop_sink, nullptr);
  loop.RegisterPeriodic(&periodic_sink, nullptr, 100);
  EXPECT_FALSE(loop.RunOnce(0));
  EXPECT_EQ(loop_sink.loops, 1);
  EXPECT_EQ(periodic_sink.periodic, 0);
  EXPECT_EQ(FakePlatform::sleeps, 0);  // a time-out of 0 never waits
  loop.RunOnce(500);  // waits only until the periodic sink is due
  EXPECT_EQ(FakePlatform::now_ms, 1100u);
  loop.RunOnce(0);
  EXPECT_EQ(periodic_sink.periodic, 1);
  loop_sink.result = false;
  EXPECT_TRUE(loop.RunOnce(0));
}

TEST(FixedContainers, CapacityAndWrap) {
  // One slot always stays free, so 64 slots hold 63 items. After two pops and two pushes the ring
  // holds 2 to 64, with 64 in slot 0, and 62 is the last valid index.
  FixedRing<int, 64> ring;
  for (int i = 0; i < 63; i++) ring.push(i);
  EXPECT_THROW(ring.push(63), std::runtime_error);
  ring.pop();
  ring.push(63);  // into slot 63
  ring.pop();
  ring.push(64);  // wraps to slot 0
  EXPECT_EQ(ring.item(0), 2);
  EXPECT_EQ(ring.item(61), 63);
  EXPECT_EQ(ring.item(62), 64);
  EXPECT_THROW(ring.item(63), std::runtime_error);

  // The list too holds one less than its size: 15 of 16.
  FixedList<int, 16> list;
  for (int i = 0; i < 15; i++) list.push_back(i);
  EXPECT_THROW(list.push_back(15), std::runtime_error);
  EXPECT_EQ(list.at(14), 14);
  EXPECT_THROW(list.at(15), std::runtime_error);
  EXPECT_THROW(list.at(-1), std::runtime_error);
}

}  // namespace
