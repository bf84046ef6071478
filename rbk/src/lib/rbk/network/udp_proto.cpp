/*
 * Runs one peer's side of the link: a handshake of several round trips, then exchange of inputs,
 * acknowledgements and timing reports, then a delayed shutdown. ServiceLoop drives the timers and
 * the send queue, while HandleDatagram filters arriving bytes and hands them to the On...
 * handlers. Both report to the owner through an event queue read with PopEvent. Local inputs stay
 * in _pending_output and are repeated in each input message until the peer acknowledges them, so a
 * lost datagram needs no special recovery. Start has to come before BeginHandshake, which does
 * nothing without a socket.
 */
#include "rbk/network/udp_proto.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

#include "rbk/bitvector.h"

#define ECHECK(cond) RBK_ASSERT_VIA(cond, LogSink)

namespace {

// Test aids from the environment, kept in ranges where their arithmetic cannot overflow.
int ClampedConfig(const char* name, int low, int high) {
  return std::clamp(RbkConfigInt(name), low, high);
}

}  // namespace

// Frame -1 stands for "none yet" throughout. The statuses need an explicit Set, because an
// all-zero word would read as connected with last frame 0; Set(false, -1) stores 0xFFFFFFFE.
UdpProtocol::UdpProtocol() {
  _last_received_input.Assign(-1, nullptr, 1);
  _last_sent_input.Assign(-1, nullptr, 1);
  _last_acked_input.Assign(-1, nullptr, 1);
  for (ConnectStatus& status : _peer_connect_status) status.Set(false, -1);
  _send_latency = ClampedConfig("rbk.network.delay", 0, 10000);
  _oop_percent = ClampedConfig("rbk.oop.percent", 0, 100);
}

UdpProtocol::~UdpProtocol() = default;

void UdpProtocol::Attach(const RbkClock* clock, int expected_input_size) {
  _clock = clock;
  _expected_input_size = expected_input_size;
}

// Keeps the pointers it is given: status is read again at every FlushInputs and must point to at
// least UDP_MSG_MAX_PLAYERS entries that outlive the link. A clock set earlier by Attach wins over
// the socket's own.
void UdpProtocol::Start(Udp* udp, PollLoop* poll, int queue, const char* ip, uint16_t port,
                        ConnectStatus* status) {
  _udp = udp;
  _queue = queue;
  _local_connect_status = status;
  if (!_clock) _clock = udp->Clock();
  _peer_addr.family = RBK_AF_INET;
  _peer_addr.port = RbkHostToNet16(port);
  uint32_t address = 0;
  // An address that does not parse becomes 0, which DrainSendQueue refuses with a failed check at
  // the first transmission.
  _peer_addr.address = RbkParseIPv4(ip, &address) ? address : 0;
  // 0 is redrawn because the receiving side uses a remote magic of 0 to mean that no peer is known
  // yet.
  do {
    _magic = static_cast<uint16_t>(RbkRand());
  } while (_magic == 0);
  poll->RegisterLoop(this, nullptr);
}

// Each round trip sends a random number that the peer must echo. OnSyncReply counts the echoes
// down and sends the next request, while ServiceLoop repeats a request that got no answer.
void UdpProtocol::BeginHandshake() {
  if (!_udp) return;
  _state = State::Syncing;
  _state_record.sync.roundtrips_remaining = kSyncRoundTrips;
  _state_record.sync.random = static_cast<uint32_t>(RbkRand());
  SendSyncRequest();
}

std::unique_ptr<UdpMsg> UdpProtocol::NewMessage(UdpMsg::MsgType type) {
  auto msg = std::make_unique<UdpMsg>();  // zero-filled: every byte not set goes out as 0
  msg->hdr.type = type;
  return msg;
}

void UdpProtocol::SendSyncRequest() {
  auto msg = NewMessage(UdpMsg::SyncRequest);
  msg->u.sync_request.random_request = _state_record.sync.random;
  SendMessage(std::move(msg));
}

