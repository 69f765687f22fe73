// Conversions between the settings' font and colour values and Qt's.
#pragma once

#include <QColor>
#include <QFont>

#include "core/shared/settings.h"

namespace tw::gui {

// Name, style bits and size in points; the character set has no meaning for Qt and is kept by
// the callers. A family that is not installed gives the system's fixed-pitch font.
QFont FontFromSetting(const TFontSetting& setting);
// `charset` is carried over from the setting the font replaces.
TFontSetting SettingFromFont(const QFont& font, uint8_t charset);

// Colours are stored as 0x00BBGGRR.
QColor ColorFromSetting(uint32_t bgr);
uint32_t SettingFromColor(const QColor& color);

}  // namespace tw::gui
