// The status bar: the capture counters, the memory meter, the CPU usage, the selected node's
// byte range and a panel for messages and hints.
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include "core/decoders/decode_tree.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "gui/mainwindow/form_main.h"

namespace tw::gui {

namespace {

// A caption and its value (a sunken panel as wide as its text, at least as wide as `sample`),
// kept close together so that the bar fits the first start's window.
QLabel* AddPair(QStatusBar* bar, const QString& caption, QWidget* value) {
  auto* pair = new QWidget(bar);
  auto* layout = new QHBoxLayout(pair);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  auto* label = new QLabel(caption, pair);
  label->setContentsMargins(2, 0, 0, 0);
  layout->addWidget(label);
  value->setParent(pair);
  layout->addWidget(value);
  pair->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  bar->addWidget(pair);
  return label;
}

QLabel* ValuePanel(const QString& text, const QString& sample) {
  auto* field = new QLabel(text);
  field->setFrameShape(QFrame::StyledPanel);
  field->setFrameShadow(QFrame::Sunken);
  field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  field->setContentsMargins(2, 0, 2, 0);
  int frame = 2 * field->frameWidth();
  field->setMinimumWidth(field->fontMetrics().horizontalAdvance(sample) + 4 + frame);
  field->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  return field;
}

}  // namespace

void TFormMain::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(true);
  FCapturedValue = ValuePanel(QStringLiteral("0"), QStringLiteral("0000"));
  FFilteredValue = ValuePanel(QStringLiteral("0"), QStringLiteral("0000"));
  FLinkSpeedValue = ValuePanel(QStringLiteral("0"), QStringLiteral("000"));
  FCpuValue = ValuePanel(QStringLiteral("0%"), QStringLiteral("100%"));
  FMemoryMeter = new QProgressBar;
  FMemoryMeter->setFixedWidth(
      FMemoryMeter->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 16);
  FMemoryMeter->setMaximumHeight(bar->fontMetrics().height() + 2);
  FMemoryMeter->setTextVisible(true);
  FMemoryMeter->setFormat(QStringLiteral("%p%"));
  FMemoryMeter->setRange(0, std::max(Settings().MemAllocated, 1));
  FMemoryMeter->setValue(0);
  AddPair(bar, tr("Captured"), FCapturedValue);
  AddPair(bar, tr("Filtered"), FFilteredValue);
  AddPair(bar, tr("Link Speed"), FLinkSpeedValue);
  AddPair(bar, tr("Memory"), FMemoryMeter);
  AddPair(bar, tr("CPU usage"), FCpuValue);
  // The last panel takes what room is left: messages, the selected node's range and the hints
  // of menus and buttons (its tooltip holds the whole text when it is cut short).
  // The filter in use, shown while there is one: frames it drops vanish without a word else.
  FFilterPanel = ValuePanel(QString(), QString());
  FFilterPanel->setObjectName(QStringLiteral("FilterPanel"));
  FFilterPanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FFilterPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  FFilterPanel->hide();
  bar->addWidget(FFilterPanel);
  FHintPanel = new QLabel(bar);
  FHintPanel->setObjectName(QStringLiteral("MessagePanel"));
  FHintPanel->setContentsMargins(4, 0, 0, 0);
  FHintPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(FHintPanel, 1);
}

void TFormMain::ShowHint(const QString& hint) {
  if (!FHintPanel) return;
  // Without a hint the panel shows the last message again.
  FHintPanel->setText(hint.isEmpty() ? FStatusMessage : hint);
  FHintPanel->setToolTip(FHintPanel->text());
}

void TFormMain::ShowStatusMessage(const QString& message) {
  FStatusMessage = message;
  FMessageListCount = -1;
  FMessageRow = -1;
  ShowHint({});
}

void TFormMain::ShowListMessage(const QString& message) {
  ShowStatusMessage(message);
  FMessageListCount = static_cast<int64_t>(CaptureListCount());
  FMessageCapacity = std::max(CaptureList().BufferPolicy().MemAllocated, 1);
}

void TFormMain::ShowFilterInUse() {
  const QString caption = QString::fromStdString(GlobalFilter().InUseCaption());
  const QString text = caption.isEmpty() ? QString() : tr("Filter: %1").arg(caption);
  FFilterPanel->setText(text);
  FFilterPanel->setToolTip(text.isEmpty() ? QString()
                                          : tr("Only the frames the filter passes are kept"));
  FFilterPanel->setVisible(!text.isEmpty());
  setWindowTitle(text.isEmpty() ? QStringLiteral("Tarnwick")
                                : QStringLiteral("Tarnwick - ") + text);
  acFilter->setToolTip(text.isEmpty() ? tr("Filter Settings")
                                      : tr("Filter Settings (in use: %1)").arg(caption));
}

QString TFormMain::FilterInUseNote() const {
  const QString caption = QString::fromStdString(GlobalFilter().InUseCaption());
  if (caption.isEmpty()) return {};
  if (GlobalFilter().FileName().empty()) return tr(", keeping the frames the filter passes");
  return tr(", keeping the frames the filter %1 passes").arg(caption);
}

void TFormMain::ShowNodeRange(const TDecodeNode* node) {
  QString text;
  if (node && node->HasRange() && node->RangeLength() > 0) {
    int length = node->RangeLength();
    text = QStringLiteral("Offset 0x%1, %2")
               .arg(QString::number(node->RangeOffset(), 16).toUpper().rightJustified(2, u'0'))
               .arg(length == 1 ? tr("1 byte") : tr("%1 bytes").arg(length));
  }
  // The newest of the messages and the node's range is the one shown.
  if (text != FNodeRange && (!text.isEmpty() || FStatusMessage == FNodeRange))
    ShowStatusMessage(text);
  FNodeRange = text;
}

QString TFormMain::NodeRangeText() const {
  return FNodeRange;
}

}  // namespace tw::gui
