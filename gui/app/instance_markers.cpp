/*
 * Keeps two named semaphores whose value counts running instances. The constructor creates or
 * opens each one with an initial value of 0 and posts once to count itself in. The destructor
 * takes one back and unlinks the name when the count reaches zero. Instances reads a count without
 * changing it.
 */
#include "gui/app/instance_markers.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tw::gui {

const char* const kInstanceMarkerNames[2] = {"/QELXMUTEX", "/Global\\QELXMUTEX"};

TInstanceMarkers::TInstanceMarkers(const QString& prefix) {
  for (int i = 0; i < 2; ++i) {
    QString name = QString::fromLatin1(kInstanceMarkerNames[i]);
    // With a prefix, the leading slash stays first: prefix "t1" turns "/QELXMUTEX" into
    // "/t1QELXMUTEX".
    FNames[i] = prefix.isEmpty() ? name : u'/' + prefix + name.mid(1);
    // Every user may open the markers, whatever our umask says.
    mode_t old = umask(0);
    FSems[i] = sem_open(FNames[i].toLocal8Bit().constData(), O_CREAT, 0666, 0);
    umask(old);
    // A failed open leaves SEM_FAILED, which Held reports and the destructor skips.
    if (FSems[i] != SEM_FAILED) sem_post(FSems[i]);
  }
}

TInstanceMarkers::~TInstanceMarkers() {
  for (int i = 0; i < 2; ++i) {
    if (FSems[i] == SEM_FAILED) continue;
    sem_trywait(FSems[i]);
    int value = 0;
    // The last instance out unlinks the name; if the value cannot be read, the name stays.
    if (sem_getvalue(FSems[i], &value) == 0 && value <= 0)
      sem_unlink(FNames[i].toLocal8Bit().constData());
    sem_close(FSems[i]);
  }
}

bool TInstanceMarkers::Held() const {
  return FSems[0] != SEM_FAILED && FSems[1] != SEM_FAILED;
}

int TInstanceMarkers::Instances(const QString& name) {
  sem_t* sem = sem_open(name.toLocal8Bit().constData(), 0);
  // Also -1 when no semaphore of that name exists.
  if (sem == SEM_FAILED) return -1;
  int value = -1;
  if (sem_getvalue(sem, &value) != 0) value = -1;
  sem_close(sem);
  return value;
}

}  // namespace tw::gui