// Takes ownership, stamps the header and queues the message, then drains the queue at once, so
// without the latency aid it normally leaves within this call. The sequence number is used up even
// when the message is dropped; the receiver accepts such forward gaps.
void UdpProtocol::SendMessage(std::unique_ptr<UdpMsg> msg) {
  LogMessage("send", *msg);
  _packets_sent++;
  _last_send_time = _clock->Now();
  _bytes_sent += msg->PacketSize();
  msg->hdr.magic = _magic;
  msg->hdr.sequence_number = _next_send_seq++;
  if (_send_queue.full()) {
    // Only the send-latency test aid holds messages back; losing one is covered by repetition.
    Log("send queue full; dropping message %d.\n", msg->hdr.sequence_number);
    return;
  }
  QueueEntry entry;
  entry.queue_time = _clock->Now();
  entry.dest_addr = _peer_addr;
  entry.msg = std::move(msg);
  _send_queue.push(std::move(entry));
  DrainSendQueue();
}

// UdpMsg is packed in wire layout, so its memory is sent as it stands. PacketSize cuts off the
// unused tail of the stream buffer: an input message with 9 stream bits goes out as 34 bytes, not
// the full struct.
void UdpProtocol::Transmit(const UdpMsg& msg, const RbkAddress& dest) {
  _udp->Send(reinterpret_cast<const uint8_t*>(&msg), msg.PacketSize(), dest);
}

// Sends queued messages in order, stopping at the first whose test delay has not passed. The
// optional reordering aid moves one message at a time into _oo_packet and sends it later.
void UdpProtocol::DrainSendQueue() {
  if (!_udp) return;
  uint32_t now = _clock->Now();
  while (!_send_queue.empty()) {
    QueueEntry& entry = _send_queue.front();
    if (_send_latency) {
      // The delay is two thirds of the latency plus a random part of up to a third: a setting of
      // 90 gives 60 to 89 ms. It is drawn afresh on each pass, so a waiting message has no fixed
      // due time.
      int jitter = (_send_latency * 2) / 3 + (RbkRand() % _send_latency) / 3;
      if (now < entry.queue_time + static_cast<uint32_t>(jitter)) break;
    }
    // Only one message can be held aside at a time. It keeps its sequence number, so the peer sees
    // it as late once newer ones have overtaken it.
    if (_oop_percent && !_oo_packet.msg && (RbkRand() % 100) < _oop_percent) {
      int delay = RbkRand() % (_send_latency * 10 + 1000);
      Log("creating rogue oop (seq: %d  delay: %d)\n", entry.msg->hdr.sequence_number, delay);
      _oo_packet.send_time = now + static_cast<uint32_t>(delay);
      _oo_packet.dest_addr = entry.dest_addr;
      _oo_packet.msg = std::move(entry.msg);
    } else {
      if (!entry.dest_addr.address)
        RbkAssertionFailed("entry.dest_addr.sin_addr.s_addr", __FILE_NAME__, __LINE__, LogSink, this);
      Transmit(*entry.msg, entry.dest_addr);
    }
    _send_queue.pop();
  }
  if (_oo_packet.msg && _oo_packet.send_time < now) {
    Log("sending rogue oop!");
    Transmit(*_oo_packet.msg, _oo_packet.dest_addr);
    _oo_packet.msg.reset();
  }
}

