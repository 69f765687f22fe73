/*
 * A single tool window shows the adapter's counters. ShowInstance builds it once, keeps it in
 * gInstance and reuses it afterwards. The destructor clears gInstance when the window deletes
 * itself on close. One row is built per statistics field. The Update button and a one-second timer
 * both refresh the values through UpdateStatistics, which reads the source and formats each
 * counter with CounterText.
 */
#include "gui/tools/adapter_stats_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/base/user_prompts.h"
#include "gui/tools/tool_icons.h"

namespace tw::gui {

namespace {

TFormAdapterStats* gInstance = nullptr;

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

}  // namespace

TFormAdapterStats* TFormAdapterStats::Instance() {
  return gInstance;
}

TFormAdapterStats* TFormAdapterStats::ShowInstance(QWidget* parent, TSource source) {
  // A later call while the window is open keeps the first window, its parent and its source; the
  // `source` passed then is dropped.
  if (!gInstance) gInstance = new TFormAdapterStats(parent, std::move(source));
  gInstance->show();
  gInstance->raise();
  gInstance->activateWindow();
  return gInstance;
}

TFormAdapterStats::TFormAdapterStats(QWidget* parent, TSource source)
    : QWidget(parent, Qt::Tool), FSource(std::move(source)) {
  // Deleted on close; the destructor then resets gInstance, so the next ShowInstance builds a
  // fresh window.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("Statistics"));
  setWindowIcon(ToolIcon("adapter_stats"));

  auto* group = new QGroupBox(tr("Network Adapter Statistics"), this);
  group->setFont(Bold(group->font()));
  auto* grid = new QGridLayout(group);
  grid->setHorizontalSpacing(24);
  // The fields of empty statistics serve only for their captions and their count. That count must
  // not exceed the five slots of FValues, which are indexed without a check.
  const auto fields = AdapterStatisticsFields({});
  for (size_t i = 0; i < fields.size(); ++i) {
    auto* caption = new QLabel(QString::fromLatin1(fields[i].Caption), group);
    QFont plain = caption->font();  // the group's bold is for its title only
    plain.setBold(false);
    caption->setFont(plain);
    FValues[i] = new QLabel(group);
    FValues[i]->setFont(Bold(FValues[i]->font()));
    FValues[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FValues[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for the largest 64-bit counter.
    FValues[i]->setMinimumWidth(
        FValues[i]->fontMetrics().horizontalAdvance(QStringLiteral("18446744073709551615")));
    grid->addWidget(caption, static_cast<int>(i), 0);
    grid->addWidget(FValues[i], static_cast<int>(i), 1);
  }

  btnOK = new QPushButton(tr("&OK"), this);
  btnUpdate = new QPushButton(tr("&Update"), this);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QWidget::close);
  connect(btnUpdate, &QPushButton::clicked, this,
          [this] { Guarded(this, [this] { UpdateStatistics(); }); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnUpdate);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  FTimer = new QTimer(this);
  FTimer->setInterval(1000);
  connect(FTimer, &QTimer::timeout, this,
          [this] { Guarded(this, [this] { UpdateStatistics(); }); });
  FTimer->start();
  // The first values are shown as the window opens, not a second later.
  UpdateStatistics();
}

TFormAdapterStats::~TFormAdapterStats() {
  if (gInstance == this) gInstance = nullptr;
}

void TFormAdapterStats::UpdateStatistics() {
  // Without a source, the default-constructed statistics are shown.
  const TAdapterStatistics stats = FSource ? FSource() : TAdapterStatistics{};
  const auto fields = AdapterStatisticsFields(stats);
  for (size_t i = 0; i < fields.size(); ++i)
    FValues[i]->setText(QString::fromStdString(CounterText(fields[i].Value)));
}

QString TFormAdapterStats::ValueText(int field) const {
  // Out-of-range fields, such as -1 or 5, give an empty string.
  return field >= 0 && field < static_cast<int>(FValues.size())
             ? FValues[static_cast<size_t>(field)]->text()
             : QString();
}

}  // namespace tw::gui
