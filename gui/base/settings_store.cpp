/*
 * Moves TSettings and the address book between memory and a QSettings store. TSection scopes one
 * group and applies the reading rules: ReadBool and ReadInteger parse any stored variant and
 * return the fallback when a value is missing or unparsable, and narrower fields are clamped or
 * masked. LoadSettings takes each fallback from a default-constructed TSettings, section by
 * section. SaveSettings writes the same names back and syncs. The versions without arguments open
 * the program's own store and also carry the global address book.
 */
#include "gui/base/settings_store.h"

#include <QSettings>
#include <QStringList>
#include <algorithm>

#include "core/tools/address_book.h"

namespace tw::gui {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// One section of the store, open for the lifetime of the object.
class TSection {
 public:
  // The group stays open for exactly the object's lifetime. The braces around each section in
  // LoadSettings and SaveSettings close one group before the next opens.
  TSection(QSettings& store, const char* name) : FStore(store) { FStore.beginGroup(name); }
  ~TSection() { FStore.endGroup(); }
  TSection(const TSection&) = delete;
  TSection& operator=(const TSection&) = delete;

  bool Bool(const QString& name, bool fallback) const {
    return ReadBool(FStore.value(name), fallback);
  }
  int Int(const QString& name, int fallback) const {
    int64_t v = ReadInteger(FStore.value(name), fallback);
    // Clamping keeps a 64-bit stored value in range: 5000000000 reads as INT_MAX rather than
    // wrapping.
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
  }
  uint32_t UInt32(const QString& name, uint32_t fallback) const {
    // Only the low 32 bits are kept, so -1 reads as 0xFFFFFFFF.
    return static_cast<uint32_t>(ReadInteger(FStore.value(name), fallback) & 0xFFFFFFFF);
  }
  uint8_t Byte(const QString& name, uint8_t fallback) const {
    // Only the low byte is kept, so 300 reads as 44.
    return static_cast<uint8_t>(ReadInteger(FStore.value(name), fallback) & 0xFF);
  }
  std::string String(const QString& name, const std::string& fallback) const {
    QVariant v = FStore.value(name);
    // A value that is present but empty reads as an empty string; only a missing value takes the
    // fallback.
    return v.isValid() ? v.toString().toStdString() : fallback;
  }

  void SetBool(const QString& name, bool value) {
    // Booleans are written as the strings "1" and "0", which ReadBool reads back through its
    // number parse.
    FStore.setValue(name, value ? QStringLiteral("1") : QStringLiteral("0"));
  }
  void SetInt(const QString& name, int64_t value) {
    // A value that is already a string stays one.
    if (FStore.value(name).typeId() == QMetaType::QString)
      FStore.setValue(name, QString::number(value));
    else if (value >= INT_MIN && value <= INT_MAX)
      FStore.setValue(name, static_cast<int>(value));
    else
      FStore.setValue(name, static_cast<qlonglong>(value));
  }
  void SetString(const QString& name, const std::string& value) { FStore.setValue(name, Q(value)); }

