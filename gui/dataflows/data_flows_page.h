// The "Data Flows" page: the data-flow list (lvDecoder) of the last "Reconstruct TCP Sessions",
// and below it the payload of the selected flow (DecViewRTF) with its toolbar: display mode
// (client, server, both), text or hex, save as rich text or raw data, find, web view.
#pragma once

#include <QPointer>
#include <QTableView>
#include <QTextDocument>
#include <QWidget>
#include <functional>

#include "core/flows/decoder_item.h"
#include "core/flows/flow_reconstruct.h"
#include "core/flows/flow_view.h"
#include "core/flows/host_lookup.h"
#include "gui/dataflows/flow_find.h"

class QAction;
class QTextEdit;
class QToolBar;
class QToolButton;

namespace tw::gui {

class TFlowListModel;
class THostLookup;

// The list draws the hint of an empty page while the capture holds frames.
class TFlowListView : public QTableView {
  Q_OBJECT

 public:
  using QTableView::QTableView;
  bool HintShown() const { return FHintShown; }
  // While sessions are being reconstructed the list stays blank.
  void SetHintSuppressed(bool suppressed) {
    FHintSuppressed = suppressed;
    viewport()->update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool FHintShown = false;
  bool FHintSuppressed = false;
};

class TDataFlowsPage : public QWidget {
  Q_OBJECT

 public:
  // `resolver` replaces the system's reverse lookup (tests).
  explicit TDataFlowsPage(QWidget* parent = nullptr, TReverseResolver resolver = {});
  ~TDataFlowsPage() override;

  TDecoderList& Flows() { return FDecoderList; }
  TFlowListModel* Model() const { return FModel; }
  THostLookup* Lookup() const { return FLookup; }

  // Controls and actions.
  TFlowListView* lvDecoder = nullptr;
  QTextEdit* DecViewRTF = nullptr;
  QToolBar* tbrDataFlows = nullptr;
  QToolButton* tbSaveFlow = nullptr;
  QAction* acDecodeNow = nullptr;
  QAction* actDecViewSave = nullptr;
  QAction* actDecViewSaveSelAs = nullptr;
  QAction* actDecViewDisplayMode = nullptr;
  QAction* actDecViewDisplayFormat = nullptr;
  QAction* actDecViewFind = nullptr;
  QAction* actDecViewViewWb = nullptr;
  QAction* actDecViewSelAll = nullptr;
  QAction* actFlowViewCopy = nullptr;

  // Brings the page to the front (set by the main window).
  std::function<void()> OnShowPage;

  // Handlers.
  void acDecodeNowExecute();
  void lvDecoderColumnClick(int column);
  // Shows flow `row` (asking first when it is longer than a megabyte).
  void lvDecoderSelectItem(int row);
  void actDecViewDisplayModeExecute();
  void actDecViewDisplayFormatExecute();
  void actDecViewSaveExecute();
  void actDecViewSaveSelAsExecute();
  void actDecViewFindExecute();
  void actDecViewViewWbExecute();
  // One "Find Next": from the end of the view's selection (or its start) downwards.
  bool FindNext(const QString& text, QTextDocument::FindFlags flags);
  // The raw bytes "Save as Raw Data" writes: the view's selection, or all payload.
  TFlowDataStream DecViewGetDataStream() const;
  // "Show the TCP Session of This Frame": reconstructs the sessions unless they were built from
  // the frames now held, brings the page forward, selects the flow that holds frame `frame` (an
  // index of the capture list) and scrolls its payload to the frame's bytes. Returns the flow's
  // number, 0 when there is none.
  uint32_t ShowSessionOfFrame(int frame);
  // The flows were reconstructed from exactly the frames the capture list holds now.
  bool FlowsCurrent() const;
  // The paragraph of the view marked as the frame's bytes by ShowSessionOfFrame, -1 without one.
  int MarkedParagraph() const { return FMarkedParagraph; }

  TFlowDirection DisplayMode() const { return FDisplayMode; }
  TFlowFormat DisplayFormat() const { return FDisplayFormat; }
  // The list position of the selected flow, -1 without one.
  int SelectedFlow() const;
  // The flow whose payload the view shows, or null.
  const TDecoderItem* ShownFlow() const { return FShownFlow; }
  TFlowFindDialog* FindDialog() const { return FFindDialog; }

 private:
  void CreateActions();
  void UpdateActions();
  void Render(const TDecoderItem& flow);
  void ClearView();
  void SelectRowQuietly(int row);
  void HostResolved(const TIPAddr& address, const QString& name);
  // Marks the paragraph of chunk `chunk` (or the next one shown) and scrolls it to the top.
  void MarkChunk(uint32_t chunk);

  TDecoderList FDecoderList;
  TFlowListModel* FModel = nullptr;
  THostLookup* FLookup = nullptr;
  int FSortTag = 0;
  TFlowDirection FDisplayMode = fdBoth;
  TFlowFormat FDisplayFormat = ffText;
  const TDecoderItem* FShownFlow = nullptr;
  TFlowRendering FRendering;
  TFlowViewStyle FStyle;
  QPointer<TFlowFindDialog> FFindDialog;
  // What the last reconstruction was built from, and where each of those frames went.
  std::vector<TFramePlace> FFramePlaces;
  uint64_t FBuiltStamp = 0;
  bool FBuilt = false;
  int FMarkedParagraph = -1;
};

}  // namespace tw::gui
