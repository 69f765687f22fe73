// The "Change Packet Size" dialog of the packet editor and the packet builder: one number, the
// new size in bytes.
#pragma once

#include <QDialog>

class QSpinBox;

namespace tw::gui {

class TPacketSizeChangeForm : public QDialog {
  Q_OBJECT

 public:
  // Sizes from 1 byte to the largest frame the program holds, so that a frame longer than 32767
  // bytes (loopback carries them) keeps its size when the dialog is confirmed unchanged.
  static constexpr int kMinSize = 1;
  static constexpr int kMaxSize = 65535;

  explicit TPacketSizeChangeForm(int currentSize, QWidget* parent = nullptr);

  int NewSize() const;
  void SetNewSize(int size);

  // Asks for a new size, starting at `currentSize`; false when cancelled or unchanged.
  static bool Ask(QWidget* parent, int currentSize, int& newSize);

  QSpinBox* leNewSize = nullptr;  // with its up-down arrows
};

}  // namespace tw::gui
