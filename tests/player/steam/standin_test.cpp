// The stand-in client library and the lobby service, through the Steam client layer: several
// clients in one process, each its own copy of the library.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "heap_figures.h"
#include "online_rig.h"
#include "platform/dynlib/dynlib.h"
#include "platform/steam/standin.h"
#include "platform/steam/lobby_wire.h"

namespace {

// A client that speaks the service's messages directly, as another program might.
struct RawClient {
  RawClient(LobbyHub& hub, uint64_t account) : hub(hub), connection(hub.Connect()) {
    EXPECT_TRUE(hub.Handle(connection, WireWriter(WireKind::Hello).U64(account).Text("Raw").Take()));
  }
  void Send(std::vector<uint8_t> message) { EXPECT_TRUE(hub.Handle(connection, message)); }
  void SendPacket(uint64_t to, size_t length) {
    std::vector<uint8_t> bytes(length, 0x5A);
    Send(WireWriter(WireKind::SendPacket).U64(to).U32(5).U32(2).Bytes(bytes.data(), bytes.size()).Take());
  }
  // Reads everything waiting; the lobby snapshots among it.
  std::vector<LobbySnapshot> Read() {
    std::vector<LobbySnapshot> lobbies;
    std::vector<uint8_t> message;
    while (hub.TakeMessage(connection, &message)) {
      WireReader in(message.data(), message.size());
      if (in.Kind() != WireKind::Lobby) continue;
      lobbies.emplace_back();
      EXPECT_TRUE(in.Snapshot(&lobbies.back()));
    }
    return lobbies;
  }
  LobbyHub& hub;
  LobbyHub::Connection connection;
};

constexpr uint64_t kFirstLobby = 0x0186000000000001ull;

// Two raw clients in one lobby: the first creates it, the second joins; both have read everything.
void MeetRaw(RawClient& owner, RawClient& joiner, uint64_t lobby) {
  owner.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
  joiner.Send(WireWriter(WireKind::JoinLobby).U64(2).U64(lobby).Take());
  owner.Read();
  joiner.Read();
}

LobbyHub::Limits PendingLimit(size_t max_pending) {
  LobbyHub::Limits limits;
  limits.max_pending = max_pending;
  return limits;
}

TEST(LobbyHub, APacketPastTheReadersBoundCutsItsSenderAndWhatItSentGoes) {
  LobbyHub hub(PendingLimit(1u << 20));
  RawClient reader(hub, 101), flooder(hub, 202);
  MeetRaw(reader, flooder, kFirstLobby);
  int sent = 0;
  while (hub.Has(flooder.connection) && sent++ < 100) flooder.SendPacket(101, 64u << 10);
  EXPECT_EQ(sent, 16);  // the sixteenth would pass the reader's bound with the fifteen before it
  std::vector<LobbyHub::Cut> cuts = hub.TakeCuts();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].connection, flooder.connection);
  EXPECT_EQ(cuts[0].account, 202u);
  EXPECT_STREQ(cuts[0].why, "floods a client that reads less");
  // Only the news that the flooder left waits for the reader, which goes on without reading.
  EXPECT_LT(hub.Waiting(reader.connection), 1000u);
  for (int i = 0; i < 100; i++) reader.Send(WireWriter(WireKind::KeepAlive).Take());
  EXPECT_TRUE(hub.Has(reader.connection));
  std::vector<LobbySnapshot> news = reader.Read();
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].members.size(), 1u);
}

// A hub on a clock of the test's own, with a small reserve and pool.
struct SmallHub {
  SmallHub() : hub(Limits(), [this] { return now; }) {}
  static LobbyHub::Limits Limits() {
    LobbyHub::Limits limits;
    limits.reserve = 64u << 10;
    limits.pool = 1u << 20;
    limits.read_grace_ms = 1000;
    return limits;
  }
  // What the hub may hold for its clients at most.
  size_t Bound(size_t clients) const { return clients * Limits().reserve + Limits().pool; }
  // A client whose socket took the start of what it was sent, then nothing more.
  void Stall(RawClient& client) {
    std::vector<LobbyHub::Span> spans;
    if (hub.Outgoing(client.connection, &spans, 64u << 10) > 0 && !stalled.count(client.connection)) {
      hub.Written(client.connection, 1000);
      stalled.insert(client.connection);
    }
  }
  void SetKeys(RawClient& owner, uint64_t lobby, int keys, char fill) {
    const std::string value(kWireMaxText, fill);
    for (int key = 0; key < keys; key++)
      owner.Send(WireWriter(WireKind::SetLobbyData).U64(lobby).Text("k" + std::to_string(key)).Text(value).Take());
  }
  uint64_t now = 1000;
  LobbyHub hub;
  std::set<LobbyHub::Connection> stalled;
};