 private:
  QSettings& FStore;
};

// Each field falls back to the value `font` already holds, so the caller must preset it with the
// defaults.
void ReadFont(const TSection& s, const QString& prefix, TFontSetting& font) {
  font.Name = s.String(prefix + "FontName", font.Name);
  // The style is rebuilt from zero, one bit at a time. Each bit defaults to the same bit of the
  // incoming font.Style.
  uint8_t style = 0;
  if (s.Bool(prefix + "FontStyleBold", font.Style & fsBold)) style |= fsBold;
  if (s.Bool(prefix + "FontStyleItalic", font.Style & fsItalic)) style |= fsItalic;
  if (s.Bool(prefix + "FontStyleUnderline", font.Style & fsUnderline)) style |= fsUnderline;
  if (s.Bool(prefix + "FontStyleStrikeOut", font.Style & fsStrikeOut)) style |= fsStrikeOut;
  font.Style = style;
  font.Size = s.Int(prefix + "FontSize", font.Size);
  font.Charset = s.Byte(prefix + "FontCharset", font.Charset);
}

void WriteFont(TSection& s, const QString& prefix, const TFontSetting& font) {
  s.SetString(prefix + "FontName", font.Name);
  s.SetBool(prefix + "FontStyleBold", font.Style & fsBold);
  s.SetBool(prefix + "FontStyleItalic", font.Style & fsItalic);
  s.SetBool(prefix + "FontStyleUnderline", font.Style & fsUnderline);
  s.SetBool(prefix + "FontStyleStrikeOut", font.Style & fsStrikeOut);
  s.SetInt(prefix + "FontSize", font.Size);
  // The charset is written as an int and read back masked to a byte.
  s.SetInt(prefix + "FontCharset", font.Charset);
}

// "File1".."File9", most recent first; reading stops at the first missing or empty value and
// passes over names already read (letter case ignored).
std::vector<std::string> ReadRecentFiles(QSettings& store, const char* section) {
  std::vector<std::string> files;
  QStringList seen;
  store.beginGroup(section);
  for (int i = 1; i <= 9; ++i) {
    QString name = store.value(QStringLiteral("File%1").arg(i)).toString();
    // A missing or empty entry ends the list: with File4 missing, File5 is never read.
    if (name.isEmpty()) break;
    // Duplicates are skipped without ending the list. "a.cap" followed by "A.CAP" keeps only the
    // first.
    if (seen.contains(name, Qt::CaseInsensitive)) continue;
    seen << name;
    files.push_back(name.toStdString());
  }
  store.endGroup();
  return files;
}

void WriteRecentFiles(QSettings& store, const char* section,
                      const std::vector<std::string>& files) {
  // Removing the group first means a list shorter than the stored one leaves no stale FileN
  // entries. At most nine entries are written.
  store.remove(section);
  store.beginGroup(section);
  int n = 1;
  for (const std::string& f : files) {
    if (n > 9) break;
    store.setValue(QStringLiteral("File%1").arg(n++), Q(f));
  }
  store.endGroup();
}

}  // namespace

bool ReadBool(const QVariant& value, bool fallback) {
  if (!value.isValid()) return fallback;
  // A real bool variant is taken as it is; any other type goes through its text form.
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  QString text = value.toString().trimmed();
  bool ok = false;
  qlonglong n = text.toLongLong(&ok);
  // Any number counts, non-zero as true: "2" reads true and "0" reads false. "true" and "false" in
  // any letter case are tried only after the number parse fails.
  if (ok) return n != 0;
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  return fallback;
}

int64_t ReadInteger(const QVariant& value, int64_t fallback) {
  if (!value.isValid()) return fallback;
  bool ok = false;
  // Parsing the text form accepts numbers stored as strings as well as numeric variants, trimmed
  // first. Text such as "1.5" does not parse and gives the fallback.
  qlonglong n = value.toString().trimmed().toLongLong(&ok);
  return ok ? n : fallback;
}

QString ColumnValueName(int column, const char* suffix) {
  // Spaces are removed from the caption, so a caption such as "Time Stamp" gives "TimeStampState".
  QString caption = QString::fromLatin1(kPacketListColumnCaptions[column]);
  caption.remove(u' ');
  return caption + QLatin1String(suffix);
}

std::unique_ptr<QSettings> OpenSettingsStore() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Olvanti"), QStringLiteral("Tarnwick"));
}

