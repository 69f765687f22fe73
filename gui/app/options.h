// The Options dialog, "Tarnwick Options": pages "General", "Report" and "TCP Reconstruction",
// each control loaded from the settings given; OK copies every value back into Values().
#pragma once

#include <QDialog>
#include <QFont>
#include <array>
#include <functional>
#include <optional>

#include "core/shared/settings.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace tw::gui {

class TColorBox;

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  enum TPage { pgGeneral = 0, pgReport = 1, pgTcpReconstruction = 2 };

  // `vendorListLoaded` enables "Lookup MAC address vendor".
  TOptionsForm(const TSettings& settings, bool vendorListLoaded, TPage startPage,
               QWidget* parent = nullptr);

  // The settings with the dialog's values (after OK; before it, the settings it was given).
  const TSettings& Values() const { return FValues; }

  // The memory buffer slider's handler: rounds down to a multiple of 1000, sets the label.
  void tbMemoryChange(int position);

  // Replaceable choosers (tests answer in place of a person). The font chooser gets the font
  // and whether only fixed-pitch fonts may be offered; nullopt: cancelled.
  std::function<std::optional<QFont>(const QFont& initial, bool fixedPitch)> ChooseFont;
  std::function<QString(const QString& initial)> ChooseFolder;
  std::function<void()> OnHelp;

  // Controls.
  QTabWidget* Pages = nullptr;
  QSlider* tbMemory = nullptr;
  QLabel* lblMemory = nullptr;
  QRadioButton* rbStopCapture = nullptr;
  QRadioButton* rbResetBuffer = nullptr;
  QRadioButton* rbSaveToFile = nullptr;
  QLineEdit* edFolderSaveBuffer = nullptr;
  QPushButton* btnBrowseFolder = nullptr;
  QCheckBox* cbRemoveOldFiles = nullptr;
  QLineEdit* edKeepFiles = nullptr;
  QCheckBox* cbInstallWAN = nullptr;
  QCheckBox* cbMinToTray = nullptr;
  QCheckBox* cbResolveMacAddr = nullptr;
  QCheckBox* cbCaptureProcess = nullptr;
  QCheckBox* cbAutoStart = nullptr;
  std::array<QCheckBox*, kPacketListColumnCount> cbColumns{};
  std::array<QRadioButton*, 3> rbTimestamp{};
  std::array<QRadioButton*, 2> rbPayloadMode{};
  QCheckBox* cbAutoScroll = nullptr;
  TColorBox* cbClientColor = nullptr;
  TColorBox* cbServerColor = nullptr;
  QPushButton* btnFontSample = nullptr;
  QPushButton* btnHexFontSample = nullptr;
  QCheckBox* cbAcceptBadIPcs = nullptr;
  QCheckBox* cbAcceptBadTCPcs = nullptr;
  QDialogButtonBox* Buttons = nullptr;

 protected:
  void done(int result) override;

 private:
  QWidget* CreateGeneralPage();
  QWidget* CreateReportPage();
  QWidget* CreateTcpPage();
  void UpdateEnabled();
  void PickFont(bool hex);
  void ShowFonts();
  void CopyBack();
  // Checks the values before OK takes them; says what is wrong and keeps the dialog open.
  bool InputAccepted();

  TSettings FValues;
  TFontSetting FFont;
  TFontSetting FHexFont;
};

}  // namespace tw::gui
