// The "Packet Builder" page: one frame in its own hex editor, the decode tree beside it kept in
// step with every edit, and a toolbar with the templates, size change, load and save of raw
// packet files, checksum correction and sending.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QWidget>
#include <functional>

#include "core/builder/packet_templates.h"

class QAction;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

namespace tw::gui {

class TDecodeTreeView;
class THexView;

// The pictures of the builder's and the packet editor's actions ("send", "checksum", ...).
QIcon BuilderIcon(const char* name);

class TPacketBuilderPage : public QWidget {
  Q_OBJECT

 public:
  explicit TPacketBuilderPage(QWidget* parent = nullptr);

  // What the page asks of the main window: send these bytes through the sender window.
  std::function<void(const QByteArray& frame)> OnSend;

  THexView* FHexViewBuilder = nullptr;
  TDecodeTreeView* tvBuilderDecoder = nullptr;
  QToolBar* ToolBar() const { return FToolBar; }
  // The template button and its menu ("ARP", "TCP", "UDP", "ICMP").
  QToolButton* tbPacketTemplate = nullptr;
  QMenu* pmPacketTemplate = nullptr;
  QAction* actPktBuilderChangeSize = nullptr;
  QAction* actPktBuilderLoad = nullptr;
  QAction* actPktBuilderSave = nullptr;
  QAction* actVrfyAndCorrChecksum = nullptr;
  QAction* actPktBuilderSend = nullptr;

  bool Empty() const;
  QByteArray Data() const;

  // When the builder holds bytes that changed since they were last saved or loaded, asks "Would
  // you like to save your previous packet?" (Yes runs "Save the Packet"); then empties the
  // builder. False, with the bytes kept, when the user
  // answered Yes and then cancelled the save.
  bool OfferSave();
  // The template menu: the save question, then the template's bytes.
  void LoadTemplate(TPacketTemplate kind);
  // "Copy to Packet Builder": asks before replacing bytes the builder holds; false when the
  // user keeps them.
  bool CopyPacket(const QByteArray& frame);
  // Loads a raw packet file in place of the builder's bytes (no save question). Fails (TError)
  // with the file's message; the builder keeps its bytes then.
  void LoadPacketFile(const QString& fileName);

  // Handlers.
  void actPktBuilderChangeSizeExecute();
  void actPktBuilderLoadExecute();
  // False when the user cancelled.
  bool actPktBuilderSaveExecute();
  void actVrfyAndCorrChecksumExecute();
  void actPktBuilderSendExecute();
  // The builder's bytes changed: re-decode them ("No data" for none) and update the actions.
  void HexViewBuilderChange();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateActions();
  void UpdateActions();

  QToolBar* FToolBar = nullptr;
  QSplitter* FSplitter = nullptr;
  bool FSized = false;
  QByteArray FSavedData;  // the bytes last saved to or loaded from a file
};

}  // namespace tw::gui
