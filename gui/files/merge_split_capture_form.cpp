/*
 * Builds the two-page merge/split dialog and runs the file work behind its buttons. Merge gathers
 * the listed paths, asks for one output name and hands both to MergeCaptureFiles; Split takes the
 * path set by Browse, a folder and a byte limit from the chunk size and unit, and hands them to
 * SplitCaptureFile. Both report progress in a TProgressWindow, turn exceptions into an error box
 * and write a count into lblResult. UpdateButtons enables Del and Split only when they have
 * something to act on.
 */
#include "gui/files/merge_split_capture_form.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/files/merge_split_capture.h"
#include "gui/base/user_prompts.h"
#include "gui/tools/tool_icons.h"
#include "gui/widgets/progress_window.h"

namespace tw::gui {

namespace {

// Every format the program reads, as the Load Capture dialog offers them.
const char* const kInputFilter = "Capture files|*.cap;*.pcap;*.pcapng;*.snoop|All files|*";
// Merged output is offered only as .cap.
const char* const kOutputFilter = "Capture files|*.cap";

// The bar of the progress window runs in steps of a thousandth (files may exceed int's range).
int Permille(uint64_t position, uint64_t max) {
  // Position is clipped to max before scaling, and a zero max gives 0; position 3,000,000 of
  // 12,000,000 gives 250.
  return max ? static_cast<int>(std::min<uint64_t>(position, max) * 1000 / max) : 0;
}

}  // namespace

TMergeSplitCapture::TMergeSplitCapture(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Merge/Split Capture File"));
  setWindowIcon(ToolIcon("merge_split"));

  // Merge page.
  auto* merge = new QWidget(this);
  ListBoxToMerge = new QListWidget(merge);
  ListBoxToMerge->setSelectionMode(QAbstractItemView::SingleSelection);
  btnAdd = new QPushButton(tr("&Add"), merge);
  btnDel = new QPushButton(tr("&Del"), merge);
  btnMerge = new QPushButton(tr("&Merge Files"), merge);
  auto* mergeButtons = new QVBoxLayout;
  mergeButtons->addWidget(btnAdd);
  mergeButtons->addWidget(btnDel);
  mergeButtons->addStretch(1);
  mergeButtons->addWidget(btnMerge);
  auto* mergeList = new QVBoxLayout;
  mergeList->addWidget(new QLabel(tr("Files to merge"), merge));
  mergeList->addWidget(ListBoxToMerge, 1);
  auto* mergeLayout = new QHBoxLayout(merge);
  mergeLayout->addLayout(mergeList, 1);
  mergeLayout->addLayout(mergeButtons);

  // Split page.
  auto* split = new QWidget(this);
  edFileToSplit = new QLineEdit(split);
  btnBrowse = new QPushButton(tr("&Browse"), split);
  lblFileInfo = new QLabel(split);
  // Room for two lines is set aside before any info is shown, so filling the label later does not
  // resize the page.
  lblFileInfo->setMinimumHeight(2 * lblFileInfo->fontMetrics().lineSpacing());
  lblFileInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  udChunkSize = new QSpinBox(split);
  // Up to 32767 units; SplitChunkLimit turns the value and the MB choice into the byte limit.
  udChunkSize->setRange(1, 32767);
  udChunkSize->setValue(1);
  rbKB = new QRadioButton(tr("KB"), split);
  rbMB = new QRadioButton(tr("MB"), split);
  rbKB->setChecked(true);
  btnSplit = new QPushButton(tr("&Split File"), split);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edFileToSplit, 1);
  fileRow->addWidget(btnBrowse);
  auto* chunkRow = new QHBoxLayout;
  chunkRow->addWidget(new QLabel(tr("Chunks of"), split));
  chunkRow->addWidget(udChunkSize);
  chunkRow->addWidget(rbKB);
  chunkRow->addWidget(rbMB);
  chunkRow->addStretch(1);
  chunkRow->addWidget(btnSplit);
  auto* splitLayout = new QVBoxLayout(split);
  splitLayout->addWidget(new QLabel(tr("File to split"), split));
  splitLayout->addLayout(fileRow);
  splitLayout->addWidget(lblFileInfo);
  splitLayout->addStretch(1);
  splitLayout->addLayout(chunkRow);

  Pages = new QTabWidget(this);
  Pages->addTab(merge, tr("Merge"));
  Pages->addTab(split, tr("Split"));

