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

#include "core/shared/settings.h"

class QSettings;

namespace tw {
class TAddressBook;
}

namespace tw::gui {

// The program's own store.
std::unique_ptr<QSettings> OpenSettingsStore();

// Reads every section but "AddrBook" into `settings`, values missing from the store keeping the
// defaults of a fresh TSettings.
void LoadSettings(QSettings& store, TSettings& settings);
// Writes every section but "AddrBook". The recent-file sections are erased and written anew.
void SaveSettings(QSettings& store, const TSettings& settings);

// The "AddrBook" section: the book is replaced by the section's entries; the section is erased
// and written anew from the book.
void LoadAddressBook(QSettings& store, TAddressBook& book);
void SaveAddressBook(QSettings& store, const TAddressBook& book);

// Settings() and AddressBook() from and to the program's store.
void LoadSettings();
void SaveSettings();
// AddressBook() alone to the program's store, as soon as it changed.
void SaveAddressBook();

// The reading rules, for values of any type a store may hold.
bool ReadBool(const QVariant& value, bool fallback);
int64_t ReadInteger(const QVariant& value, int64_t fallback);

// A column's value names: the caption without blanks followed by "State" or "Width".
QString ColumnValueName(int column, const char* suffix);

}  // namespace tw::gui
