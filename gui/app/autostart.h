// Start with the user's session: an XDG autostart entry, ~/.config/autostart/tarnwick.desktop,
// that runs the program with "/auto". Only our own entry is ever written or removed: a file of
// that name that another program put there is left alone.
#pragma once

#include <QString>

namespace tw::gui {

// $XDG_CONFIG_HOME/autostart (~/.config/autostart).
QString DefaultAutostartFolder();
// The entry's file in `folder`.
QString AutostartEntryPath(const QString& folder);
// The entry's text for the program at `programPath`.
QString AutostartEntryText(const QString& programPath);
// True when the file at `path` is an entry this program wrote.
bool IsOwnAutostartEntry(const QString& path);

// Writes (enable) or removes (disable) the entry. False when the entry could not be written or
// removed, or belongs to another program; settings errors show no message.
bool ApplyAutostart(bool enable, const QString& programPath,
                    const QString& folder = DefaultAutostartFolder());

}  // namespace tw::gui
