/*
 * Tests the themed buttons in two layers. The first tests check plain functions for fading,
 * pulsing, blurring and caption measuring against worked numbers. The fixture tests then show real
 * buttons in a window, place the cursor, and call Tick and repaint by hand, so the animation state
 * can be checked step by step without waiting for a timer.
 */
#include "viewparts/buttonve.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "guitoolkit/kit.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "viewparts/resourcelib.h"

namespace {

using testing_support::SaveShot;
using testing_support::ScriptedPrompter;

TEST(ButtonRules, ALookChangeFadesInItsSteps) {
  using namespace buttonve;
  struct Case {
    int from, to, steps;
  };
  // The duration depends on the direction: hot to normal takes 20 steps, normal to hot only 2.
  for (const Case& c : {Case{kHot, kNormal, 20}, Case{kPressed, kNormal, 4}, Case{kDisabled, kNormal, 4},
                        Case{kPressed, kHot, 4}, Case{kNormal, kHot, 2}, Case{kHot, kPressed, 2},
                        Case{kHot, kDefault, 20}, Case{kNormal, kDefault, 2}, Case{kNormal, kDisabled, 4}}) {
    EXPECT_EQ(FadeSteps(c.from, c.to), c.steps) << c.from << " -> " << c.to;
  }
  // The step is 250 / steps rounded down: 12.5 becomes 12 and 62.5 becomes 62. A full fade of 20
  // steps thus begins at 240 and not at 250.
  EXPECT_EQ(AlphaPerStep(20), 12);
  EXPECT_EQ(AlphaPerStep(4), 62);
  EXPECT_EQ(AlphaPerStep(2), 125);
  EXPECT_EQ(FadeAlpha(20, 12), 240);
  // 3 x 125 = 375 exceeds what an alpha byte can hold, so it is cut to 255.
  EXPECT_EQ(FadeAlpha(3, 125), 255) << "clamped";
  EXPECT_EQ(FadeAlpha(0, 125), 0);
}

TEST(ButtonRules, ThePulseRisesToTwoHundredFiftyAndFallsBackOverFortyOneTicks) {
  using namespace buttonve;
  struct Case {
    int counter, alpha;
  };
  // Each tick is worth 12.5, rounded down: 3 gives 37. The falling half subtracts the rounded
  // value from 250, so 21 gives 250 - 12 = 238 and 39 gives 250 - 237 = 13.
  for (const Case& c : {Case{0, 0}, Case{1, 12}, Case{3, 37}, Case{19, 237}, Case{20, 250}, Case{21, 238},
                        Case{39, 13}, Case{40, 0}}) {
    EXPECT_EQ(PulseAlpha(c.counter), c.alpha) << c.counter;
  }
  // The counter runs through 0 to 40, so 40 ticks reach the last value and one more wraps it to 0.
  int counter = 0, ticks = 0;
  do {
    counter = NextPulse(counter);
    ++ticks;
  } while (counter != 0);
  EXPECT_EQ(ticks, 41);
}

TEST(ButtonRules, TheBlurSpreadsOneDarkPixelByTheKernel) {
  // One black pixel in white: each neighbour loses kernel x 255 / 80.
  const int size = 7;
  std::vector<uint8_t> plane(size * size, 255);
  plane[3 * size + 3] = 0;
  const auto blurred = buttonve::Blur5x5(plane, size, size);
  ASSERT_EQ(blurred.size(), plane.size());
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      const bool inside = std::abs(dx) <= 2 && std::abs(dy) <= 2;
      const int k = inside ? buttonve::kBlurKernel[size_t(dy + 2)][size_t(dx + 2)] : 0;
      // A white pixel loses the black one's share, and the division rounds down: a weight of 4
      // would give 76 x 255 / 80 = 242.
      EXPECT_EQ(blurred[size_t((3 + dy) * size + 3 + dx)], (80 - k) * 255 / 80) << dx << "," << dy;
    }
  }
  const std::vector<uint8_t> grey(25, 0x80);
  // Index 12 is row 2, column 2, the one pixel of a 5 x 5 plane whose whole neighbourhood lies
  // inside it.
  EXPECT_EQ(buttonve::Blur5x5(grey, 5, 5)[12], 0x80) << "a flat centre stays flat";
  // 4 x 5 asks for 20 bytes but the plane has 25, and the mismatch gives an empty result.
  EXPECT_TRUE(buttonve::Blur5x5(grey, 4, 5).empty()) << "wrong size";
}

TEST(ButtonRules, CaptionsAreMeasuredWithoutMnemonicAmpersands) {
  EXPECT_EQ(buttonve::StripMnemonics("Save && &Close"), "Save & Close");
  // The first two ampersands make one literal character, and the third, with nothing after it, is
  // dropped.
  EXPECT_EQ(buttonve::StripMnemonics("&&&"), "&");
  CButtonVE button;
  const QFontMetrics metrics(button.font());
  EXPECT_EQ(button.MeasureCaption("Apply &&  &Filter"),
            QSize(metrics.horizontalAdvance("Apply &  Filter"), metrics.height()));
  // Several lines are as wide as the longest one and as high as all of them together.
  EXPECT_EQ(button.MeasureCaption("a\nlonger line"),
            QSize(metrics.horizontalAdvance("longer line"), 2 * metrics.height()));
}

