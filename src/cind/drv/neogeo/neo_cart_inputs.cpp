// The input lists of the cartridge boards that differ from the default one: mahjong panel, four
// players, trackball, paddles, gambling panel, and no coin inputs.
#include "cind/drv/neogeo/neo_cart.h"
#include "cind/drv/neogeo/neogeo.h"

// Describes the controls of six boards as tables that tie a name and a key to the byte the machine
// reads. Small macros build the common stretches (players, system buttons, DIP entries), and the
// special boards replace or extend them. ACCESSOR wraps each table in an InputInfo function that
// hands out one entry per index. The nine DIP entries, seven on kof97plc, close each table, and
// their position is a contract with the DIP lists, whose header names the index of the first one.
// Adding a control before them therefore means changing that header too.
#define COUNT(list) (sizeof(list) / sizeof((list)[0]))
// The casts drop the const of the string literals, so neither text may be written through. Types
// used here are 1 for a button, 4 for an axis and 9 for a DIP byte.
#define IN(name, type, target, key) {(char*)(name), type, target, (char*)(key)}
// The entry stores a byte pointer, so the address of the axis element is cast to one; type 4 tells
// the reader that it is an axis.
#define AXIS(name, word, key) IN(name, 4, reinterpret_cast<uint8_t*>(&NeoAxis[word]), key)

