// The loopback monitor's two lists as table models: the packets ("Packet View") and the flows
// ("Session View"), both owner data read from the monitor's lists under their locks.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include "core/tools/loopback_session.h"

class QFontMetrics;

namespace tw::gui {

// Whose packet is it: the attribution rule, as the window's help and the "<=>" column show it.
QString LoopbackAttributionHelp();

// The packet list (owner data: rows are read from the list under its lock).
class TLBPacketModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TLBPacketModel(TLBSessionList& list, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Brings the row count up to the list's (rows are only added, without scrolling).
  void Sync();
  // A column's default width: its described width, widened to show its caption and its usual
  // contents whole.
  static int DefaultColumnWidth(const QFontMetrics& metrics, int column);
  // After the list was changed in place (sorted, filtered, emptied, loaded).
  void Reset();

 private:
  TLBSessionList& FList;
  int FRows = 0;
};

class TLBFlowModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TLBFlowModel(TLBFlowList& list, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset();
  static int DefaultColumnWidth(const QFontMetrics& metrics, int column);

 private:
  TLBFlowList& FList;
  int FRows = 0;
};

}  // namespace tw::gui
