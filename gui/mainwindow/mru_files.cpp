/*
 * Keeps the recent-files list in a settings vector held by reference and mirrors it as menu
 * actions. Add and Remove edit that vector first, then call Rebuild. Rebuild drops every earlier
 * entry and inserts a separator plus one numbered action per name after the anchor. Choosing an
 * entry passes its name to the callback set with SetOnClick, if there is one.
 */
#include "gui/mainwindow/mru_files.h"

#include <QAction>
#include <QMenu>

namespace tw::gui {

TMRUFiles::TMRUFiles(QMenu* menu, QAction* anchor, std::vector<std::string>& storage,
                     QObject* parent)
    : QObject(parent), FMenu(menu), FAnchor(anchor), FStorage(storage) {
  Rebuild();
}

void TMRUFiles::Add(const QString& fileName) {
  // Removing first moves a name that is already listed, in any letter case, to the top instead of
  // listing it twice.
  Remove(fileName);
  while (static_cast<int>(FStorage.size()) >= kMaxEntries) FStorage.pop_back();
  FStorage.insert(FStorage.begin(), fileName.toStdString());
  Rebuild();
}

void TMRUFiles::Remove(const QString& fileName) {
  for (auto it = FStorage.begin(); it != FStorage.end(); ++it) {
    if (QString::fromStdString(*it).compare(fileName, Qt::CaseInsensitive) == 0) {
      FStorage.erase(it);
      // Only the first match is erased.
      break;
    }
  }
  Rebuild();
}

QStringList TMRUFiles::Files() const {
  QStringList files;
  for (const std::string& f : FStorage) files << QString::fromStdString(f);
  return files;
}

void TMRUFiles::Rebuild() {
  for (QAction* a : FEntries) {
    FMenu->removeAction(a);
    // deleteLater defers the deletion to the event loop. An entry whose triggered handler leads
    // back here is therefore not destroyed while its signal is still running.
    a->deleteLater();
  }
  FEntries.clear();
  if (FStorage.empty()) return;
  // The entries go right after the anchor: before the action that follows it.
  QList<QAction*> actions = FMenu->actions();
  qsizetype at = actions.indexOf(FAnchor);
  // When the anchor is missing or is the menu's last action, `before` is null and insertAction
  // appends the entries at the end.
  QAction* before = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
  auto* separator = new QAction(FMenu);
  separator->setSeparator(true);
  FMenu->insertAction(before, separator);
  FEntries << separator;
  int n = 1;
  for (const std::string& f : FStorage) {
    QString name = QString::fromStdString(f);
    // Doubling `&` shows it literally instead of as a mnemonic: "a&b.pcap" becomes "&1 a&&b.pcap".
    QString caption = QStringLiteral("&%1 %2").arg(n++).arg(QString(name).replace(u'&', "&&"));
    auto* entry = new QAction(caption, FMenu);
    entry->setStatusTip(QStringLiteral("Opens %1").arg(name));
    entry->setToolTip(entry->statusTip());
    connect(entry, &QAction::triggered, this, [this, name] {
      if (FOnClick) FOnClick(name);
    });
    FMenu->insertAction(before, entry);
    FEntries << entry;
  }
}

}  // namespace tw::gui
