// What the rest of the program may ask of the main window. The main window implements it; the
// shell and the windows hold this interface instead of reaching into the main window's widgets.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QAction;
class QWidget;

namespace tw::gui {

// The main window's pages, in tab order.
enum class TMainPage { Capture, DataFlows, PacketBuilder };

// Where a command of another part of the program goes: a menu of the main window, and the main
// toolbar when asked.
enum class TMainMenu { Edit, Capture };

class TMainWindowLink {
 public:
  virtual ~TMainWindowLink() = default;

  // The main window itself, as the parent of dialogs and message boxes.
  virtual QWidget* Widget() = 0;

  // The pages: the empty host of a page another part fills (the "Data Flows" page), the page
  // shown, and showing one.
  virtual QWidget* PageHost(TMainPage page) = 0;
  virtual TMainPage CurrentPage() const = 0;
  virtual void ShowPage(TMainPage page) = 0;

  // Puts a command into a menu (after a separator when the menu has entries of its own) and,
  // with `toolbar`, onto the main toolbar.
  virtual void AddCommand(TMainMenu menu, QAction* action, bool toolbar) = 0;

  // Selects row `row` of the packet list and shows its frame; false when there is no such row
  // or the user keeps edits of the frame shown.
  virtual bool SelectFrame(int row) = 0;
  // Opens a capture file as one named on the command line: kept in the recent files, loaded,
  // marked saved.
  virtual void OpenCaptureFile(const QString& fileName) = 0;
  // Loads a filter file into the filter in use, with its warnings shown; false when it cannot be
  // loaded (the error shown).
  virtual bool ApplyFilterFile(const QString& fileName) = 0;
  // Who answers "Show the TCP Session of This Frame": the number of the data flow that holds
  // row `row`'s frame (shown then), 0 when none does.
  virtual void SetSessionOfFrame(std::function<uint32_t(int row)> finder) = 0;

  // The status bar's message panel.
  virtual void ShowStatusMessage(const QString& message) = 0;
  // The settings changed (the Options dialog): columns, list texts, the buffer meter's range and
  // the time column's width follow them.
  virtual void SettingsChanged() = 0;
  // Starts a live capture with the list's output suspended (the "auto" start).
  virtual void StartUnattendedCapture() = 0;
};

}  // namespace tw::gui
