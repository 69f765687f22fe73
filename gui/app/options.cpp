/*
 * Builds the options dialog from a copy of the settings, lets the user edit them on three tabs,
 * and writes the edits back into FValues only when OK passes validation. The constructor first
 * creates the pages, which create every control, and only then loads the values, so handlers such
 * as UpdateEnabled and tbMemoryChange always find their widgets. ChooseFont and ChooseFolder are
 * replaceable callbacks around the standard dialogs. Font choices live in FFont and FHexFont until
 * CopyBack, and done runs InputAccepted and CopyBack on acceptance.
 */
#include "gui/app/options.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/base/font_setting.h"
#include "gui/base/user_prompts.h"
#include "gui/widgets/color_box.h"

namespace tw::gui {

namespace {

// Range of the memory slider; stored values outside it are clamped on load.
constexpr int kMemMin = 1000;
constexpr int kMemMax = 600000;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

TOptionsForm::TOptionsForm(const TSettings& settings, bool vendorListLoaded, TPage startPage,
                           QWidget* parent)
    : QDialog(parent), FValues(settings), FFont(settings.Font), FHexFont(settings.HexFont) {
  setWindowTitle(QStringLiteral("Tarnwick Options"));
  setObjectName(QStringLiteral("TOptionsForm"));
  // Returns nullopt when the dialog is cancelled; fixedPitch limits the list to monospaced fonts.
  ChooseFont = [this](const QFont& initial, bool fixedPitch) -> std::optional<QFont> {
    bool ok = false;
    QFontDialog::FontDialogOptions options;
    if (fixedPitch) options |= QFontDialog::MonospacedFonts;
    QFont font = QFontDialog::getFont(&ok, initial, this, QString(), options);
    if (!ok) return std::nullopt;
    return font;
  };
  ChooseFolder = [this](const QString& initial) {
    return QFileDialog::getExistingDirectory(this, tr("Save the buffer to this folder"), initial);
  };

  Pages = new QTabWidget(this);
  Pages->addTab(CreateGeneralPage(), tr("General"));
  Pages->addTab(CreateReportPage(), tr("Report"));
  Pages->addTab(CreateTcpPage(), tr("TCP Reconstruction"));
  // startPage is used directly as the tab index, so TPage values must follow the tab order
  // General, Report, TCP Reconstruction.
  Pages->setCurrentIndex(startPage);

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* help = Buttons->addButton(tr("&Help"), QDialogButtonBox::HelpRole);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pages);
  layout->addWidget(Buttons);

