// "&Find Packet", "Find &Next" and "&Go to Packet".
#include <QTableView>

#include "core/shared/capture_list.h"
#include "core/shared/packet_search.h"
#include "core/shared/settings.h"
#include "gui/base/user_prompts.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/find_packet.h"
#include "gui/widgets/hex_view.h"

namespace tw::gui {

// Searches the capture list for bytes or text, and selects a packet by its N. acFindPktExecute
// takes the search from a dialog and starts it at the first row for direction 1 or at the last row
// otherwise; FindNextFrom runs one search from FSearch and stores the position the search leaves,
// so Find Next carries on from there. A position of kNoSearch means no search has run yet, and
// Find Next opens the dialog instead. Go to Packet scans the list for the record whose N equals
// the typed number.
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
  // With 10 frames, a search in any direction but 1 starts at row 9; the empty list was refused
  // above.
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
  TPacketSearch search = ToPacketSearch(FSearch);
  const TPacketMatch match =
      FindNextPacket(CaptureList(), search, [](const TCaptureItem& item) { return item.Bytes(); });
  // The new position is kept even when nothing matched, so the next search goes on from where this
  // one stopped.
  FSearch.Position = search.Position;
  if (match.Index < 0) {
    Information(this, search.Hex ? tr("Hex sequence not found") : tr("Text not found"),
                QStringLiteral("Tarnwick"));
    return;
  }
  // SelectRow fails when the user keeps unsaved edits of another frame; the hex selection is then
  // left alone.
  if (!SelectRow(static_cast<int>(match.Index))) return;
  // The occurrence's bytes (its 1-based position) in the hex view.
  FHexView->SetSelection(static_cast<int>(match.Position) - 1,
                         static_cast<int>(match.Position + match.Length) - 2);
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
  // Spaces around the number are ignored; any other text fails the conversion.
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
      // The first record carrying the number is selected, if several share it.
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
