// Endpoint messages and protocol: the bytes on the wire, the handshake, acknowledgement, silence,
// measurements, and datagrams from a hostile peer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "endpoint_rig.h"
#include "rbk_support.h"

namespace {

constexpr uint16_t kPeer = 0x1234;

Bytes Tail(const Bytes& b, size_t from) { return Bytes(b.begin() + static_cast<long>(from), b.end()); }

std::vector<EndpointEvent::Type> Types(const std::vector<EndpointEvent>& events) {
  std::vector<EndpointEvent::Type> types;
  for (const EndpointEvent& e : events) types.push_back(e.type);
  return types;
}

// Members are built in declaration order, so `platform` is there before `rig` and outlives it.
// Several tests also build a rig per case, which keeps sequence numbers and events apart.
class Endpoint : public ::testing::Test {
 protected:
  FakePlatform platform;
  EndpointRig rig;
};

TEST_F(Endpoint, MessageSizes) {
  // An Input message is 32 bytes plus the stream rounded up to whole bytes: 9 bits need 2 bytes,
  // giving 34, and 4,095 bits need 512, giving 544.
  struct Case {
    uint8_t type;
    uint16_t num_bits;
    int bytes;
  } cases[] = {{UdpMsg::SyncRequest, 0, 12}, {UdpMsg::SyncReply, 0, 9},   {UdpMsg::Input, 0, 32},
               {UdpMsg::Input, 1, 33},       {UdpMsg::Input, 8, 33},      {UdpMsg::Input, 9, 34},
               {UdpMsg::Input, 4095, 544},   {UdpMsg::QualityReport, 0, 10}, {UdpMsg::QualityReply, 0, 9},
               {UdpMsg::KeepAlive, 0, 5},    {UdpMsg::InputAck, 0, 9}};
  for (const Case& c : cases) {
    UdpMsg msg{};
    msg.hdr.type = c.type;
    msg.u.input.num_bits = c.num_bits;
    EXPECT_EQ(msg.PacketSize(), c.bytes) << int(c.type) << "/" << c.num_bits;
  }
  UdpMsg unknown{};
  unknown.hdr.type = 9;
  EXPECT_THROW(unknown.BodySize(), std::runtime_error);
}

TEST_F(Endpoint, SyncRequestBytes) {
  std::srand(7);
  rig.endpoint.BeginHandshake();
  ASSERT_EQ(rig.sent.size(), 1u);
  const Bytes& request = rig.sent[0];
  ASSERT_EQ(request.size(), 12u);
  EXPECT_EQ(request[0] | request[1] << 8, rig.endpoint.Magic());
  EXPECT_GE(rig.endpoint.Magic(), 1);
  EXPECT_LE(rig.endpoint.Magic(), 32767);
  EXPECT_EQ(Bytes(request.begin() + 2, request.begin() + 5), (Bytes{0, 0, UdpMsg::SyncRequest}));
  uint32_t random = request[5] | request[6] << 8 | request[7] << 16 | static_cast<uint32_t>(request[8]) << 24;
  EXPECT_LE(random, 32767u);
  EXPECT_EQ(Tail(request, 9), (Bytes{0, 0, 0}));
}

// The worked example: acknowledged through frame 9 (00 00), frames 10 and 11 pending with 01 00.
TEST_F(Endpoint, InputMessageWorkedExample) {
  rig.Handshake(kPeer);
  for (int f = 0; f <= 11; f++) rig.QueueLocal(f, f >= 10 ? Bytes{1, 0} : Bytes{0, 0});
  std::vector<Bytes> nine(9, Bytes{0, 0});
  rig.DeliverNext(InputMessage(0, 0, 0, nine, Bytes{0, 0}, 10));  // the peer's 0..8, acking our 10
  rig.status[0].Set(false, 11);
  rig.status[1].Set(false, 8);
  // QueueLocal already sent messages of its own; dropping them leaves the resend as the only Input
  // message to find.
  rig.sent.clear();
  rig.Advance(201);
  rig.Pass();  // the resend
  std::vector<Bytes> inputs = rig.Sent(UdpMsg::Input);
  ASSERT_EQ(inputs.size(), 1u);
  // Status words come first: 11 << 1 = 0x16, 8 << 1 = 0x10, then two entries still at -1. Start
  // frame 0x0A is 10, and ack word 0x10 is the peer's frame 8 << 1. The stream has 0x0C = 12 bits:
  // marker 1, value 1, eight index bits of 0 and an end bit for frame 10, then a lone end bit for
  // frame 11.
  Bytes expected = {0x16, 0, 0, 0, 0x10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x0A, 0, 0, 0,
                    0x10, 0, 0, 0, 0x0C, 0x00, 0x02, 0x03, 0x00};
  EXPECT_EQ(inputs[0].size(), 34u);
  EXPECT_EQ(Tail(inputs[0], 5), expected);
}

TEST_F(Endpoint, EmptyInputMessageAndAckOfNothing) {
  // With nothing received the ack frame is -1, which shifts to 0xFFFFFFFE; closing adds the
  // disconnect flag in bit 0 and makes it 0xFFFFFFFF.
  struct Case {
    bool close;
    Bytes ack_word;
  } cases[] = {{false, {0xFE, 0xFF, 0xFF, 0xFF}}, {true, {0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    EndpointRig r;
    r.Handshake(kPeer);
    if (c.close) r.endpoint.Close();
    r.sent.clear();
    r.QueueLocal(0, Bytes{5, 0});  // not Running when closed: nothing new is pending then
    Bytes msg = r.Sent(UdpMsg::Input).back();
    // Queueing on a closed endpoint still sends the bare 32-byte fixed part, which carries the
    // disconnect flag to the peer.
    if (c.close) {
      EXPECT_EQ(msg.size(), 32u);
      EXPECT_EQ(Bytes(msg.begin() + 21, msg.begin() + 25), (Bytes{0, 0, 0, 0}));
      EXPECT_EQ(msg[31], 0);  // input size of an empty stream
    }
    EXPECT_EQ(Bytes(msg.begin() + 25, msg.begin() + 29), c.ack_word);
  }
}

TEST_F(Endpoint, ChangeRecordsAndUnchangedFrames) {
  rig.Handshake(kPeer);
  rig.QueueLocal(0, Bytes{0, 2});  // bit 9 set
  for (int f = 1; f <= 5; f++) rig.QueueLocal(f, Bytes{0, 2});
  Bytes msg = rig.Sent(UdpMsg::Input).back();
  EXPECT_EQ(msg[29], 10 + 1 + 5);  // one change record and its end bit, then five one-bit frames
  // 1, 1, then 9 least significant first (1,0,0,1,0,0,0,0), end 0
  EXPECT_EQ(msg[32], 0b00100111);
  EXPECT_EQ(DecodeStream(msg, Bytes{0, 0}), std::vector<Bytes>(6, Bytes{0, 2}));
}

// 18-byte inputs that flip every bit cost 1,441 bits a frame: a message stops after two frames, and
// what it holds is still a stream the peer reads.
TEST_F(Endpoint, EncoderStopsBeforeTheStreamLimit) {
  EndpointRig r(18);
  r.Handshake(kPeer);
  Bytes ones(18, 0xFF), zeros(18, 0);
  for (int f = 0; f < 6; f++) r.QueueLocal(f, f % 2 ? zeros : ones);
  Bytes msg = r.Sent(UdpMsg::Input).back();
  // All 144 bits of a frame change, so it costs 144 * 10 + 1 = 1,441 stream bits. Two frames take
  // 2,882, while a third would bring 4,323, more than the 4,096 bits of a 512-byte stream.
  EXPECT_EQ(msg[29] | msg[30] << 8, 2 * 1441);
  EXPECT_EQ(DecodeStream(msg, zeros), (std::vector<Bytes>{ones, zeros}));

  EndpointRig peer(18);
  peer.Handshake(r.endpoint.Magic());
  // The message keeps r's magic, which `peer` took on in its handshake, so just the sequence
  // number is replaced. After five replies the count stands at 5, and the low byte is enough.
  msg[2] = static_cast<uint8_t>(peer.peer_sequence);
  msg[3] = 0;
  peer.Deliver(msg);
  std::vector<EndpointEvent> events = peer.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].input.frame, 1);
}

TEST_F(Endpoint, HandshakeEventsAndRetries) {
  rig.endpoint.BeginHandshake();
  EXPECT_EQ(rig.Sent(UdpMsg::SyncRequest).size(), 1u);
  rig.Advance(500);
  rig.Pass();
  EXPECT_EQ(rig.Sent(UdpMsg::SyncRequest).size(), 1u);  // not before 500 ms have passed
  rig.Advance(1);
  rig.Pass();
  EXPECT_EQ(rig.Sent(UdpMsg::SyncRequest).size(), 2u);

  // A reply to the first request (replaced by the retry) counts for nothing.
  Bytes stale = Message(UdpMsg::SyncReply, kPeer, 0);
  const Bytes first = rig.Sent(UdpMsg::SyncRequest)[0];
  stale.insert(stale.end(), first.begin() + 5, first.begin() + 9);
  if (first != rig.Sent(UdpMsg::SyncRequest)[1]) {
    rig.Deliver(stale);
    EXPECT_TRUE(rig.Events().empty());
  }
  std::vector<EndpointEvent> events;
  for (int i = 0; i < 5; i++) {
    const Bytes request = rig.Sent(UdpMsg::SyncRequest).back();
    Bytes reply = Message(UdpMsg::SyncReply, kPeer, static_cast<uint16_t>(i + 1));
    reply.insert(reply.end(), request.begin() + 5, request.begin() + 9);
    rig.Deliver(reply);
    for (const EndpointEvent& e : rig.Events()) events.push_back(e);
    // One counted reply lengthens the retry wait from 500 to 2,000 ms. The retry is due after the
    // limit, not on it, hence the extra millisecond.
    if (i == 0) {
      size_t before = rig.Sent(UdpMsg::SyncRequest).size();
      rig.Advance(2000);
      rig.Pass();
      EXPECT_EQ(rig.Sent(UdpMsg::SyncRequest).size(), before);  // 2,000 ms once a reply counted
      rig.Advance(1);
      rig.Pass();
      EXPECT_EQ(rig.Sent(UdpMsg::SyncRequest).size(), before + 1);
    }
  }
  // Five replies raise six events: the first brings both Connected and Synchronizing 1 of 5, the
  // next three bring counts 2 to 4, and the fifth brings Synchronized instead of a count of 5.
  ASSERT_EQ(Types(events), (std::vector<EndpointEvent::Type>{EndpointEvent::Connected, EndpointEvent::Synchronizing,
                                                             EndpointEvent::Synchronizing, EndpointEvent::Synchronizing,
                                                             EndpointEvent::Synchronizing, EndpointEvent::Synchronized}));
  for (int i = 1; i <= 4; i++) {
    EXPECT_EQ(events[static_cast<size_t>(i)].count, i);
    EXPECT_EQ(events[static_cast<size_t>(i)].total, 5);
  }
  EXPECT_TRUE(rig.endpoint.IsRunning());
  EXPECT_EQ(rig.endpoint.RemoteMagic(), kPeer);
}

TEST_F(Endpoint, StrangersAreRejectedUntilTheHandshake) {
  rig.endpoint.BeginHandshake();
  rig.Deliver(InputMessage(kPeer, 1, 0, {Bytes{1, 0}}, Bytes{0, 0}, -1));
  rig.Deliver(Message(UdpMsg::KeepAlive, kPeer, 2));
  rig.Deliver(Message(UdpMsg::KeepAlive, 0, 3));  // magic 0 is nobody's
  EXPECT_TRUE(rig.Events().empty());
  // Unlike the messages above, a sync request from an unknown magic is answered, or two new peers
  // could never begin. The reply returns its random number: 4321 is 0x10E1, sent as E1 10 00 00.
  Bytes request = Message(UdpMsg::SyncRequest, kPeer, 4);
  Put32(request, 4321);
  Put16(request, 0);
  request.push_back(0);
  rig.Deliver(request);
  Bytes reply = rig.Sent(UdpMsg::SyncReply).back();
  EXPECT_EQ(Tail(reply, 5), (Bytes{0xE1, 0x10, 0, 0}));
}

TEST_F(Endpoint, SequenceWindow) {
  // What counts is the 16-bit difference next - last, accepted from 0 to 32,768. From 100, 32868
  // is exactly 32,768 ahead and passes, 32869 is one too far, and 99 wraps to 65,535 and looks
  // old. An equal number passes.
  struct Case {
    uint16_t last, next;
    bool accepted;
  } cases[] = {{100, 99, false}, {100, 100, true}, {100, 101, true}, {100, 32868, true}, {100, 32869, false},
               {0, 65535, false}, {100, 32867, true}};
  for (const Case& c : cases) {
    EndpointRig r;
    r.Handshake(kPeer);
    // Walk the window there in steps it accepts.
    for (uint16_t seq = r.endpoint.LastReceiveSequence(); seq != c.last;) {
      // The cast wraps the difference at 65,536, so a target past the wrap is reached too. Steps
      // of 20,000 stay inside the 32,768 window, and landing exactly on the target ends the loop.
      seq = static_cast<uint16_t>(c.last - seq) < 20000 ? c.last : static_cast<uint16_t>(seq + 20000);
      r.Deliver(Message(UdpMsg::KeepAlive, kPeer, seq));
    }
    ASSERT_EQ(r.endpoint.LastReceiveSequence(), c.last);
    r.Deliver(InputMessage(kPeer, c.next, 0, {Bytes{1, 0}}, Bytes{0, 0}, -1));
    EXPECT_EQ(r.Events().size(), c.accepted ? 1u : 0u) << c.last << " then " << c.next;
  }
}

TEST_F(Endpoint, RepeatedFramesAreSkippedAndAcksDropPending) {
  rig.Handshake(kPeer);
  std::vector<Bytes> five;
  for (uint8_t i = 0; i < 5; i++) five.push_back(Bytes{i, 0});
  rig.DeliverNext(InputMessage(0, 0, 0, five, Bytes{0, 0}, -1));
  EXPECT_EQ(rig.Events().size(), 5u);
  std::vector<Bytes> two_to_six;
  for (uint8_t i = 2; i <= 6; i++) two_to_six.push_back(Bytes{i, 0});
  // Frame 2 is coded against frame 1, hence the base 01 00. Frames 2 to 4 are already known and
  // raise no event, which leaves 5 and 6.
  rig.DeliverNext(InputMessage(0, 0, 2, two_to_six, Bytes{1, 0}, -1));
  std::vector<EndpointEvent> events = rig.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].input.frame, 5);
  EXPECT_EQ(events[1].input.bits[0], 6);

  for (int f = 0; f <= 24; f++) rig.QueueLocal(f, Bytes{static_cast<uint8_t>(f), 0});
  rig.DeliverNext(InputMessage(0, 0, 0, {}, Bytes{0, 0}, 20));
  EXPECT_EQ(rig.endpoint.PendingOutputs(), 5);  // 20 to 24
  rig.QueueLocal(25, Bytes{25, 0});
  Bytes msg = rig.Sent(UdpMsg::Input).back();
  EXPECT_EQ(msg[21], 20);
  // Frame 19 was the last one dropped by the ack and is now the base of the stream, so a message
  // starting at 20 decodes correctly from 19's bits.
  std::vector<Bytes> decoded = DecodeStream(msg, Bytes{19, 0});
  ASSERT_EQ(decoded.size(), 6u);
  EXPECT_EQ(decoded[0], (Bytes{20, 0}));
}

