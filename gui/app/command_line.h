// The program's command line. Switches start with "/" or "-" and are compared without regard to
// case, in any position: "install", "uninstall", "auto". An argument starting with "/filter:" or
// "-filter:" names a filter file (surrounding double quotes removed); one ending with ".cap", or
// with the extension of another capture format the program reads, names a capture file.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tw::gui {

struct TCommandLineFile {
  enum TKind { Filter, Capture };
  TKind Kind;
  QString Path;
  friend bool operator==(const TCommandLineFile&, const TCommandLineFile&) = default;
};

struct TCommandLine {
  bool Install = false;
  bool Uninstall = false;
  bool Auto = false;
  // Filter and capture files in the order they were given.
  std::vector<TCommandLineFile> Files;
};

// `args` without the program's own name.
TCommandLine ParseCommandLine(const QStringList& args);

// True when `arg` is the switch `name` ("/name" or "-name", any letter case).
bool IsSwitch(const QString& arg, const QString& name);
// True for a name ending in .cap, .pcap, .pcapng or .snoop (any letter case).
bool IsCaptureFileName(const QString& name);

}  // namespace tw::gui
