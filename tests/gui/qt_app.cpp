// The QApplication every GUI test needs, created once before the first test.
#include <gtest/gtest.h>
#include <QApplication>

namespace {

int gArgc = 1;
char gArg0[] = "test_gui";
char* gArgv[] = {gArg0, nullptr};

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qApp) new QApplication(gArgc, gArgv);
    QApplication::setOrganizationName("Olvanti");
    QApplication::setApplicationName("Tarnwick");
  }
};

const auto* gEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