// Timed work for the current state, run on each poll pass. Timers compare against the time read at
// the start, and a zero timer in the Running branch means "not yet done", which makes inputs,
// quality report and statistics run on the first pass. The result is true in every state.
bool UdpProtocol::ServiceLoop(void*) {
  if (!_udp) return true;
  uint32_t now = _clock->Now();
  DrainSendQueue();

  switch (_state) {
    case State::Syncing: {
      uint32_t interval =
          _state_record.sync.roundtrips_remaining == kSyncRoundTrips ? kSyncFirstRetryMs : kSyncRetryMs;
      // The wait is different until the first reply has come in. A repeat draws a new random
      // number, so a late answer to the earlier request no longer matches and is ignored.
      if (_last_send_time && _last_send_time + interval < now) {
        Log("No luck syncing after %d ms... Re-queueing sync packet.\n", static_cast<int>(interval));
        _state_record.sync.random = static_cast<uint32_t>(RbkRand());
        SendSyncRequest();
      }
      break;
    }
    case State::Running: {
      auto& timers = _state_record.running;
      if (!timers.last_input_packet_recv_time || timers.last_input_packet_recv_time + kRunningRetryMs < now) {
        Log("Haven't exchanged packets in a while (last received:%d  last sent:%d).  Resending.\n",
            _last_received_input.frame, _last_sent_input.frame);
        FlushInputs();
        // Nothing was received here; setting the time merely restarts the wait, otherwise every
        // following pass would resend.
        timers.last_input_packet_recv_time = now;
      }
      if (!timers.last_quality_report_time || timers.last_quality_report_time + kQualityReportMs < now) {
        auto msg = NewMessage(UdpMsg::QualityReport);
        msg->u.quality_report.ping = _clock->Now();
        msg->u.quality_report.frame_advantage = static_cast<int8_t>(_local_frame_advantage & 0xFF);
        SendMessage(std::move(msg));
        timers.last_quality_report_time = now;
      }
      if (!timers.last_network_stats_interval || timers.last_network_stats_interval + kStatsMs < now) {
        UpdateStats();
        timers.last_network_stats_interval = now;
      }
      if (_last_send_time && _last_send_time + kKeepAliveMs < now) {
        Log("Sending keep alive packet\n");
        SendMessage(NewMessage(UdpMsg::KeepAlive));
      }
      // A _peer_timeout of 0 turns off both the stall notice and the disconnect. The notice
      // carries the time left: with a timeout of 5000 and a notice at 750, the event says 4250.
      // Each flag keeps its event from being queued again on later passes; only the notice is
      // re-armed, when the peer is heard again.
      if (_peer_timeout) {
        if (_stall_notice && !_disconnect_notify_sent && _last_recv_time + _stall_notice < now) {
          Log("Endpoint has stopped receiving packets for %d ms.  Sending notification.\n",
              static_cast<int>(_stall_notice));
          EndpointEvent event;
          event.type = EndpointEvent::NetworkInterrupted;
          event.disconnect_timeout = static_cast<int32_t>(_peer_timeout - _stall_notice);
          QueueEvent(event);
          _disconnect_notify_sent = true;
        }
        if (_last_recv_time + _peer_timeout < now && !_disconnect_event_sent) {
          Log("Endpoint has stopped receiving packets for %d ms.  Disconnecting.\n",
              static_cast<int>(_peer_timeout));
          EndpointEvent event;
          event.type = EndpointEvent::Disconnected;
          QueueEvent(event);
          _disconnect_event_sent = true;
        }
      }
      break;
    }
    case State::Disconnected:
      // Until this time passes the socket stays in use, so queued messages still leave and input
      // messages can carry the disconnect request. Clearing _udp then makes Owns, QueueInput and
      // this loop do nothing.
      if (_shutdown_timeout < now) {
        Log("Shutting down udp connection.\n");
        _udp = nullptr;
        _shutdown_timeout = 0;
      }
      break;
  }
  return true;
}

// Averages over the whole time since the first pass, as the counters are not reset here: 120
// packets in 2000 ms give 60 pps. The rate includes kUdpHeaderOverhead for each packet, and the
// overhead figure is that share as a percentage of the message bytes.
void UdpProtocol::UpdateStats() {
  uint32_t now = _clock->Now();
  if (_stats_start_time == 0) _stats_start_time = now;
  uint32_t elapsed = now - _stats_start_time;
  // The first pass has no elapsed time to divide by: it only starts the clock.
  if (elapsed == 0) return;
  int total = _bytes_sent + kUdpHeaderOverhead * _packets_sent;
  float seconds = static_cast<float>(static_cast<double>(elapsed) / 1000.0);
  float bps = static_cast<float>(total) / seconds;
  float overhead = _bytes_sent ? static_cast<float>(100.0 * kUdpHeaderOverhead * _packets_sent / _bytes_sent) : 0.0f;
  float pps = static_cast<float>(_packets_sent) * 1000.0f / static_cast<float>(elapsed);
  _kbps_sent = static_cast<int>(bps / 1024);
  Log("Network Stats -- Bandwidth: %.2f KBps   Packets Sent: %5d (%.2f pps)   KB Sent: %.2f    UDP Overhead: %.2f %%.\n",
      static_cast<double>(bps / 1024), _packets_sent, static_cast<double>(pps), total / 1024.0,
      static_cast<double>(overhead));
}

