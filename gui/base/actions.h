// Making the windows' actions: caption, hint, picture and shortcut in one call.
#pragma once

#include <QAction>
#include <QIcon>
#include <QKeySequence>

namespace tw::gui {

// An action owned by `parent`. A non-empty `hint` becomes its status and tool tip, the tool tip
// with the shortcut after it when there is one.
QAction* MakeAction(QObject* parent, const QString& caption, const QString& hint,
                    const QIcon& icon = {}, const QKeySequence& shortcut = {});
// The same with one of the program's own pictures by name (ActionIcon), none for nullptr.
QAction* MakeAction(QObject* parent, const QString& caption, const QString& hint,
                    const char* iconName, const QKeySequence& shortcut = {});

}  // namespace tw::gui