// Start, select, stick and buttons A to C of player n; then with button D; then with the coin in
// front.
#define PLAYER_FRONT(n, start, select, joy)                                                          \
  IN("P" #n " Start", 1, start, "p" #n " start"), IN("P" #n " Select", 1, select, "p" #n " select"), \
      IN("P" #n " Up", 1, joy + 0, "p" #n " up"), IN("P" #n " Down", 1, joy + 1, "p" #n " down"),     \
      IN("P" #n " Left", 1, joy + 2, "p" #n " left"), IN("P" #n " Right", 1, joy + 3, "p" #n " right"), \
      IN("P" #n " Button A", 1, joy + 4, "p" #n " fire 1"),                                        \
      IN("P" #n " Button B", 1, joy + 5, "p" #n " fire 2"),                                        \
      IN("P" #n " Button C", 1, joy + 6, "p" #n " fire 3")
// The stick array runs up, down, left, right, then A to D, so button D is byte 7. The player
// number must be a plain digit, because it is pasted into the texts as "P1" and "p1".
#define PLAYER_NO_COIN(n, start, select, joy) \
  PLAYER_FRONT(n, start, select, joy), IN("P" #n " Button D", 1, joy + 7, "p" #n " fire 4")
#define PLAYER(n, coin, start, select, joy) \
  IN("P" #n " Coin", 1, coin, "p" #n " coin"), PLAYER_NO_COIN(n, start, select, joy)

// Coins sit in NeoButton2 while start and select share NeoButton1, two bytes to a player. Players
// 3 and 4 follow the same layout in NeoButton4 and NeoButton3.
#define PLAYER1 PLAYER(1, NeoButton2 + 0, NeoButton1 + 0, NeoButton1 + 1, NeoJoy1)
#define PLAYER2 PLAYER(2, NeoButton2 + 1, NeoButton1 + 2, NeoButton1 + 3, NeoJoy2)
#define PLAYER3 PLAYER(3, NeoButton4 + 0, NeoButton3 + 0, NeoButton3 + 1, NeoJoy3)
#define PLAYER4 PLAYER(4, NeoButton4 + 1, NeoButton3 + 2, NeoButton3 + 3, NeoJoy4)

#define RESET IN("Reset", 1, &NeoReset, "reset")
// The service button is byte 2 of NeoButton2, right behind the two coin bytes.
#define SYSTEM RESET, IN("Test", 1, NeoDiag + 0, "diag"), IN("Service", 1, NeoButton2 + 2, "service")

#define DIP(name, target) IN(name, 9, target, "dip")
// The order fixes the DIP input numbers: "Dip 1" is 0, "Dip 2" is 1, "System" is 2 and "Slots" is
// 3.
#define DIPS_FRONT \
  DIP("Dip 1", NeoInput + 4), DIP("Dip 2", NeoInput + 5), DIP("System", &NeoSystem), DIP("Slots", &nNeoNumSlots)
// With the two debug bytes in front these are inputs 6 to 8, without them 4 to 6. The second holds
// the Unibios mode and the third the overscan choice of the DIP lists.
#define DIPS_FAKE DIP("Fake Dip 1", &NeoFakeDip1), DIP("Fake Dip 2", &NeoUniHW), DIP("Fake Dip 3", &NeoOverscan)
#define DIPS DIPS_FRONT, DIP("Debug Dip 1", NeoDebugDip + 0), DIP("Debug Dip 2", NeoDebugDip + 1), DIPS_FAKE

// The panel keys lie in NeoButton1 in groups of eight bytes: A to G at 8 to 14, H to N at 16 to 22
// and the calls from 24. Bytes 15 and 23 are skipped, so the numbering must not be closed up.
static const CindInputDesc mahretsuInputList[] = {
    PLAYER1,
    IN("P1 A", 1, NeoButton1 + 8, "mah a"),
    IN("P1 B", 1, NeoButton1 + 9, "mah b"),
    IN("P1 C", 1, NeoButton1 + 10, "mah c"),
    IN("P1 D", 1, NeoButton1 + 11, "mah d"),
    IN("P1 E", 1, NeoButton1 + 12, "mah e"),
    IN("P1 F", 1, NeoButton1 + 13, "mah f"),
    IN("P1 G", 1, NeoButton1 + 14, "mah g"),
    IN("P1 H", 1, NeoButton1 + 16, "mah h"),
    IN("P1 I", 1, NeoButton1 + 17, "mah i"),
    IN("P1 J", 1, NeoButton1 + 18, "mah j"),
    IN("P1 K", 1, NeoButton1 + 19, "mah k"),
    IN("P1 L", 1, NeoButton1 + 20, "mah l"),
    IN("P1 M", 1, NeoButton1 + 21, "mah m"),
    IN("P1 N", 1, NeoButton1 + 22, "mah n"),
    IN("P1 Pon", 1, NeoButton1 + 24, "mah pon"),
    IN("P1 Chi", 1, NeoButton1 + 25, "mah chi"),
    IN("P1 Kan", 1, NeoButton1 + 26, "mah kan"),
    IN("P1 Ron", 1, NeoButton1 + 27, "mah ron"),
    IN("P1 Reach", 1, NeoButton1 + 28, "mah reach"),
    PLAYER2,
    SYSTEM,
    DIPS,
};
// Less the nine DIP entries this leaves 44, the first index in mahretsu's DIP header. When the
// count changes, both numbers have to move.
static_assert(COUNT(mahretsuInputList) == 53);

// The second test and service inputs have empty keys: no standard control is mapped to them.
static const CindInputDesc kizuna4pInputList[] = {
    PLAYER1,
    PLAYER2,
    PLAYER3,
    PLAYER4,
    RESET,
    IN("Test 1", 1, NeoDiag + 0, "diag"),
    IN("Service 1", 1, NeoButton2 + 2, "service"),
    IN("Test 2", 1, NeoDiag + 1, ""),
    IN("Service 2", 1, NeoButton4 + 2, ""),
    DIPS,
};
// 58 - 9 = 49, the first index in kizuna4p's DIP header.
static_assert(COUNT(kizuna4pInputList) == 58);

// The trackball's buttons A and B are wired to player 2's stick bytes 4 and 5, player 2's A and B
// to its bytes 6 and 7.
static const CindInputDesc irrmazeInputList[] = {
    IN("P1 Coin", 1, NeoButton2 + 0, "p1 coin"),
    IN("P1 Start", 1, NeoButton1 + 0, "p1 start"),
    AXIS("P1 X Axis", 0, "mouse x-axis"),
    AXIS("P1 Y Axis", 1, "mouse y-axis"),
    IN("P1 Button A", 1, NeoJoy2 + 4, "mouse button 1"),
    IN("P1 Button B", 1, NeoJoy2 + 5, "mouse button 2"),
    IN("P1 Button C", 1, NeoJoy1 + 6, "p1 fire 3"),
    IN("P1 Button D", 1, NeoJoy1 + 7, "p1 fire 4"),
    IN("P2 Coin", 1, NeoButton2 + 1, "p2 coin"),
    IN("P2 Start", 1, NeoButton1 + 2, "p2 start"),
    IN("P2 Button A", 1, NeoJoy2 + 6, "p2 fire 1"),
    IN("P2 Button B", 1, NeoJoy2 + 7, "p2 fire 2"),
    SYSTEM,
    DIPS,
};
// 24 - 9 = 15, as in irrmaze's DIP header.
static_assert(COUNT(irrmazeInputList) == 24);

// Player 1 is put together from PLAYER_FRONT because button D takes the mouse button instead of
// "p1 fire 4"; player 2 keeps the full standard set beside its paddle.
static const CindInputDesc popbouncInputList[] = {
    IN("P1 Coin", 1, NeoButton2 + 0, "p1 coin"),
    PLAYER_FRONT(1, NeoButton1 + 0, NeoButton1 + 1, NeoJoy1),
    IN("P1 Button D", 1, NeoJoy1 + 7, "mouse button 1"),  // the paddle's button
    AXIS("P1 Paddle", 0, "mouse x-axis"),
    PLAYER2,
    AXIS("P2 Paddle", 1, "p2 x-axis"),
    SYSTEM,
    DIPS,
};
// 36 - 9 = 27, as in popbounc's DIP header.
static_assert(COUNT(popbouncInputList) == 36);

// The gambling panel reuses the standard bytes under other names: "Payout" is player 1's start
// byte and "Start/Collect" is button D. The operator inputs take bytes 4, 5 and 7 of NeoButton2.
// There is no service entry, hence RESET and "Test" instead of SYSTEM.
static const CindInputDesc vlinerInputList[] = {
    IN("P1 Coin", 1, NeoButton2 + 0, "p1 coin"),
    IN("P1 Payout", 1, NeoButton1 + 0, "p1 start"),
    IN("P1 Up", 1, NeoJoy1 + 0, "p1 up"),
    IN("P1 Down", 1, NeoJoy1 + 1, "p1 down"),
    IN("P1 Left", 1, NeoJoy1 + 2, "p1 left"),
    IN("P1 Right", 1, NeoJoy1 + 3, "p1 right"),
    IN("P1 Big", 1, NeoJoy1 + 4, "p1 fire 1"),
    IN("P1 Small", 1, NeoJoy1 + 5, "p1 fire 2"),
    IN("P1 Double Up", 1, NeoJoy1 + 6, "p1 fire 3"),
    IN("P1 Start/Collect", 1, NeoJoy1 + 7, "p1 fire 4"),
    IN("P2 Coin", 1, NeoButton2 + 1, "p2 coin"),
    IN("P2 Start", 1, NeoButton1 + 2, "p2 start"),
    IN("P2 Up", 1, NeoJoy2 + 0, "p2 up"),
    IN("P2 Down", 1, NeoJoy2 + 1, "p2 down"),
    IN("P2 Left", 1, NeoJoy2 + 2, "p2 left"),
    IN("P2 Right", 1, NeoJoy2 + 3, "p2 right"),
    IN("P2 Button A", 1, NeoJoy2 + 4, "p2 fire 1"),
    IN("P2 Button B", 1, NeoJoy2 + 5, "p2 fire 2"),
    IN("P2 Button C", 1, NeoJoy2 + 6, "p2 fire 3"),
    IN("P2 Button D", 1, NeoJoy2 + 7, "p2 fire 4"),
    IN("Operator Menu", 1, NeoButton2 + 4, "op menu"),
    IN("Clear Credit", 1, NeoButton2 + 5, "clear credit"),
    IN("Hopper Out", 1, NeoButton2 + 7, "hopper"),
    RESET,
    IN("Test", 1, NeoDiag + 0, "diag"),
    DIPS,
};
// 34 - 9 = 25, the first index that the base DIP list uses.
static_assert(COUNT(vlinerInputList) == 34);

// No coin inputs and no debug DIP bytes: the DIP input numbers run 0 to 6.
static const CindInputDesc kof97plcInputList[] = {
    PLAYER_NO_COIN(1, NeoButton1 + 0, NeoButton1 + 1, NeoJoy1),
    PLAYER_NO_COIN(2, NeoButton1 + 2, NeoButton1 + 3, NeoJoy2),
    RESET,
    DIPS_FRONT,
    DIPS_FAKE,
};
// Only seven DIP entries close this list, so its DIP header says 28 - 7 = 21.
static_assert(COUNT(kof97plcInputList) == 28);

// The pasted names must match both a table above and a declaration in the header. For vliner,
// index 33 yields "Fake Dip 3" and index 34 returns 1.
#define ACCESSOR(name)                                  \
  int name##InputInfo(CindInputDesc* desc, uint32_t i) { \
    return NeoListInfo(name##InputList, COUNT(name##InputList), desc, i); \
  }

ACCESSOR(mahretsu)
ACCESSOR(kizuna4p)
ACCESSOR(irrmaze)
ACCESSOR(popbounc)
ACCESSOR(vliner)
ACCESSOR(kof97plc)