// Members of a lobby full of data that never read its news, beside members and a pair that read:
// the news counts against each member it waits for, what waits stays within the bound, and past
// the pool only members that have not read for the grace are cut. A member that reads gets the
// latest news, though it is larger than its reserve.
TEST(LobbyHub, NewsThatAMemberDoesNotReadCountsAgainstItAndOnlyNonReadersAreCut) {
  SmallHub small;
  LobbyHub& hub = small.hub;
  RawClient owner(hub, 1), reader(hub, 2), pair1(hub, 3), pair2(hub, 4);
  owner.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(250).Take());
  reader.Send(WireWriter(WireKind::JoinLobby).U64(1).U64(kFirstLobby).Take());
  MeetRaw(pair1, pair2, kFirstLobby + 1);
  std::vector<std::unique_ptr<RawClient>> silent;
  for (uint64_t i = 0; i < 40; i++) {
    silent.push_back(std::make_unique<RawClient>(hub, 100 + i));
    silent.back()->Send(WireWriter(WireKind::JoinLobby).U64(1).U64(kFirstLobby).Take());
  }
  small.SetKeys(owner, kFirstLobby, 16, 'a');  // news of about 132 KiB, past the reserve
  const std::set<uint64_t> readers = {1, 2, 3, 4};
  std::vector<LobbyHub::Cut> cuts;
  size_t peak = 0;
  std::vector<LobbySnapshot> last_news;
  for (int second = 0; second < 12; second++) {
    small.SetKeys(owner, kFirstLobby, 1, static_cast<char>('b' + second));
    for (auto& member : silent)
      if (hub.Has(member->connection)) small.Stall(*member);
    pair1.SendPacket(4, 1000);
    pair2.SendPacket(3, 1000);
    for (RawClient* client : {&owner, &pair1, &pair2}) client->Read();
    std::vector<LobbySnapshot> news = reader.Read();
    if (!news.empty()) last_news = news;
    peak = std::max(peak, hub.WaitingTotal());
    for (const LobbyHub::Cut& cut : hub.TakeCuts()) cuts.push_back(cut);
    small.now += 1000;
  }
  EXPECT_LE(peak, small.Bound(44));
  EXPECT_GE(cuts.size(), 20u);
  for (const LobbyHub::Cut& cut : cuts) {
    EXPECT_FALSE(readers.count(cut.account)) << cut.account;
    EXPECT_STREQ(cut.why, "too much waiting for everyone");
  }
  ASSERT_FALSE(last_news.empty());
  EXPECT_EQ(last_news.back().data[0].second, std::string(kWireMaxText, static_cast<char>('b' + 11)));
  for (uint64_t connection : {owner.connection, reader.connection, pair1.connection, pair2.connection})
    EXPECT_TRUE(hub.Has(connection));
}

// Clients that ask for the room list and never read: an answer that finds the pool full is refused
// while everyone holding it may still read, and once the grace has passed the clients that did not
// read are cut to make room.
TEST(LobbyHub, ListAnswersPastThePoolAreRefusedThenTheirUnreadHoldersCut) {
  SmallHub small;
  LobbyHub& hub = small.hub;
  RawClient owner(hub, 1);
  owner.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
  small.SetKeys(owner, kFirstLobby, 16, 'a');
  owner.Read();
  auto ask = [&](RawClient& client) { client.Send(WireWriter(WireKind::RequestList).U64(7).U32(0).U32(0).Take()); };
  // The answer's kind and, for a list, the lobbies in it.
  auto answer = [&](RawClient& client) {
    std::vector<uint8_t> message;
    WireKind kind = WireKind::Welcome;
    WireReader in(nullptr, 0);
    while (kind == WireKind::Welcome && hub.TakeMessage(client.connection, &message)) {
      in = WireReader(message.data(), message.size());
      kind = in.Kind();
    }
    in.U64();
    return std::make_pair(kind, kind == WireKind::ListDone ? static_cast<int32_t>(in.U32()) : in.I32());
  };
  std::vector<std::unique_ptr<RawClient>> askers;
  for (uint64_t i = 0; i < 30; i++) {
    askers.push_back(std::make_unique<RawClient>(hub, 100 + i));
    ask(*askers.back());
    small.Stall(*askers.back());
    EXPECT_LE(hub.WaitingTotal(), small.Bound(32));
  }
  EXPECT_TRUE(hub.TakeCuts().empty());
  RawClient late(hub, 2);
  ask(late);
  EXPECT_EQ(answer(late), std::make_pair(WireKind::CallDone, 0));  // refused: a failed call
  small.now += 1000;
  ask(late);
  EXPECT_EQ(answer(late), std::make_pair(WireKind::ListDone, 1));
  std::vector<LobbyHub::Cut> cuts = hub.TakeCuts();
  ASSERT_FALSE(cuts.empty());
  for (const LobbyHub::Cut& cut : cuts) EXPECT_GE(cut.account, 100u);
  EXPECT_LE(hub.WaitingTotal(), small.Bound(32));
}

// What the heap and the page store hold in use; 0 where another allocator (a sanitizer's) stands in
// for the heap.
size_t HeapInUse() {
  if (!PlatformHeap()) return 0;
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + page_store::Count().live;
}

