// The QApplication every window test needs, created once before the first test (linked into each
// test program of a gui folder). The program's settings store points into a temporary folder, so
// no test reads or writes the user's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

int gArgc = 1;
char gArg0[] = "tarnwick-test";
char* gArgv[] = {gArg0, nullptr};

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    if (!qApp) new QApplication(gArgc, gArgv);
    QApplication::setOrganizationName("Olvanti");
    QApplication::setApplicationName("Tarnwick");
    FConfig = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FConfig->path());
  }
  void TearDown() override { FConfig.reset(); }

 private:
  std::unique_ptr<QTemporaryDir> FConfig;
};

const auto* gEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
