// Opposite-direction cleaning of the players' direction bits: what a player gets when up and down,
// or left and right, are held together, and when a direction reverses from one frame to the next.
#pragma once

#include <cstdint>

template <int Players, typename T>
class ClearOpposite {
 public:
  // Modes 0-6 of the cleaning option; any other mode leaves the byte and the state alone.
  void check(uint8_t player, T& inputs, T up, T down, T left, T right, int mode) {
    switch (mode) {
      case 1: Neutral(player, inputs, up, down, left, right); break;
      case 2:
        LastInput(player, inputs, up, down, left, right);
        Neutral(player, inputs, up, down, left, right);
        break;
      case 3: lie(player, inputs, up, down, left, right); break;
      case 4:
        FirstInput(player, inputs, up, down, left, right);
        Neutral(player, inputs, up, down, left, right);
        break;
      case 5: {
        const bool hadUp = inputs & up;
        ClearPairs(inputs, up, down, left, right);
        if (hadUp) inputs |= up;
        Neutral(player, inputs, up, down, left, right);
        break;
      }
      case 6:
        LastOf(inputs, left, right, prev_lr[player]);
        if (Both(inputs, up, down)) inputs &= T(~up);
        if (Both(inputs, left, right)) inputs &= T(~(left | right));
        Reversal(player, inputs, up, down, left, right);
        break;
      default: break;
    }
  }

  // Last input priority for 8-way sticks: the same bytes and state as mode 2.
  void lie(uint8_t player, T& inputs, T up, T down, T left, T right) {
    LastInput(player, inputs, up, down, left, right);
    Neutral(player, inputs, up, down, left, right);
  }

  void reset() {
    for (int p = 0; p < Players; p++) prev[p] = prev_ud[p] = prev_lr[p] = 0;
  }

  T prev[Players];     // the player's last cleaned byte
  T prev_ud[Players];  // the last single vertical direction held (0 none yet)
  T prev_lr[Players];  // the last single horizontal direction held (0 none yet)

 private:
  static bool Both(T b, T x, T y) { return (b & x) && (b & y); }

  static void ClearPairs(T& b, T up, T down, T left, T right) {
    if (Both(b, up, down)) b &= T(~(up | down));
    if (Both(b, left, right)) b &= T(~(left | right));
  }

  // A direction that reverses from the last cleaned byte comes out neutral for one frame.
  void Reversal(uint8_t p, T& b, T up, T down, T left, T right) {
    if (Both(T(b | prev[p]), up, down)) b &= T(~(up | down));
    if (Both(T(b | prev[p]), left, right)) b &= T(~(left | right));
    prev[p] = b;
  }

  void Neutral(uint8_t p, T& b, T up, T down, T left, T right) {
    ClearPairs(b, up, down, left, right);
    Reversal(p, b, up, down, left, right);
  }

  // The newer direction of a pair wins.
  static void LastOf(T& b, T x, T y, T& last) {
    if (Both(b, x, y)) {
      if (last) b &= T(~last);
    } else if (b & (x | y)) {
      last = T(b & (x | y));
    }
  }

  // The older direction of a pair wins.
  static void FirstOf(T& b, T x, T y, T& last) {
    if (Both(b, x, y)) {
      b &= T(~((x | y) & ~last));
    } else if (b & (x | y)) {
      last = T(b & (x | y));
    }
  }

  void LastInput(uint8_t p, T& b, T up, T down, T left, T right) {
    LastOf(b, left, right, prev_lr[p]);
    LastOf(b, up, down, prev_ud[p]);
  }

  void FirstInput(uint8_t p, T& b, T up, T down, T left, T right) {
    FirstOf(b, left, right, prev_lr[p]);
    FirstOf(b, up, down, prev_ud[p]);
  }
};

extern ClearOpposite<4, uint8_t> clear_opposite;