// The processor time this thread has spent, in ms.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// What the hub holds for clients that never read counts at least at what the heap spends on it:
// ten-byte answers, relays from two senders in turn, and news of a lobby full of data.
TEST(LobbyHub, WhatWaitsCountsAtWhatTheHeapSpendsOnIt) {
  if (HeapInUse() == 0) GTEST_SKIP() << "the heap is not the platform's";
  LobbyHub hub;
  RawClient owner(hub, 1), first(hub, 2), second(hub, 3), reader(hub, 4);
  owner.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(250).Take());
  const std::string value(kWireMaxText, 'v');
  for (int key = 0; key < 64; key++)
    owner.Send(WireWriter(WireKind::SetLobbyData).U64(kFirstLobby).Text("k" + std::to_string(key)).Text(value).Take());
  for (RawClient* client : {&first, &second, &reader})
    client->Send(WireWriter(WireKind::JoinLobby).U64(2).U64(kFirstLobby).Take());
  std::vector<std::unique_ptr<RawClient>> askers;
  for (uint64_t i = 0; i < 8; i++) askers.push_back(std::make_unique<RawClient>(hub, 100 + i));
  for (RawClient* client : {&owner, &first, &second, &reader}) client->Read();
  for (auto& asker : askers) asker->Read();
  const size_t heap = HeapInUse(), counted = hub.WaitingTotal();
  for (int i = 0; i < 5000; i++)
    for (auto& asker : askers) asker->SendPacket(999, 1);  // no such account: a "peer failed" answer
  for (int i = 0; i < 2000; i++) (i % 2 ? first : second).SendPacket(4, 100);
  EXPECT_TRUE(hub.TakeCuts().empty());
  EXPECT_LE(HeapInUse() - heap, hub.WaitingTotal() - counted + (64u << 10));
  // The news, given its bytes for each member in turn (a stream that took a little of it).
  owner.Send(WireWriter(WireKind::SetLobbyData).U64(kFirstLobby).Text("k0").Text(std::string(kWireMaxText, 'w')).Take());
  for (RawClient* client : {&first, &second, &reader}) {
    std::vector<LobbyHub::Span> spans;
    ASSERT_GT(hub.Outgoing(client->connection, &spans, 1000), 0u);
    hub.Written(client->connection, 1);
  }
  EXPECT_LE(HeapInUse() - heap, hub.WaitingTotal() - counted + (64u << 10));
}

// A reader sent 16 KiB packets by two members in turn, its stream taking less than that each pass
// at odd lengths, then all of it: the bytes of a message stay where they were queued until they
// are written (nothing copies what waits to grow or compact it), the stream carries every packet
// whole and in order, and the heap spends no more on what waits than is counted.
TEST(LobbyHub, WhatWaitsStaysWhereItWasQueuedUntilItIsWritten) {
  LobbyHub hub;
  RawClient reader(hub, 1), first(hub, 2), second(hub, 3);
  reader.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(3).Take());
  for (RawClient* member : {&first, &second}) member->Send(WireWriter(WireKind::JoinLobby).U64(2).U64(kFirstLobby).Take());
  for (RawClient* client : {&reader, &first, &second}) client->Read();
  constexpr int kPasses = 60, kPerPass = 4;
  constexpr size_t kPacket = 16u << 10;
  std::vector<std::vector<uint8_t>> sent;  // in the order queued
  for (int i = 0; i < 2 * kPasses * kPerPass; i++) {
    std::vector<uint8_t> payload(kPacket, static_cast<uint8_t>(i * 31));
    std::memcpy(payload.data(), &i, sizeof(i));
    sent.push_back(WireWriter(WireKind::SendPacket).U64(1).U32(5).U32(2).Bytes(payload.data(), payload.size()).Take());
  }
  std::vector<uint8_t> stream;
  stream.reserve(sent.size() * (kPacket + 64));
  // Where each run of the stream was seen last: its offset in the stream, its address, its length.
  struct Seen {
    size_t offset;
    const uint8_t* data;
    size_t length;
  };
  std::vector<Seen> seen, now;
  seen.reserve(4096);
  now.reserve(4096);
  std::vector<LobbyHub::Span> spans;
  spans.reserve(4096);
  size_t moved = 0;
  auto write = [&](size_t most) {
    spans.clear();
    const size_t length = hub.Outgoing(reader.connection, &spans, most);
    now.clear();
    size_t offset = stream.size();
    for (const LobbyHub::Span& span : spans) {
      for (const Seen& before : seen) {
        if (offset >= before.offset && offset < before.offset + before.length &&
            span.data != before.data + (offset - before.offset))
          moved++;
      }
      now.push_back(Seen{offset, span.data, span.length});
      offset += span.length;
    }
    std::swap(seen, now);
    // A socket that takes most bytes at the most.
    const size_t taken = std::min(length, most);
    size_t left = taken;
    for (const LobbyHub::Span& span : spans) {
      const size_t part = std::min(span.length, left);
      stream.insert(stream.end(), span.data, span.data + part);
      left -= part;
    }
    hub.Written(reader.connection, taken);
    return taken;
  };
  const size_t heap = HeapInUse(), counted = hub.WaitingTotal();
  size_t next = 0;
  for (int pass = 0; pass < kPasses; pass++) {
    for (int i = 0; i < kPerPass; i++) {
      first.Send(sent[next++]);
      second.Send(sent[next++]);
    }
    write(60000 + 997 * static_cast<size_t>(pass));
    if (heap != 0) {
      EXPECT_LE(HeapInUse(), heap + (hub.WaitingTotal() - counted) + (64u << 10));
    }
  }
  EXPECT_GT(hub.Waiting(reader.connection), 1u << 20);
  while (write(256u << 10) > 0) {
  }
  EXPECT_EQ(moved, 0u);
  EXPECT_TRUE(hub.TakeCuts().empty());
  EXPECT_EQ(hub.Waiting(reader.connection), 0u);
  size_t at = 0, count = 0;
  std::vector<uint8_t> message;
  while (WireCutMessage(&stream, &at, &message) == WireCut::Message) {
    ASSERT_LT(count, sent.size());
    WireReader in(message.data(), message.size());
    ASSERT_EQ(in.Kind(), WireKind::Packet);
    EXPECT_EQ(in.U64(), count % 2 == 0 ? 2u : 3u);
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    in.U32();
    in.U32();
    ASSERT_TRUE(in.Bytes(&bytes, &length));
    const std::vector<uint8_t>& original = sent[count];
    EXPECT_TRUE(length == kPacket && std::equal(bytes, bytes + length, original.end() - kPacket)) << count;
    count++;
  }
  EXPECT_EQ(count, sent.size());
  EXPECT_EQ(at, stream.size());
}