TEST_F(Endpoint, SilenceInterruptsThenDisconnects) {
  // A timeout of 0 switches off both events, while a stall of 0 switches off just the notice and
  // the disconnect still comes.
  struct Case {
    uint32_t timeout, stall;
    bool interrupted, disconnected;
  } cases[] = {{12000, 2000, true, true}, {0, 2000, false, false}, {12000, 0, false, true}};
  for (const Case& c : cases) {
    EndpointRig r;
    r.Handshake(kPeer);
    r.endpoint.SetPeerTimeout(c.timeout);
    r.endpoint.SetStallNotice(c.stall);
    r.DeliverNext(Message(UdpMsg::KeepAlive, 0, 0));
    std::vector<EndpointEvent> events;
    auto run_to = [&](uint32_t ms) {
      r.now = 100000 + ms;
      r.Pass();
      for (const EndpointEvent& e : r.Events()) events.push_back(e);
    };
    run_to(2000);
    EXPECT_TRUE(events.empty());
    run_to(2001);
    if (c.interrupted) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].type, EndpointEvent::NetworkInterrupted);
      // What is left of the timeout when the notice goes out: 12,000 - 2,000.
      EXPECT_EQ(events[0].disconnect_timeout, 10000);
      r.DeliverNext(Message(UdpMsg::KeepAlive, 0, 0));  // heard again at 2001: resumed
      for (const EndpointEvent& e : r.Events()) events.push_back(e);
      EXPECT_EQ(events.back().type, EndpointEvent::NetworkResumed);
      run_to(4002);  // silent again: a second interruption
      EXPECT_EQ(events.back().type, EndpointEvent::NetworkInterrupted);
    }
    events.clear();
    run_to(14001);
    // In the first case the peer was last heard at 2001, so 14001 is exactly 12,000 ms of silence
    // and 14002 is one more. The pass at 20000 checks that the event isn't repeated.
    run_to(14002);
    run_to(20000);
    int disconnects = 0;
    for (const EndpointEvent& e : events) disconnects += e.type == EndpointEvent::Disconnected;
    EXPECT_EQ(disconnects, c.disconnected ? 1 : 0) << c.timeout << "/" << c.stall;
  }
}

