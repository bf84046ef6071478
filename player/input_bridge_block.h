// The shared block between the game program and its input-service child: the byte layout both
// processes agree on, and the reading and writing rules. The parent trusts nothing that the child
// wrote: every count is brought into its array and every text is read within its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kInputBridgeMagic = 0x51414931;  // "1IAQ" in memory order
constexpr int kInputBridgeMaxDevices = 16;
constexpr int kInputBridgeMaxAxes = 16;
constexpr int kInputBridgeMaxButtons = 64;
constexpr int kInputBridgeMaxHats = 4;

#pragma pack(push, 1)
struct InputBridgeDevice {
  int32_t id;
  int32_t axis_count;
  int32_t button_count;
  int32_t hat_count;
  uint8_t is_gamepad;
  char name[256];
  char key[256];
  char mapping[4096];
  uint8_t reserved0;
  int16_t axes[kInputBridgeMaxAxes];
  uint8_t buttons[kInputBridgeMaxButtons];
  uint8_t hats[kInputBridgeMaxHats];
  uint8_t reserved1[2];
};

struct InputBridgeBlock {
  uint32_t magic;
  uint8_t published;
  uint8_t quit;
  uint8_t reserved[2];
  int32_t hotplug_test;
  int32_t device_count;
  InputBridgeDevice devices[kInputBridgeMaxDevices];
};
#pragma pack(pop)

static_assert(sizeof(InputBridgeDevice) == 4728);
static_assert(offsetof(InputBridgeDevice, mapping) == 529 && offsetof(InputBridgeDevice, axes) == 4626);
static_assert(offsetof(InputBridgeDevice, buttons) == 4658 && offsetof(InputBridgeDevice, hats) == 4722);
static_assert(sizeof(InputBridgeBlock) == 75664 && offsetof(InputBridgeBlock, devices) == 16);

// One published controller as the parent reads it: counts within the arrays, texts within their
// fields (at most the field's size less one byte), entries beyond the counts zero.
struct InputBridgePublished {
  int32_t id = 0;
  bool is_gamepad = false;
  int axis_count = 0;
  int button_count = 0;
  int hat_count = 0;
  std::string name;
  std::string key;
  std::string mapping;
  int16_t axes[kInputBridgeMaxAxes] = {};
  uint8_t buttons[kInputBridgeMaxButtons] = {};
  uint8_t hats[kInputBridgeMaxHats] = {};
};

// The first device_count records (brought into 0..16) of a copy of the block.
std::vector<InputBridgePublished> InputBridgeReadBlock(const InputBridgeBlock& block);
// A text read from a field of capacity bytes, whether or not the writer ended it.
std::string InputBridgeReadText(const char* field, size_t capacity);
// Writes text into a field of capacity bytes: at most capacity - 1 bytes, then a zero.
void InputBridgeStoreText(char* field, size_t capacity, const char* text);