// A member whose lobby news is larger than its reserve waits for pool room while a client that
// reads holds the pool; a packet past its reserve waits behind the news. Asking every 100 ms, the
// member reads: it is not cut, however long its news waits, and gets it once the pool has room.
TEST(LobbyHub, AMemberWhoseNewsWaitsForThePoolIsNoNonReader) {
  LobbyHub::Limits limits;
  limits.reserve = 4u << 10;
  limits.pool = 16u << 10;
  limits.read_grace_ms = 3000;
  uint64_t now = 1000;
  LobbyHub hub(limits, [&now] { return now; });
  RawClient holder(hub, 1), sender(hub, 2), member(hub, 3), owner(hub, 4);
  MeetRaw(holder, sender, kFirstLobby);
  owner.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
  for (const char* key : {"a", "b"})
    owner.Send(WireWriter(WireKind::SetLobbyData).U64(kFirstLobby + 1).Text(key).Text(std::string(6000, 'n')).Take());
  owner.Read();
  // The holder takes half the pool; it reads all it holds every second, and is sent as much again.
  int refill = 0;
  while (hub.PoolUsed() < limits.pool / 2 && refill++ < 1000) sender.SendPacket(1, 200);
  member.Read();
  member.Send(WireWriter(WireKind::JoinLobby).U64(2).U64(kFirstLobby + 1).Take());
  std::vector<uint8_t> message;
  ASSERT_FALSE(hub.TakeMessage(member.connection, &message));  // its news waits for room
  while (hub.Waiting(member.connection) <= limits.reserve) owner.SendPacket(3, 200);
  ASSERT_TRUE(hub.TakeCuts().empty());
  for (int step = 1; step <= 50; step++) {
    now += 100;
    if (step % 10 == 0) {
      holder.Read();
      for (int i = 0; i < refill; i++) sender.SendPacket(1, 200);
    }
    owner.Read();
    EXPECT_FALSE(hub.TakeMessage(member.connection, &message));
  }
  EXPECT_TRUE(hub.TakeCuts().empty());
  EXPECT_TRUE(hub.Has(member.connection));
  holder.Read();
  std::vector<LobbySnapshot> news = member.Read();
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].members.size(), 2u);
}

// With the smallest reserve and no pool, 200 clients own lobbies full of data whose news can never
// fit, beside a pair that plays. Their streams are asked what to write again and again, as the
// service does on every pass: news that waits costs nothing meanwhile (it is written only once it
// has room), nobody is cut, and the pair's packets flow every pass.
TEST(LobbyHub, NewsThatCanNeverFitCostsNothingWhileItWaitsBesideAPairThatPlays) {
  LobbyHub::Limits limits;
  limits.reserve = 4u << 10;
  limits.pool = 0;
  LobbyHub hub(limits);
  RawClient first(hub, 1), second(hub, 2);
  MeetRaw(first, second, kFirstLobby);
  std::vector<std::unique_ptr<RawClient>> owners;
  const std::string value(kWireMaxText, 'v');
  for (uint64_t i = 0; i < 200; i++) {
    owners.push_back(std::make_unique<RawClient>(hub, 100 + i));
    RawClient& owner = *owners.back();
    owner.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
    for (int key = 0; key < 64; key++)
      owner.Send(WireWriter(WireKind::SetLobbyData).U64(kFirstLobby + 1 + i).Text("k" + std::to_string(key)).Text(value).Take());
    owner.Read();
  }
  // Packets a client takes whole.
  auto packets = [&](RawClient& client) {
    int count = 0;
    std::vector<uint8_t> message;
    while (hub.TakeMessage(client.connection, &message)) count += message[0] == static_cast<uint8_t>(WireKind::Packet);
    return count;
  };
  std::vector<LobbyHub::Span> spans;
  const double start = ThreadCpuMs();
  for (int pass = 0; pass < 100; pass++) {
    for (auto& owner : owners) {
      spans.clear();
      EXPECT_EQ(hub.Outgoing(owner->connection, &spans, 256u << 10), 0u);
    }
    first.SendPacket(2, 100);
    second.SendPacket(1, 100);
    EXPECT_EQ(packets(first), 1);
    EXPECT_EQ(packets(second), 1);
  }
  const double spent = ThreadCpuMs() - start;
  // 20,000 looks at waiting news: writing it each time would be 10 GB of snapshots.
  EXPECT_LT(spent, 200.0) << "ms for 100 passes";
  EXPECT_TRUE(hub.TakeCuts().empty());
  for (auto& owner : owners) EXPECT_TRUE(hub.Has(owner->connection));
  EXPECT_LE(hub.WaitingTotal(), 202 * limits.reserve);
}