TEST_F(Endpoint, DisconnectRequestAndTimeoutRaiseOneEvent) {
  rig.Handshake(kPeer);
  rig.endpoint.SetPeerTimeout(1000);
  // The last argument sets the disconnect flag. The 5,000 ms below then exceed the 1,000 ms
  // timeout as well, and that second cause must not raise a second event.
  rig.DeliverNext(InputMessage(0, 0, 0, {}, Bytes{0, 0}, -1, true));
  rig.Advance(5000);
  rig.Pass();
  std::vector<EndpointEvent> events = rig.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EndpointEvent::Disconnected);
}

TEST_F(Endpoint, ShutsDownFiveSecondsAfterClose) {
  rig.Handshake(kPeer);
  rig.endpoint.Close();
  RbkAddress from{RBK_AF_INET, RbkHostToNet16(7001), RbkHostToNet32(0x7F000001), {}};
  rig.Advance(5000);
  rig.Pass();
  EXPECT_TRUE(rig.endpoint.Owns(from));
  rig.Advance(1);
  rig.Pass();
  EXPECT_FALSE(rig.endpoint.Owns(from));
  EXPECT_FALSE(rig.endpoint.IsStarted());
}

TEST_F(Endpoint, QualityReportsAndRoundTrips) {
  rig.Handshake(kPeer);
  rig.now = 1000;
  rig.Pass();  // first report, ping 1000
  Bytes report = rig.Sent(UdpMsg::QualityReport).back();
  EXPECT_EQ(report[6] | report[7] << 8, 1000);
  // The round trip is now - pong in unsigned arithmetic, so it holds even though 1000 - 59999
  // wraps. A result of 60,000 or more is ignored and the last value stays; a pong 5 ms in the
  // future gives a huge difference and is ignored too.
  struct Case {
    uint32_t pong;   // relative to now
    int round_trip;  // afterwards
  } cases[] = {{45, 45}, {59999, 59999}, {60000, 59999}, {static_cast<uint32_t>(-5), 59999}, {0, 0}};
  for (const Case& c : cases) {
    Bytes reply = Message(UdpMsg::QualityReply, 0, 0);
    Put32(reply, rig.now - c.pong);
    rig.DeliverNext(reply);
    EXPECT_EQ(rig.endpoint.RoundTrip(), c.round_trip) << "now - " << static_cast<int>(c.pong);
  }
  // Advantage: the peer's last frame 300 plus the round trip in frames, against the local 302.
  Bytes reply = Message(UdpMsg::QualityReply, 0, 0);
  Put32(reply, rig.now - 45);
  rig.DeliverNext(reply);
  std::vector<Bytes> frames(301, Bytes{0, 0});
  rig.DeliverNext(InputMessage(0, 0, 0, std::vector<Bytes>(frames.begin(), frames.begin() + 50), Bytes{0, 0}, -1));
  // Frames may run at most 64 past the local frame, so that moves up before each batch of 50.
  // Reading the events makes room for the next batch. The last batch is frame 300 alone.
  for (int start = 50; start <= 300; start += 50) {
    rig.endpoint.NoteLocalFrame(start);
    rig.Events();
    int end = std::min(start + 50, 301);
    rig.DeliverNext(InputMessage(0, 0, static_cast<uint32_t>(start),
                                 std::vector<Bytes>(frames.begin() + start, frames.begin() + end), Bytes{0, 0}, -1));
  }
  ASSERT_EQ(rig.endpoint.LastReceivedFrame(), 300);
  rig.endpoint.NoteLocalFrame(302);
  // The 45 ms measured above count as 2 frames, so the peer is put at 300 + 2 = 302, level with
  // the local frame.
  EXPECT_EQ(rig.endpoint.LocalFrameAdvantage(), 0);
  rig.endpoint.NoteLocalFrame(102);  // 300 + 2 - 102 = 200, sent as its low 8 bits
  rig.Advance(1001);
  rig.Pass();
  report = rig.Sent(UdpMsg::QualityReport).back();
  EXPECT_EQ(static_cast<int8_t>(report[5]), -56);
}

