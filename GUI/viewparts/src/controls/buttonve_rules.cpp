/*
 * Does the arithmetic behind a fading, pulsing button: how many steps a change of state takes, how
 * opaque a step is, a blur of one byte plane and the caption without its mnemonic marks. The
 * functions share no state, so they can be called in any order.
 */
#include <algorithm>

#include "viewparts/buttonve.h"

namespace buttonve {

int FadeSteps(int from, int to) {
  switch (to) {
    case kNormal:
      return from == kHot ? 20 : 4;
    case kHot:
      return from == kPressed ? 4 : 2;
    case kPressed:
      return 2;
    case kDefault:
      return from == kHot ? 20 : 2;
    case kDisabled:
      return 4;
    default:
      return 0;
  }
}

// Long fades stay fully opaque at first: 20 steps of 20 give 400, held at 255, and the value
// starts to fall at 12 steps, 240.
int FadeAlpha(int stepsLeft, int alphaPerStep) { return std::clamp(stepsLeft * alphaPerStep, 0, 255); }

// Rises and falls over 40 counts: 19 gives 237, 20 the peak of 250, 21 gives 238 and 40 gives 0.
// Past 40 the result is negative.
int PulseAlpha(int counter) {
  const int rising = counter * 25 / 2;  // counter x 12.5, truncated
  return counter < 20 ? rising : 500 - rising;
}

std::vector<uint8_t> Blur5x5(std::span<const uint8_t> plane, int width, int height) {
  if (width <= 0 || height <= 0 || plane.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return {};
  }
  // A separate buffer, because later pixels still need the unblurred values of their neighbours.
  std::vector<uint8_t> out(plane.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int sum = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int sx = x + dx, sy = y + dy;
          const int value =
              (sx < 0 || sy < 0 || sx >= width || sy >= height)
                  ? 255
                  : plane[static_cast<size_t>(sy) * static_cast<size_t>(width) + static_cast<size_t>(sx)];
          sum += kBlurKernel[static_cast<size_t>(dy + 2)][static_cast<size_t>(dx + 2)] * value;
        }
      }
      out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(sum / 80);
    }
  }
  return out;
}

QString StripMnemonics(const QString& caption) {
  QString shown;
  shown.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // A doubled mark stands for one literal ampersand, so "A&&B" becomes "A&B", while "&Open"
    // becomes "Open" and a trailing single mark is dropped.
    if (caption[i] == u'&') {
      if (i + 1 < caption.size() && caption[i + 1] == u'&') {
        shown += u'&';
        ++i;
      }
      continue;
    }
    shown += caption[i];
  }
  return shown;
}

}  // namespace buttonve
