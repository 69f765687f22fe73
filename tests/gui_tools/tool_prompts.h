// The scripted dialogs of the GUI tests, with the folder chooser and the choice of several files
// the merge/split dialog asks for.
#pragma once

#include <deque>

#include "tests/gui/gui_test_support.h"

namespace tw::test {

class TToolPrompts : public TScriptedPrompts {
 public:
  std::deque<QStringList> FileLists;  // answers to OpenFileNames (empty: cancelled)
  std::deque<QString> Folders;        // answers to ExistingFolder (empty: cancelled)

  QStringList OpenFileNames(QWidget*, const gui::TFileRequest& request) override {
    FileRequests.append(request);
    if (FileLists.empty()) return {};
    QStringList answer = FileLists.front();
    FileLists.pop_front();
    return answer;
  }
  QString ExistingFolder(QWidget*, const QString&) override {
    if (Folders.empty()) return {};
    QString answer = Folders.front();
    Folders.pop_front();
    return answer;
  }
};

}  // namespace tw::test