  // Values.
  const TSettings& s = settings;
  // Out-of-range values are pulled in, e.g. 700000 becomes 600000.
  tbMemory->setValue(std::clamp(s.MemAllocated, kMemMin, kMemMax));
  // Called directly because setValue emits nothing when the value is unchanged (a stored 1000
  // equals the slider's initial minimum), and the label must still be filled; it also rounds, e.g.
  // 123456 to 123000.
  tbMemoryChange(tbMemory->value());
  rbStopCapture->setChecked(s.MemOverflowAction == moStopCapture);
  rbResetBuffer->setChecked(s.MemOverflowAction == moResetBuffer);
  rbSaveToFile->setChecked(s.MemOverflowAction == moSaveToFile);
  edFolderSaveBuffer->setText(Q(s.FolderSaveBuffer));
  cbRemoveOldFiles->setChecked(s.RemoveOldFiles);
  edKeepFiles->setText(QString::number(s.KeepFiles));
  cbInstallWAN->setChecked(s.InstallWAN);
  cbMinToTray->setChecked(s.MinToTray);
  cbResolveMacAddr->setChecked(s.ResolveMacAddr);
  // Without the vendor list the box is disabled but keeps its stored value, which CopyBack writes
  // back.
  cbResolveMacAddr->setEnabled(vendorListLoaded);
  cbAutoStart->setChecked(s.EnableAutoStart);
  cbCaptureProcess->setChecked(s.CaptureProcess);
  for (int c = 0; c < kPacketListColumnCount; ++c) cbColumns[c]->setChecked(s.Columns[c].State);
  // A stored format outside 0..2 selects the nearest valid button.
  rbTimestamp[std::clamp(s.TimestampFormat, 0, 2)]->setChecked(true);
  rbPayloadMode[std::clamp(s.DisplayPayloadMode, 0, 1)]->setChecked(true);
  cbAutoScroll->setChecked(s.AutoScroll);
  cbClientColor->SetColor(ColorFromSetting(s.ClientDataColor));
  cbServerColor->SetColor(ColorFromSetting(s.ServerDataColor));
  cbAcceptBadIPcs->setChecked(s.AcceptBadIPcs);
  cbAcceptBadTCPcs->setChecked(s.AcceptBadTCPcs);
  ShowFonts();
  // Sets the enabled states once; later changes arrive through the toggled signals.
  UpdateEnabled();
}

QWidget* TOptionsForm::CreateGeneralPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);

  lblMemory = new QLabel(page);
  tbMemory = new QSlider(Qt::Horizontal, page);
  tbMemory->setRange(kMemMin, kMemMax);
  // Steps of 1000 match the rounding in tbMemoryChange.
  tbMemory->setSingleStep(1000);
  tbMemory->setPageStep(10000);
  tbMemory->setTickPosition(QSlider::NoTicks);
  connect(tbMemory, &QSlider::valueChanged, this, &TOptionsForm::tbMemoryChange);
  layout->addWidget(lblMemory);
  layout->addWidget(tbMemory);

  auto* full = new QGroupBox(tr("When the memory buffer is full"), page);
  auto* fullLayout = new QGridLayout(full);
  rbStopCapture = new QRadioButton(tr("Stop capture"), full);
  rbResetBuffer = new QRadioButton(tr("Reset the buffer"), full);
  rbSaveToFile = new QRadioButton(tr("Save to a file"), full);
  auto* group = new QButtonGroup(full);
  group->addButton(rbStopCapture);
  group->addButton(rbResetBuffer);
  group->addButton(rbSaveToFile);
  connect(rbSaveToFile, &QRadioButton::toggled, this, &TOptionsForm::UpdateEnabled);
  fullLayout->addWidget(rbStopCapture, 0, 0, 1, 3);
  fullLayout->addWidget(rbResetBuffer, 1, 0, 1, 3);
  fullLayout->addWidget(rbSaveToFile, 2, 0, 1, 3);
  auto* folderLabel = new QLabel(tr("Save the buffer to this folder"), full);
  edFolderSaveBuffer = new QLineEdit(full);
  folderLabel->setBuddy(edFolderSaveBuffer);
  btnBrowseFolder = new QPushButton(tr("..."), full);
  // Wide enough for four dots plus a margin, so the button stays narrow beside the folder field.
  btnBrowseFolder->setFixedWidth(btnBrowseFolder->fontMetrics().horizontalAdvance("....") + 16);
  btnBrowseFolder->setToolTip(tr("Browse for a folder"));
  connect(btnBrowseFolder, &QPushButton::clicked, this, [this] {
    // An empty result (cancelled dialog, or no callback set) leaves the text as it was.
    QString folder = ChooseFolder ? ChooseFolder(edFolderSaveBuffer->text()) : QString();
    if (!folder.isEmpty()) edFolderSaveBuffer->setText(folder);
  });
  fullLayout->addWidget(folderLabel, 3, 0, 1, 3);
  fullLayout->addWidget(edFolderSaveBuffer, 4, 0, 1, 2);
  fullLayout->addWidget(btnBrowseFolder, 4, 2);
  cbRemoveOldFiles = new QCheckBox(tr("Remove old files, keep last"), full);
  edKeepFiles = new QLineEdit(full);
  // The validator only limits typing; CopyBack still replaces a blank or invalid value.
  edKeepFiles->setValidator(new QIntValidator(1, 999999, edKeepFiles));
  edKeepFiles->setMaximumWidth(80);
  fullLayout->addWidget(cbRemoveOldFiles, 5, 0);
  fullLayout->addWidget(edKeepFiles, 5, 1, Qt::AlignLeft);
  fullLayout->setColumnStretch(1, 1);
  layout->addWidget(full);

  cbInstallWAN = new QCheckBox(tr("Install WAN (dial-up) monitor"), page);
  // Dial-up links are ordinary interfaces here (ppp0 and the like): the monitor has nothing to do.
  // The value passes through unchanged.
  cbInstallWAN->setEnabled(false);
  cbInstallWAN->setToolTip(
      tr("This option has no effect on this system: dial-up and other "
         "WAN links are listed with the other network interfaces"));
  cbMinToTray = new QCheckBox(tr("Minimise to the notification area"), page);
  cbResolveMacAddr = new QCheckBox(tr("Lookup MAC address vendor"), page);
  cbCaptureProcess = new QCheckBox(
      tr("Show the process of each frame (\"Process\" column; slows the capture)"), page);
  cbCaptureProcess->setToolTip(
      tr("Names the local program that sent or received each frame of a live capture, and "
         "keeps it in saved .pcapng files"));
  // Kept in the settings but not offered here; its value passes through unchanged.
  cbAutoStart = new QCheckBox(tr("Load on Windows startup"), page);
  cbAutoStart->setVisible(false);
  layout->addWidget(cbInstallWAN);
  layout->addWidget(cbMinToTray);
  layout->addWidget(cbResolveMacAddr);
  layout->addWidget(cbCaptureProcess);
  layout->addWidget(cbAutoStart);
  layout->addStretch(1);
  return page;
}

