// The rollback datagram: a 5-byte header and one of seven bodies, little-endian and packed. Its
// length comes from the carrier and is never written into the message.
#pragma once

#include <bit>
#include <cstdint>

#include "rbk/network/connect_status.h"

static_assert(std::endian::native == std::endian::little, "the record is the wire layout");

constexpr int MAX_COMPRESSED_BITS = 4096;
constexpr int UDP_MSG_MAX_PLAYERS = 4;
constexpr int UDP_MSG_HEADER_SIZE = 5;
constexpr int UDP_MSG_INPUT_FIXED = 27;  // Input body bytes before the stream
constexpr int UDP_MSG_MAX_STREAM_BITS = 4095;

#pragma pack(push, 1)
struct UdpMsg {
  enum MsgType : uint8_t {
    Invalid = 0,
    SyncRequest = 1,
    SyncReply = 2,
    Input = 3,
    QualityReport = 4,
    QualityReply = 5,
    KeepAlive = 6,
    InputAck = 7,
  };

  struct {
    uint16_t magic;
    uint16_t sequence_number;
    uint8_t type;
  } hdr;
  union {
    struct {
      uint32_t random_request;
      uint16_t remote_magic;
      uint8_t remote_endpoint;
    } sync_request;
    struct {
      uint32_t random_reply;
    } sync_reply;
    struct {
      int8_t frame_advantage;
      uint32_t ping;
    } quality_report;
    struct {
      uint32_t pong;
    } quality_reply;
    struct {
      ConnectStatus peer_connect_status[UDP_MSG_MAX_PLAYERS];
      uint32_t start_frame;
      uint32_t disconnect_ack;  // bit 0 disconnect requested, bits 1-31 the signed ack frame
      uint16_t num_bits;
      uint8_t input_size;
      uint8_t bits[MAX_COMPRESSED_BITS];
    } input;
    struct {
      uint32_t ack_frame;  // bits 0-30, signed
    } input_ack;
  } u;

  bool DisconnectRequested() const { return (u.input.disconnect_ack & 1u) != 0; }
  int32_t InputAckFrame() const { return static_cast<int32_t>(u.input.disconnect_ack) >> 1; }
  void SetInputAck(bool disconnect_requested, int32_t ack_frame) {
    u.input.disconnect_ack = (static_cast<uint32_t>(ack_frame) << 1) | (disconnect_requested ? 1u : 0u);
  }
  int32_t AckOnlyFrame() const { return static_cast<int32_t>(u.input_ack.ack_frame << 1) >> 1; }

  // Body bytes of the message's kind; an unknown kind fails the check "false".
  int BodySize() const;
  int PacketSize() const { return UDP_MSG_HEADER_SIZE + BodySize(); }
};
#pragma pack(pop)

static_assert(sizeof(UdpMsg) == 5 + 27 + MAX_COMPRESSED_BITS);

// Body size of a kind, or -1 for a type that is no kind. For Input the stream is counted from
// num_bits, so the caller must hold the fixed part first.
int UdpMsgBodySize(uint8_t type, uint16_t num_bits);
// True when a received datagram of this length is a whole message of a known kind.
bool UdpMsgCovered(const uint8_t* bytes, int length);
