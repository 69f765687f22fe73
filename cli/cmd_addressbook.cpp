// tarnwick-cli addressbook export|import FILE: the address book of the per-user settings (the
// store the program's window uses) written to, or replaced from, an address book file, so that a
// book moves between machines and scripts can fill it.
#include <QSettings>
#include <QString>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/tools/address_book.h"

namespace tw::cli {
namespace {

// The program's own store: the same organisation and program names as the window's.
std::unique_ptr<QSettings> OpenStore() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Olvanti"), QStringLiteral("Tarnwick"));
}

void CheckStore(const QSettings& store, const char* what) {
  if (store.status() == QSettings::AccessError)
    throw TError(Format("Unable to %s the settings in %s (access denied)", what,
                        store.fileName().toStdString().c_str()));
  if (store.status() == QSettings::FormatError)
    throw TError(Format("Unable to %s the settings in %s (not a settings file)", what,
                        store.fileName().toStdString().c_str()));
}

std::vector<TBookItem> ReadStoredBook() {
  auto store = OpenStore();
  CheckStore(*store, "read");
  store->beginGroup("AddrBook");
  std::vector<TBookItem> items = ReadBookSection([&](const std::string& name) {
    QVariant v = store->value(QString::fromStdString(name));
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(", ").toStdString();
    return v.toString().toStdString();
  });
  store->endGroup();
  return items;
}

void WriteStoredBook(const std::vector<TBookItem>& items) {
  auto store = OpenStore();
  CheckStore(*store, "read");
  store->remove("AddrBook");
  store->beginGroup("AddrBook");
  WriteBookSection(items, [&](const std::string& name, const std::string& text, bool number) {
    if (number)
      store->setValue(QString::fromStdString(name), QString::fromStdString(text).toLongLong());
    else
      store->setValue(QString::fromStdString(name), QString::fromStdString(text));
  });
  store->endGroup();
  store->sync();
  CheckStore(*store, "write");
}

int RunExport(const std::string& file) {
  std::vector<TBookItem> items = ReadStoredBook();
  ExportBook(items, file);
  std::printf("%zu %s exported to %s\n", items.size(), items.size() == 1 ? "entry" : "entries",
              EscapedText(file).c_str());
  return kExitOk;
}

int RunImport(const std::string& file) {
  // The whole file is read before the stored book is touched.
  std::vector<std::string> refused;
  std::vector<TBookItem> items = ReadBookFile(file, &refused);
  WriteStoredBook(items);
  std::printf("%zu %s imported from %s\n", items.size(), items.size() == 1 ? "entry" : "entries",
              EscapedText(file).c_str());
  // Entries that make no sense are left out, each named with its line, and the import fails.
  for (const std::string& reason : refused) PrintError(file + ", " + reason);
  if (refused.empty()) return kExitOk;
  PrintError(Format("%zu %s of %s refused", refused.size(),
                    refused.size() == 1 ? "entry" : "entries", file.c_str()));
  return kExitFailure;
}

const TCommandRegistrar kRegistrar({
    "addressbook",
    "Export the address book of your settings to a file, or replace it with a file's entries "
    "(the program keeps its own copy while it runs and writes it back when it closes: import "
    "while it is closed)",
    [](CLI::App& sub) -> std::function<int()> {
      sub.require_subcommand(1);
      auto file = std::make_shared<std::string>();
      CLI::App* out = sub.add_subcommand("export", "Write the address book to an XML file");
      out->add_option("FILE", *file, "Address book file to write (replaced when it exists)")
          ->required();
      CLI::App* in = sub.add_subcommand("import", "Replace the address book with an XML file's");
      in->add_option("FILE", *file, "Address book file to read")->required();
      return [file, in] { return in->parsed() ? RunImport(*file) : RunExport(*file); };
    },
    95,
});

}  // namespace
}  // namespace tw::cli
