// The system calls of one record update by the relay or the tool, and nothing else: the checks of
// the support folder, one /proc read, the lock, the read of the record, the new document written to
// a temporary file that is exchanged into place and unlinked, the notification's socket looked for.
// What is left of a program's time above this is its own code.
//   record-floor SUPPORT RECORD-NAME PID      (standard input is read to its end first)
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const char* support = argv[1];
  const char* record = argv[2];
  char path[4096];
  char buffer[65536];
  struct stat info;
  signal(SIGPIPE, SIG_IGN);
  for (const char* folder : {"", "/sessions", "/bin", "/logs"}) {
    snprintf(path, sizeof path, "%s%s", support, folder);
    if (stat(path, &info) == 0) (void)geteuid();
  }
  alarm(2);
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  snprintf(path, sizeof path, "/proc/%s/stat", argv[3]);
  int proc = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (proc == -1 || read(proc, buffer, 2048) <= 0) return 2;
  close(proc);

  snprintf(path, sizeof path, "%s/sessions", support);
  const int folder = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  snprintf(path, sizeof path, "%s.lock", record);
  const int lock =
      openat(folder, path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (lock == -1 || fstat(lock, &info) == -1 || flock(lock, LOCK_EX) == -1 ||
      fstatat(folder, path, &info, AT_SYMLINK_NOFOLLOW) == -1)
    return 2;
  const int old = openat(folder, record, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (old == -1 || fstat(old, &info) == -1) return 2;
  const ssize_t size = read(old, buffer, static_cast<size_t>(info.st_size) + 1);
  close(old);
  if (size <= 0) return 2;
  char temporary[512];
  snprintf(temporary, sizeof temporary, ".%s.%d.tmp", record, getpid());
  const int fd = openat(folder, temporary,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd == -1 || fchmod(fd, 0600) == -1 || write(fd, buffer, static_cast<size_t>(size)) != size ||
      close(fd) == -1 || renameat2(folder, temporary, folder, record, RENAME_EXCHANGE) == -1 ||
      unlinkat(folder, temporary, 0) == -1)
    return 2;
  close(lock);
  close(folder);
  snprintf(path, sizeof path, "%s/notify.sock", support);
  (void)lstat(path, &info);
  return 0;
}
