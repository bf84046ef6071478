// Netplay messages, the initial state's compression and its framing, decoding checks, and the
// preparation self test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fake_steam.h"
#include "netplay/netplay.h"
#include "netplay/state_transfer.h"
#include "platform/compress/compress.h"
#include "steam/steam_layer.h"
#include "toy_host.h"

namespace {

// The fixed seed makes the bytes the same on each run, so size expectations built on them stay
// stable. Each byte keeps the low 8 bits of one 32-bit draw.
std::vector<uint8_t> Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Folds the outcome into one string, "ok" or the exception's text, so a table row can hold either.
// Only std::runtime_error is caught; another exception type escapes and fails the test.
std::string DecodeError(const std::vector<uint8_t>& transfer, const StateOffer& offer) {
  try {
    StateBuffer out;
    NetplayDecodeInitialState(&out, transfer, offer);
    return "ok";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

// Overwrites four bytes in place, lowest byte first, to alter one field of a block header. The
// vector must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(NetplayMessage, HeaderIsLittleEndianBehindTheMagic) {
  NetplayHeader header;
  header.type = 6;
  header.session_id = 0x0102030405060708ull;
  header.value_a = 240;
  header.value_b = 0xA0B0C0D0;
  header.digest = 0x1122334455667788ull;
  uint8_t payload[3] = {9, 8, 7};
  std::vector<uint8_t> message = NetplayEncodeMessage(header, payload, 3);
  // Layout by offset: magic at 0, type at 4, version 2 at 6, session id at 8, value_a at 16,
  // value_b at 20, digest at 24. The payload therefore starts at 32.
  const std::vector<uint8_t> expected = {'5', 'G', 'A', 'Q', 6, 0, 2, 0, 8, 7, 6, 5, 4, 3, 2, 1, 240, 0, 0, 0,
                                         0xD0, 0xC0, 0xB0, 0xA0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 9, 8, 7};
  EXPECT_EQ(message, expected);

  NetplayHeader read;
  const uint8_t* body = nullptr;
  size_t length = 0;
  ASSERT_TRUE(NetplayDecodeMessage(message.data(), message.size(), &read, &body, &length));
  EXPECT_EQ(read.session_id, header.session_id);
  EXPECT_EQ(read.value_b, header.value_b);
  EXPECT_EQ(length, 3u);

  std::vector<uint8_t> wrong_magic = message, wrong_version = message;
  wrong_magic[3] = 'R';
  wrong_version[6] = 1;
  // 31 bytes is one short of the 32-byte header, so decoding must fail on length although the
  // magic and version are right.
  EXPECT_FALSE(NetplayDecodeMessage(message.data(), 31, &read, &body, &length));
  EXPECT_FALSE(NetplayDecodeMessage(wrong_magic.data(), wrong_magic.size(), &read, &body, &length));
  EXPECT_FALSE(NetplayDecodeMessage(wrong_version.data(), wrong_version.size(), &read, &body, &length));
}

TEST(StateTransfer, CompressesOnlyWhenSmallerAndRoundTrips) {
  // Codec 1 means framed blocks, 0 the raw bytes unframed. Framing costs 8 bytes a block: 100000
  // random bytes would grow to 100016 and the single byte to at least 9, so both go raw. The 65536
  // and 65537 rows sit on either side of the block limit.
  struct Case {
    const char* name;
    std::vector<uint8_t> raw;
    uint32_t codec;
  } cases[] = {
      {"zero-filled", std::vector<uint8_t>(100000, 0), 1},
      {"random", Random(100000, 1), 0},
      {"one block exactly", std::vector<uint8_t>(65536, 0x5A), 1},
      {"one byte past a block", std::vector<uint8_t>(65537, 0x5A), 1},
      {"one byte", {42}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> transfer;
    // Starts at a value no case expects, so a call that left it unset would fail the check.
    uint32_t codec = 9;
    NetplayCompressInitialState(c.raw, &transfer, &codec);
    EXPECT_EQ(codec, c.codec);
    if (codec == 0) EXPECT_EQ(transfer, c.raw);
    else EXPECT_LT(transfer.size(), c.raw.size());
    StateBuffer decoded;
    NetplayDecodeInitialState(&decoded, transfer, StateOffer{HashFnv1a64(c.raw), static_cast<uint32_t>(c.raw.size()), codec});
    EXPECT_EQ(decoded, c.raw);
  }
}

TEST(StateTransfer, DecodingRefusesWithTheFirstFailedCheck) {
  // Two blocks: one compressed, one stored (random bytes do not compress).
  std::vector<uint8_t> raw(65536, 0);
  // 65536 + 4464 = 70000 raw bytes, so the second block is a short one.
  std::vector<uint8_t> tail = Random(4464, 2);
  raw.insert(raw.end(), tail.begin(), tail.end());
  std::vector<uint8_t> framed;
  uint32_t codec = 0;
  NetplayCompressInitialState(raw, &framed, &codec);
  ASSERT_EQ(codec, 1u);
  // A block header is two little-endian 32-bit fields, the raw length at 0 and the stored length
  // at 4. The first block's stored length leads to the second header.
  uint32_t first_stored = static_cast<uint32_t>(framed[4] | framed[5] << 8 | framed[6] << 16 | framed[7] << 24);
  size_t second = 8 + first_stored;
  // Proves the tail was stored verbatim behind its header. The rows below rely on its raw and
  // stored lengths both being 4464.
  ASSERT_EQ(framed.size(), second + 8 + tail.size());
  StateOffer offer{HashFnv1a64(raw), static_cast<uint32_t>(raw.size()), 1};
  // The untouched transfer must decode first, so that each later refusal comes from the row's own
  // change.
  ASSERT_EQ(DecodeError(framed, offer), "ok");

  const std::string invalid = "Dados comprimidos inválidos.";
  // Works on a fresh copy each time, so changes do not pile up from row to row.
  auto mutated = [&](auto change) {
    std::vector<uint8_t> bytes = framed;
    change(bytes);
    return bytes;
  };
  // Most rows break one thing in the good transfer or its offer. 33554433 is 32 MiB plus one; 4465
  // is one more than the last block's 4464 bytes; dropping the final byte leaves 4463 where the
  // header promises 4464. The last row sends raw bytes with a correct hash, so only the length,
  // 70000 against 69999, can refuse it.
  struct Case {
    const char* name;
    std::vector<uint8_t> transfer;
    StateOffer offer;
    std::string error;
  } cases[] = {
      {"raw size 0", framed, {offer.hash, 0, 1}, "Tamanho do estado inválido."},
      {"raw size over 32 MiB", framed, {offer.hash, 33554433, 1}, "Tamanho do estado inválido."},
      {"codec 2", framed, {offer.hash, offer.raw_size, 2}, "Formato de estado desconhecido."},
      {"header cut short", std::vector<uint8_t>(framed.begin(), framed.begin() + 5), offer, invalid},
      {"second header missing", std::vector<uint8_t>(framed.begin(), framed.begin() + static_cast<long>(second)), offer,
       invalid},
      {"first block not full", mutated([](auto& b) { Put32(b, 0, 65535); }), offer, invalid},
      {"last block too long", mutated([&](auto& b) { Put32(b, second, 4465); }), offer, invalid},
      {"stored length 0", mutated([](auto& b) { Put32(b, 4, 0); }), offer, invalid},
      {"stored longer than raw", mutated([&](auto& b) { Put32(b, second + 4, 4465); }), offer, invalid},
      {"stored past the input", mutated([&](auto& b) { b.pop_back(); }), offer, invalid},
      {"trailing byte", mutated([](auto& b) { b.push_back(0); }), offer, invalid},
      {"hash differs", framed, {offer.hash ^ 1, offer.raw_size, 1}, "Verificação do estado inicial falhou."},
      {"raw of another length", raw, {offer.hash, offer.raw_size - 1, 0}, "Verificação do estado inicial falhou."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeError(c.transfer, c.offer), c.error);
  }
}

TEST(StateTransfer, CompressorReportsTheSizeItNeeds) {
  PlatformCompressor* compressor = PlatformCreateCompressor();
  ASSERT_NE(compressor, nullptr);
  std::vector<uint8_t> raw = Random(70000, 3);
  size_t needed = 0;
  // With no output buffer the call fails but still reports the size, which the second call then
  // uses for its allocation.
  EXPECT_FALSE(PlatformCompress(compressor, raw.data(), raw.size(), nullptr, 0, &needed));
  // 70000 bytes make two blocks, each with an 8-byte header: 70016.
  EXPECT_EQ(needed, 70000u + 2 * 8);
  std::vector<uint8_t> out(needed);
  size_t produced = 0;
  EXPECT_TRUE(PlatformCompress(compressor, raw.data(), raw.size(), out.data(), out.size(), &produced));
  EXPECT_EQ(produced, needed);  // random blocks are stored
  PlatformCloseCompressor(compressor);
}

// The Netplay object is built on *steam, so steam must be created first; members are destroyed in
// reverse order, so netplay also goes before it. Both clocks stand still at 0, and netplay's lines
// collect in log.
class PrepareTest : public ::testing::Test {
 protected:
  PrepareTest() {
    FakeReset();
    steam = std::make_unique<SteamLayer>(SteamLayerSetup{FakeSteamLibrary(), [] { return uint64_t{0}; }, [](const std::string&) {}});
    netplay = std::make_unique<Netplay>(*steam, NetplaySetup{[] { return uint64_t{0}; },
                                                             [this](const std::string& line) { log.push_back(line); }});
  }
  std::unique_ptr<SteamLayer> steam;
  std::unique_ptr<Netplay> netplay;
  std::vector<std::string> log;
};

TEST_F(PrepareTest, PassesOnZeroFilledAndRandomStatesAndRestoresTheGame) {
  struct Case {
    const char* name;
    bool random;
    const char* line;
  } cases[] = {
      {"zero-filled", false, nullptr},
      {"random", true,
       "PREPARATION_PASS raw=100000 compressed=100000 codec=0 local-identical=skip-transfer mismatch=fallback "
       "checksum=rejected restore=ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture serves both cases, so the first case's line must go before the count of one
    // below.
    log.clear();
    // The saved state is 56 bytes larger than the toy's memory, which brings it to the raw=100000
    // in the log line.
    ToyHost toy(100000 - 56);
    // Must come before NetplayConfigure, because the state saved there becomes the initial state
    // under test.
    if (c.random) toy.memory = Random(toy.memory.size(), 4);
    netplay->NetplayConfigure(toy.Adapters(), toy.Save(), 1);
    uint16_t keys[2] = {0x80, 0x40};
    for (int i = 0; i < 10; i++) toy.game.Step(keys);  // the running game moved on from the initial state
    // Taken after the ten steps, so the final comparison shows that the self test put back the
    // running game and not the initial state.
    StateBuffer running = toy.Save();
    ASSERT_TRUE(netplay->NetplayPrepareSelfTest());
    ASSERT_EQ(log.size(), 1u);
    if (c.line) {
      EXPECT_EQ(log[0], c.line);
    } else {
      // The compressed size of zeros is left to the compressor, so the line is parsed and only
      // bounded, not matched whole.
      unsigned compressed = 0, codec = 9;
      ASSERT_EQ(std::sscanf(log[0].c_str(), "PREPARATION_PASS raw=100000 compressed=%u codec=%u", &compressed, &codec), 2);
      EXPECT_EQ(codec, 1u);
      EXPECT_LT(compressed, 100000u);
    }
    EXPECT_EQ(toy.Save(), running);
  }
}

TEST_F(PrepareTest, FailsWithoutALineWhenTheGameCannotBeRestored) {
  ToyHost toy(100);
  StateAdapters adapters = toy.Adapters();
  int loads = 0;
  auto load = adapters.load_state;
  // The first load goes through to the toy. From the second on, the count test is false and
  // short-circuits, so the load reports failure without touching the toy.
  adapters.load_state = [&loads, load](const StateBuffer& state) { return ++loads == 1 && load(state); };
  netplay->NetplayConfigure(adapters, toy.Save(), 1);
  EXPECT_FALSE(netplay->NetplayPrepareSelfTest());
  // A failed restore must not leave a PREPARATION_PASS line behind.
  EXPECT_TRUE(log.empty());
}

}  // namespace