// Inputs are stored only while Running. In the other states the call still sends a message, which
// carries the acknowledgement and, after Close, the disconnect request.
void UdpProtocol::QueueInput(const GameInput& input) {
  if (!_udp) return;
  if (_state == State::Running) {
    _timesync.RecordFrame(input, _local_frame_advantage, _remote_frame_advantage);
    if (_pending_output.full()) {
      // A peer that acknowledges nothing for 63 inputs is gone (or hostile): report it as such.
      if (!_disconnect_event_sent) {
        Log("Peer has acknowledged none of %d inputs.  Disconnecting.\n", _pending_output.size());
        EndpointEvent event;
        event.type = EndpointEvent::Disconnected;
        QueueEvent(event);
        _disconnect_event_sent = true;
      }
      return;
    }
    _pending_output.push(input);
  }
  FlushInputs();
}

// Sends the pending inputs as differences: the first frame against the last acknowledged input,
// each later one against the frame before it. A changed bit is written as a 1, its new value and
// its index; a 0 ends the frame, so an unchanged frame costs one bit. With nothing pending,
// num_bits stays 0 and the message still delivers the acknowledgement and player statuses.
void UdpProtocol::FlushInputs() {
  auto msg = NewMessage(UdpMsg::Input);
  auto& body = msg->u.input;
  int offset = 0;
  if (!_pending_output.empty()) {
    const GameInput& first = _pending_output.front();
    body.start_frame = static_cast<uint32_t>(first.frame);
    body.input_size = static_cast<uint8_t>(first.size);
    const GameInput* last = &_last_acked_input;
    // The peer rebuilds the first frame from the one just before it, so the base must be exactly
    // that frame, or the blank input when nothing has been acknowledged.
    if (!(last->frame == -1 || last->frame + 1 == static_cast<int32_t>(body.start_frame)))
      RbkAssertionFailed("last.frame == -1 || last.frame + 1 == msg->u.input.start_frame", __FILE_NAME__,
                         __LINE__, LogSink, this);
    for (int i = 0; i < _pending_output.size(); i++) {
      const GameInput& current = _pending_output.item(i);
      int bits = current.size * 8;
      // Each changed bit costs its flag, value and index; each frame one more bit to end it.
      int changes = 0;
      for (int b = 0; b < current.size; b++)
        changes += std::popcount(static_cast<unsigned>(current.bits[b] ^ last->bits[b]));
      // The rest waits for the next message; the stream stays whole frames from start_frame.
      if (offset + 1 + (2 + BITVECTOR_NIBBLE_SIZE) * changes > UDP_MSG_MAX_STREAM_BITS) break;
      if (changes) {
        for (int j = 0; j < bits; j++) {
          ECHECK(j < (1 << BITVECTOR_NIBBLE_SIZE));
          if (current.Value(j) == last->Value(j)) continue;
          BitWriteOne(body.bits, offset);
          if (current.Value(j)) BitWriteOne(body.bits, offset);
          else BitWriteZero(body.bits, offset);
          BitWriteIndex(body.bits, j, offset);
        }
      }
      BitWriteZero(body.bits, offset);
      last = &current;
      // Also serves as the record of how far the stream reached when the limit ended the loop
      // early.
      _last_sent_input = current;
    }
    body.num_bits = static_cast<uint16_t>(offset);
  }
  // Acknowledges the newest frame taken from the peer. After Close the lowest bit asks the peer to
  // disconnect.
  msg->SetInputAck(_state == State::Disconnected, _last_received_input.frame);
  if (_local_connect_status) std::memcpy(body.peer_connect_status, _local_connect_status, sizeof(body.peer_connect_status));
  ECHECK(offset < MAX_COMPRESSED_BITS);
  SendMessage(std::move(msg));
}

