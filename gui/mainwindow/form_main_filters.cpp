// The main window's filter commands ("Filters" menu and the filter tool button with its
// drop-down: settings, clear, load, save, refilter, recent filter files) and the address book
// commands (Tools menu and a tool button: the book, export, import; F8).
#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QToolButton>

#include <cerrno>
#include <cstring>

#include "core/filter/filter.h"
#include "core/filter/refilter.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "gui/base/actions.h"
#include "gui/base/icons.h"
#include "gui/base/settings_store.h"
#include "gui/base/user_prompts.h"
#include "gui/capture/packet_list_model.h"
#include "gui/filter/filter_commands.h"
#include "gui/mainwindow/form_main.h"
#include "gui/mainwindow/mru_files.h"
#include "gui/tools/address_book_form.h"
#include "gui/widgets/progress_window.h"

// Builds and runs the main window's filter commands and address book commands.
// CreateFilterCommands makes the actions, puts them in a Filters menu placed before Tools and in
// two tool buttons whose click runs the main action and whose arrow drops down the rest. Two
// recent-file lists over the same setting serve the menu and the drop-down. Every filter command
// ends with ShowFilterInUse, so the window shows the filter as it now stands, whether or not the
// step succeeded. Refiltering runs the global filter over the capture list under a progress
// window, then selects again the frame that was shown if the filter kept it.
static void InitAddressBookResources() {
  Q_INIT_RESOURCE(address_book);
}

