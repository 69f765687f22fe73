#include "gui/base/font_setting.h"

#include <QFontDatabase>

namespace tw::gui {

QFont FontFromSetting(const TFontSetting& setting) {
  // The settings' fonts are fixed-pitch by default ("Courier New"); where the family is not
  // installed, the system's own fixed-pitch font stands in rather than whatever the font
  // matching would pick, which can be a proportional one.
  QString family = QString::fromStdString(setting.Name);
  QFont font = QFontDatabase::hasFamily(family)
                   ? QFont(family)
                   : QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(setting.Size > 0 ? setting.Size : 10);
  font.setBold(setting.Style & fsBold);
  font.setItalic(setting.Style & fsItalic);
  font.setUnderline(setting.Style & fsUnderline);
  font.setStrikeOut(setting.Style & fsStrikeOut);
  return font;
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
