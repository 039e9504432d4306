// What the build steps share: the file made written whole or not at all, and their command line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "commands/commands.h"

namespace countylog {

// A build stopped half way leaves no file that looks made.
inline int KeepMadeFile(const std::string& out, const std::string& bytes) {
  const std::string temporary = out + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !WriteAllTo(fd, bytes) || ::close(fd) != 0 ||
      ::rename(temporary.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    ::unlink(temporary.c_str());
    return 1;
  }
  return 0;
}

// make(first, second, out), its failure said on standard error: status 1, 2 for a wrong call.
template <typename Make>
int RunBuildStep(int argc, char** argv, const char* operands, Make make) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s %s\n", argv[0], operands);
    return 2;
  }
  try {
    return make(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
}

}  // namespace countylog
