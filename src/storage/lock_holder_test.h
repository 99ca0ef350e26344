// For tests: another program holding a lock file, running or stopped in the middle of its save.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "storage/shared_files.h"

namespace orvane::storage::testing {

// A child process that holds the lock of the file at path until it is ended; stopped (SIGSTOP)
// once it holds it, when asked. Answers its process id, or -1 when it could not take the lock.
inline pid_t HoldLock(const std::string& path, bool stop) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    auto held = FileLock::Acquire(path, "held");
    (void)!::write(ready[1], held ? "y" : "n", 1);
    if (stop) ::raise(SIGSTOP);
    for (;;) ::pause();
  }
  char answer = 0;
  (void)!::read(ready[0], &answer, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  if (child > 0 && stop) {
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
  }
  return answer == 'y' ? child : -1;
}

// Ends the holder (stopped or not); the system lets its lock go.
inline void EndHolder(pid_t child) {
  if (child <= 0) return;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace orvane::storage::testing
