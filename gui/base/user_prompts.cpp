/*
 * Puts every standard dialog and web-link open behind one replaceable TUserPrompts object, and
 * offers free helpers that route through it. Prompts() returns whatever SetPrompts last installed,
 * falling back to the built-in instance, so the message helpers, Guarded and OpenWebPage all
 * follow a substituted object. File dialogs convert the program's "Caption|patterns" filters with
 * QtNameFilters before showing them. OpenUrl reports failure through a callback that may run
 * later, after the external opener exits, which is why OpenWebPage guards its parent window with a
 * QPointer.
 */
#include "gui/base/user_prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tw::gui {

const char* const kHelpManualUrl = "https://www.olvanti.com/tarnwick/manual/";
const char* const kHomePageUrl = "https://www.olvanti.com/tarnwick/";
const char* const kSupportUrl = "https://www.olvanti.com/tarnwick/support/";

namespace {

TUserPrompts gStandardPrompts;
// Never null: SetPrompts maps null back to gStandardPrompts, and the pointed-to object is not
// owned here.
TUserPrompts* gPrompts = &gStandardPrompts;

// The first extension of a Qt name filter ("Libpcap files (*.pcap)" -> "pcap").
QString FilterSuffix(const QString& nameFilter) {
  static const QRegularExpression re(R"(\*\.([A-Za-z0-9_]+))");
  QRegularExpressionMatch m = re.match(nameFilter);
  return m.hasMatch() ? m.captured(1) : QString();
}

// Shared by OpenFileName (save false, existing files only) and SaveFileName (save true, any name).
// Returns an empty string on cancel, and then leaves `*filterIndex` untouched.
QString RunFileDialog(QWidget* parent, const TFileRequest& request, bool save, int* filterIndex) {
  QFileDialog dialog(parent, request.Title);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QStringList filters = QtNameFilters(request.Filter);
  dialog.setNameFilters(filters);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.ConfirmOverwrite);
  // The extension follows the chosen filter, as the default suffix does when there is one.
  dialog.setDefaultSuffix(request.DefaultSuffix);
  // A filter with no plain extension, such as "All (*)", yields an empty suffix, so the request's
  // DefaultSuffix comes back instead.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& f) {
    QString suffix = FilterSuffix(f);
    dialog.setDefaultSuffix(suffix.isEmpty() ? request.DefaultSuffix : suffix);
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // indexOf gives -1 when the selected filter text is not in the list; max clamps that to the
  // first entry.
  if (filterIndex)
    *filterIndex = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
  return dialog.selectedFiles().first();
}

}  // namespace

QString TUserPrompts::OpenFileName(QWidget* parent, const TFileRequest& request, int* filterIndex) {
  return RunFileDialog(parent, request, false, filterIndex);
}

QString TUserPrompts::SaveFileName(QWidget* parent, const TFileRequest& request, int* filterIndex) {
  return RunFileDialog(parent, request, true, filterIndex);
}

