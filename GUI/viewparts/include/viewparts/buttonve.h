#pragma once

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/export.h"

class QPainter;
class QTimer;

/// The pure rules of the owner-drawn buttons' animation and images, apart from any window.
namespace buttonve {

/// Push-button looks, numbered as the theme parts' states.
enum Look : int { kNone = -1, kNormal = 1, kHot = 2, kPressed = 3, kDisabled = 4, kDefault = 5 };

/// Steps of the cross-fade from look `from` to look `to` (50 ms each).
TALVEX_EXPORT int FadeSteps(int from, int to);
/// Alpha added per step of a fade of `steps` steps.
constexpr int AlphaPerStep(int steps) { return steps > 0 ? 250 / steps : 0; }
/// Alpha of the snapshot while `stepsLeft` steps are left, clamped to 0..255.
TALVEX_EXPORT int FadeAlpha(int stepsLeft, int alphaPerStep);
/// The default button's glow at pulse counter 0..40: 0 up to 250 and back to 0.
TALVEX_EXPORT int PulseAlpha(int counter);
/// The counter after counter (40 wraps to 0).
constexpr int NextPulse(int counter) { return counter >= 40 ? 0 : counter + 1; }

/// The shadow kernel (sum 80).
inline constexpr std::array<std::array<int, 5>, 5> kBlurKernel{
    {{1, 2, 3, 2, 1}, {2, 4, 6, 4, 2}, {3, 6, 8, 6, 3}, {2, 4, 6, 4, 2}, {1, 2, 3, 2, 1}}};
/// One channel of a width x height image blurred with kBlurKernel / 80; pixels outside the image
/// count as white (255). A plane of the wrong size gives an empty result.
TALVEX_EXPORT std::vector<uint8_t> Blur5x5(std::span<const uint8_t> plane, int width, int height);

/// The caption as shown: "&&" stands for one "&", a single "&" is dropped.
TALVEX_EXPORT QString StripMnemonics(const QString& caption);

}  // namespace buttonve

/// The push button of the dialogs: drawn through the widget style, with a short cross-fade whenever
/// its look changes and a slow glow while it is the default button; the classic look under a style
/// without push-button parts (the "windows" style).
class TALVEX_EXPORT CButtonVE : public QPushButton {
  Q_OBJECT

 public:
  explicit CButtonVE(const QString& caption = {}, QWidget* parent = nullptr);
  ~CButtonVE() override;

  /// Checked flag of a push-like (checkable) button; setting it repaints.
  void SetCheck(bool checked) {
    setChecked(checked);
    update();
  }
  bool GetCheck() const { return isChecked(); }

  /// The hot test: the cursor lies over this button, no other window has the mouse and the window
  /// under the cursor is this enabled button.
  bool HotTest() const;
  /// Whether the style is drawn with the classic frame.
  bool IsClassic() const;

  int CurrentLook() const { return m_look; }
  int StepsLeft() const { return m_steps; }
  int PulseCounter() const { return m_pulse; }
  bool IsHot() const { return m_hot; }
  /// Width of the widest caption line and height of all lines, without mnemonic ampersands.
  QSize MeasureCaption(const QString& caption) const;
  /// One animation tick, as the 50 ms timer runs it.
  void Tick();

 protected:
  /// What one paint knows of the button.
  struct DrawState {
    QRect client, content, caption;
    int format = 0;  // Qt alignment and text flags of the caption
    bool enabled = true, pushed = false, looksPressed = false, focused = false, hot = false;
    bool isDefault = false, classic = false, showMnemonics = true;
  };

  virtual void DrawCaption(QPainter& painter, const DrawState& state, const QRect& rect, const QString& text);
  virtual void DrawContent(QPainter& painter, DrawState& state);
  virtual void DrawThemedBackground(QPainter& painter, const QRect& client, int look, QRect* content);
  virtual void DrawTransition(QPainter& painter, QImage& buffer, const DrawState& state);
  virtual void DrawClassicBackground(QPainter& painter, DrawState& state);

  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

  QColor m_background;

 private:
  QTimer* m_timer = nullptr;
  bool m_hot = false;
  int m_look = buttonve::kNone;
  QPixmap m_snapshot;
  int m_steps = 0, m_alphaPerStep = 0;
  int m_pulse = 0;
};

/// A button that drops a menu of the resource library, shown at its bottom-left corner; the parent
/// window receives the chosen command.
class TALVEX_EXPORT CButtonVE_Menu : public CButtonVE {
  Q_OBJECT

 public:
  explicit CButtonVE_Menu(const QString& caption = {}, QWidget* parent = nullptr);

  /// The menu (its first popup) shown at each drop, loaded again every time; -1: an empty popup.
  void LoadDropMenu(int menuId) { m_menuId = menuId; }
  bool LastClickClosedMenu() const { return m_lastClickClosed; }

 protected:
  void DrawContent(QPainter& painter, DrawState& state) override;
  virtual void DrawDropArrow(QPainter& painter, const DrawState& state, const QRect& box);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Drop();

  int m_menuId = -1;
  bool m_lastClickClosed = false;
  bool m_dropping = false;
};

/// A button that shows an image left of its caption (or alone), a generated disabled image and an
/// optional soft shadow. The image's top-left pixel is its transparent colour.
class TALVEX_EXPORT CButtonVE_Image : public CButtonVE {
  Q_OBJECT

 public:
  explicit CButtonVE_Image(const QString& caption = {}, QWidget* parent = nullptr);

  void SetImage(const QPixmap& image);
  /// 1 turns the shadow on, 0 off.
  void SetStyleFlag(int flag);

 protected:
  void DrawContent(QPainter& painter, DrawState& state) override;

 private:
  QPixmap m_image;
  bool m_shadow = false;
};
