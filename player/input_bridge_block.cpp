/*
 * Turns the raw bytes of the shared block into records with bounded counts and texts, and stores
 * texts in the same bounded form. InputBridgeReadBlock clamps the device count first, then the
 * counts inside each record, and those clamped counts drive the copy loops. Texts go through
 * InputBridgeReadText, whose limit of capacity - 1 bytes matches what InputBridgeStoreText writes.
 */
#include "player/input_bridge_block.h"

#include <algorithm>
#include <cstring>

std::string InputBridgeReadText(const char* field, size_t capacity) {
  if (capacity == 0) return {};
  // A 256-byte field yields at most 255 characters, even when no zero byte ends it.
  return std::string(field, strnlen(field, capacity - 1));
}

void InputBridgeStoreText(char* field, size_t capacity, const char* text) {
  if (capacity == 0) return;
  const size_t n = text ? strnlen(text, capacity - 1) : 0;
  if (n > 0) std::memcpy(field, text, n);
  field[n] = '\0';
}

std::vector<InputBridgePublished> InputBridgeReadBlock(const InputBridgeBlock& block) {
  const int n = std::clamp(block.device_count, 0, kInputBridgeMaxDevices);
  std::vector<InputBridgePublished> devices(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const InputBridgeDevice& raw = block.devices[i];
    InputBridgePublished& d = devices[static_cast<size_t>(i)];
    d.id = raw.id;
    // The flag must be exactly 1, while a button byte counts as pressed at any nonzero value.
    d.is_gamepad = raw.is_gamepad == 1;
    d.axis_count = std::clamp(raw.axis_count, 0, kInputBridgeMaxAxes);
    d.button_count = std::clamp(raw.button_count, 0, kInputBridgeMaxButtons);
    d.hat_count = std::clamp(raw.hat_count, 0, kInputBridgeMaxHats);
    d.name = InputBridgeReadText(raw.name, sizeof(raw.name));
    d.key = InputBridgeReadText(raw.key, sizeof(raw.key));
    d.mapping = InputBridgeReadText(raw.mapping, sizeof(raw.mapping));
    for (int j = 0; j < d.axis_count; ++j) d.axes[j] = raw.axes[j];
    for (int j = 0; j < d.button_count; ++j) d.buttons[j] = raw.buttons[j] != 0;
    for (int j = 0; j < d.hat_count; ++j) d.hats[j] = raw.hats[j];
  }
  return devices;
}