bool UdpProtocol::Owns(const RbkAddress& from) const {
  return _udp && from.address == _peer_addr.address && from.port == _peer_addr.port;
}

// Walks the whole stream without changing anything, so that OnInput can later decode it without
// bounds checks of its own. Any change to the encoding in FlushInputs has to be made here and in
// OnInput as well.
bool UdpProtocol::InputAcceptable(const UdpMsg& msg) const {
  const auto& body = msg.u.input;
  if (body.num_bits == 0) return true;
  if (body.input_size != _expected_input_size) return false;
  if (body.start_frame > static_cast<uint32_t>(INT_MAX)) return false;
  int64_t start = body.start_frame;
  int64_t last_received = _last_received_input.frame;
  int64_t limit = static_cast<int64_t>(_local_frame) + kMaxFramesAhead;
  if (last_received < 0) {
    if (start > limit) return false;
  } else if (start > last_received + 1) {
    return false;
  }
  int bits = body.num_bits;
  int index_limit = body.input_size * 8;
  int offset = 0;
  int64_t frames = 0;
  do {
    for (;;) {
      if (offset >= bits) return false;
      if (!BitRead(body.bits, offset)) break;
      // After the flag there must be room for the value bit and the index. The value is stepped
      // over, and the index must lie within input_size * 8 bits.
      if (offset + 1 + BITVECTOR_NIBBLE_SIZE > bits) return false;
      offset++;
      if (BitReadIndex(body.bits, offset) >= index_limit) return false;
    }
    frames++;
  } while (offset < bits);
  int64_t last = start + frames - 1;
  // Counts only frames not yet received: with 10 received, a message of 5 frames from 8 ends at 12
  // and brings 2 new ones. Before the first input, all of its frames count as new.
  int64_t fresh = last - (last_received < 0 ? start - 1 : last_received);
  return fresh <= kMaxNewFramesPerMessage && last <= limit;
}

// Filters run from cheap to costly: size, sender's magic, sequence, then input stream. A message
// dropped by any of them leaves _last_recv_seq and the receive time alone.
void UdpProtocol::HandleDatagram(const uint8_t* bytes, int length) {
  // Unknown kinds and messages shorter than their body are dropped without a word.
  if (!UdpMsgCovered(bytes, length)) return;
  UdpMsg msg;
  std::memcpy(&msg, bytes, std::min<size_t>(static_cast<size_t>(length), sizeof(msg)));

  uint8_t type = msg.hdr.type;
  // Handshake messages skip the magic and sequence tests, as the peer's magic is only learned from
  // the final SyncReply. Until then other kinds are rejected.
  if (type != UdpMsg::SyncRequest && type != UdpMsg::SyncReply) {
    // Magic 0 is nobody's: a peer draws 1 to 32,767.
    if (_remote_magic == 0 || msg.hdr.magic != _remote_magic) {
      LogMessage("recv rejecting", msg);
      return;
    }
    // The 16-bit difference survives wraparound: 1 after 65535 is 2 ahead and passes, while 5
    // after 7 gives 65534 and is dropped. An equal number gives 0 and passes.
    uint16_t skipped = static_cast<uint16_t>(msg.hdr.sequence_number - _last_recv_seq);
    if (skipped > 0x8000) {
      Log("dropping out of order packet (seq: %d, last seq:%d)\n", msg.hdr.sequence_number, _last_recv_seq);
      return;
    }
  }
  if (type == UdpMsg::Input && !InputAcceptable(msg)) {
    Log("dropping malformed input message (seq: %d)\n", msg.hdr.sequence_number);
    return;
  }
  _last_recv_seq = msg.hdr.sequence_number;
  LogMessage("recv", msg);

  bool handled = false;
  switch (type) {
    case UdpMsg::SyncRequest: handled = OnSyncRequest(msg); break;
    case UdpMsg::SyncReply: handled = OnSyncReply(msg); break;
    case UdpMsg::Input: handled = OnInput(msg); break;
    case UdpMsg::QualityReport: handled = OnQualityReport(msg); break;
    case UdpMsg::QualityReply: handled = OnQualityReply(msg); break;
    case UdpMsg::KeepAlive: handled = true; break;
    case UdpMsg::InputAck: handled = OnInputAck(msg); break;
  }
  // Only messages their handler accepted count as a sign of life, which postpones the timeout and
  // ends a reported interruption.
  if (handled) {
    _last_recv_time = _clock->Now();
    if (_disconnect_notify_sent && _state == State::Running) {
      EndpointEvent event;
      event.type = EndpointEvent::NetworkResumed;
      QueueEvent(event);
      _disconnect_notify_sent = false;
    }
  }
}

