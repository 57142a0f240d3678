// Prints each argument on its own line; with "--stdin" first, echoes standard input after them;
// "--env NAME" prints that variable, "--cwd" the working folder, "--stderr TEXT" writes to standard
// error, "--fds" counts inherited descriptors above 2, "--exit N" exits with N.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int code = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stdin") == 0) {
      int c;
      while ((c = std::getchar()) != EOF) std::putchar(c);
    } else if (std::strcmp(argv[i], "--env") == 0 && i + 1 < argc) {
      const char* v = std::getenv(argv[++i]);
      std::printf("%s\n", v ? v : "<unset>");
    } else if (std::strcmp(argv[i], "--cwd") == 0) {
      char buf[4096];
      std::printf("%s\n", getcwd(buf, sizeof buf) ? buf : "?");
    } else if (std::strcmp(argv[i], "--stderr") == 0 && i + 1 < argc) {
      std::fprintf(stderr, "%s\n", argv[++i]);
    } else if (std::strcmp(argv[i], "--exit") == 0 && i + 1 < argc) {
      code = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--fds") == 0) {
      // Counts open descriptors above the standard three.
      int open = 0;
      for (int fd = 3; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++open;
      std::printf("fds=%d\n", open);
    } else {
      std::printf("%s\n", argv[i]);
    }
  }
  return code;
}
