/*
 * Decides at start whether the process only runs the install or uninstall verb. It turns argv into
 * the parsed command line, finds the targets from the program's own path, and runs the verb with
 * this process's right to change file capabilities. On success it prints the report and returns 0;
 * otherwise each message goes to standard error and, when a display exists, into a modal box, and
 * it returns 1. The QApplication is made only for those boxes, so this must run before main builds
 * its own.
 */
#include "gui/app/install_course.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gui/app/command_line.h"
#include "gui/app/install_verbs.h"

namespace tw::gui {

namespace {

// Prefers the resolved executable from /proc/self/exe, so targets are found beside the real file
// even when started through a symlink or a bare name found on PATH. readlink writes no terminator,
// so n sets the length; when readlink fails, argv0 is used.
QString OwnProgramPath(const char* argv0) {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return QString::fromLocal8Bit(buffer, n);
  return QString::fromLocal8Bit(argv0);
}

// A display is assumed when any of the three variables is set and not empty; an empty value counts
// as unset.
bool DisplayAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

std::optional<int> RunInstallCourse(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  TCommandLine line = ParseCommandLine(args);
  // With neither switch the normal start continues; when both are given, line.Install is passed
  // below, so install wins.
  if (!line.Install && !line.Uninstall) return std::nullopt;

  QString program = OwnProgramPath(argc > 0 ? argv[0] : "tarnwick");
  const TInstallTargets targets = InstallTargetsOf(program);
  std::vector<TVerbMessage> messages =
      RunInstallVerb(line.Install, targets, CanChangeFileCapabilities());
  // No messages means success; an uninstall without a helper file prints nothing because its
  // report is empty.
  if (messages.empty()) {
    const QString report = InstallVerbReport(line.Install, targets);
    if (!report.isEmpty()) std::printf("tarnwick: %s\n", report.toLocal8Bit().constData());
    return 0;
  }

  std::unique_ptr<QApplication> app;
  // Created only when boxes can be shown, so a run without a display never needs a window system.
  if (DisplayAvailable()) app = std::make_unique<QApplication>(argc, argv);
  for (const TVerbMessage& m : messages) {
    std::fprintf(stderr, "tarnwick: %s\n", m.Text.toLocal8Bit().constData());
    if (app) {
      QMessageBox box(m.Warning ? QMessageBox::Warning : QMessageBox::Critical, QString(), m.Text,
                      QMessageBox::Ok);
      box.exec();
    }
  }
  return 1;
}

}  // namespace tw::gui