// The outside check's fragmenting sequence, in the hub: 256 clients each make a lobby, set 64 values
// of 4,000 B under keys of 255 B in turn across the lobbies, then raise every value to 8 KiB, the even
// lobbies first. The process grows by no more than 256 lobbies may hold at their fullest, however
// the values freed lie between the others.
TEST(LobbyHub, LobbyDataSetInAnyOrderTakesNoMoreThanItsLobbiesMayHold) {
  if (HeapInUse() == 0) GTEST_SKIP() << "the heap is not the platform's";
  constexpr uint64_t kLobbies = 256;
  LobbyHub hub;
  std::vector<std::unique_ptr<RawClient>> owners;
  for (uint64_t i = 0; i < kLobbies; i++) {
    owners.push_back(std::make_unique<RawClient>(hub, 100 + i));
    owners.back()->Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
    owners.back()->Read();
  }
  auto set = [&](uint64_t i, int key, size_t length) {
    std::string name = std::to_string(key);
    name.resize(kWireMaxKey, 'k');
    owners[i]->Send(WireWriter(WireKind::SetLobbyData)
                        .U64(kFirstLobby + i)
                        .Text(name)
                        .Text(std::string(length, static_cast<char>('a' + key % 26)))
                        .Take());
  };
  // What earlier tests freed goes back to the system first, so that every page the data touches counts.
  malloc_trim(0);
  const size_t before = Resident();
  for (int key = 0; key < 64; key++)
    for (uint64_t i = 0; i < kLobbies; i++) set(i, key, 4000);
  for (uint64_t parity : {0, 1})
    for (int key = 0; key < 64; key++)
      for (uint64_t i = parity; i < kLobbies; i += 2) set(i, key, kWireMaxText);
  const size_t grown = Resident() - before;
  // Every lobby full: 64 keys of a 256-byte slot and 64 values of 8 KiB, with 8 MiB for the clients'
  // records, their news waiting, and the messages of the test.
  const size_t full = kLobbies * 64 * (256 + kWireMaxText);
  EXPECT_LE(grown, full + (8u << 20)) << "grew " << (grown >> 20) << " MiB for " << (full >> 20) << " MiB of data";
  EXPECT_TRUE(hub.TakeCuts().empty());
}

// News begun on a stream ends whole and counts until its last byte is written; newer news waits
// behind it, and news not yet begun replaces itself, so members setting data in a burst are not cut.
TEST(LobbyHub, NewsBegunOnTheStreamEndsWholeAndNewerNewsWaitsBehindIt) {
  LobbyHub hub(PendingLimit(1u << 20));
  RawClient owner(hub, 101), joiner(hub, 202);
  MeetRaw(owner, joiner, kFirstLobby);
  const std::string value(kWireMaxText, 'v');
  for (int key = 0; key < 64; key++)
    owner.Send(WireWriter(WireKind::SetLobbyData).U64(kFirstLobby).Text("k" + std::to_string(key)).Text(value).Take());
  EXPECT_TRUE(hub.TakeCuts().empty());
  std::vector<LobbyHub::Span> spans;
  const size_t length = hub.Outgoing(joiner.connection, &spans, 1u << 20);
  EXPECT_GT(length, 64 * kWireMaxText);
  EXPECT_GT(hub.Waiting(joiner.connection), 64 * kWireMaxText);
  std::vector<uint8_t> stream;
  auto write = [&](size_t count) {
    for (const LobbyHub::Span& span : spans) {
      size_t part = std::min(count, span.length);
      stream.insert(stream.end(), span.data, span.data + part);
      if ((count -= part) == 0) break;
    }
  };
  write(100);
  hub.Written(joiner.connection, 100);
  owner.Send(WireWriter(WireKind::SetLobbyData).U64(kFirstLobby).Text("k0").Text("new").Take());
  owner.Send(WireWriter(WireKind::SetLobbyData).U64(kFirstLobby).Text("k1").Text("newer").Take());
  EXPECT_GT(hub.Waiting(joiner.connection), 64 * kWireMaxText);
  while (true) {
    spans.clear();
    const size_t more = hub.Outgoing(joiner.connection, &spans, 1u << 20);
    if (more == 0) break;
    write(more);
    hub.Written(joiner.connection, more);
  }
  EXPECT_EQ(hub.Waiting(joiner.connection), 0u);
  std::vector<LobbySnapshot> news;
  size_t at = 0;
  std::vector<uint8_t> message;
  while (WireCutMessage(&stream, &at, &message) == WireCut::Message) {
    WireReader in(message.data(), message.size());
    ASSERT_EQ(in.Kind(), WireKind::Lobby);
    news.emplace_back();
    ASSERT_TRUE(in.Snapshot(&news.back()));
  }
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[0].data[0].second, value);
  EXPECT_EQ(news[1].data[0].second, "new");
  EXPECT_EQ(news[1].data[1].second, "newer");
}

TEST(StandIn, OwnershipPassesOnAndAnInvitationJoins) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  OnlineSide& bia = rig.AddSide(202, "Bia", 0, {303});
  OnlineSide& caio = rig.AddSide(303, "Caio", 0, {202});
  ASSERT_TRUE(rig.Meet(ana, bia));
  EXPECT_EQ(bia.steam->SteamPeerName(), "Ana");

  ana.steam->SteamLeaveLobby();
  ASSERT_TRUE(rig.RunUntil([&] { return bia.steam->SteamIsLobbyOwner(); }, 2000));
  EXPECT_EQ(bia.steam->SteamPeerId(), 0u);

  ASSERT_EQ(bia.steam->SteamListFriends().size(), 1u);
  bia.steam->SteamInviteFriend(303);
  // Caio's name is known to Bia once the service has told her of him.
  EXPECT_EQ(bia.steam->SteamStatusText().rfind("Convite Steam enviado para ", 0), 0u);
  ASSERT_TRUE(rig.RunUntil([&] { return caio.steam->SteamPeerId() == 202 && bia.steam->SteamPeerId() == 303; }, 5000));
  EXPECT_EQ(caio.steam->SteamLobbyId(), bia.steam->SteamLobbyId());
  EXPECT_EQ(bia.steam->SteamStatusText(), "Amigo conectado: Caio");
  EXPECT_TRUE(caio.Logged("[Steam] Sala conectada. Aguardando o anfitrião iniciar.\n"));
}