// Answers in any state, because the peer may still be finishing its handshake when this side is
// already Running. Once the peer's magic is known, other senders get no reply.
bool UdpProtocol::OnSyncRequest(const UdpMsg& msg) {
  if (_remote_magic != 0 && msg.hdr.magic != _remote_magic) {
    Log("Ignoring sync request from unknown endpoint (%d != %d).\n", msg.hdr.magic, _remote_magic);
    return false;
  }
  auto reply = NewMessage(UdpMsg::SyncReply);
  reply->u.sync_reply.random_reply = msg.u.sync_request.random_request;
  SendMessage(std::move(reply));
  return true;
}

bool UdpProtocol::OnSyncReply(const UdpMsg& msg) {
  if (_state != State::Syncing) {
    Log("Ignoring SyncReply while not synching.\n");
    // A late or repeated reply from the known peer still counts as a sign of life.
    return msg.hdr.magic == _remote_magic;
  }
  if (msg.u.sync_reply.random_reply != _state_record.sync.random) {
    Log("sync reply %d != %d.  Keep looking...\n", static_cast<int>(msg.u.sync_reply.random_reply),
        static_cast<int>(_state_record.sync.random));
    return false;
  }
  if (!_connected) {
    EndpointEvent event;
    event.type = EndpointEvent::Connected;
    QueueEvent(event);
    _connected = true;
  }
  Log("Checking sync state (%d round trips remaining).\n", static_cast<int>(_state_record.sync.roundtrips_remaining));
  // The last echo moves the link to Running and fixes the peer's magic for all later messages.
  // Earlier ones report progress and start the next round trip with a new number.
  if (--_state_record.sync.roundtrips_remaining == 0) {
    Log("Synchronized!\n");
    EndpointEvent event;
    event.type = EndpointEvent::Synchronized;
    QueueEvent(event);
    _state = State::Running;
    // The running timers start clear, so the first pass reports, resends and counts at once.
    _state_record.running = {0, 0, 0};
    _last_received_input.frame = -1;
    _remote_magic = msg.hdr.magic;
  } else {
    EndpointEvent event;
    event.type = EndpointEvent::Synchronizing;
    event.total = kSyncRoundTrips;
    event.count = kSyncRoundTrips - static_cast<int>(_state_record.sync.roundtrips_remaining);
    QueueEvent(event);
    _state_record.sync.random = static_cast<uint32_t>(RbkRand());
    SendSyncRequest();
  }
  return true;
}

