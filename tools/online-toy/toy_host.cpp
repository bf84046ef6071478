/*
 * Packs the toy game and its memory block into one flat state and unpacks it again. Save and Load
 * share a layout sized by that block, so states pass only between hosts with equal blocks. The
 * adapters capture the host's pointer, so it must outlive them and stay in place.
 */
#include "toy_host.h"

#include <algorithm>
#include <cstring>

StateBuffer ToyHost::Save() const {
  StateBuffer state(4 + sizeof(ToyState) + memory.size());
  uint32_t frame = Frame();
  std::memcpy(state.data(), &frame, 4);
  std::memcpy(state.data() + 4, &game.State(), sizeof(ToyState));
  if (!memory.empty()) std::memcpy(state.data() + 4 + sizeof(ToyState), memory.data(), memory.size());
  return state;
}

bool ToyHost::Load(const StateBuffer& state) {
  if (state.size() != 4 + sizeof(ToyState) + memory.size()) return false;
  // Taken before the load replaces the frame: going from 120 to 113 gives back = 7, while a
  // forward load gives a negative and is not counted.
  int from = static_cast<int>(Frame());
  if (!game.Load(state.data() + 4, static_cast<int>(sizeof(ToyState)))) return false;
  if (!memory.empty()) std::memcpy(memory.data(), state.data() + 4 + sizeof(ToyState), memory.size());
  int back = from - static_cast<int>(Frame());
  if (count_while && *count_while && back > 0) {
    rollbacks++;
    deepest = std::max(deepest, back);
  }
  return true;
}

StateAdapters ToyHost::Adapters() {
  StateAdapters adapters;
  adapters.save_state = [this] { return Save(); };
  adapters.load_state = [this](const StateBuffer& state) { return Load(state); };
  adapters.run_frame = [this](const uint16_t inputs[2], bool replaying) {
    game.Step(inputs);
    // Replayed steps pass here too, so a rollback does not undo the divergence.
    if (diverge_from >= 0 && static_cast<int>(Frame()) >= diverge_from) {
      StateBuffer bytes = game.Save();
      bytes[bytes.size() - 1] ^= 0x5A;  // the history word
      game.Load(bytes);
    }
    frames_run++;
    if (replaying) replayed++;
  };
  adapters.ram_checksum = [this] { return game.Checksum(); };
  return adapters;
}

void ToyFillMemory(std::vector<uint8_t>& memory, uint64_t seed) {
  // The + 1 keeps seed 0 from giving x = 0, which the shifts below would never leave.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < memory.size(); i++) {
    // Long runs of a few values, like a machine's work RAM.
    if (i % 64 == 0) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
    }
    // Both x and the shift hold for 64 bytes, so each run repeats one value from 0 to 15.
    memory[i] = static_cast<uint8_t>((x >> ((i / 64) % 8)) & 0x0F);
  }
}
