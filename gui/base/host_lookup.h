// The data flows' host-name lookup chain (THostLookupChain, on its worker thread) with its
// answers carried to this object's thread. A new chain cancels the old one, and so does
// destroying the object; neither waits for a name server, and answers of a cancelled chain
// still on their way are dropped.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "core/flows/host_lookup.h"

namespace tw::gui {

class THostLookup : public QObject {
  Q_OBJECT

 public:
  // `resolver` replaces the system's reverse lookup (tests).
  explicit THostLookup(QObject* parent = nullptr, TReverseResolver resolver = {});
  ~THostLookup() override;

  // Looks up `addresses` in order, replacing any chain in progress.
  void Start(std::vector<TIPAddr> addresses);
  // Forgets the chain in progress.
  void Cancel();
  // True while addresses of the current chain remain to be tried.
  bool Busy() const;

 signals:
  // For every address that has a name.
  void Resolved(const tw::TIPAddr& address, const QString& name);
  // The chain has tried every address.
  void Finished();

 private:
  std::unique_ptr<THostLookupChain> FChain;
  uint64_t FGeneration = 0;
};

}  // namespace tw::gui
