#include "console/terminal/capabilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <term.h>

namespace countylog {
namespace {

const char* String(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// The entry's string for `name`, with `argument` applied, is exactly `wanted`.
bool Takes(const char* name, int argument, const std::string& wanted) {
  const char* value = String(name);
  if (value == nullptr) return false;
  const char* applied = tiparm(value, argument);
  return applied != nullptr && wanted == applied;
}

// A CSI form with one number, checked at two numbers so that a fixed string cannot pass.
bool TakesCsi(const char* name, char final, int origin) {
  for (const int n : {1, 12}) {
    if (!Takes(name, n - origin, "\x1b[" + std::to_string(n) + final)) return false;
  }
  return true;
}

bool Is(const char* name, const char* wanted) {
  const char* value = String(name);
  return value != nullptr && std::string(value) == wanted;
}

bool TakesRepeat() {
  const char* value = String("rep");
  if (value == nullptr) return false;
  for (const int n : {2, 13}) {
    const char* applied = tiparm(value, 'x', n);
    if (applied == nullptr || std::string("x\x1b[") + std::to_string(n - 1) + "b" != applied) return false;
  }
  return true;
}

}  // namespace

Capabilities LoadCapabilities(const char* term) {
  if (term == nullptr || *term == '\0') return {};
  // The entry is read only: its output goes nowhere, and errors come back in `error`.
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return {};
  int error = 0;
  const int status = setupterm(term, nowhere, &error);
  ::close(nowhere);
  if (status != 0 || cur_term == nullptr) return {};
  Capabilities found;
  if (String("cup") != nullptr) {
    found.entry = true;
    found.backgroundErase = tigetflag("bce") > 0;
    found.eraseCharacters = TakesCsi("ech", 'X', 0);
    found.eraseLine = Is("el", "\x1b[K");
    found.repeat = TakesRepeat();
    found.columnAddress = TakesCsi("hpa", 'G', 1);
    found.rowAddress = TakesCsi("vpa", 'd', 1);
    found.forward = TakesCsi("cuf", 'C', 0);
    found.back = TakesCsi("cub", 'D', 0);
    found.up = TakesCsi("cuu", 'A', 0);
    found.down = TakesCsi("cud", 'B', 0);
    found.backspace = Is("cub1", "\b");
    found.carriageReturn = Is("cr", "\r");
    found.lineFeed = Is("cud1", "\n");
  }
  del_curterm(cur_term);
  return found;
}

}  // namespace countylog
