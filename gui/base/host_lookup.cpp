/*
 * Wraps THostLookupChain so that its worker-thread callbacks reach this object's thread as
 * signals. Start keeps the generation number the chain returns, and Cancel increments it. Every
 * queued answer compares its generation with FGeneration, so answers from a replaced or cancelled
 * chain never emit.
 */
#include "gui/base/host_lookup.h"

#include <QMetaObject>

namespace tw::gui {

THostLookup::THostLookup(QObject* parent, TReverseResolver resolver)
    : QObject(parent),
      FChain(std::make_unique<THostLookupChain>(resolver ? std::move(resolver)
                                                         : TReverseResolver(SystemReverseLookup))) {
  // Registering the address type lets tw::TIPAddr travel as the Resolved argument over queued
  // connections.
  qRegisterMetaType<tw::TIPAddr>("tw::TIPAddr");
}

THostLookup::~THostLookup() {
  FChain->Cancel();
}

void THostLookup::Start(std::vector<TIPAddr> addresses) {
  THostLookupChain::TCallbacks callbacks;
  // On the worker thread: only queued calls, which Qt drops once this object is gone.
  callbacks.OnResult = [this](uint64_t generation, size_t, const TIPAddr& addr, bool ok,
                              const std::string& name) {
    // Failed lookups and empty names stop here, so Resolved fires only for addresses that have a
    // name.
    if (!ok || name.empty()) return;
    QMetaObject::invokeMethod(
        this,
        [this, generation, addr, text = QString::fromStdString(name)] {
          if (generation == FGeneration) emit Resolved(addr, text);
        },
        Qt::QueuedConnection);
  };
  callbacks.OnFinished = [this](uint64_t generation) {
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          if (generation == FGeneration) emit Finished();
        },
        Qt::QueuedConnection);
  };
  FGeneration = FChain->Start(std::move(addresses), std::move(callbacks));
}

void THostLookup::Cancel() {
  FChain->Cancel();
  ++FGeneration;
}

bool THostLookup::Busy() const {
  return FChain->Running();
}

}  // namespace tw::gui
