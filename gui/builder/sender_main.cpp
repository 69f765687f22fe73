/*
 * Implements the packet sender dialog around a TPacketSender, which holds the frames, the chosen
 * interface configuration and the send counters. SetInterfaces fills the adapter list, Execute
 * calls Prepare to select one and push its configuration, then runs the dialog modally. Send
 * starts a run whose end arrives through a callback that queues RunFinished on the window. Close
 * first requests a stop and waits for that end before closing. A one-second timer refreshes the
 * counters.
 */
#include "gui/builder/sender_main.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "core/builder/packet_sender.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/sdk_result.h"
#include "gui/base/user_prompts.h"

namespace tw::gui {

namespace {

QLabel* ValueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(QStringLiteral("0"), parent);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Sized for the widest 32-bit count text, so the column does not jump as the numbers grow.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("4294967295 00")));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

TSenderForm::TSenderForm(QWidget* parent)
    : QDialog(parent), FSdkSender(std::make_unique<TPacketSender>()) {
  setWindowTitle(tr("Tarnwick Packet Sender"));
  setObjectName(QStringLiteral("TSenderForm"));

  lblInfo = new QLabel(this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  cmbIfs = new QComboBox(this);
  cmbIfs->setObjectName(QStringLiteral("cmbIfs"));
  cmbIfs->setMinimumContentsLength(40);
  cmbIfs->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

  auto* statistics = new QGroupBox(tr("Network adapter statistics"), this);
  auto* counts = new QFormLayout(statistics);
  SentLabel = ValueLabel(statistics, "SentLabel");
  SentErrorLabel = ValueLabel(statistics, "SentErrorLabel");
  SentTotalLabel = ValueLabel(statistics, "SentTotalLabel");
  counts->addRow(tr("Sent successfully"), SentLabel);
  counts->addRow(tr("Sent with errors"), SentErrorLabel);
  counts->addRow(tr("Sent volume"), SentTotalLabel);

  lePktDelay = new QSpinBox(this);
  lePktDelay->setObjectName(QStringLiteral("lePktDelay"));
  lePktDelay->setRange(0, 32767);
  lePktDelay->setSingleStep(500);
  lePktDelay->setValue(0);
  leNot = new QSpinBox(this);
  leNot->setObjectName(QStringLiteral("leNot"));
  leNot->setRange(0, 32767);
  leNot->setValue(1);
  auto* delayLabel = new QLabel(tr("Delay between packets, ms"), this);
  delayLabel->setBuddy(lePktDelay);
  auto* timesLabel = new QLabel(tr("Number of times.\nIf zero - send continuously."), this);
  timesLabel->setBuddy(leNot);
  auto* settings = new QFormLayout;
  settings->addRow(delayLabel, lePktDelay);
  settings->addRow(timesLabel, leNot);

  btnSend = new QPushButton(tr("&Send Now"), this);
  btnSend->setObjectName(QStringLiteral("btnSend"));
  btnSend->setDefault(true);
  btnClose = new QPushButton(tr("&Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnSend);
  buttons->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblInfo);
  layout->addWidget(cmbIfs);
  layout->addWidget(statistics);
  layout->addLayout(settings);
  layout->addSpacing(4);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, &TSenderForm::TimerTimer);
  connect(btnSend, &QPushButton::clicked, this,
          [this] { Guarded(this, [this] { btnSendClick(); }); });
  connect(btnClose, &QPushButton::clicked, this, &TSenderForm::btnCloseClick);
  connect(cmbIfs, &QComboBox::currentIndexChanged, this,
          [this](int index) { Guarded(this, [&] { cmbIfsChange(index); }); });
  // Runs for the form's whole life, not only during a send, so counters refresh whenever the
  // window is open.
  Timer->start();
}

TSenderForm::~TSenderForm() {
  // A run still under way ends now; its end is not reported to a window that is going.
  FClosing = true;
  FSdkSender->Abort();
}

size_t TSenderForm::AppendSession(const uint8_t* data, size_t length) {
  return FSdkSender->AppendSession(data, length);
}

size_t TSenderForm::FrameCount() const {
  return FSdkSender->FrameCount();
}

bool TSenderForm::Working() const {
  return FSdkSender->Working();
}

void TSenderForm::SetInterfaces(const std::vector<TAdapterListItem>& items, int chosen) {
  FInterfaces = items;
  FChosen = chosen;
  // Blocks currentIndexChanged so filling the list does not push configurations; Prepare sends the
  // chosen one explicitly.
  QSignalBlocker block(cmbIfs);
  cmbIfs->clear();
  for (const TAdapterListItem& item : FInterfaces) {
    cmbIfs->addItem(QString::fromStdString(item.Text));
    // The full adapter text is also the tooltip, for entries the combo box cuts short.
    cmbIfs->setItemData(cmbIfs->count() - 1, QString::fromStdString(item.Text), Qt::ToolTipRole);
  }
}

void TSenderForm::Prepare() {
  lblInfo->setText(tr("Send %1 frame(s) through the interface").arg(FrameCount()));
  // Thrown before the dialog is shown, so Execute never opens an empty sender.
  if (cmbIfs->count() == 0) throw TError("No network interfaces found");
  {
    QSignalBlocker block(cmbIfs);
    // An out-of-range or negative FChosen falls back to the first adapter.
    cmbIfs->setCurrentIndex(FChosen >= 0 && FChosen < cmbIfs->count() ? FChosen : 0);
  }
  // Called explicitly because the index change above happened with signals blocked.
  cmbIfsChange(cmbIfs->currentIndex());
  TimerTimer();
  UpdateControls();
}

int TSenderForm::Execute() {
  Prepare();
  return Prompts().ExecDialog(this);
}

void TSenderForm::cmbIfsChange(int index) {
  // Index -1 comes from a cleared combo box; while a run is under way the configuration is not
  // changed.
  if (index < 0 || static_cast<size_t>(index) >= FInterfaces.size() || Working()) return;
  CheckSdkResult(FSdkSender->SetConfig(FInterfaces[static_cast<size_t>(index)].Config));
}

void TSenderForm::TimerTimer() {
  SentLabel->setText(QString::number(FSdkSender->SentOkay()));
  SentErrorLabel->setText(QString::number(FSdkSender->SentWithErr()));
  SentTotalLabel->setText(
      QString::fromStdString(FormatByteSize(static_cast<int64_t>(FSdkSender->SentVolume()))));
}

void TSenderForm::btnSendClick() {
  if (Working()) return;
  if (FrameCount() == 0) {
    Warning(this, tr("There is nothing to send"), QStringLiteral("Tarnwick"));
    return;
  }
  // Commits text typed into the spin boxes but not yet accepted, so value() returns what the user
  // sees.
  lePktDelay->interpretText();
  leNot->interpretText();
  // A count of 0 means send continuously, as the label states.
  const auto times = static_cast<uint32_t>(leNot->value());
  const auto delay = static_cast<uint32_t>(lePktDelay->value());
  try {
    FSdkSender->Start(times, delay, [this](const std::string& error) {
      if (FClosing) return;
      // Queued, so RunFinished runs later in the window's event loop rather than inside the
      // callback.
      QMetaObject::invokeMethod(
          this, [this, text = QString::fromStdString(error)] { RunFinished(text); },
          Qt::QueuedConnection);
    });
  } catch (const std::exception& e) {
    // A failed start is shown, and UpdateControls below leaves the controls enabled since no run
    // is working.
    ErrorBox(this, QString::fromStdString(e.what()), QStringLiteral("Tarnwick"));
  }
  UpdateControls();
}

void TSenderForm::RunFinished(const QString& error) {
  // Waits for the run to finish completely before the final counters are read.
  FSdkSender->Wait();
  TimerTimer();
  UpdateControls();
  if (!error.isEmpty()) ErrorBox(this, error, QStringLiteral("Tarnwick"));
  // A run stopped by Close takes the window with it.
  if (FSdkSender->StopRequested()) done(QDialog::Rejected);
}

void TSenderForm::btnCloseClick() {
  if (Working()) {
    // Close disables itself until RunFinished, so a second stop request cannot be made.
    FSdkSender->RequestStop();
    btnClose->setEnabled(false);
    return;
  }
  done(QDialog::Rejected);
}

void TSenderForm::reject() {
  // Escape is the Close button.
  btnCloseClick();
}

void TSenderForm::closeEvent(QCloseEvent* event) {
  if (Working()) {
    // The window stays open until RunFinished; the request to stop is made instead.
    event->ignore();
    btnCloseClick();
    return;
  }
  QDialog::closeEvent(event);
}

void TSenderForm::UpdateControls() {
  const bool working = Working();
  btnSend->setEnabled(!working);
  cmbIfs->setEnabled(!working);
  lePktDelay->setEnabled(!working);
  leNot->setEnabled(!working);
  // During a run, Close stays enabled until a stop has been requested.
  btnClose->setEnabled(!working || !FSdkSender->StopRequested());
}

}  // namespace tw::gui