namespace tw::gui {

namespace {

// The local static runs the resource set-up once, on the first icon asked for, before any path
// into the address_book resources is resolved; later calls skip it.
QIcon BookIcon(const char* name) {
  static const bool loaded = [] {
    InitAddressBookResources();
    return true;
  }();
  (void)loaded;
  return QIcon(QStringLiteral(":/address_book/icons/%1.svg").arg(QLatin1String(name)));
}

// The tool button after `after` in the tool bar (or at its end).
void InsertAfter(QToolBar* bar, QAction* after, QWidget* widget) {
  // insertWidget places the widget before the given action, and a null one appends it. With
  // actions [a, b, c] and after = b, at is 1 and the widget goes before c; when after is last or
  // not found, it goes at the end.
  const QList<QAction*> actions = bar->actions();
  const qsizetype at = actions.indexOf(after);
  QAction* before = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
  bar->insertWidget(before, widget);
}

}  // namespace

void TFormMain::CreateFilterCommands() {
  // Only the settings command carries an icon: it is the one the tool button shows.
  acFilter = MakeAction(this, tr("&Filter Settings"), tr("Filter Settings"), ActionIcon("filter"));
  acClearFilterSet = MakeAction(this, tr("&Clear Filter"), tr("Clear the filter"));
  acLoadFilterSet = MakeAction(this, tr("&Load Filter"), tr("Load a filter from a file"));
  acSaveFilterSet = MakeAction(this, tr("&Save Filter"), tr("Save the filter to a file"));
  acApplyFilter =
      MakeAction(this, tr("&Refilter Session"),
                 tr("Run the filter over the captured packets and keep those it passes"));
  Connect(acFilter, [this] { acFilterExecute(); });
  Connect(acClearFilterSet, [this] { acClearFilterSetExecute(); });
  Connect(acLoadFilterSet, [this] { acLoadFilterSetExecute(); });
  Connect(acSaveFilterSet, [this] { acSaveFilterSetExecute(); });
  Connect(acApplyFilter, [this] { acApplyFilterExecute(); });

  FMenuFilters = new QMenu(tr("F&ilters"), this);
  FMenuFilters->addAction(acClearFilterSet);
  FMenuFilters->addAction(acSaveFilterSet);
  FMenuFilters->addAction(acLoadFilterSet);
  FMenuFilters->addAction(acFilter);
  FMenuFilters->addAction(acApplyFilter);
  // The menu sits just before Tools in the menu bar, so Tools must already exist.
  menuBar()->insertMenu(FMenuTools->menuAction(), FMenuFilters);
  // Both recent-file lists read the same setting, so a file added through one is in the other's
  // list too.
  FMRUFilter = new TMRUFiles(FMenuFilters, acApplyFilter, Settings().MRUFilter, this);
  FMRUFilter->SetOnClick(
      [this](const QString& f) { Guarded(this, [&] { MruListFilterClick(f); }); });

  // The tool button: a click opens the settings, its arrow drops down the other commands and the
  // recent filter files (the same list as the menu's, rebuilt when it opens).
  FFilterDropDown = new QMenu(this);
  FFilterDropDown->addAction(acClearFilterSet);
  FFilterDropDown->addAction(acLoadFilterSet);
  FFilterDropDown->addAction(acSaveFilterSet);
  FFilterDropDown->addAction(acApplyFilter);
  FMRUFilterDropDown = new TMRUFiles(FFilterDropDown, acApplyFilter, Settings().MRUFilter, this);
  FMRUFilterDropDown->SetOnClick(
      [this](const QString& f) { Guarded(this, [&] { MruListFilterClick(f); }); });
  // The drop-down's list is rebuilt each time it opens, so files added through the menu since the
  // last opening show up.
  connect(FFilterDropDown, &QMenu::aboutToShow, FMRUFilterDropDown, &TMRUFiles::Rebuild);
  FFilterButton = new QToolButton(FToolBar);
  FFilterButton->setObjectName(QStringLiteral("tbFilter"));
  FFilterButton->setDefaultAction(acFilter);
  FFilterButton->setMenu(FFilterDropDown);
  // The main part of the button runs acFilter; only the arrow opens the drop-down.
  FFilterButton->setPopupMode(QToolButton::MenuButtonPopup);
  // The filter button follows the suspend-output button in the tool bar.
  InsertAfter(FToolBar, acSuspendOutput, FFilterButton);

  acAddressBook = MakeAction(this, tr("&Address Book"), tr("Address Book"),
                             BookIcon("address_book"), QKeySequence(Qt::Key_F8));
  acExportBook = MakeAction(this, tr("&Export Address Book"),
                            tr("Export the address book to a file"), BookIcon("book_export"));
  acImportBook = MakeAction(this, tr("&Import Address Book"),
                            tr("Replace the address book with a file's"), BookIcon("book_import"));
  Connect(acAddressBook, [this] { acAddressBookExecute(); });
  Connect(acExportBook, [this] { ExportAddressBook(this); });
  Connect(acImportBook, [this] { ImportAddressBook(this); });
  FMenuTools->addSeparator();
  FMenuTools->addAction(acAddressBook);
  FMenuTools->addAction(acExportBook);
  FMenuTools->addAction(acImportBook);
  auto* bookMenu = new QMenu(this);
  bookMenu->addAction(acExportBook);
  bookMenu->addAction(acImportBook);
  FAddressBookButton = new QToolButton(FToolBar);
  FAddressBookButton->setObjectName(QStringLiteral("tbAddressBook"));
  FAddressBookButton->setDefaultAction(acAddressBook);
  FAddressBookButton->setMenu(bookMenu);
  FAddressBookButton->setPopupMode(QToolButton::MenuButtonPopup);
  // The address book button follows the port reference button.
  InsertAfter(FToolBar, acPortReference, FAddressBookButton);
  // Added to the window as well as the menu so F8 reaches the action while focus is anywhere in
  // the window.
  addAction(acAddressBook);
}

void TFormMain::acFilterExecute() {
  // The filter in use is shown again whether the dialog was accepted or cancelled.
  EditFilter(this);
  ShowFilterInUse();
}

void TFormMain::acClearFilterSetExecute() {
  GlobalFilter().Clear();
  ShowFilterInUse();
}

void TFormMain::acLoadFilterSetExecute() {
  const QString file = Prompts().OpenFileName(
      this, {tr("Load Filter"), QLatin1String(kFilterFileFilter), QStringLiteral("xml"), false});
  // Cancelling the dialog gives an empty name and changes nothing.
  if (file.isEmpty()) return;
  // A file that did not load is not worth a place in the recent files.
  if (LoadFilterFile(this, file)) FMRUFilter->Add(QFileInfo(file).absoluteFilePath());
  ShowFilterInUse();
}

void TFormMain::acSaveFilterSetExecute() {
  const QString file = Prompts().SaveFileName(
      this, {tr("Save Filter"), QLatin1String(kFilterFileFilter), QStringLiteral("xml"), true});
  if (file.isEmpty()) return;
  // The recent list keeps the absolute path, and only of a file that saved.
  if (SaveFilterFile(this, file)) FMRUFilter->Add(QFileInfo(file).absoluteFilePath());
  ShowFilterInUse();
}

bool TFormMain::ApplyFilterFile(const QString& fileName) {
  // A missing file or a directory stops here with an error box and no change to the filter.
  if (!QFileInfo(fileName).isFile()) {
    ErrorBox(this, tr("Cannot find filter: ") + fileName);
    return false;
  }
  const bool loaded = Guarded(this, [&] {
    // Each warning the load returns is shown in its own box, one after the other.
    for (const std::string& warning : GlobalFilter().LoadFromFile(fileName.toStdString()))
      Warning(this, QString::fromStdString(warning));
  });
  // Runs even when the load failed, so the caption matches whatever the filter holds now.
  ShowFilterInUse();
  return loaded;
}

void TFormMain::MruListFilterClick(const QString& fileName) {
  QFileInfo info(fileName);
  // A folder reports EISDIR, a missing path ENOENT, and the stale entry leaves the recent list.
  if (!info.isFile()) {
    const int error = info.exists() ? EISDIR : ENOENT;
    Warning(this, tr("Unable to open: ") + QString::fromLocal8Bit(std::strerror(error)));
    FMRUFilter->Remove(fileName);
    return;
  }
  // Unlike the load command, a file opened from the list is not added to it again.
  LoadFilterFile(this, fileName);
  ShowFilterInUse();
}

void TFormMain::acApplyFilterExecute() {
  // The count before refiltering is kept for the closing message's "K of N".
  const size_t count = CaptureListCount();
  if (count == 0) {
    Information(this, QString::fromLatin1(kRefilterNoData), QStringLiteral("Tarnwick"));
    return;
  }
  // The detail views are cleared: edits of the shown frame would be lost.
  if (!MayDiscardPacketEdits()) return;
  // The frame shown in the details stays shown when the filter keeps it.
  uint32_t shownN = 0;
  // The row is checked against the list under the lock, since the view's rows can outnumber the
  // frames held.
  if (const int row = SelectedRow(); row >= 0) {
    TListLock<TCaptureList> lock(CaptureList());
    if (static_cast<size_t>(row) < CaptureList().Count())
      shownN = CaptureList()[static_cast<size_t>(row)].N();
  }
  {
    // The progress bar's range is clamped to int, as are the values the callback reports.
    TProgressWindow progress(static_cast<int>(std::min<size_t>(count, INT_MAX)), this);
    progress.SetCaptionText(tr("Please wait..."));
    RefilterSession(CaptureList(), GlobalFilter(),
                    [&](size_t position, size_t maximum, const std::string& label) {
                      progress.SetMaximum(static_cast<int>(std::min<size_t>(maximum, INT_MAX)));
                      progress.SetValue(static_cast<int>(std::min<size_t>(position, INT_MAX)));
                      progress.SetLabelText(QString::fromStdString(label));
                    });
    // The selection and details are cleared before the rows are recounted, so no view points at a
    // frame that may have been dropped.
    lvMainView->clearSelection();
    ClearDetailViews();
    RefreshCaptureView(true);
    FListModel->InvalidateRows();
    lvMainView->viewport()->update();
    // "Processing complete" stays in sight for a moment.
    QElapsedTimer shown;
    shown.start();
    // About 25 updates of 20 ms each keep the progress window painted for half a second.
    while (shown.elapsed() < 500) {
      progress.Update();
      QThread::msleep(20);
    }
  }
  if (shownN) {
    int found = -1;
    {
      TListLock<TCaptureList> lock(CaptureList());
      // The frame is found by its N, not its row, since rows shift when frames are dropped; the
      // first match wins.
      for (size_t i = 0; i < CaptureList().Count(); ++i)
        if (CaptureList()[i].N() == shownN) {
          found = static_cast<int>(i);
          break;
        }
    }
    if (found >= 0) SelectRow(found);
  }
  TimerTimer();
  UpdateActions();
  // Said after the tick, which clears a message about the list as it was.
  const QString caption = QString::fromStdString(GlobalFilter().InUseCaption());
  const size_t kept = CaptureListCount();
  // The caption is named only for a filter loaded from a file; the result reads e.g. "Refiltered
  // by X: 40 of 100 frames kept".
  const bool named = !caption.isEmpty() && !GlobalFilter().FileName().empty();
  ShowListMessage((named ? tr("Refiltered by %1").arg(caption) : tr("Refiltered")) +
                  tr(": %1 of %2 frames kept").arg(kept).arg(count));
}

void TFormMain::acAddressBookExecute() {
  // The dialog runs modally; the settings are saved once it returns, however it was closed.
  TFormAddressBook form(this);
  Prompts().ExecDialog(&form);
  // The book is kept with the settings as soon as its window closes.
  SaveSettings();
}

}  // namespace tw::gui
