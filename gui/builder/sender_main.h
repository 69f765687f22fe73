// The packet sender window ("Tarnwick Packet Sender"): sends its own copies of one or more
// frames through a chosen adapter a number of times with a delay after each frame. The frames
// go out on the engine sender's thread, so a long delay or a slow adapter never holds up the
// window; the counters are brought up to date by a one-second timer. Close during a run asks it
// to stop at the end of the current pass, and the window closes when it has.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/capture/capture_session.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace tw {
class TPacketSender;
}

namespace tw::gui {

class TSenderForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSenderForm(QWidget* parent = nullptr);
  ~TSenderForm() override;

  // Appends a private copy of a frame; returns its index.
  size_t AppendSession(const uint8_t* data, size_t length);
  size_t FrameCount() const;
  // The adapters to choose from (the main window's adapter box) and the one chosen there.
  void SetInterfaces(const std::vector<TAdapterListItem>& items, int chosen);

  // Gets the window ready (frame count, adapter, statistics) and shows it modally. Fails with
  // "No network interfaces found" when there is no adapter to choose.
  int Execute();
  // The same steps without showing (for a caller that shows the window itself).
  void Prepare();

  // Handlers.
  void btnSendClick();
  void btnCloseClick();
  void cmbIfsChange(int index);
  void TimerTimer();

  bool Working() const;
  const TPacketSender& Sender() const { return *FSdkSender; }

  QLabel* lblInfo = nullptr;
  QComboBox* cmbIfs = nullptr;
  QLabel* SentLabel = nullptr;
  QLabel* SentErrorLabel = nullptr;
  QLabel* SentTotalLabel = nullptr;
  QSpinBox* lePktDelay = nullptr;
  QSpinBox* leNot = nullptr;
  QPushButton* btnSend = nullptr;
  QPushButton* btnClose = nullptr;
  QTimer* Timer = nullptr;

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The end of a run, on this window's thread.
  void RunFinished(const QString& error);
  void UpdateControls();

  std::unique_ptr<TPacketSender> FSdkSender;
  std::vector<TAdapterListItem> FInterfaces;
  int FChosen = 0;
  std::atomic<bool> FClosing{false};
};

}  // namespace tw::gui
