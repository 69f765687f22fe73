// Conversions between the settings' font and colour values and Qt's.
#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

#include "core/shared/settings.h"

namespace tw::gui {

// Name, style bits and size in points; the character set has no meaning for Qt and is kept by
// the callers. A family that is not installed gives a fixed-pitch font: the system's, or another
// installed fixed-pitch family where the system's has no face of the style asked for.
QFont FontFromSetting(const TFontSetting& setting);
// `wanted` (size and style) in the first of `families` whose match is fixed-pitch; without the
// bold and italic when none matches with them; the system's fixed-pitch family as a last resort.
QFont FixedPitchFont(const QFont& wanted, const QStringList& families);
// `charset` is carried over from the setting the font replaces.
TFontSetting SettingFromFont(const QFont& font, uint8_t charset);

// Colours are stored as 0x00BBGGRR.
QColor ColorFromSetting(uint32_t bgr);
uint32_t SettingFromColor(const QColor& color);

}  // namespace tw::gui