TEST_F(Endpoint, StatisticsLine) {
  ScopedWorkDir dir;
  FakePlatform::env["rbk.log"] = "1";
  rig.now = 10000;
  rig.endpoint.SetStatsCounters(0, 0, 0);
  rig.endpoint.UpdateStats();  // the first pass only starts the clock
  EXPECT_EQ(rig.endpoint.SendRate(), 0);
  EXPECT_EQ(dir.LogText().find("Network Stats"), std::string::npos);
  // 120 packets add 28 bytes of IPv4 and UDP header each, 3,360 in all, or 56 % of the 6,000
  // payload bytes. Together 9,360 bytes are 9.14 KB, and over 2 s that is 4.57 KB a second, which
  // SendRate cuts to 4.
  rig.endpoint.SetStatsCounters(120, 6000, 10000);
  rig.now = 12000;
  rig.endpoint.UpdateStats();
  EXPECT_EQ(rig.endpoint.SendRate(), 4);
  EXPECT_NE(dir.LogText().find("udpproto1 | Network Stats -- Bandwidth: 4.57 KBps   Packets Sent:   120 (60.00 pps)   "
                               "KB Sent: 9.14    UDP Overhead: 56.00 %.\n"),
            std::string::npos)
      << dir.LogText();
}

// Everything in a datagram comes from the other player: none of these may raise, assert or reach
// past the bytes; each is dropped whole.
TEST_F(Endpoint, HostileDatagramsAreDropped) {
  const Bytes zero{0, 0};
  auto one = [](uint8_t b) { return Bytes{b, 0}; };
  auto run = [&](int n) {
    std::vector<Bytes> v;
    for (int i = 0; i < n; i++) v.push_back(one(static_cast<uint8_t>(i & 1)));
    return v;
  };
  auto patch = [](Bytes b, size_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) b[at++] = v;
    return b;
  };
  // Each frame changes one bit and costs 11 stream bits, so 22 bits fill 3 bytes. Positions
  // patched below: type at 4, start frame at 21, num_bits at 29, input size at 31.
  Bytes good = InputMessage(0, 0, 0, {one(1), one(3)}, zero, -1);
  // num_bits 5 cuts the first 10-bit record in two, and 10 leaves that record whole but without
  // its end bit. The 4096 case is padded to 512 stream bytes so that its length can't be why it is
  // dropped. Index 16 is built with 3-byte inputs and then relabelled as size 2, where indexes end
  // at 15. Frames 30 to 65 are few enough but end one past 64.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"type 0", Message(0, 0, 0)},
      {"type 8", Message(8, 0, 0)},
      {"type 255 with a body", patch(good, 4, {255})},
      {"short sync request", Bytes(Message(UdpMsg::SyncRequest, 0, 0))},
      {"short quality report", [] { Bytes b = Message(UdpMsg::QualityReport, 0, 0); Put32(b, 1); return b; }()},
      {"short input ack", [] { Bytes b = Message(UdpMsg::InputAck, 0, 0); Put16(b, 1); return b; }()},
      {"input without its fixed part", Bytes(good.begin(), good.begin() + 31)},
      {"stream longer than the datagram", Bytes(good.begin(), good.end() - 1)},
      {"num_bits 4096", [&] { Bytes b = patch(good, 29, {0x00, 0x10}); b.resize(32 + 512, 0); return b; }()},
      {"input size 3", patch(good, 31, {3})},
      {"input size 0 with a stream", patch(good, 31, {0})},
      {"change index 16", patch(InputMessage(0, 0, 0, {Bytes{0, 0, 1}}, Bytes{0, 0, 0}, -1), 31, {2})},
      {"record past num_bits", patch(good, 29, {5, 0})},
      {"end bit past num_bits", patch(good, 29, {10, 0})},
      {"start frame negative", patch(good, 21, {0, 0, 0, 0x80})},
      {"first start frame beyond the local frame + 64", InputMessage(0, 0, 65, {one(1)}, zero, -1)},
      {"64 new frames", InputMessage(0, 0, 0, run(64), zero, -1)},
      {"frames beyond the local frame + 64", InputMessage(0, 0, 30, run(36), zero, -1)},
  };
  for (const Case& c : cases) {
    EndpointRig r;
    r.Handshake(kPeer);
    EXPECT_NO_THROW(r.DeliverNext(c.bytes)) << c.what;
    EXPECT_TRUE(r.Events().empty()) << c.what;
    EXPECT_EQ(r.endpoint.LastReceivedFrame(), -1) << c.what;
    // The limits themselves are fine.
    EXPECT_NO_THROW(r.DeliverNext(InputMessage(0, 0, 64, {one(1)}, zero, -1))) << c.what;
    // A first message may start later than frame 0, which moves the last frame from -1 straight to
    // 64.
    EXPECT_EQ(r.endpoint.LastReceivedFrame(), 64) << c.what;
  }
  EndpointRig r;
  r.Handshake(kPeer);
  // 63 new frames are taken, as many as one pass has event room for; the rest come again.
  r.DeliverNext(InputMessage(0, 0, 0, run(63), zero, -1));
  EXPECT_EQ(r.endpoint.LastReceivedFrame(), UdpProtocol::kMaxInputEvents - 1);
  EXPECT_EQ(static_cast<int>(r.Events().size()), UdpProtocol::kMaxInputEvents);
  r.DeliverNext(InputMessage(0, 0, 0, run(63), zero, -1));
  EXPECT_EQ(r.endpoint.LastReceivedFrame(), 62);
  // Past the first message, a stream may not start beyond the next expected frame.
  r.DeliverNext(InputMessage(0, 0, 64, {one(1)}, zero, -1));
  EXPECT_EQ(r.endpoint.LastReceivedFrame(), 62);
}

