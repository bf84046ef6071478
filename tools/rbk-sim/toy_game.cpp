#include "toy_game.h"

#include <algorithm>
#include <cstring>

namespace {

// The field the players move on, and the health a player starts with.
constexpr int32_t kFieldWidth = 640;
constexpr int32_t kFieldHeight = 480;
constexpr int32_t kFullHealth = 1000;

}  // namespace

uint64_t Fnv1a64(const void* bytes, size_t length) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; i++) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

ToyGame::ToyGame() {
  std::memset(&_state, 0, sizeof(_state));
  _state.x[0] = 100;
  _state.x[1] = 220;
  _state.health[0] = _state.health[1] = kFullHealth;
  _state.rng = 0x12345678u;
}

void ToyGame::Step(const uint16_t inputs[2]) {
  ToyState& s = _state;
  for (int p = 0; p < 2; p++) {
    uint16_t word = inputs[p];
    // Bits as the joypad numbers them: 0 B, 4 up, 5 down, 6 left, 7 right, 8 A.
    int ax = ((word >> 7) & 1) - ((word >> 6) & 1);
    int ay = ((word >> 5) & 1) - ((word >> 4) & 1);
    s.vx[p] = (s.vx[p] * 7) / 8 + ax * 3;
    s.vy[p] = (s.vy[p] * 7) / 8 + ay * 3;
    s.x[p] = (s.x[p] + s.vx[p] + kFieldWidth) % kFieldWidth;
    s.y[p] = (s.y[p] + s.vy[p] + kFieldHeight) % kFieldHeight;
    s.rng ^= s.rng << 13;
    s.rng ^= s.rng >> 17;
    s.rng ^= s.rng << 5;
    s.rng += word;
    if ((word & 0x0101) != 0) {
      int dx = s.x[p] - s.x[1 - p];
      int dy = s.y[p] - s.y[1 - p];
      if (dx * dx + dy * dy < 40 * 40) s.health[1 - p] -= 1 + static_cast<int32_t>(s.rng % 7);
    }
    if (s.health[1 - p] <= 0) s.health[1 - p] = kFullHealth;
    s.history = (s.history ^ word ^ (static_cast<uint32_t>(p) << 16)) * 16777619u;
  }
  s.frame++;
}

StateBuffer ToyGame::Save() const {
  StateBuffer buffer(sizeof(ToyState));
  std::memcpy(buffer.data(), &_state, sizeof(ToyState));
  return buffer;
}

bool ToyGame::Load(const uint8_t* bytes, int length) {
  if (length != static_cast<int>(sizeof(ToyState))) return false;
  std::memcpy(&_state, bytes, sizeof(ToyState));
  // A loaded state comes back into what Step makes, so that its arithmetic stays in range:
  // positions on the field, velocities within |v| <= 24 (a pull of 3 a frame against a drag of
  // 1/8 never leaves it), health from 1 to full.
  ToyState& s = _state;
  for (int p = 0; p < 2; p++) {
    s.x[p] = (s.x[p] % kFieldWidth + kFieldWidth) % kFieldWidth;
    s.y[p] = (s.y[p] % kFieldHeight + kFieldHeight) % kFieldHeight;
    s.vx[p] = std::clamp(s.vx[p], -24, 24);
    s.vy[p] = std::clamp(s.vy[p], -24, 24);
    s.health[p] = std::clamp(s.health[p], 1, kFullHealth);
  }
  return true;
}

uint64_t ToyGame::Checksum() const { return Fnv1a64(&_state, sizeof(_state)); }

uint16_t ToyInput(uint64_t seed, int side, int frame) {
  uint64_t segment = static_cast<uint64_t>(frame / 6);
  uint64_t h = seed * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(side) << 56) ^ segment * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 29;
  return static_cast<uint16_t>(h & 0x01F1);
}
