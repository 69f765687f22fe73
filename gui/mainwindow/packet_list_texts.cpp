#include "mainwindow/packet_list_texts.h"

#include <exception>

#include "decoders/decoders.h"
#include "shared/date_time.h"
#include "shared/reference_db.h"
#include "shared/settings.h"

namespace tw::gui {

namespace {

QString NumberOrDashes(uint64_t value) {
  return value == 0 ? QStringLiteral("---") : QString::number(value);
}

QString AddressOrDashes(const TIPAddr& address) {
  return address.IsEmpty() ? QStringLiteral("---") : QString::fromStdString(address.Text());
}

}  // namespace

QString PacketListCellText(const TCaptureItem& item, int column) {
  try {
    switch (column) {
      case colN:
        return QString::number(item.N());
      case colTime:
        return QString::fromStdString(FormatDateTime("hh:nn:ss.zzz", item.TimeStamp()));
      case colMacSource: {
        THWAddr a = item.MacSrc();
        return QString::fromStdString(MacAddressText(a.FValue));
      }
      case colMacDestination: {
        THWAddr a = item.MacDst();
        return QString::fromStdString(MacAddressText(a.FValue));
      }
      case colFrame: {
        std::string_view kind = GetUniversalPacketType(item.BytesPointer(), item.BytesLength());
        return QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size()));
      }
      case colProtocol: {
        std::string_view text = item.ProtoText();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
      }
      case colIPSource:
        return AddressOrDashes(item.IPSrc());
      case colIPDestination:
        return AddressOrDashes(item.IPDst());
      case colPortSource:
        return NumberOrDashes(item.PortSrc());
      case colPortDestination:
        return NumberOrDashes(item.PortDst());
      case colSEQ:
        return NumberOrDashes(item.SEQ());
      case colACK:
        return NumberOrDashes(item.ACK());
      case colSize:
        return QString::number(item.BytesLength());
      case colPayload:
        return {};
      default:
        return {};
    }
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

}  // namespace tw::gui