void LoadSettings(QSettings& store, TSettings& s) {
  // `d` supplies every fallback, so a missing value takes the fresh default, not the value `s`
  // held before.
  const TSettings d;
  {
    TSection g(store, "General");
    s.SearchHistory = g.String("SearchHistory", d.SearchHistory);
    s.InstallWAN = g.Bool("InstallWAN", d.InstallWAN);
    s.MemAllocated = g.Int("MemAllocated", d.MemAllocated);
    s.MemOverflowAction = g.Int("MemOverflowAction", d.MemOverflowAction);
    // An overflow action outside moStopCapture..moSaveToFile is replaced by the default.
    if (s.MemOverflowAction < moStopCapture || s.MemOverflowAction > moSaveToFile)
      s.MemOverflowAction = d.MemOverflowAction;
    s.MinToTray = g.Bool("MinToTray", d.MinToTray);
    s.ResolveMacAddr = g.Bool("ResolveMacAddr", d.ResolveMacAddr);
    // Read as a byte, so only the low eight bits survive, matching the mask applied on write.
    s.InterfaceIndex = g.Byte("InterfaceIndex", static_cast<uint8_t>(d.InterfaceIndex));
    s.FolderSaveBuffer = g.String("FolderSaveBuffer", d.FolderSaveBuffer);
    s.EnableAutoStart = g.Bool("EnableAutoStart", d.EnableAutoStart);
    s.FilterWarning = g.Bool("FilterWarning", d.FilterWarning);
    s.Maximised = g.Bool("Maximised", d.Maximised);
    // Without a saved position the window is centred on the screen it opens on.
    s.Left = g.Int("Left", d.Left);
    s.Top = g.Int("Top", d.Top);
    s.Width = g.Int("Width", d.Width);
    s.Height = g.Int("Height", d.Height);
    s.RemoveOldFiles = g.Bool("RemoveOldFiles", d.RemoveOldFiles);
    s.KeepFiles = g.Int("KeepFiles", d.KeepFiles);
    s.CaptureProcess = g.Bool("CaptureProcess", d.CaptureProcess);
  }
  {
    TSection c(store, "Columns");
    for (int i = 0; i < kPacketListColumnCount; ++i) {
      s.Columns[i].State = c.Bool(ColumnValueName(i, "State"), d.Columns[i].State);
      // A width of 0 or less is that of a column hidden by dragging: keep the default instead.
      int width = c.Int(ColumnValueName(i, "Width"), d.Columns[i].Width);
      s.Columns[i].Width = width > 0 ? width : d.Columns[i].Width;
    }
  }
  {
    TSection r(store, "Report");
    s.AutoScroll = r.Bool("AutoScroll", d.AutoScroll);
    s.TimestampFormat = r.Int("TimestampFormat", d.TimestampFormat);
    s.DisplayPayloadMode = r.Int("DisplayPayloadMode", d.DisplayPayloadMode);
  }
  {
    TSection dec(store, "Decoder");
    s.ClientDataColor = dec.UInt32("ClientDataColor", d.ClientDataColor);
    s.ServerDataColor = dec.UInt32("ServerDataColor", d.ServerDataColor);
    s.AcceptBadIPcs = dec.Bool("AcceptBadIPcs", d.AcceptBadIPcs);
    s.AcceptBadTCPcs = dec.Bool("AcceptBadTCPcs", d.AcceptBadTCPcs);
    // The fonts are reset to the defaults first because ReadFont uses the font's current values as
    // its fallbacks.
    s.Font = d.Font;
    ReadFont(dec, QString(), s.Font);
    s.HexFont = d.HexFont;
    ReadFont(dec, QStringLiteral("Hex"), s.HexFont);
  }
  s.MRUCapture = ReadRecentFiles(store, "MRUCapture");
  s.MRUFilter = ReadRecentFiles(store, "MRUFilter");
}

