/*
 * Turns a step number into a mask of pressed joypad buttons for one of two fixed sequences. A
 * start sets step 0, the mask is looked up for the current step, and the advance after each frame
 * moves on until the step becomes -1.
 */
#include "player/ex_macro.h"

int exMacroStep = -1;
int exMacroSequence = 0;
uint64_t exNoticeUntil = 0;

namespace {

// Bit positions are libretro joypad ids: START is id 3, so 1 << 3 = 0x008.
constexpr uint16_t B = 0x001, Y = 0x002, START = 0x008, UP = 0x010, DOWN = 0x020, LEFT = 0x040,
                   RIGHT = 0x080, A = 0x100;

bool In(int step, int first, int last) { return step >= first && step <= last; }

// A turn of the stick from right, counter-clockwise through up, left and down back to right.
constexpr uint16_t kStickTurn[9] = {RIGHT, RIGHT | UP, UP, UP | LEFT, LEFT, LEFT | DOWN, DOWN, DOWN | RIGHT, RIGHT};

uint16_t SequenceOne(int step) {
  // Each of the nine stick positions lasts four steps: 6 to 9 give index 0, 10 to 13 index 1, and
  // 38 to 41 index 8.
  if (In(step, 6, 41)) return kStickTurn[(step - 6) / 4];
  if (In(step, 42, 45)) return DOWN | RIGHT;
  if (In(step, 46, 51)) return DOWN | RIGHT | B;
  if (In(step, 52, 57)) return DOWN | RIGHT | B | A;
  if (In(step, 58, 89)) return DOWN | RIGHT | B | A | Y;
  return 0;
}

uint16_t SequenceZero(int step) {
  uint16_t mask = START;
  if (In(step, 12, 17) || In(step, 24, 29) || In(step, 60, 149)) mask |= A;
  if (In(step, 36, 41) || In(step, 48, 53) || In(step, 126, 149)) mask |= Y;
  if (In(step, 138, 143)) mask |= B;
  return mask;
}

}  // namespace

// Any sequence other than 1 counts as sequence 0, here and in ExMacroMask.
int ExMacroLength(int sequence) { return sequence == 1 ? 96 : 150; }

uint16_t ExMacroMask(int sequence, int step) {
  if (step < 0 || step >= ExMacroLength(sequence)) return 0;
  return sequence == 1 ? SequenceOne(step) : SequenceZero(step);
}

void ExMacroStart(int sequence, uint64_t now_ms) {
  exMacroSequence = sequence;
  exMacroStep = 0;
  exNoticeUntil = now_ms + 5000;
}

void ExMacroStep() {
  // Without this check an idle -1 would advance to 0 and start the macro by itself.
  if (exMacroStep < 0) return;
  exMacroStep = exMacroStep + 1 < ExMacroLength(exMacroSequence) ? exMacroStep + 1 : -1;
}