// Relies on InputAcceptable having passed the message. Takes over the disconnect request or player
// table, decodes the frames not seen before into Input events, then releases local inputs the peer
// has acknowledged.
bool UdpProtocol::OnInput(const UdpMsg& msg) {
  const auto& body = msg.u.input;
  if (msg.DisconnectRequested()) {
    if (_state != State::Disconnected && !_disconnect_event_sent) {
      Log("Disconnecting endpoint on remote request.\n");
      EndpointEvent event;
      event.type = EndpointEvent::Disconnected;
      QueueEvent(event);
      _disconnect_event_sent = true;
    }
  } else {
    // A table that goes backwards keeps what was already known.
    for (int i = 0; i < UDP_MSG_MAX_PLAYERS; i++) {
      // Disconnected is never taken back, and the last frame only grows: a known 12 stays 12 when
      // an older table says 10.
      const ConnectStatus remote = body.peer_connect_status[i];
      bool disconnected = _peer_connect_status[i].disconnected() || remote.disconnected();
      int last = std::max(_peer_connect_status[i].last_frame(), remote.last_frame());
      _peer_connect_status[i].Set(disconnected, last);
    }
  }

  if (body.num_bits) {
    int last_received_frame_number = _last_received_input.frame;
    _last_received_input.size = body.input_size;
    // The first input may start at any accepted frame; setting the base one below makes that frame
    // the next expected one.
    if (_last_received_input.frame < 0) _last_received_input.frame = static_cast<int32_t>(body.start_frame) - 1;
    int current_frame = static_cast<int32_t>(body.start_frame);
    int offset = 0;
    int num_bits = body.num_bits;
    do {
      // Frames already received are skipped: with 10 received and a message of 8 to 12, only 11
      // and 12 are used. When too many events wait, new frames are skipped too; they are not
      // acknowledged, so the peer keeps them and sends them again.
      bool use = current_frame == _last_received_input.frame + 1 && _event_queue.size() < kMaxInputEvents;
      while (BitRead(body.bits, offset)) {
        int on = BitRead(body.bits, offset);
        int button = BitReadIndex(body.bits, offset);
        // The bits of a skipped frame must still be read to reach the next one, but not applied,
        // since _last_received_input already holds their effect or must not advance yet.
        if (!use) continue;
        if (on) _last_received_input.Set(button);
        else _last_received_input.Clear(button);
      }
      if (use) {
        _last_received_input.frame = current_frame;
        _state_record.running.last_input_packet_recv_time = _clock->Now();
        if (RbkLogEnabled()) {
          char desc[1024];
          _last_received_input.Describe(desc, sizeof(desc), true);
          Log("Sending frame %d to emu queue %d (%s).\n", current_frame, _queue, desc);
        }
        EndpointEvent event;
        event.type = EndpointEvent::Input;
        event.input = _last_received_input;
        QueueEvent(event);
      } else {
        Log("Skipping past frame:(%d) current is %d.\n", current_frame, _last_received_input.frame);
      }
      current_frame++;
    } while (offset < num_bits);
    ECHECK(_last_received_input.frame >= last_received_frame_number);
  }
  DropAcknowledged(msg.InputAckFrame());
  return true;
}

// Drops frames strictly below ack_frame, so the acknowledged frame itself remains pending: an ack
// of 10 removes up to 9 and the next message starts at 10. The last one removed becomes the base
// FlushInputs encodes against.
void UdpProtocol::DropAcknowledged(int ack_frame) {
  while (!_pending_output.empty() && _pending_output.front().frame < ack_frame) {
    Log("Throwing away pending output frame %d\n", _pending_output.front().frame);
    _last_acked_input = _pending_output.front();
    _pending_output.pop();
  }
}

bool UdpProtocol::OnInputAck(const UdpMsg& msg) {
  DropAcknowledged(msg.AckOnlyFrame());
  return true;
}

bool UdpProtocol::OnQualityReport(const UdpMsg& msg) {
  auto reply = NewMessage(UdpMsg::QualityReply);
  reply->u.quality_reply.pong = msg.u.quality_report.ping;
  SendMessage(std::move(reply));
  _remote_frame_advantage = msg.u.quality_report.frame_advantage;
  return true;
}

bool UdpProtocol::OnQualityReply(const UdpMsg& msg) {
  // The pong is this side's own clock value sent back, so the two clocks need not agree. A pong
  // ahead of the clock wraps to a huge number and fails the limit, leaving the previous round trip
  // in place.
  uint32_t round_trip = _clock->Now() - msg.u.quality_reply.pong;
  if (round_trip < kMaxRoundTripMs) _round_trip = static_cast<int>(round_trip);
  else Log("Ignoring quality reply with a round trip of %u ms.\n", round_trip);
  return true;
}