/// A dialog-like window with buttons, shown offscreen.
class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    EnableGuiResourceLib();
    guitoolkit::SetResourceLibInstance(GetGuiResourceLibInstance());
    m_window.resize(240, 160);
    m_layout = new QVBoxLayout(&m_window);
  }
  // The resource library is a global setting, so it is reset to keep it from reaching later tests.
  void TearDown() override { guitoolkit::SetResourceLibInstance(nullptr); }
  template <class Button>
  Button* Add(const QString& caption) {
    // The layout makes the window the button's parent, so the window deletes it and tests may keep
    // the plain pointer.
    auto* button = new Button(caption);
    button->setMinimumHeight(30);
    m_layout->addWidget(button);
    return button;
  }
  void Show() {
    m_window.show();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
  }
  QWidget m_window;
  QVBoxLayout* m_layout = nullptr;
};

TEST_F(Buttons, ADisabledButtonIsNeverHotAndLeavingAHotButtonFadesBackInTwentySteps) {
  auto* enabled = Add<CButtonVE>("Enabled");
  auto* disabled = Add<CButtonVE>("Disabled");
  disabled->setEnabled(false);
  Show();
  QCursor::setPos(disabled->mapToGlobal(disabled->rect().center()));
  // Tick takes up the new cursor position, and the look is read only after a repaint.
  disabled->Tick();
  EXPECT_FALSE(disabled->HotTest());
  disabled->repaint();
  EXPECT_EQ(disabled->CurrentLook(), buttonve::kDisabled);

  QCursor::setPos(enabled->mapToGlobal(enabled->rect().center()));
  enabled->Tick();
  ASSERT_TRUE(enabled->IsHot());
  enabled->repaint();
  EXPECT_EQ(enabled->CurrentLook(), buttonve::kHot);
  SaveShot(&m_window, "buttons-hot");
  QCursor::setPos(m_window.mapToGlobal(QPoint(2, 2)));
  enabled->Tick();
  enabled->repaint();
  EXPECT_EQ(enabled->CurrentLook(), buttonve::kNormal);
  // The repaint that switches from hot to normal starts the fade with all 20 steps left, and the
  // next tick uses up the first.
  EXPECT_EQ(enabled->StepsLeft(), 20);
  enabled->Tick();
  EXPECT_EQ(enabled->StepsLeft(), 19);
}

TEST_F(Buttons, TheDefaultButtonPulsesOnceTheFadeIsOver) {
  auto* button = Add<CButtonVE>("OK");
  button->setDefault(true);
  Show();
  QCursor::setPos(m_window.mapToGlobal(QPoint(2, 2)));
  button->repaint();
  ASSERT_EQ(button->CurrentLook(), buttonve::kDefault);
  for (int i = 0; i < 3; ++i) {
    button->Tick();
  }
  EXPECT_EQ(button->PulseCounter(), 3);
  // 3 + 38 = 41 ticks, exactly one full pulse, so the counter is back at 0.
  for (int i = 0; i < 38; ++i) {
    button->Tick();
  }
  EXPECT_EQ(button->PulseCounter(), 0);
}

TEST_F(Buttons, AnImageButtonWithoutImageShowsOnlyItsCaption) {
  auto* plain = Add<CButtonVE>("Zoom");
  auto* noImage = Add<CButtonVE_Image>("Zoom");
  auto* withImage = Add<CButtonVE_Image>("Zoom");
  QPixmap image(16, 16);
  // The fill gives the top-left pixel its magenta, and the blue square in the middle is what must
  // remain visible.
  image.fill(Qt::magenta);
  {
    QPainter p(&image);
    p.fillRect(4, 4, 8, 8, Qt::blue);
  }
  withImage->SetImage(image);
  withImage->SetStyleFlag(1);
  auto* disabledImage = Add<CButtonVE_Image>("");
  disabledImage->SetImage(image);
  disabledImage->setEnabled(false);
  Show();
  // Away from all buttons, since a hot one would differ from the others in the pixel comparison.
  QCursor::setPos(m_window.mapToGlobal(QPoint(2, 2)));
  EXPECT_EQ(noImage->grab().toImage(), plain->grab().toImage());
  const QImage shown = withImage->grab().toImage();
  EXPECT_NE(shown, plain->grab().toImage());
  bool blue = false, magenta = false;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      blue |= shown.pixelColor(x, y) == QColor(Qt::blue);
      magenta |= shown.pixelColor(x, y) == QColor(Qt::magenta);
    }
  }
  EXPECT_TRUE(blue);
  EXPECT_FALSE(magenta) << "the top-left colour is transparent";
  SaveShot(&m_window, "buttons-image");
}

TEST_F(Buttons, AClickOnAnOpenMenuButtonClosesItWithoutReopening) {
  auto* button = Add<CButtonVE_Menu>("Apply  Filter");
  button->LoadDropMenu(-1);
  Show();
  QWindow* window = m_window.windowHandle();
  const QPoint inWindow = button->mapTo(&m_window, button->rect().center());
  ScriptedPrompter prompter;
  int shown = 0;
  // Runs while the menu is open, that is, inside the mouse press that opened it.
  prompter.OnMenuShown([&](QMenu*) {
    ++shown;
    // While the menu is open the user clicks the button again: the press closes the menu.
    if (shown == 1) {
      QCursor::setPos(m_window.mapToGlobal(inWindow));
      QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
    }
  });
  QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(button->LastClickClosedMenu());
  EXPECT_FALSE(button->isDown());
  // The same press reaches the button after the menu: it does not drop again.
  QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
  EXPECT_EQ(shown, 1);
  // The release ends the click that closed the menu and clears the flag, which lets the next click
  // open it again.
  QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow);
  EXPECT_FALSE(button->LastClickClosedMenu());
  QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
  EXPECT_EQ(shown, 2) << "a new click drops the menu";
  SaveShot(&m_window, "buttons-menu");
}

}  // namespace
