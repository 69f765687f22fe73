// Every standard dialog the program shows (file names, message boxes, input boxes, web links,
// its own modal dialogs) goes through one replaceable object, so tests answer in place of a
// person.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>

class QDialog;
class QWidget;

namespace tw::gui {

struct TFileRequest {
  QString Title;
  // Filter in the "Caption|*.a;*.b|Caption 2|*.c" form.
  QString Filter;
  // Extension added when the name has none ("cap"); the chosen filter's own extension wins.
  QString DefaultSuffix;
  bool ConfirmOverwrite = true;
};

class TUserPrompts {
 public:
  virtual ~TUserPrompts() = default;
  // The chosen file name, empty when cancelled; `filterIndex` gets the chosen filter entry
  // (0-based).
  virtual QString OpenFileName(QWidget* parent, const TFileRequest& request,
                               int* filterIndex = nullptr);
  virtual QString SaveFileName(QWidget* parent, const TFileRequest& request,
                               int* filterIndex = nullptr);
  // Several existing files in the order the dialog gives them; empty when cancelled.
  virtual QStringList OpenFileNames(QWidget* parent, const TFileRequest& request);
  // An existing folder; empty when cancelled.
  virtual QString ExistingFolder(QWidget* parent, const QString& title);
  virtual QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon,
                                              const QString& caption, const QString& text,
                                              QMessageBox::StandardButtons buttons);
  // An input box; false when cancelled.
  virtual bool InputText(QWidget* parent, const QString& title, const QString& prompt,
                         QString& value);
  // Runs one of the program's own modal dialogs; returns its result code.
  virtual int ExecDialog(QDialog* dialog);
  // Opens a web page with the system's handler; `failed` runs when none could show it (no
  // handler at all, or one that gave up: it may run later).
  virtual void OpenUrl(const QUrl& url, std::function<void()> failed = {});
};

TUserPrompts& Prompts();
// Installs other prompts (tests); null restores the standard dialogs. Not owned.
void SetPrompts(TUserPrompts* prompts);

// "Caption|*.a;*.b|..." as a Qt name filter list ("Caption (*.a *.b)").
QStringList QtNameFilters(const QString& filter);

// Message boxes. `caption` empty: the default caption (the program's name).
void Information(QWidget* parent, const QString& text, const QString& caption = {});
void Warning(QWidget* parent, const QString& text, const QString& caption = {});
void ErrorBox(QWidget* parent, const QString& text, const QString& caption = {});
// Yes/No question; true for Yes.
bool Question(QWidget* parent, const QString& text, const QString& caption = {});

// The general error handler: shows an error that no one else caught in a message box.
void ShowUncaughtError(QWidget* parent, const std::exception& error);
// Runs `work`, reporting any error through the general error handler; false when it failed.
bool Guarded(QWidget* parent, const std::function<void()>& work);

// The program's online help manual, home page and support page.
extern const char* const kHelpManualUrl;
extern const char* const kHomePageUrl;
extern const char* const kSupportUrl;
// Opens the page in a browser; when none can show it, a message gives its address (and
// `elsewhere`, where else to read it) instead. `parent` null: the active window.
void OpenWebPage(QWidget* parent, const QString& address, const QString& elsewhere = {});
void OpenHelpManual(QWidget* parent = nullptr);

}  // namespace tw::gui
