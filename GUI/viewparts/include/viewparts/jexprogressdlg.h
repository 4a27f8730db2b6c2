#pragma once

#include <atomic>

#include "guitoolkit/dialog.h"
#include "platform/export.h"

class QLabel;
class QProgressBar;
class QTimer;

/// Control ids of the progress dialog.
constexpr UINT IDC_PROGRESS_BAR = 1037, IDC_PROGRESS_TEXT = 1038;

/// The modal progress window of a long operation (dialog 156). The owner writes Percent, also from
/// a worker thread; a timer shows it and the dialog ends itself with IDOK once it reaches 100.
/// Cancel ends it with IDCANCEL, after which the owner stops its operation.
class TALVEX_EXPORT CJexProgressDialog : public CDialog {
  Q_OBJECT

 public:
  explicit CJexProgressDialog(QWidget* parent = nullptr);
  ~CJexProgressDialog() override;

  /// The timer period of the next DoModal (500 ms until set).
  void SetTimerMilliSecond(int ms) { m_periodMs = ms; }
  int GetTimerMilliSecond() const { return m_periodMs; }

  /// The progress 0..100, written by the owner only; the dialog never resets it.
  std::atomic<int> Percent{0};

 protected:
  bool OnInitDialog() override;
  /// Stops the timer with the dialog.
  void done(int result) override;

 private:
  void OnTimer();

  int m_periodMs = 500;
  QProgressBar* m_bar = nullptr;
  QLabel* m_text = nullptr;
  QTimer* m_timer = nullptr;
};
