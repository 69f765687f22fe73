/*
 * Turns program arguments into a TCommandLine. Switches may begin with '/' or '-' and match
 * without regard to case. Filter files come from '/filter:' or '-filter:' arguments, and capture
 * files are recognised by their extension. Any other argument is ignored, and files keep their
 * command-line order.
 */
#include "gui/app/command_line.h"

namespace tw::gui {

bool IsSwitch(const QString& arg, const QString& name) {
  // The length test makes the match exact: '/autox' is not 'auto'.
  return arg.size() == name.size() + 1 && (arg[0] == u'/' || arg[0] == u'-') &&
         arg.mid(1).compare(name, Qt::CaseInsensitive) == 0;
}

bool IsCaptureFileName(const QString& name) {
  for (const char* ext : {".cap", ".pcap", ".pcapng", ".snoop"})
    if (name.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) return true;
  return false;
}

TCommandLine ParseCommandLine(const QStringList& args) {
  TCommandLine line;
  for (const QString& arg : args) {
    if (IsSwitch(arg, QStringLiteral("install"))) {
      line.Install = true;
    } else if (IsSwitch(arg, QStringLiteral("uninstall"))) {
      line.Uninstall = true;
    } else if (IsSwitch(arg, QStringLiteral("auto"))) {
      line.Auto = true;
    } else if (arg.startsWith(QLatin1String("/filter:"), Qt::CaseInsensitive) ||
               arg.startsWith(QLatin1String("-filter:"), Qt::CaseInsensitive)) {
      // 8 is the length of '/filter:'; a leading and a trailing quote are each stripped, so
      // '-filter:"a b.flt"' gives 'a b.flt'.
      QString path = arg.mid(8);
      if (path.startsWith(u'"')) path.remove(0, 1);
      if (path.endsWith(u'"')) path.chop(1);
      line.Files.push_back({TCommandLineFile::Filter, path});
    } else if (IsCaptureFileName(arg)) {
      line.Files.push_back({TCommandLineFile::Capture, arg});
    }
  }
  return line;
}

}  // namespace tw::gui
