#include "gui/app/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/shared/atomic_file.h"

namespace tw::gui {

namespace {

// The key that marks an entry as ours.
const char kOwnMarker[] = "X-Olvanti-Tarnwick=true";

// An argument of an Exec line: quoted, with the characters that quoting does not protect
// escaped, then escaped again as a desktop-file string value; "%" is doubled for field codes.
QString ExecArgument(const QString& arg) {
  QString quoted;
  for (QChar ch : arg) {
    if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') quoted += u'\\';
    quoted += ch;
  }
  quoted = u'"' + quoted + u'"';
  QString value;
  for (QChar ch : quoted) {
    if (ch == u'\\') value += u'\\';
    if (ch == u'%') value += u'%';
    value += ch;
  }
  return value;
}

}  // namespace

QString DefaultAutostartFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart");
}

QString AutostartEntryPath(const QString& folder) {
  return QDir(folder).filePath(QStringLiteral("tarnwick.desktop"));
}

QString AutostartEntryText(const QString& programPath) {
  QString path = programPath;
  path.remove(u'\n').remove(u'\r');
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Tarnwick\n"
             "Comment=Packet capture and protocol analysis\n"
             "Exec=%1 /auto\n"
             "Terminal=false\n"
             "%2\n")
      .arg(ExecArgument(path), QLatin1String(kOwnMarker));
}

bool IsOwnAutostartEntry(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // An entry is a small text file; a large one is not ours.
  QByteArray text = file.read(64 * 1024);
  for (const QByteArray& line : text.split('\n'))
    if (line.trimmed() == kOwnMarker) return true;
  return false;
}

bool ApplyAutostart(bool enable, const QString& programPath, const QString& folder) {
  QString path = AutostartEntryPath(folder);
  QFileInfo info(path);
  bool exists = info.exists() || info.isSymLink();
  if (exists && (!info.isFile() || info.isSymLink() || !IsOwnAutostartEntry(path))) return false;
  if (!enable) return !exists || QFile::remove(path);

  QByteArray text = AutostartEntryText(programPath).toUtf8();
  if (exists) {
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text) return true;
  }
  if (!QDir().mkpath(folder)) return false;
  try {
    TAtomicFile file(path.toStdString());
    file.Write(text.constData(), static_cast<size_t>(text.size()));
    file.Commit();
  } catch (const TError&) {
    return false;
  }
  return true;
}

}  // namespace tw::gui
