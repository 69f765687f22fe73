// A list of recently used files (at most 9, most recent first) shown as menu entries after an
// anchor entry: "&1 name", "&2 name", ...; choosing one hands its file name to the owner.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace tw::gui {

class TMRUFiles : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxEntries = 9;

  // The entries go into `menu` right after `anchor` (an action of that menu); `storage` is the
  // settings list that keeps them between runs.
  TMRUFiles(QMenu* menu, QAction* anchor, std::vector<std::string>& storage, QObject* parent);

  void SetOnClick(std::function<void(const QString&)> onClick) { FOnClick = std::move(onClick); }
  // Moves (or puts) the name at the top; letter case is ignored when comparing.
  void Add(const QString& fileName);
  void Remove(const QString& fileName);
  QStringList Files() const;
  // Rebuilds the menu entries from the list.
  void Rebuild();
  const QList<QAction*>& Entries() const { return FEntries; }

 private:
  QMenu* FMenu;
  QAction* FAnchor;
  std::vector<std::string>& FStorage;
  QList<QAction*> FEntries;
  std::function<void(const QString&)> FOnClick;
};

}  // namespace tw::gui
