// A scripted client library for the Steam layer's tests and the netplay fuzzer: one process-wide
// world (as the real library has) whose flat functions the layer binds by name.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "steam/steam_layer.h"

struct FakeLobby {
  uint64_t owner = 0;
  std::vector<uint64_t> members;
  std::map<std::string, std::string> data;
};

struct FakePacket {
  uint64_t from = 0;
  std::vector<uint8_t> bytes;
};

struct FakeSent {
  uint64_t to = 0;
  std::vector<uint8_t> bytes;
  int32_t send_type = 0;
  int32_t channel = 0;
};

struct FakeCall {
  bool complete = true;
  bool failed = false;
  int32_t id = 0;
  std::vector<uint8_t> record;
};

struct FakeSteam {
  // Set-up.
  bool library_present = true;
  int init_result = 0;
  std::set<std::string> missing;
  bool null_interface = false;
  uint64_t own_id = 100;
  std::string persona = "Eu";
  bool overlay_enabled = false;
  bool refuse_calls = false;
  bool hold_calls = false;  // requests stay incomplete until a test completes them
  bool refuse_sends = false;

  // The world.
  std::map<uint64_t, FakeLobby> lobbies;
  std::vector<uint64_t> listed;
  std::vector<uint64_t> friends;
  std::map<uint64_t, std::string> names;
  std::map<uint64_t, uint64_t> friend_lobby;
  std::map<uint64_t, FakeCall> calls;
  uint64_t next_call = 1;
  uint64_t next_lobby = 9000;
  std::deque<std::pair<int32_t, std::vector<uint8_t>>> callbacks;
  std::deque<FakePacket> inbound;

  // What the layer did.
  int opened = 0, closed = 0, shutdowns = 0;
  std::vector<uint64_t> accepted, closed_sessions, left;
  std::vector<FakeSent> sent;
  std::vector<std::string> overlays;
  std::vector<std::pair<std::string, std::string>> filters;

  std::vector<uint8_t> current_callback;
};

FakeSteam& Fake();
// A fresh world.
void FakeReset();
std::unique_ptr<SteamLibrary> FakeSteamLibrary();
// A lobby of the given members whose data make it this program's.
uint64_t FakeGameLobby(const std::vector<uint64_t>& members, const std::string& name = "Sala");