// With no overlay, an invitation is taken only from a friend while in no lobby; any other is
// dropped with a line, and the one invited stays where it is.
TEST(StandIn, AnInvitationIsTakenOnlyFromAFriendWhileInNoLobby) {
  struct Case {
    const char* what;
    std::vector<uint64_t> invitee_friends;
    bool invitee_in_lobby;
    const char* line;  // on standard error; null when the invitation is taken
  };
  const Case cases[] = {
      {"a friend, in no lobby", {101}, false, nullptr},
      {"a stranger, in no lobby", {}, false, "[Steam stand-in] invitation from account 101 dropped: not a friend\n"},
      {"a friend, in a lobby", {101}, true, "[Steam stand-in] invitation from account 101 dropped: already in a lobby\n"},
      {"a stranger, in a lobby", {}, true, "[Steam stand-in] invitation from account 101 dropped: not a friend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnlineRig rig;
    OnlineSide& ana = rig.AddSide(101, "Ana");
    OnlineSide& bia = rig.AddSide(202, "Bia", 0, c.invitee_friends);
    for (OnlineSide* side : {&ana, &bia}) {
      if (side == &bia && !c.invitee_in_lobby) continue;
      side->steam->SteamCreateLobby();
      ASSERT_TRUE(rig.RunUntil([&] { return side->steam->SteamLobbyId() != 0; }, 2000));
    }
    const uint64_t own = bia.steam->SteamLobbyId();
    testing::internal::CaptureStderr();
    ana.steam->SteamInviteFriend(202);
    rig.RunUntil([] { return false; }, 1000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line ? c.line : "");
    EXPECT_EQ(bia.steam->SteamLobbyId(), c.line ? own : ana.steam->SteamLobbyId());
  }
}

TEST(StandIn, SearchMatchesTheGameFiltersAndFindsFriendsLobbies) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  OnlineSide& bia = rig.AddSide(202, "Bia", 0, {303});
  OnlineSide& caio = rig.AddSide(303, "Caio");
  RawClient other(rig.hub, 404);
  other.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
  uint64_t other_lobby = 0x0186000000000001ull;
  other.Send(WireWriter(WireKind::SetLobbyData).U64(other_lobby).Text("game").Text("another-game").Take());
  other.Send(WireWriter(WireKind::SetLobbyData).U64(other_lobby).Text("build").Text("qarn-v5-2").Take());

  ana.steam->SteamCreateLobby();
  ASSERT_TRUE(rig.RunUntil([&] { return ana.steam->SteamLobbyId() != 0; }, 2000));
  bia.steam->SteamSearchLobbies();
  ASSERT_TRUE(rig.RunUntil([&] { return bia.steam->PendingCall() == SteamPendingCall::None; }, 2000));
  ASSERT_EQ(bia.steam->SteamRoomList().size(), 1u);
  EXPECT_EQ(bia.steam->SteamRoomList()[0].id, ana.steam->SteamLobbyId());
  EXPECT_EQ(bia.steam->SteamRoomList()[0].name, "Ana");

  // A full lobby is listed no more, but a friend's lobby still shows.
  caio.steam->SteamJoinLobby(ana.steam->SteamLobbyId());
  ASSERT_TRUE(rig.RunUntil([&] { return ana.steam->SteamPeerId() == 303; }, 2000));
  bia.steam->SteamSearchLobbies();
  ASSERT_TRUE(rig.RunUntil([&] { return bia.steam->PendingCall() == SteamPendingCall::None; }, 2000));
  ASSERT_EQ(bia.steam->SteamRoomList().size(), 1u);
  EXPECT_EQ(bia.steam->SteamStatusText(), "1 sala(s) encontrada(s).");
  bia.steam->SteamJoinLobby(ana.steam->SteamLobbyId());
  rig.RunUntil([&] { return bia.steam->PendingCall() == SteamPendingCall::None; }, 2000);
  EXPECT_EQ(bia.steam->SteamLobbyId(), 0u);
  EXPECT_EQ(bia.steam->SteamStatusText(), "Não foi possível abrir essa sala. Confira as versões.");
}

// A snapshot is read only within what a lobby may hold, so that reading one is a bounded step.
TEST(LobbyWire, ASnapshotHoldsNoMoreMembersOrDataThanALobby) {
  for (auto [members, pairs, ok] :
       {std::tuple{250u, 64u, true}, {251u, 0u, false}, {1u, 65u, false}, {500u, 0u, false}, {1u, 128u, false}}) {
    LobbySnapshot lobby;
    lobby.members.resize(members);
    for (uint32_t i = 0; i < pairs; i++) lobby.data.emplace_back("k" + std::to_string(i), "v");
    lobby.members[0].persona = "Ana";
    std::vector<uint8_t> bytes = WireWriter(WireKind::Lobby).Snapshot(lobby).Take();
    EXPECT_EQ(bytes.size(), 1 + WireSnapshotSize(lobby));
    WireReader in(bytes.data(), bytes.size());
    in.Kind();
    LobbySnapshot read;
    EXPECT_EQ(in.Snapshot(&read), ok) << members << " members, " << pairs << " values";
  }
}

