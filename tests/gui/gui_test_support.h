// Helpers shared by the GUI tests.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>

#include "gui/base/user_prompts.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
  *os << b.toHex(' ').toStdString();
}
QT_END_NAMESPACE

namespace tw::test {

// A named child of a window: its actions, menus and controls carry the names of their members
// (acStartStop, lvMainView, MenuEdit, ...). Tests reach a window's parts by name, as a user
// reaches them through its menus and controls, not through its members; a missing name ends
// the test program with that name.
template <class T = QAction>
T* Child(const QObject& window, const char* name) {
  T* child = window.findChild<T*>(QString::fromLatin1(name));
  if (!child) {
    std::fprintf(stderr, "no child named %s of type %s\n", name, T::staticMetaObject.className());
    std::abort();
  }
  return child;
}

// Answers the program's dialogs from queues filled by the test and records what was shown.
// Installed for its lifetime.
class TScriptedPrompts : public gui::TUserPrompts {
 public:
  struct TMessage {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
  };
  struct TFileAnswer {
    QString Name;  // empty: cancelled
    int FilterIndex = 0;
  };

  TScriptedPrompts() { gui::SetPrompts(this); }
  ~TScriptedPrompts() override { gui::SetPrompts(nullptr); }

  std::deque<TFileAnswer> Files;
  std::deque<QMessageBox::StandardButton> Answers;  // default: Yes for questions, else Ok
  std::deque<std::optional<QString>> Inputs;        // nullopt: cancelled
  std::function<int(QDialog*)> OnDialog;            // default: reject
  QList<TMessage> Messages;
  QList<gui::TFileRequest> FileRequests;
  QStringList InputTitles;
  QStringList Urls;
  bool BrowserFound = true;  // false: no web browser shows the pages opened

  QString LastText() const { return Messages.isEmpty() ? QString() : Messages.last().Text; }

  QString OpenFileName(QWidget*, const gui::TFileRequest& request, int* filterIndex) override {
    return NextFile(request, filterIndex);
  }
  QString SaveFileName(QWidget*, const gui::TFileRequest& request, int* filterIndex) override {
    return NextFile(request, filterIndex);
  }
  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon icon, const QString& caption,
                                      const QString& text,
                                      QMessageBox::StandardButtons buttons) override {
    Messages.append({icon, caption, text});
    if (!Answers.empty()) {
      auto answer = Answers.front();
      Answers.pop_front();
      return answer;
    }
    return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
  }
  bool InputText(QWidget*, const QString& title, const QString&, QString& value) override {
    InputTitles << title;
    if (Inputs.empty() || !Inputs.front()) {
      if (!Inputs.empty()) Inputs.pop_front();
      return false;
    }
    value = *Inputs.front();
    Inputs.pop_front();
    return true;
  }
  int ExecDialog(QDialog* dialog) override {
    return OnDialog ? OnDialog(dialog) : static_cast<int>(QDialog::Rejected);
  }
  void OpenUrl(const QUrl& url, std::function<void()> failed) override {
    Urls << url.toString();
    if (!BrowserFound && failed) failed();
  }

 private:
  QString NextFile(const gui::TFileRequest& request, int* filterIndex) {
    FileRequests.append(request);
    if (Files.empty()) return {};
    TFileAnswer answer = Files.front();
    Files.pop_front();
    if (filterIndex) *filterIndex = answer.FilterIndex;
    return answer.Name;
  }
};

}  // namespace tw::test