QStringList TUserPrompts::OpenFileNames(QWidget* parent, const TFileRequest& request) {
  QFileDialog dialog(parent, request.Title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(QtNameFilters(request.Filter));
  // Unlike the single-file dialogs, no default suffix or overwrite option applies here.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString TUserPrompts::ExistingFolder(QWidget* parent, const QString& title) {
  return QFileDialog::getExistingDirectory(parent, title);
}

QMessageBox::StandardButton TUserPrompts::Message(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& caption, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
  // An empty caption becomes the application name, which is how the free helpers' default caption
  // arises.
  QMessageBox box(icon, caption.isEmpty() ? QApplication::applicationName() : caption, text,
                  buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool TUserPrompts::InputText(QWidget* parent, const QString& title, const QString& prompt,
                             QString& value) {
  bool ok = false;
  QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, value, &ok);
  // `value` keeps its old contents on cancel, so callers can pass in the preset text and read it
  // back only on true.
  if (ok) value = text;
  return ok;
}

int TUserPrompts::ExecDialog(QDialog* dialog) {
  return dialog->exec();
}

void TUserPrompts::OpenUrl(const QUrl& url, std::function<void()> failed) {
  // xdg-open says whether the desktop found a handler (it exits with an error when none is
  // configured); without it, Qt tries the browsers it knows.
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(url) && failed) failed();
    return;
  }
  // Parented to qApp rather than a window, so the process outlives a closed caller; each handler
  // calls deleteLater once the outcome is known.
  auto* process = new QProcess(qApp);
  QObject::connect(process, &QProcess::finished, process,
                   [process, failed](int code, QProcess::ExitStatus status) {
                     // A non-zero exit from the opener counts as a failure, so `failed` runs for
                     // "no handler configured".
                     if ((status != QProcess::NormalExit || code != 0) && failed) failed();
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, failed](QProcess::ProcessError error) {
                     // Only a failure to start is handled here; for other errors the process still
                     // emits finished, and that handler reports and deletes it.
                     if (error != QProcess::FailedToStart) return;
                     if (failed) failed();
                     process->deleteLater();
                   });
  process->start(opener, {url.toString(QUrl::FullyEncoded)});
}

TUserPrompts& Prompts() {
  return *gPrompts;
}

void SetPrompts(TUserPrompts* prompts) {
  gPrompts = prompts ? prompts : &gStandardPrompts;
}

QStringList QtNameFilters(const QString& filter) {
  QStringList parts = filter.split(u'|');
  QStringList out;
  // Captions and patterns alternate; a trailing caption without patterns is dropped. Example:
  // "Raw|*.raw;*.bin" gives "Raw (*.raw *.bin)", while "CSV (*.csv)|*.csv" stays "CSV (*.csv)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    // A caption that already shows its patterns ("CSV (*.csv)") is not given them twice.
    const QString shown = QStringLiteral("(%1)").arg(patterns);
    out << (parts[i].endsWith(shown) ? parts[i] : QStringLiteral("%1 %2").arg(parts[i], shown));
  }
  return out;
}

void Information(QWidget* parent, const QString& text, const QString& caption) {
  Prompts().Message(parent, QMessageBox::Information, caption, text, QMessageBox::Ok);
}

void Warning(QWidget* parent, const QString& text, const QString& caption) {
  Prompts().Message(parent, QMessageBox::Warning, caption, text, QMessageBox::Ok);
}

void ErrorBox(QWidget* parent, const QString& text, const QString& caption) {
  Prompts().Message(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

bool Question(QWidget* parent, const QString& text, const QString& caption) {
  return Prompts().Message(parent, QMessageBox::Question, caption, text,
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ShowUncaughtError(QWidget* parent, const std::exception& error) {
  ErrorBox(parent, QString::fromUtf8(error.what()));
}

// Only std::exception and its subclasses are caught; anything else propagates to the caller.
bool Guarded(QWidget* parent, const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    ShowUncaughtError(parent, e);
  }
  return false;
}

void OpenWebPage(QWidget* parent, const QString& address, const QString& elsewhere) {
  QPointer<QWidget> owner = parent;
  const bool ownerGiven = parent != nullptr;
  // The callback may run after the opener exits, so it captures copies of the strings and a
  // guarded pointer, not the raw parent.
  Prompts().OpenUrl(QUrl(address), [owner, ownerGiven, address, elsewhere] {
    // The window that asked may be gone by the time the handler gave up.
    QWidget* shownOn = ownerGiven && owner ? owner.data() : QApplication::activeWindow();
    Information(shownOn,
                QStringLiteral("No web browser could be started to show %1. Open that address in "
                               "a browser%2.")
                    .arg(address, elsewhere));
  });
}

void OpenHelpManual(QWidget* parent) {
  OpenWebPage(parent, QString::fromLatin1(kHelpManualUrl),
              QStringLiteral(", or read the manual on this machine with \"man tarnwick\""));
}

}  // namespace tw::gui