QWidget* TOptionsForm::CreateReportPage() {
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);

  auto* columns = new QGroupBox(tr("Visible report columns"), page);
  auto* columnsLayout = new QGridLayout(columns);
  // Splits the columns into two grid columns; with 9 columns kRows is 5, so columns 0–4 go in the
  // first and 5–8 in the second.
  constexpr int kRows = (kPacketListColumnCount + 1) / 2;
  for (int c = 0; c < kPacketListColumnCount; ++c) {
    cbColumns[c] = new QCheckBox(QString::fromLatin1(kPacketListColumnCaptions[c]), columns);
    columnsLayout->addWidget(cbColumns[c], c % kRows, c / kRows);
  }
  // The payload format choices only matter while the payload column is visible.
  connect(cbColumns[colPayload], &QCheckBox::toggled, this, &TOptionsForm::UpdateEnabled);
  layout->addWidget(columns, 0, 0, 3, 1);

  auto* time = new QGroupBox(tr("Time stamp format"), page);
  auto* timeLayout = new QVBoxLayout(time);
  // The index into rbTimestamp is the stored TimestampFormat value, 0 to 2.
  const char* timeTexts[] = {"Time only", "Time and date", "Date only"};
  for (int i = 0; i < 3; ++i) {
    rbTimestamp[i] = new QRadioButton(tr(timeTexts[i]), time);
    timeLayout->addWidget(rbTimestamp[i]);
  }
  layout->addWidget(time, 0, 1);

  auto* payload = new QGroupBox(tr("Display TCP/UDP payload"), page);
  auto* payloadLayout = new QVBoxLayout(payload);
  rbPayloadMode[0] = new QRadioButton(tr("As HEX"), payload);
  rbPayloadMode[1] = new QRadioButton(tr("As text"), payload);
  payloadLayout->addWidget(rbPayloadMode[0]);
  payloadLayout->addWidget(rbPayloadMode[1]);
  layout->addWidget(payload, 1, 1);
  layout->setRowStretch(2, 1);

  cbAutoScroll = new QCheckBox(tr("Auto scroll report to the bottom"), page);
  layout->addWidget(cbAutoScroll, 3, 0, 1, 2);
  return page;
}

QWidget* TOptionsForm::CreateTcpPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);

  auto* view = new QGroupBox(tr("View"), page);
  auto* viewLayout = new QGridLayout(view);
  cbClientColor = new TColorBox(view);
  cbServerColor = new TColorBox(view);
  auto* clientLabel = new QLabel(tr("Client data"), view);
  auto* serverLabel = new QLabel(tr("Server data"), view);
  clientLabel->setBuddy(cbClientColor);
  serverLabel->setBuddy(cbServerColor);
  viewLayout->addWidget(clientLabel, 0, 0);
  viewLayout->addWidget(cbClientColor, 1, 0);
  viewLayout->addWidget(serverLabel, 2, 0);
  viewLayout->addWidget(cbServerColor, 3, 0);
  btnFontSample = new QPushButton(tr("Sample"), view);
  btnHexFontSample = new QPushButton(tr("Hex sample"), view);
  for (QPushButton* b : {btnFontSample, btnHexFontSample}) {
    b->setMinimumHeight(48);
    b->setToolTip(tr("Click to choose the font"));
  }
  connect(btnFontSample, &QPushButton::clicked, this, [this] { PickFont(false); });
  connect(btnHexFontSample, &QPushButton::clicked, this, [this] { PickFont(true); });
  viewLayout->addWidget(btnFontSample, 0, 1, 2, 1);
  viewLayout->addWidget(btnHexFontSample, 2, 1, 2, 1);
  viewLayout->setColumnStretch(1, 1);
  layout->addWidget(view);

  auto* advanced = new QGroupBox(tr("Advanced options"), page);
  auto* advancedLayout = new QVBoxLayout(advanced);
  cbAcceptBadIPcs = new QCheckBox(QStringLiteral("Accept Incorrect IP Checksum "), advanced);
  cbAcceptBadTCPcs = new QCheckBox(QStringLiteral("Accept Incorrect TCP Checksum "), advanced);
  advancedLayout->addWidget(cbAcceptBadIPcs);
  advancedLayout->addWidget(cbAcceptBadTCPcs);
  layout->addWidget(advanced);
  layout->addStretch(1);
  return page;
}

void TOptionsForm::tbMemoryChange(int position) {
  // Rounds down to a multiple of 1000, never below the minimum: 123456 becomes 123000.
  int rounded = std::max(kMemMin, position / 1000 * 1000);
  if (rounded != tbMemory->value()) {
    tbMemory->setValue(rounded);  // comes back here with the rounded position
    return;
  }
  lblMemory->setText(Q(MemoryBufferLabel(rounded)));
}