// Estimates the peer's present frame as the last one received plus the round trip at 60 frames per
// second. With 120 received, 100 ms and local frame 130, that is 126, an advantage of -4. The
// result feeds QueueInput's time sync and the quality report; _local_frame also bounds how far
// ahead InputAcceptable lets inputs run.
void UdpProtocol::NoteLocalFrame(int local_frame) {
  _local_frame = local_frame;
  int64_t remote_frame = _last_received_input.frame + static_cast<int64_t>(_round_trip) * 60 / 1000;
  _local_frame_advantage = static_cast<int>(std::clamp<int64_t>(remote_frame - local_frame, INT_MIN, INT_MAX));
}

// Returns true while the peer reports player id as connected. The id indexes the table unchecked,
// so it must be below UDP_MSG_MAX_PLAYERS.
bool UdpProtocol::PeerStatus(int id, int* last_frame) const {
  *last_frame = _peer_connect_status[id].last_frame();
  return !_peer_connect_status[id].disconnected();
}

void UdpProtocol::FillStats(LinkStats& stats) const {
  stats.queued_outputs = _pending_output.size();
  stats.round_trip_ms = _round_trip;
  stats.send_kbps = _kbps_sent;
  stats.local_advantage = _local_frame_advantage;
  stats.remote_advantage = _remote_frame_advantage;
}

// Only changes the state and sets the deadline; ServiceLoop lets go of the socket later. The
// platform clock stands in when neither Attach nor Start has supplied one.
void UdpProtocol::Close() {
  _state = State::Disconnected;
  _shutdown_timeout = (_clock ? _clock->Now() : RbkGetPlatform().milliseconds()) + kShutdownDelayMs;
}

// Leaves out untouched when no event is waiting.
bool UdpProtocol::PopEvent(EndpointEvent& out) {
  if (_event_queue.empty()) return false;
  out = _event_queue.front();
  _event_queue.pop();
  return true;
}

void UdpProtocol::QueueEvent(const EndpointEvent& event) {
  if (event.type == EndpointEvent::Synchronized) Log("%s (event: Synchronzied).\n", "Queuing event");
  if (_event_queue.full()) {
    Log("event queue full; dropping event %d.\n", event.type);
    return;
  }
  _event_queue.push(event);
}

void UdpProtocol::Log(const char* format, ...) const {
  if (!RbkLogEnabled()) return;
  char line[1024];
  int used = std::snprintf(line, sizeof(line), "udpproto%d | ", _queue);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + used, sizeof(line) - static_cast<size_t>(used), format, args);
  va_end(args);
  // The finished line is passed as an argument, so a percent sign in it is not read as a format.
  RbkLog("%s", line);
}

// Lets ECHECK write through Log with this link's prefix; self must be the UdpProtocol that failed
// the check.
void UdpProtocol::LogSink(const void* self, const char* line) {
  static_cast<const UdpProtocol*>(self)->Log("%s", line);
}

void UdpProtocol::LogMessage(const char* prefix, const UdpMsg& msg) const {
  if (!RbkLogEnabled()) return;
  switch (msg.hdr.type) {
    case UdpMsg::SyncRequest: Log("%s sync-request (%d).\n", prefix, static_cast<int>(msg.u.sync_request.random_request)); break;
    case UdpMsg::SyncReply: Log("%s sync-reply (%d).\n", prefix, static_cast<int>(msg.u.sync_reply.random_reply)); break;
    case UdpMsg::Input:
      Log("%s game-compressed-input %d (+ %d bits).\n", prefix, static_cast<int>(msg.u.input.start_frame), msg.u.input.num_bits);
      break;
    case UdpMsg::QualityReport: Log("%s quality report.\n", prefix); break;
    case UdpMsg::QualityReply: Log("%s quality reply.\n", prefix); break;
    case UdpMsg::KeepAlive: Log("%s keep alive.\n", prefix); break;
    case UdpMsg::InputAck: Log("%s input ack.\n", prefix); break;
    default: break;  // unknown kinds never get this far
  }
}
