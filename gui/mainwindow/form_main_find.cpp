// "&Find Packet", "Find &Next" and "&Go to Packet".
#include <QTableView>

#include "core/shared/capture_list.h"
#include "core/shared/codepage.h"
#include "core/shared/formatting.h"
#include "core/shared/settings.h"
#include "gui/base/user_prompts.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/find_packet.h"
#include "gui/widgets/hex_view.h"

namespace tw::gui {

void TFormMain::acFindPktExecute() {
  if (CaptureListCount() == 0) {
    Information(this, tr("There is no data in the current capture"), QStringLiteral("Tarnwick"));
    return;
  }
  if (lvMainView->isEnabled()) lvMainView->setFocus();
  TFindPacketForm form(FSearch, SearchHistoryFromSetting(Settings().SearchHistory), this);
  int result = Prompts().ExecDialog(&form);
  // Closing the dialog keeps its history.
  Settings().SearchHistory = SearchHistoryToSetting(form.History());
  if (result != QDialog::Accepted) return;
  FSearch = form.Params();
  FSearch.Position = FSearch.Direction == 1 ? 0 : static_cast<int64_t>(CaptureListCount()) - 1;
  FindNextFrom();
}

void TFormMain::acFindPktNextExecute() {
  if (FSearch.Position == TSearchParams::kNoSearch) {
    acFindPktExecute();
    return;
  }
  FindNextFrom();
}

void TFormMain::FindNextFrom() {
  const bool hex = FSearch.ValueType == 1;
  const std::string pattern = FSearch.Text.toStdString();
  const int step = FSearch.Direction == 1 ? 1 : -1;
  int64_t found = -1;
  size_t position = 0, length = 0;
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    auto count = static_cast<int64_t>(list.Count());
    while (FSearch.Position >= 0 && FSearch.Position < count) {
      const TCaptureItem& item = list[static_cast<size_t>(FSearch.Position)];
      int64_t index = FSearch.Position;
      FSearch.Position += step;
      bool match;
      if (hex) {
        match = item.BytesLength() > FSearch.Offset &&
                FindHexInBytes(item.Bytes(), pattern, static_cast<size_t>(FSearch.Offset), position,
                               length);
      } else {
        match = FindTextInBytes(item.Bytes(), pattern, FSearch.MatchCase, FSearch.Unicode, position,
                                length);
      }
      if (match) {
        found = index;
        break;
      }
    }
    // Past either end the position stays there, so "Find Next" reports the same again.
    if (found < 0) FSearch.Position = step > 0 ? std::max<int64_t>(FSearch.Position, count) : -1;
  }
  if (found < 0) {
    Information(this, hex ? tr("Hex sequence not found") : tr("Text not found"),
                QStringLiteral("Tarnwick"));
    return;
  }
  if (!SelectRow(static_cast<int>(found))) return;
  // The occurrence's bytes (its 1-based position) in the hex view.
  FHexView->SetSelection(static_cast<int>(position) - 1, static_cast<int>(position + length) - 2);
  activateWindow();
}

void TFormMain::acGotoPacketExecute() {
  if (CaptureListCount() == 0) {
    Information(this, tr("There is no data in the current capture"), QStringLiteral("Tarnwick"));
    return;
  }
  QString text;
  if (!Prompts().InputText(this, tr("Go to packet"), tr("Enter a packet number"), text)) return;
  bool ok = false;
  qlonglong number = text.trimmed().toLongLong(&ok);
  if (!ok) {
    Warning(this, tr("Please enter a valid number"), QStringLiteral("Tarnwick"));
    return;
  }
  // Every number column "N" can show is searched for (they start at 0 and survive cuts and
  // moves); only numbers no record can carry are refused.
  if (number < 0 || number > static_cast<qlonglong>(UINT32_MAX)) {
    Warning(this, tr("Out of range. Please enter a valid number"), QStringLiteral("Tarnwick"));
    return;
  }
  int64_t found = -1;
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    for (size_t i = 0; i < list.Count(); ++i) {
      if (list[i].N() == static_cast<uint32_t>(number)) {
        found = static_cast<int64_t>(i);
        break;
      }
    }
  }
  if (found < 0) {
    Information(this, tr("Packet not found"), QStringLiteral("Tarnwick"));
    return;
  }
  SelectRow(static_cast<int>(found));
}

}  // namespace tw::gui
