#include "gui/base/font_setting.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

namespace tw::gui {

namespace {

// The font as matched has letters of one width. Some monospaced families do not say so to
// fontconfig (Noto Sans Mono): their letters are measured.
bool MatchesFixedPitch(const QFont& font) {
  if (QFontInfo(font).fixedPitch()) return true;
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
  for (char c : {'i', 'l', '.', 'W', '0'})
    if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(c)), width)) return false;
  return width > 0;
}

}  // namespace

QFont FixedPitchFont(const QFont& wanted, const QStringList& families) {
  // The match of a family can be another family altogether (fontconfig's answer to a bold face
  // that a family lacks is often a proportional one): each candidate is checked as matched.
  auto withFamily = [&](const QString& family, bool styled) {
    QFont font = wanted;
    font.setFamilies({family});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (!styled) {
      font.setBold(false);
      font.setItalic(false);
    }
    return font;
  };
  for (const QString& family : families)
    if (QFont font = withFamily(family, true); MatchesFixedPitch(font)) return font;
  // No fixed-pitch family has the face asked for: the pitch matters more than bold or italic.
  for (const QString& family : families)
    if (QFont font = withFamily(family, false); MatchesFixedPitch(font)) return font;
  return withFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), true);
}

QFont FontFromSetting(const TFontSetting& setting) {
  QFont font;
  font.setPointSize(setting.Size > 0 ? setting.Size : 10);
  font.setBold(setting.Style & fsBold);
  font.setItalic(setting.Style & fsItalic);
  font.setUnderline(setting.Style & fsUnderline);
  font.setStrikeOut(setting.Style & fsStrikeOut);
  const QString family = QString::fromStdString(setting.Name);
  if (QFontDatabase::hasFamily(family)) {
    font.setFamilies({family});
    font.setStyleHint(QFont::TypeWriter);
    return font;
  }
  // The settings' fonts are fixed-pitch by default ("Courier New"); where the family is not
  // installed, the system's own fixed-pitch font stands in, or else another fixed-pitch family,
  // rather than whatever the font matching would pick, which can be a proportional one.
  QStringList families{QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
  for (const QString& installed : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(installed) && !families.contains(installed))
      families << installed;
  return FixedPitchFont(font, families);
}

TFontSetting SettingFromFont(const QFont& font, uint8_t charset) {
  TFontSetting s;
  s.Name = font.family().toStdString();
  s.Style = (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
            (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0);
  s.Charset = charset;
  s.Size = font.pointSize() > 0 ? font.pointSize() : 10;
  return s;
}

QColor ColorFromSetting(uint32_t bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

uint32_t SettingFromColor(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}

}  // namespace tw::gui
