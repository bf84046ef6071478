/*
 * Computes how many bytes each message kind occupies and checks received datagrams against that
 * before their fields are read.
 */
#include "rbk/network/udp_msg.h"

#include "rbk/log.h"

int UdpMsgBodySize(uint8_t type, uint16_t num_bits) {
  switch (type) {
    case UdpMsg::SyncRequest: return 7;
    case UdpMsg::SyncReply: return 4;
    // A partly filled last byte is sent whole: 9 stream bits take 2 bytes, giving a body of 29.
    case UdpMsg::Input: return UDP_MSG_INPUT_FIXED + (num_bits + 7) / 8;
    case UdpMsg::QualityReport: return 5;
    case UdpMsg::QualityReply: return 4;
    case UdpMsg::KeepAlive: return 0;
    case UdpMsg::InputAck: return 4;
    default: return -1;
  }
}

int UdpMsg::BodySize() const {
  int size = UdpMsgBodySize(hdr.type, hdr.type == Input ? u.input.num_bits : 0);
  if (size < 0) RbkAssertionFailed("false", __FILE_NAME__, __LINE__, nullptr, nullptr);
  return size;
}

bool UdpMsgCovered(const uint8_t* bytes, int length) {
  if (length < UDP_MSG_HEADER_SIZE) return false;
  uint8_t type = bytes[4];
  if (type == UdpMsg::Input) {
    if (length < UDP_MSG_HEADER_SIZE + UDP_MSG_INPUT_FIXED) return false;
    // Offset 29 follows the 5-byte header, 16 bytes of player statuses, start_frame and
    // disconnect_ack.
    uint16_t num_bits = static_cast<uint16_t>(bytes[29] | (bytes[30] << 8));
    if (num_bits > UDP_MSG_MAX_STREAM_BITS) return false;
    return length >= UDP_MSG_HEADER_SIZE + UdpMsgBodySize(type, num_bits);
  }
  int body = UdpMsgBodySize(type, 0);
  return body >= 0 && length >= UDP_MSG_HEADER_SIZE + body;
}
