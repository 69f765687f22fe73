// The "Advanced Filter" page of the filter editor: the user program, its compilation and the
// sample programs.
#include <QCheckBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/filter/filter_samples.h"
#include "core/shared/sdk_result.h"
#include "gui/base/user_prompts.h"
#include "gui/filter/filter_form.h"
#include "gui/widgets/script_editor.h"

namespace tw::gui {

QWidget* TFilterForm::CreateScriptPage() {
  auto* page = new QWidget(this);
  cbEnableScript = new QCheckBox(tr("Enabled advanced script"), page);
  cbEnableScript->setObjectName(QStringLiteral("cbEnableScript"));
  ScriptText = new TScriptEditor(page);
  btCompile = new QPushButton(tr("&Compile"), page);
  btExamples = new QPushButton(tr("&Examples"), page);
  for (QPushButton* b : {btCompile, btExamples}) b->setAutoDefault(false);
  FExamplesMenu = new QMenu(this);
  for (const TFilterSample& sample : FilterSamples()) {
    const QString name =
        QString::fromLatin1(sample.Name.data(), static_cast<int>(sample.Name.size()));
    FExamplesMenu->addAction(name, this, [this, name] { LoadExample(name); });
  }
  connect(cbEnableScript, &QCheckBox::toggled, this, &TFilterForm::UpdateScriptControls);
  connect(btCompile, &QPushButton::clicked, this, [this] { CompileScript(); });
  connect(btExamples, &QPushButton::clicked, this,
          [this] { FExamplesMenu->popup(QCursor::pos()); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbEnableScript);
  buttons->addStretch(1);
  buttons->addWidget(btCompile);
  buttons->addWidget(btExamples);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(buttons);
  layout->addWidget(ScriptText, 1);
  return page;
}

void TFilterForm::UpdateScriptControls() {
  if (!cbEnableScript) return;
  const bool on = cbEnableScript->isChecked();
  ScriptText->setEnabled(on);
  btCompile->setEnabled(on);
  btExamples->setEnabled(on);
}

void TFilterForm::LoadExample(const QString& name) {
  for (const TFilterSample& sample : FilterSamples()) {
    if (name != QLatin1String(sample.Name.data(), static_cast<int>(sample.Name.size()))) continue;
    // Replaced through the cursor, so that undo brings the previous script back.
    QTextCursor cursor(ScriptText->Editor()->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(QString::fromStdString(FilterSampleText(sample))
                          .replace(QLatin1String("\r\n"), QLatin1String("\n")));
    ScriptText->ClearReports();
    ScriptText->SetMessage({});
    ScriptText->SetCursorAt(0, 0);
    return;
  }
}

bool TFilterForm::CompileScript() {
  ScriptText->ClearReports();
  TBpfAsmResult result;
  try {
    result = tw::CompileScript(ScriptText->Text().toStdString());
  } catch (const std::exception& e) {
    ErrorBox(this, QString::fromStdString(e.what()));
    return false;
  }
  // Every report is listed in line order; the cursor goes to the first error (or report).
  std::stable_sort(result.Messages.begin(), result.Messages.end(),
                   [](const TBpfAsmMessage& a, const TBpfAsmMessage& b) {
                     return std::pair(a.Line, a.Column) < std::pair(b.Line, b.Column);
                   });
  const TBpfAsmMessage* first = nullptr;
  for (const TBpfAsmMessage& m : result.Messages) {
    ScriptText->AddReport(QString::fromStdString(BpfAsmMessageText(m)), m.Line, m.Column,
                          m.Kind == bkError);
    if (!first || (first->Kind != bkError && m.Kind == bkError)) first = &m;
  }
  if (first) ScriptText->SetCursorAt(first->Line, first->Column);
  ScriptText->SetMessage(result.Ok() ? tr(kCompilationSuccessful) : tr(kUnableToCompile));
  return result.Ok();
}

}  // namespace tw::gui