  lblResult = new QLabel(this);
  lblResult->setWordWrap(true);
  btnClose = new QPushButton(tr("&Close"), this);
  btnHelp = new QPushButton(tr("&Help"), this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblResult, 1);
  bottom->addWidget(btnClose);
  bottom->addWidget(btnHelp);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pages, 1);
  layout->addLayout(bottom);

  // Enter in the dialog starts nothing on its own: each of these acts on files.
  for (QPushButton* b : {btnAdd, btnDel, btnMerge, btnBrowse, btnSplit, btnClose, btnHelp})
    b->setAutoDefault(false);
  // Each click runs its handler inside Guarded(this, ...); the connection uses this as context, so
  // it ends with the dialog.
  auto on = [this](QPushButton* button, void (TMergeSplitCapture::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Guarded(this, [&] { (this->*handler)(); }); });
  };
  on(btnAdd, &TMergeSplitCapture::btnAddClick);
  on(btnDel, &TMergeSplitCapture::btnDelClick);
  on(btnMerge, &TMergeSplitCapture::btnMergeClick);
  on(btnBrowse, &TMergeSplitCapture::btnBrowseClick);
  on(btnSplit, &TMergeSplitCapture::btnSplitClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [this] { OpenHelpManual(this); });
  // Del depends on a list selection and Split on a non-blank path, so both changes refresh the
  // buttons.
  connect(ListBoxToMerge, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  connect(edFileToSplit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  resize(520, 320);
  UpdateButtons();
}

void TMergeSplitCapture::UpdateButtons() {
  btnDel->setEnabled(ListBoxToMerge->currentRow() >= 0);
  btnSplit->setEnabled(!edFileToSplit->text().trimmed().isEmpty());
}

void TMergeSplitCapture::btnAddClick() {
  TFileRequest request;
  request.Filter = QString::fromLatin1(kInputFilter);
  for (const QString& name : Prompts().OpenFileNames(this, request))
    ListBoxToMerge->addItem(QDir::toNativeSeparators(name));
  UpdateButtons();
}

void TMergeSplitCapture::btnDelClick() {
  const int row = ListBoxToMerge->currentRow();
  if (row < 0) return;
  // takeItem hands ownership of the item to the caller, so it is deleted here.
  delete ListBoxToMerge->takeItem(row);
  UpdateButtons();
}

void TMergeSplitCapture::btnMergeClick() {
  std::vector<std::string> files;
  // Files are passed in the order the list shows them, which is the order they were added.
  for (int i = 0; i < ListBoxToMerge->count(); ++i)
    files.push_back(ListBoxToMerge->item(i)->text().toStdString());
  if (files.empty()) {
    ErrorBox(this, tr("No capture files to merge"));
    return;
  }
  TFileRequest request;
  request.Filter = QString::fromLatin1(kOutputFilter);
  request.DefaultSuffix = QStringLiteral("cap");
  const QString output = Prompts().SaveFileName(this, request);
  if (output.isEmpty()) return;
  uint64_t records = 0;
  try {
    // The window's range is the file count, so Position is read in files; the window is destroyed
    // when the try block ends, on error too.
    TProgressWindow progress(static_cast<int>(files.size()), this);
    records = MergeCaptureFiles(files, output.toStdString(), [&](const TProgressInfo& p) {
      progress.SetValue(static_cast<int>(p.Position));
      progress.SetLabelText(QString::fromStdString(p.Label));
    });
  } catch (const std::exception& e) {
    ErrorBox(this, QString::fromUtf8(e.what()));
    return;
  }
  // The count comes back from MergeCaptureFiles; only the output's file name, not its folder, is
  // shown.
  lblResult->setText(tr("%1 records written to %2").arg(records).arg(QFileInfo(output).fileName()));
}

void TMergeSplitCapture::btnBrowseClick() {
  TFileRequest request;
  request.Filter = QString::fromLatin1(kInputFilter);
  const QString file = Prompts().OpenFileName(this, request);
  if (file.isEmpty()) return;
  // The file is read for its info first; an invalid file still shows its info text but clears the
  // path, which disables Split.
  const TCaptureInfo info = ReadCaptureInfo(file.toStdString());
  lblFileInfo->setText(QString::fromStdString(CaptureInfoText(info)).replace("\r\n", "\n"));
  edFileToSplit->setText(info.Valid ? QDir::toNativeSeparators(file) : QString());
}

void TMergeSplitCapture::btnSplitClick() {
  const QString file = edFileToSplit->text().trimmed();
  if (file.isEmpty()) return;
  const QString folder = Prompts().ExistingFolder(this, tr("Folder for the pieces"));
  if (folder.isEmpty()) return;
  const uint64_t limit =
      SplitChunkLimit(static_cast<uint32_t>(udChunkSize->value()), rbMB->isChecked());
  std::vector<std::string> pieces;
  try {
    // The progress window is made on the first callback, so a split that reports nothing shows
    // none; its range is fixed at 1000 to match Permille.
    std::unique_ptr<TProgressWindow> progress;
    pieces = SplitCaptureFile(file.toStdString(), folder.toStdString(), limit,
                              [&](const TProgressInfo& p) {
                                if (!progress)
                                  progress = std::make_unique<TProgressWindow>(1000, this);
                                progress->SetValue(Permille(p.Position, p.Max));
                                // An empty label keeps the previous text instead of clearing it.
                                if (!p.Label.empty())
                                  progress->SetLabelText(QString::fromStdString(p.Label));
                              });
  } catch (const std::exception& e) {
    ErrorBox(this, QString::fromUtf8(e.what()));
    return;
  }
  // The count is the number of piece names SplitCaptureFile returned.
  lblResult->setText(
      tr("%1 files written to %2").arg(pieces.size()).arg(QDir::toNativeSeparators(folder)));
}

}  // namespace tw::gui
