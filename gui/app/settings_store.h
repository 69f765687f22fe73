// The user's settings on disk: QSettings("Olvanti", "Tarnwick") in the native format, one group
// per section ("General", "Columns", "Report", "Decoder", "AddrBook", "MRUCapture",
// "MRUFilter"). Missing or unreadable values take their defaults; nothing here shows a message.
//
// Value types: integers are written as numbers (as decimal strings where a value of that name is
// already a string); booleans as the strings "0" and "1", read back as numbers, any non-zero
// number meaning true; strings as strings.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "shared/settings.h"

class QSettings;

namespace tw::gui {

// The program's own store.
std::unique_ptr<QSettings> OpenSettingsStore();

// Reads every section into `settings`, values missing from the store keeping the defaults of a
// fresh TSettings.
void LoadSettings(QSettings& store, TSettings& settings);
// Writes every section. The recent-file sections are erased and written anew.
void SaveSettings(QSettings& store, const TSettings& settings);

// Settings() from and to the program's store.
void LoadSettings();
void SaveSettings();

// The reading rules, for values of any type a store may hold.
bool ReadBool(const QVariant& value, bool fallback);
int64_t ReadInteger(const QVariant& value, int64_t fallback);

// A column's value names: the caption without blanks followed by "State" or "Width".
QString ColumnValueName(int column, const char* suffix);

// The address book's text forms: twelve upper-case hex digits, and its reading ("-" and ":"
// removed; all zero unless exactly twelve hex digits remain).
QString MacSettingText(const THWAddr& mac);
THWAddr MacFromSettingText(const QString& text);

}  // namespace tw::gui
