// Capture files from the window: load, save, the recent files.
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "gui/base/user_prompts.h"
#include "gui/mainwindow/form_main.h"
#include "gui/mainwindow/mru_files.h"
#include "gui/widgets/progress_window.h"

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

// The engine's "Unable to load the file (reason)" names the file: "Unable to load NAME (reason)".
QString LoadErrorText(const QString& fileName, const std::string& error) {
  static const QString kGeneric = QStringLiteral("Unable to load the file ");
  QString text = QString::fromStdString(error);
  if (text.startsWith(kGeneric))
    text = QStringLiteral("Unable to load %1 %2")
               .arg(QFileInfo(fileName).fileName(), text.mid(kGeneric.size()));
  return text;
}

// What the status bar says after a load: "NAME: N frames loaded", or, when frames were listed
// before, "NAME: N frames appended after the M already listed". A file is loaded whole even when
// the list then holds more than the memory buffer (whose size stays as set): the text says so.
QString LoadedText(const QString& fileName, uint64_t frames, size_t held) {
  QString name = QFileInfo(fileName).fileName();
  QString count = frames == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(frames);
  QString text = held == 0 ? QStringLiteral("%1: %2 loaded").arg(name, count)
                           : QStringLiteral("%1: %2 appended after the %3 already listed")
                                 .arg(name, count)
                                 .arg(held);
  const int buffer = std::max(CaptureList().BufferPolicy().MemAllocated, 1);
  if (CaptureListCount() > static_cast<size_t>(buffer))
    text += QStringLiteral(", more than the memory buffer's %1").arg(buffer);
  return text;
}

}  // namespace

bool TFormMain::SessionLoadFile(const QString& fileName, uint64_t* frames) {
  TLoadResult result;
  {
    TProgressWindow progress(0, this);
    progress.SetCaptionText(tr("Please wait..."));
    TLoadCallbacks callbacks;
    callbacks.Progress = ProgressTo(progress);
    result = SessionLoad(fileName.toStdString(), stMainSession, callbacks);
  }
  if (frames) *frames = result.Frames;
  if (!result.Ok) ErrorBox(this, LoadErrorText(fileName, result.Error));
  return result.Ok;
}

void TFormMain::acLoadCaptureExecute() {
  if (!MayDiscardPacketEdits()) return;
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
  // Only a file that loads whole is worth opening again from the recent files.
  uint64_t frames = 0;
  if (SessionLoadFile(file, &frames)) FMRUCapture->Add(file);
  TimerTimer();
  FSessionSaved = true;
  ShowListMessage(LoadedText(file, frames, 0));
}

bool TFormMain::acSaveCaptureExecute() {
  // A file of no frames could not be loaded again.
  if (CaptureListCount() == 0) {
    Information(this, tr("There is no data in the current capture"), QStringLiteral("Tarnwick"));
    return false;
  }
  int filterIndex = 0;
  QString file = Prompts().SaveFileName(
      this,
      {tr("Save %1 capture").arg("Tarnwick"),
       "Capture files|*.cap|Libpcap files|*.pcap|pcapng files|*.pcapng", "cap", true},
      &filterIndex);
  if (file.isEmpty()) return false;
  // The format follows the chosen filter, unless the name says otherwise.
  const TSaveFormat chosen[] = {TSaveFormat::Native, TSaveFormat::Pcap, TSaveFormat::PcapNg};
  TSaveFormat format = SaveFormatOfFileName(
      file.toStdString(), filterIndex >= 0 && filterIndex < 3 ? chosen[filterIndex] : chosen[0]);
  TSaveResult result;
  {
    TProgressWindow progress(static_cast<int>(std::min<size_t>(CaptureListCount(), INT_MAX)), this);
    progress.SetLabelText(tr("Saving packets"));
    result = SessionSave(file.toStdString(), format, ProgressTo(progress));
  }
  FSessionSaved = result.Ok;
  if (!result.Ok) ErrorBox(this, QString::fromStdString(result.Error));
  return result.Ok;
}

bool TFormMain::MayQuitWithCapture() {
  if (FSessionSaved || CaptureListCount() == 0) return true;
  QMessageBox::StandardButton answer =
      Prompts().Message(this, QMessageBox::Question, QStringLiteral("Tarnwick"),
                        tr("The capture has not been saved. Would you like to save it before "
                           "quitting?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::No) return true;
  if (answer != QMessageBox::Yes) return false;
  // The whole capture is saved: stop it first. A cancelled or failed save keeps the window.
  if (FCaptureActive) acStartStopExecute();
  return acSaveCaptureExecute();
}

void TFormMain::MruListClick(const QString& fileName) {
  QFileInfo info(fileName);
  if (!info.isFile()) {
    int error = info.exists() ? EISDIR : ENOENT;
    Warning(this, tr("Unable to open: ") + QString::fromLocal8Bit(std::strerror(error)));
    FMRUCapture->Remove(fileName);
    return;
  }
  // Appends to what is held, as the command line does; a running capture goes on. The status
  // bar says so, since nothing else in the window shows it.
  const size_t held = CaptureListCount();
  uint64_t frames = 0;
  SessionLoadFile(fileName, &frames);
  TimerTimer();
  FSessionSaved = true;
  ShowListMessage(LoadedText(fileName, frames, held));
}

void TFormMain::OpenCommandLineFile(const QString& fileName) {
  // The recent files keep the whole path: a name relative to the starting folder would not open
  // from the menu of a program started elsewhere.
  const size_t held = CaptureListCount();
  uint64_t frames = 0;
  if (SessionLoadFile(fileName, &frames)) FMRUCapture->Add(QFileInfo(fileName).absoluteFilePath());
  ShowListMessage(LoadedText(fileName, frames, held));
  RefreshCaptureView(true);
  TimerTimer();
  FSessionSaved = true;
}

}  // namespace tw::gui