// A lobby keeps its latest invitations: of twice as many invitees as it keeps, the oldest are turned
// away from the friends-only lobby and the newest let in.
TEST(LobbyHub, ALobbyKeepsItsLatestInvitations) {
  LobbyHub hub;
  RawClient owner(hub, 1);
  owner.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(1).U32(250).Take());
  std::vector<std::unique_ptr<RawClient>> invitees;
  for (uint64_t i = 0; i < 2 * kWireMaxListed; i++) {
    invitees.push_back(std::make_unique<RawClient>(hub, 1000 + i));
    owner.Send(WireWriter(WireKind::Invite).U64(kFirstLobby).U64(1000 + i).Take());
  }
  auto joins = [](RawClient& invitee) {
    invitee.Read();
    invitee.Send(WireWriter(WireKind::JoinLobby).U64(2).U64(kFirstLobby).Take());
    return !invitee.Read().empty();  // a member is sent the lobby's news
  };
  EXPECT_FALSE(joins(*invitees.front()));
  EXPECT_FALSE(joins(*invitees[kWireMaxListed - 1]));
  EXPECT_TRUE(joins(*invitees[kWireMaxListed]));
  EXPECT_TRUE(joins(*invitees.back()));
}

// Eight rooms of the game full of data make a room list of about 4 MiB: the client takes it in over
// several frames (1 MiB a frame), and a later search forgets the rooms that are gone.
TEST(StandIn, ALargeRoomListIsTakenInOverSeveralFrames) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  std::vector<std::unique_ptr<RawClient>> owners;
  const std::string value(kWireMaxText, 'v');
  for (uint64_t i = 0; i < 8; i++) {
    owners.push_back(std::make_unique<RawClient>(rig.hub, 500 + i));
    RawClient& owner = *owners.back();
    owner.Send(WireWriter(WireKind::CreateLobby).U64(1).U32(2).U32(2).Take());
    const uint64_t lobby = kFirstLobby + i;
    owner.Send(WireWriter(WireKind::SetLobbyData).U64(lobby).Text("game").Text(kSteamLobbyGame).Take());
    owner.Send(WireWriter(WireKind::SetLobbyData).U64(lobby).Text("build").Text(kSteamLobbyBuild).Take());
    for (int key = 0; key < 62; key++)
      owner.Send(WireWriter(WireKind::SetLobbyData).U64(lobby).Text("k" + std::to_string(key)).Text(value).Take());
  }
  auto search = [&] {
    ana.steam->SteamSearchLobbies();
    int frames = 0;
    while (ana.steam->PendingCall() != SteamPendingCall::None && frames < 100) {
      ana.steam->SteamRunCallbacks();
      frames++;
    }
    return frames;
  };
  EXPECT_GE(search(), 5);
  ASSERT_EQ(ana.steam->SteamRoomList().size(), 8u);
  auto data = reinterpret_cast<const char* (*)(void*, uint64_t, const char*)>(
      PlatformLibrarySymbol(ana.library, "SteamAPI_ISteamMatchmaking_GetLobbyData"));
  auto matchmaking = reinterpret_cast<void* (*)()>(PlatformLibrarySymbol(ana.library, "SteamAPI_SteamMatchmaking_v009"));
  ASSERT_TRUE(data && matchmaking);
  EXPECT_STREQ(data(matchmaking(), kFirstLobby, "game"), kSteamLobbyGame);
  for (auto& owner : owners) rig.hub.Disconnect(owner->connection);
  EXPECT_EQ(search(), 1);
  EXPECT_TRUE(ana.steam->SteamRoomList().empty());
  EXPECT_STREQ(data(matchmaking(), kFirstLobby, "game"), "");
}

TEST(StandIn, PacketsReachOnlyTheLobbyPeer) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  OnlineSide& bia = rig.AddSide(202, "Bia");
  ASSERT_TRUE(rig.Meet(ana, bia));
  std::vector<uint8_t> small(100, 1), large(5000, 2);
  EXPECT_TRUE(ana.steam->SteamSendPacket(small.data(), small.size(), false));
  EXPECT_TRUE(ana.steam->SteamSendPacket(large.data(), large.size(), false));
  // Someone outside the lobby cannot reach Bia.
  RawClient stranger(rig.hub, 505);
  stranger.Send(WireWriter(WireKind::SendPacket).U64(202).U32(23119).U32(2).Bytes(small.data(), 10).Take());
  std::vector<uint8_t> packet;
  ASSERT_TRUE(bia.steam->SteamReceivePacket(packet));
  EXPECT_EQ(packet, small);
  ASSERT_TRUE(bia.steam->SteamReceivePacket(packet));
  EXPECT_EQ(packet, large);
  EXPECT_FALSE(bia.steam->SteamReceivePacket(packet));

  // A peer whose client is gone: the send still leaves, and the failure comes back as a callback.
  bia.steam->SteamShutdown();
  EXPECT_TRUE(ana.steam->SteamSendPacket(small.data(), small.size(), true));
  ana.steam->SteamRunCallbacks();
  EXPECT_TRUE(ana.Logged("[Steam] Falha na conexão P2P Steam. Tente entrar novamente.\n"));
  EXPECT_EQ(ana.steam->SteamPeerId(), 0u);
}

// QARN_DROP_UNRELIABLE: the client whose environment holds it loses that share of the unreliable
// packets it sends and of those it receives; reliable ones always arrive.
TEST(StandIn, DropsTheShareOfUnreliablePacketsBothWays) {
  OnlineRig rig;
  setenv("QARN_DROP_UNRELIABLE", "0.5", 1);
  OnlineSide& ana = rig.AddSide(101, "Ana");
  unsetenv("QARN_DROP_UNRELIABLE");
  OnlineSide& bia = rig.AddSide(202, "Bia");
  ASSERT_TRUE(rig.Meet(ana, bia));
  auto arrived = [](OnlineSide& from, OnlineSide& to, bool reliable) {
    std::vector<uint8_t> packet(100, reliable ? 1 : 2);
    for (int i = 0; i < 400; i++) EXPECT_TRUE(from.steam->SteamSendPacket(packet.data(), packet.size(), reliable));
    int count = 0;
    while (to.steam->SteamReceivePacket(packet)) count++;
    return count;
  };
  for (auto [from, to] : {std::pair{&ana, &bia}, std::pair{&bia, &ana}}) {
    EXPECT_EQ(arrived(*from, *to, true), 400);
    const int unreliable = arrived(*from, *to, false);
    EXPECT_GT(unreliable, 140);
    EXPECT_LT(unreliable, 260);
  }
}

