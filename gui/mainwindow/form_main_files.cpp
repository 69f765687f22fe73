// Capture files from the window: load, save, the recent files.
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "files/session_file.h"
#include "mainwindow/form_main.h"
#include "mainwindow/mru_files.h"
#include "shared/capture_list.h"
#include "widgets/progress_window.h"
#include "widgets/user_prompts.h"

namespace tw::gui {

namespace {

// Shows the engine's progress reports in a progress window.
TProgressCallback ProgressTo(TProgressWindow& window) {
  return [&window](const TProgressInfo& info) {
    int max = static_cast<int>(std::min<uint64_t>(info.Max, INT_MAX));
    if (max > 0) window.SetMaximum(max);
    window.SetValue(static_cast<int>(std::min<uint64_t>(info.Position, INT_MAX)));
    if (!info.Label.empty())
      window.SetLabelText(QString::fromStdString(info.Label));
    else
      window.Update();
  };
}

}  // namespace

bool TFormMain::SessionLoadFile(const QString& fileName) {
  TLoadResult result;
  {
    TProgressWindow progress(0, this);
    progress.SetCaptionText(tr("Please wait..."));
    TLoadCallbacks callbacks;
    callbacks.Progress = ProgressTo(progress);
    result = SessionLoad(fileName.toStdString(), stMainSession, callbacks);
  }
  if (!result.Ok) ErrorBox(this, QString::fromStdString(result.Error));
  return result.Ok;
}

void TFormMain::acLoadCaptureExecute() {
  if (CaptureListCount() > 0 && !FSessionSaved &&
      Question(this, tr("Would you like to save your previous capture?"),
               QStringLiteral("Tarnwick")))
    acSaveCaptureExecute();  // may be cancelled: loading goes on
  // The file is chosen before anything is thrown away, so cancelling keeps the capture.
  QString file = Prompts().OpenFileName(
      this,
      {tr("Load Capture"), "Capture files|*.cap;*.pcap;*.pcapng;*.snoop|All files|*", "", false});
  if (file.isEmpty()) return;
  if (FCaptureActive) acStartStopExecute();
  ClearCaptureBuffer();
  BufferCleared();
  FMRUCapture->Add(file);
  SessionLoadFile(file);
  TimerTimer();
  FSessionSaved = true;
}

bool TFormMain::acSaveCaptureExecute() {
  int filterIndex = 0;
  QString file = Prompts().SaveFileName(this,
                                        {tr("Save %1 capture").arg("Tarnwick"),
                                         "Capture files|*.cap|Libpcap files|*.pcap", "cap", true},
                                        &filterIndex);
  if (file.isEmpty()) return false;
  // The format follows the chosen filter, unless the name says otherwise.
  bool asPcap = filterIndex == 1;
  if (file.endsWith(".pcap", Qt::CaseInsensitive)) asPcap = true;
  if (file.endsWith(".cap", Qt::CaseInsensitive)) asPcap = false;
  TSaveResult result;
  {
    TProgressWindow progress(static_cast<int>(std::min<size_t>(CaptureListCount(), INT_MAX)), this);
    progress.SetLabelText(tr("Saving packets"));
    result = SessionSave(file.toStdString(), asPcap, ProgressTo(progress));
  }
  FSessionSaved = result.Ok;
  if (!result.Ok) ErrorBox(this, QString::fromStdString(result.Error));
  return result.Ok;
}

void TFormMain::MruListClick(const QString& fileName) {
  QFileInfo info(fileName);
  if (!info.isFile()) {
    int error = info.exists() ? EISDIR : ENOENT;
    Warning(this, tr("Unable to open: ") + QString::fromLocal8Bit(std::strerror(error)));
    FMRUCapture->Remove(fileName);
    return;
  }
  // Appends to what is held; a running capture goes on.
  SessionLoadFile(fileName);
  TimerTimer();
  FSessionSaved = true;
}

void TFormMain::OpenCommandLineFile(const QString& fileName) {
  // The recent files keep the whole path: a name relative to the starting folder would not open
  // from the menu of a program started elsewhere.
  FMRUCapture->Add(QFileInfo(fileName).absoluteFilePath());
  SessionLoadFile(fileName);
  RefreshCaptureView(true);
  TimerTimer();
  FSessionSaved = true;
}

}  // namespace tw::gui
