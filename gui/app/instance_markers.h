// The system-wide markers of a running instance: two POSIX named semaphores, "QELXMUTEX" and
// "Global\QELXMUTEX", that every user may open. They only let other software see that the program
// runs: a second instance starts and runs like the first. Each instance counts itself in on
// start and out on exit; the last one out removes the names.
#pragma once

#include <semaphore.h>

#include <QString>
#include <array>

namespace tw::gui {

extern const char* const kInstanceMarkerNames[2];  // "/QELXMUTEX", "/Global\QELXMUTEX"

class TInstanceMarkers {
 public:
  // `prefix` goes before each name (tests use their own).
  explicit TInstanceMarkers(const QString& prefix = QString());
  ~TInstanceMarkers();
  TInstanceMarkers(const TInstanceMarkers&) = delete;
  TInstanceMarkers& operator=(const TInstanceMarkers&) = delete;

  // True when both markers are held.
  bool Held() const;
  // The number of instances a marker counts (-1 when it cannot be read).
  static int Instances(const QString& name);
  QString Name(int index) const { return FNames[index]; }

 private:
  std::array<QString, 2> FNames;
  std::array<sem_t*, 2> FSems{SEM_FAILED, SEM_FAILED};
};

}  // namespace tw::gui
