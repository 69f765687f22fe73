// A main window with its shell (the "Data Flows" page, the Options action) over a fresh capture
// list, with scripted dialogs.
#pragma once

#include <QTemporaryDir>

#include "gui/app/app_shell.h"
#include "gui/app/options.h"
#include "gui/dataflows/data_flows_page.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

class ShellWindowTest : public FormMainTest {
 protected:
  void SetUp() override {
    FormMainTest::SetUp();
    // Owned by the window.
    FShell = new gui::TAppShell(*FWindow, {});
    FShell->AutostartFolder = FAutostart.filePath("autostart");
  }
  gui::TDataFlowsPage* Flows() { return FShell->DataFlows(); }
  // Opens the Options dialog, lets `edit` change it and confirms it.
  void ChangeOptions(const std::function<void(gui::TOptionsForm&)>& edit) {
    FPrompts.OnDialog = [&](QDialog* dialog) {
      auto* form = qobject_cast<gui::TOptionsForm*>(dialog);
      if (!form) return static_cast<int>(QDialog::Rejected);
      edit(*form);
      form->accept();
      return form->result();
    };
    FShell->acOptionsExecute();
    FPrompts.OnDialog = nullptr;
  }

  QTemporaryDir FAutostart;
  gui::TAppShell* FShell = nullptr;
};

}  // namespace tw::test
