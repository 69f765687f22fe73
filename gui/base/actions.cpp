/*
 * Builds actions in one call. The overload that takes an icon name only resolves the name through
 * ActionIcon and forwards to the QIcon overload.
 */
#include "gui/base/actions.h"

#include "gui/base/icons.h"

namespace tw::gui {

QAction* MakeAction(QObject* parent, const QString& caption, const QString& hint, const QIcon& icon,
                    const QKeySequence& shortcut) {
  auto* action = new QAction(icon, caption, parent);
  if (!hint.isEmpty()) {
    action->setStatusTip(hint);
    // With a shortcut the tool tip reads as "hint (shortcut)", with the shortcut in the platform's
    // native text. Without a hint there is no tip at all.
    action->setToolTip(shortcut.isEmpty() ? hint
                                          : QStringLiteral("%1 (%2)").arg(
                                                hint, shortcut.toString(QKeySequence::NativeText)));
  }
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  return action;
}

QAction* MakeAction(QObject* parent, const QString& caption, const QString& hint,
                    const char* iconName, const QKeySequence& shortcut) {
  return MakeAction(parent, caption, hint, iconName ? ActionIcon(iconName) : QIcon(), shortcut);
}

}  // namespace tw::gui