void TOptionsForm::UpdateEnabled() {
  bool save = rbSaveToFile->isChecked();
  edFolderSaveBuffer->setEnabled(save);
  btnBrowseFolder->setEnabled(save);
  cbRemoveOldFiles->setEnabled(save);
  edKeepFiles->setEnabled(save);
  bool payload = cbColumns[colPayload]->isChecked();
  for (QRadioButton* rb : rbPayloadMode) rb->setEnabled(payload);
}

void TOptionsForm::PickFont(bool hex) {
  // A reference, so the chosen font replaces FFont or FHexFont in place while keeping the stored
  // charset.
  TFontSetting& setting = hex ? FHexFont : FFont;
  // The hex font asks for monospaced fonts only; a cancelled dialog or a missing callback changes
  // nothing.
  std::optional<QFont> font = ChooseFont ? ChooseFont(FontFromSetting(setting), hex) : std::nullopt;
  if (!font) return;
  setting = SettingFromFont(*font, setting.Charset);
  ShowFonts();
}

void TOptionsForm::ShowFonts() {
  btnFontSample->setFont(FontFromSetting(FFont));
  btnHexFontSample->setFont(FontFromSetting(FHexFont));
  // The family named is the one shown (a stand-in where the chosen one is not installed).
  btnFontSample->setToolTip(tr("%1, %2 pt: click to choose the font")
                                .arg(btnFontSample->font().family())
                                .arg(FFont.Size));
  btnHexFontSample->setToolTip(tr("%1, %2 pt: click to choose the font")
                                   .arg(btnHexFontSample->font().family())
                                   .arg(FHexFont.Size));
}

// Rejection closes without touching FValues; on acceptance the dialog stays open while validation
// fails.
void TOptionsForm::done(int result) {
  if (result == QDialog::Accepted) {
    if (!InputAccepted()) return;
    CopyBack();
  }
  QDialog::done(result);
}

bool TOptionsForm::InputAccepted() {
  // The folder is only checked when saving to a file is chosen.
  if (!rbSaveToFile->isChecked()) return true;
  // A full buffer is written into this folder: without a real one the files would land
  // wherever the program was started (and old ones would be removed from there).
  QString folder = edFolderSaveBuffer->text().trimmed();
  QString problem;
  if (folder.isEmpty())
    problem = tr("Choose the folder to save the buffer to");
  else if (!QFileInfo(folder).isDir())
    problem = tr("The folder %1 does not exist").arg(folder);
  if (problem.isEmpty()) return true;
  // Shows the General tab and focuses the field before warning, so the user sees what to correct.
  Pages->setCurrentIndex(pgGeneral);
  edFolderSaveBuffer->setFocus();
  Warning(this, problem);
  return false;
}

void TOptionsForm::CopyBack() {
  TSettings& s = FValues;
  s.MemAllocated = tbMemory->value();
  // Falls back to stopping the capture when no button is checked.
  s.MemOverflowAction = rbSaveToFile->isChecked()    ? moSaveToFile
                        : rbResetBuffer->isChecked() ? moResetBuffer
                                                     : moStopCapture;
  s.FolderSaveBuffer = edFolderSaveBuffer->text().toStdString();
  s.RemoveOldFiles = cbRemoveOldFiles->isChecked();
  bool ok = false;
  int keep = edKeepFiles->text().trimmed().toInt(&ok);
  // Blank, non-numeric or non-positive input becomes 100, e.g. "", "abc" or "0".
  s.KeepFiles = ok && keep > 0 ? keep : 100;
  s.InstallWAN = cbInstallWAN->isChecked();
  s.MinToTray = cbMinToTray->isChecked();
  s.ResolveMacAddr = cbResolveMacAddr->isChecked();
  s.EnableAutoStart = cbAutoStart->isChecked();
  s.CaptureProcess = cbCaptureProcess->isChecked();
  for (int c = 0; c < kPacketListColumnCount; ++c) s.Columns[c].State = cbColumns[c]->isChecked();
  for (int i = 0; i < 3; ++i)
    if (rbTimestamp[i]->isChecked()) s.TimestampFormat = i;
  s.DisplayPayloadMode = rbPayloadMode[1]->isChecked() ? 1 : 0;
  s.AutoScroll = cbAutoScroll->isChecked();
  s.ClientDataColor = SettingFromColor(cbClientColor->Color());
  s.ServerDataColor = SettingFromColor(cbServerColor->Color());
  s.Font = FFont;
  s.HexFont = FHexFont;
  s.AcceptBadIPcs = cbAcceptBadIPcs->isChecked();
  s.AcceptBadTCPcs = cbAcceptBadTCPcs->isChecked();
}

}  // namespace tw::gui
