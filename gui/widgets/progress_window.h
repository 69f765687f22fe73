// The progress window of long operations on the user-interface thread: caption, a bar along the
// top and a label below it. While it is shown every other window of the program is disabled, so
// the pending messages it lets run cannot start anything else on the same data.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace tw::gui {

class TProgressWindow : public QWidget {
  Q_OBJECT

 public:
  // Shows the window centred on `owner` (the active window when null), with the bar running
  // from 0 to `maximum`, disables the other windows and lets pending messages run.
  explicit TProgressWindow(int maximum, QWidget* owner = nullptr);
  // Closes the window and enables the other windows again.
  ~TProgressWindow() override;

  // Each of these two lets pending messages run.
  void SetCaptionText(const QString& text);
  void SetLabelText(const QString& text);
  void SetMaximum(int maximum);
  void SetValue(int position);
  void Increase(int step = 1);
  int Value() const;
  QString LabelText() const;
  // Lets pending messages run.
  void Update();

  // True while any progress window is shown.
  static bool Active() { return FActiveCount > 0; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QProgressBar* FBar;
  QLabel* FLabel;
  QList<QPointer<QWidget>> FDisabled;
  QPointer<QWidget> FFocus;
  bool FClosing = false;
  static int FActiveCount;
};

// Paces the updates of a long operation by time: Due(ms) is true when more than `ms`
// milliseconds have passed since it was last true (or since the pacer was made).
class TPacer {
 public:
  TPacer() { FTimer.start(); }
  bool Due(qint64 ms) {
    if (FTimer.elapsed() <= ms) return false;
    FTimer.restart();
    return true;
  }

 private:
  QElapsedTimer FTimer;
};

}  // namespace tw::gui