// A peer flooding a channel the game never reads fills that channel's queue to its bound, by
// packets or by bytes with each packet's cost, and no further; the game's channel still flows.
TEST(StandIn, ReceivedPacketsWaitWithinBoundsAndTheGameChannelFlows) {
  struct Case {
    const char* name;
    size_t length;
    uint64_t queued;  // 8,192 packets; or 4 MiB at the length and 80 bytes of cost each
  };
  for (const Case& c : {Case{"one byte", 1, 8192}, Case{"a kilobyte", 1000, (4u << 20) / 1080}}) {
    SCOPED_TRACE(c.name);
    OnlineRig rig;
    OnlineSide& ana = rig.AddSide(101, "Ana");
    ana.steam->SteamCreateLobby();
    ASSERT_TRUE(rig.RunUntil([&] { return ana.steam->SteamLobbyId() != 0; }, 2000));
    RawClient flooder(rig.hub, 404);
    flooder.Send(WireWriter(WireKind::JoinLobby).U64(1).U64(ana.steam->SteamLobbyId()).Take());
    ASSERT_TRUE(rig.RunUntil([&] { return ana.steam->SteamPeerId() == 404; }, 2000));
    std::vector<uint8_t> junk(c.length, 0x5A), game(100, 0x23);
    // Past the client's bounds, within what the service holds for one client.
    const int flood = 10000;
    for (int i = 0; i < flood; i++)
      flooder.Send(WireWriter(WireKind::SendPacket).U64(101).U32(5).U32(0).Bytes(junk.data(), junk.size()).Take());
    flooder.Send(WireWriter(WireKind::SendPacket).U64(101).U32(23119).U32(2).Bytes(game.data(), game.size()).Take());
    std::vector<uint8_t> packet;
    // A frame takes in a bounded share of what the service sent: a few frames take it all.
    bool got = false;
    for (int frame = 0; frame < 20 && !got; frame++) {
      ana.steam->SteamRunCallbacks();
      got = ana.steam->SteamReceivePacket(packet);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(packet, game);
    auto stats = reinterpret_cast<QarnStandInQueueStatsFn>(PlatformLibrarySymbol(ana.library, kQarnStandInQueueStats));
    ASSERT_NE(stats, nullptr);
    QarnStandInQueueCounts counts{};
    ASSERT_EQ(stats(&counts), 1);
    EXPECT_EQ(counts.queued_packets, c.queued);
    EXPECT_EQ(counts.dropped_packets, flood - c.queued);
    EXPECT_LE(counts.queued_cost, 4u << 20);
  }
}

// The service has no room for the client: it runs all the same, says once why it was turned away,
// and its requests are refused until there is room.
TEST(StandIn, AClientTurnedAwaySaysWhyAndTriesAgainOnItsRequests) {
  OnlineRig rig;
  rig.turn_away = "every slot is taken";
  testing::internal::CaptureStderr();
  OnlineSide& ana = rig.AddSide(101, "Ana");
  ASSERT_TRUE(ana.steam->SteamIsReady());
  ana.steam->SteamCreateLobby();
  EXPECT_EQ(ana.steam->SteamStatusText(), "A Steam recusou o pedido.");
  ana.steam->SteamSearchLobbies();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Steam stand-in] the lobby service turned this client away: every slot is taken\n");
  EXPECT_EQ(ana.steam->SteamStatusText(), "A Steam recusou o pedido.");
  rig.turn_away.clear();
  ana.steam->SteamCreateLobby();
  EXPECT_TRUE(rig.RunUntil([&] { return ana.steam->SteamLobbyId() != 0; }, 2000));
}

// The service cut the client: its next request after the failed one opens the link again.
TEST(StandIn, AClientCutByTheServiceComesBackOnItsNextRequest) {
  OnlineRig rig;
  OnlineSide& ana = rig.AddSide(101, "Ana");
  rig.hub.Disconnect(ana.connection);
  for (int attempt = 0; attempt < 2 && ana.steam->SteamLobbyId() == 0; attempt++) {
    ana.steam->SteamCreateLobby();
    rig.RunUntil([&] { return ana.steam->PendingCall() == SteamPendingCall::None; }, 2000);
  }
  EXPECT_NE(ana.steam->SteamLobbyId(), 0u);
  EXPECT_EQ(ana.steam->SteamStatusText(), "Sala criada. Convide um amigo ou aguarde a busca.");
}

// A program may shut the client down from its own exit-time destructors, as the game program's layer
// does: made before the library is loaded, it ends after the library's exit-time clean-up, which
// must leave the client to it.
TEST(StandIn, AProgramShutsTheClientDownAtExitAfterTheLibrarysOwnCleanUp) {
  const pid_t child = fork();
  if (child == 0) {
    static OnlineRig rig;
    OnlineSide& ana = rig.AddSide(101, "Ana");
    ana.steam->SteamCreateLobby();
    rig.RunUntil([&] { return ana.steam->SteamLobbyId() != 0; }, 2000);
    std::exit(ana.steam->SteamLobbyId() != 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "signal " + std::to_string(WTERMSIG(status)),
            "exit 0");
}

}  // namespace
