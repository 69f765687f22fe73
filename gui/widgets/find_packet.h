// "Find Packet": the search parameters kept for the run and the dialog that edits them.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>

#include "core/shared/packet_search.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QValidator;

namespace tw::gui {

struct TSearchParams {
  static constexpr int64_t kNoSearch = TPacketSearch::kNoSearch;
  QString Text;
  int ValueType = 0;  // 0 "ASCII String", 1 "HEX Sequence"
  int Direction = 1;  // 0 "Up", 1 "Down"
  int Offset = 0;     // hex searches: from this byte (1-based; 0 and 1 both mean the first)
  bool MatchCase = false;
  bool Unicode = false;
  // The index of the next record to examine; kNoSearch before the first search.
  int64_t Position = kNoSearch;
};

// The engine's search (the find loop of the packet lists) for the dialog's parameters.
TPacketSearch ToPacketSearch(const TSearchParams& params);

// The history setting: at most 10 texts, newest first, comma-separated.
QStringList SearchHistoryFromSetting(const std::string& setting);
std::string SearchHistoryToSetting(const QStringList& history);

class TFindPacketForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHistoryLimit = 10;

  TFindPacketForm(const TSearchParams& params, const QStringList& history, QWidget* parent);

  // The parameters as set in the dialog (Position untouched).
  TSearchParams Params() const;
  QStringList History() const { return FHistory; }

  QComboBox* FindWhat() const { return FFindWhat; }
  QRadioButton* AsciiButton() const { return FAscii; }
  QRadioButton* HexButton() const { return FHex; }
  QCheckBox* MatchCaseBox() const { return FMatchCase; }
  QCheckBox* UnicodeBox() const { return FUnicode; }
  QSpinBox* OffsetBox() const { return FOffset; }
  QGroupBox* OptionsBox() const { return FOptions; }
  QRadioButton* UpButton() const { return FUp; }
  QRadioButton* DownButton() const { return FDown; }
  // The "&Find next" button: checks the text, keeps it in the history and accepts.
  void FindNextClicked();

 private:
  void ValueTypeChanged();
  // The text as the bytes a text search looks for (Windows-1252, or UTF-16LE with "Unicode"),
  // in hex; and back, empty when the bytes are not printable text.
  QString TextAsHex(const QString& text) const;
  QString HexAsText(const QString& hex) const;
  static bool IsHexDigits(const QString& text);

  TSearchParams FParams;
  QStringList FHistory;
  QComboBox* FFindWhat;
  QRadioButton* FAscii;
  QRadioButton* FHex;
  QGroupBox* FOptions;
  QStackedWidget* FOptionPages;
  QValidator* FHexValidator;
  QCheckBox* FMatchCase;
  QCheckBox* FUnicode;
  QWidget* FOffsetRow;
  QSpinBox* FOffset;
  QRadioButton* FUp;
  QRadioButton* FDown;
};

}  // namespace tw::gui
