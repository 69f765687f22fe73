/*
 * Wraps the filter's edit, load and save steps for the GUI: each returns false when its step
 * throws, after showing the exception's text, and shows every returned warning in its own message.
 */
#include "gui/filter/filter_commands.h"

#include "core/filter/filter_editor.h"
#include "gui/base/user_prompts.h"
#include "gui/filter/filter_form.h"

namespace tw::gui {

const char* const kFilterFileFilter = "Filters|*.xml";

namespace {

void ShowWarnings(QWidget* parent, const TFilterWarnings& warnings) {
  for (const std::string& w : warnings) Warning(parent, QString::fromStdString(w));
}

}  // namespace

bool EditFilter(QWidget* parent, TFilter& filter) {
  TFilterForm form(parent);
  form.SetValues(FilterEditorValues(filter));
  // The filter is changed only by ApplyFilterEditor, which runs just when the form is accepted; on
  // cancel it stays as it was.
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return false;
  try {
    ShowWarnings(parent, ApplyFilterEditor(filter, form.Values()));
  } catch (const std::exception& e) {
    // Editor errors appear as an error box, while load and save failures below appear as warnings.
    ErrorBox(parent, QString::fromStdString(e.what()));
    return false;
  }
  return true;
}

bool LoadFilterFile(QWidget* parent, const QString& fileName, TFilter& filter) {
  try {
    ShowWarnings(parent, filter.LoadFromFile(fileName.toStdString()));
  } catch (const std::exception& e) {
    Warning(parent, QString::fromStdString(e.what()));
    return false;
  }
  return true;
}

bool SaveFilterFile(QWidget* parent, const QString& fileName, TFilter& filter) {
  try {
    filter.SaveToFile(fileName.toStdString());
  } catch (const std::exception& e) {
    Warning(parent, QString::fromStdString(e.what()));
    return false;
  }
  return true;
}

}  // namespace tw::gui