TEST_F(Endpoint, PeerTableGoingBackwardsKeepsTheMaximum) {
  rig.Handshake(kPeer);
  // Table words are frame << 1 with the disconnected flag in bit 0: 40 is frame 20 and 60 is frame
  // 30. In the second message 20 means frame 10, below the 20 already known, and 61 is still frame
  // 30 but disconnected.
  rig.DeliverNext(InputMessage(0, 0, 0, {}, Bytes{0, 0}, -1, false, {40, 60, 0xFFFFFFFE, 0xFFFFFFFE}));
  rig.DeliverNext(InputMessage(0, 0, 0, {}, Bytes{0, 0}, -1, false, {20, 61, 0xFFFFFFFE, 0xFFFFFFFE}));
  int last = 0;
  EXPECT_TRUE(rig.endpoint.PeerStatus(0, &last));
  EXPECT_EQ(last, 20);
  EXPECT_FALSE(rig.endpoint.PeerStatus(1, &last));  // the disconnected bit never clears
  EXPECT_EQ(last, 30);
}

// A peer that acknowledges nothing for 63 inputs is reported gone instead of failing a check.
TEST_F(Endpoint, UnacknowledgedOutputsEndInADisconnect) {
  rig.Handshake(kPeer);
  for (int f = 0; f < 63; f++) rig.QueueLocal(f, Bytes{1, 0});
  EXPECT_TRUE(rig.Events().empty());
  EXPECT_NO_THROW(rig.QueueLocal(63, Bytes{1, 0}));
  std::vector<EndpointEvent> events = rig.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EndpointEvent::Disconnected);
}