void SaveSettings(QSettings& store, const TSettings& s) {
  {
    TSection g(store, "General");
    g.SetString("SearchHistory", s.SearchHistory);
    g.SetBool("InstallWAN", s.InstallWAN);
    g.SetInt("MemAllocated", s.MemAllocated);
    g.SetInt("MemOverflowAction", s.MemOverflowAction);
    g.SetBool("MinToTray", s.MinToTray);
    g.SetBool("ResolveMacAddr", s.ResolveMacAddr);
    // The mask keeps the stored value within the byte range that Byte reads back.
    g.SetInt("InterfaceIndex", s.InterfaceIndex & 0xFF);
    g.SetString("FolderSaveBuffer", s.FolderSaveBuffer);
    g.SetBool("EnableAutoStart", s.EnableAutoStart);
    g.SetBool("FilterWarning", s.FilterWarning);
    g.SetBool("Maximised", s.Maximised);
    // A window that never had a normal position (it was maximised all along) stays centred.
    if (s.Left != kCentredPosition) g.SetInt("Left", s.Left);
    if (s.Top != kCentredPosition) g.SetInt("Top", s.Top);
    g.SetInt("Width", s.Width);
    g.SetInt("Height", s.Height);
    g.SetBool("RemoveOldFiles", s.RemoveOldFiles);
    g.SetInt("KeepFiles", s.KeepFiles);
    g.SetBool("CaptureProcess", s.CaptureProcess);
  }
  {
    TSection c(store, "Columns");
    for (int i = 0; i < kPacketListColumnCount; ++i) {
      c.SetBool(ColumnValueName(i, "State"), s.Columns[i].State);
      c.SetInt(ColumnValueName(i, "Width"), s.Columns[i].Width);
    }
  }
  {
    TSection r(store, "Report");
    r.SetBool("AutoScroll", s.AutoScroll);
    r.SetInt("TimestampFormat", s.TimestampFormat);
    r.SetInt("DisplayPayloadMode", s.DisplayPayloadMode);
  }
  {
    TSection dec(store, "Decoder");
    // The colours are written as plain integers and read back through UInt32.
    dec.SetInt("ClientDataColor", s.ClientDataColor);
    dec.SetInt("ServerDataColor", s.ServerDataColor);
    dec.SetBool("AcceptBadIPcs", s.AcceptBadIPcs);
    dec.SetBool("AcceptBadTCPcs", s.AcceptBadTCPcs);
    WriteFont(dec, QString(), s.Font);
    WriteFont(dec, QStringLiteral("Hex"), s.HexFont);
  }
  WriteRecentFiles(store, "MRUCapture", s.MRUCapture);
  WriteRecentFiles(store, "MRUFilter", s.MRUFilter);
  // sync writes the changes out now rather than whenever the store object is destroyed.
  store.sync();
}

void LoadAddressBook(QSettings& store, TAddressBook& book) {
  store.beginGroup("AddrBook");
  // ReadBookSection asks for each value by name through this lambda, and the group stays open for
  // the whole call.
  book.Assign(ReadBookSection([&](const std::string& name) {
    // A hand-written name with an unquoted comma reads as a list: its parts joined again.
    QVariant v = store.value(Q(name));
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(", ").toStdString();
    return v.toString().toStdString();
  }));
  store.endGroup();
}

void SaveAddressBook(QSettings& store, const TAddressBook& book) {
  // Removing the group first drops any entries no longer in the book.
  store.remove("AddrBook");
  store.beginGroup("AddrBook");
  WriteBookSection(book.Items(),
                   [&](const std::string& name, const std::string& text, bool number) {
                     // Numeric entries are stored as 64-bit integers parsed from their text, so
                     // text that does not parse stores 0.
                     if (number)
                       store.setValue(Q(name), QString::fromStdString(text).toLongLong());
                     else
                       store.setValue(Q(name), Q(text));
                   });
  store.endGroup();
  store.sync();
}

// The settings and the address book are read from one store opened for this call.
void LoadSettings() {
  auto store = OpenSettingsStore();
  LoadSettings(*store, Settings());
  LoadAddressBook(*store, AddressBook());
}

void SaveSettings() {
  auto store = OpenSettingsStore();
  SaveSettings(*store, Settings());
  SaveAddressBook(*store, AddressBook());
}

// Writes only the address book; the other sections stay as stored.
void SaveAddressBook() {
  SaveAddressBook(*OpenSettingsStore(), AddressBook());
}

}  // namespace tw::gui
