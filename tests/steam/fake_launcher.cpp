// Writes argv (argv[0] included), one a line, to $VV_FAKE_LAUNCHER_OUT; the file appears whole.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("VV_FAKE_LAUNCHER_OUT");
  if (!out) return 2;
  const std::string tmp = std::string(out) + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return 3;
  for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return std::rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