TEST(EndpointTestAids, SendLatencyHoldsMessagesBack) {
  FakePlatform platform;
  // The hold time falls between two thirds of the setting and just under it: 90 gives 60 to 89.
  // The oversized value is capped, and its range of 6,666 to 9,999 matches a cap of 10,000.
  struct Case {
    const char* delay;
    uint32_t min, max;
  } cases[] = {{"90", 60, 89}, {"-5", 0, 0}, {"99999999999", 6666, 9999}};
  for (const Case& c : cases) {
    FakePlatform::env["rbk.network.delay"] = c.delay;
    EndpointRig r;
    r.endpoint.BeginHandshake();
    uint32_t queued = r.now;
    // Steps of 1 ms make `waited` exact to the millisecond, and the 20,000 ms ceiling ends the
    // loop if nothing is ever sent.
    while (r.sent.empty() && r.now - queued < 20000) {
      r.Advance(1);
      r.Pass();
      if (c.max == 0) break;
    }
    if (c.max == 0) {
      EXPECT_EQ(r.sent.size(), 1u);  // a negative latency counts as none: sent at once
      continue;
    }
    ASSERT_EQ(r.sent.size(), 1u) << c.delay;
    uint32_t waited = r.now - queued;
    EXPECT_GE(waited, c.min) << c.delay;
    EXPECT_LE(waited, c.max) << c.delay;
  }
}

}  // namespace
