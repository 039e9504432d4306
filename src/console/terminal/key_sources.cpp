/*
 * Turns terminal bytes, redirected standard input and caught signals into key events. Both WaitKey
 * loops first ask Ready, which drains the signals and hands back an end or a queued key, and only
 * then block in poll on the input and the wake descriptor. Terminal bytes collect in pending_
 * until DecodeKeys turns them into keys on the queue, while a redirected stream gives its bytes
 * straight back as keys. Once end_ is set it outranks queued keys in each later wait.
 */
#include "console/terminal/key_sources.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/terminal/key_decoder.h"
#include "console/terminal/signals.h"

namespace countylog {

namespace {

// The closing zero makes this a C string, as find_first_of needs.
constexpr char kEndBytes[] = {static_cast<char>(SIGTERM), static_cast<char>(SIGHUP), '\0'};

KeyEvent KeyOf(Key key) { return KeyEvent{KeyEvent::Type::Key, key, 0}; }

}  // namespace

void SignalledKeys::TakeSignals() {
  const std::string arrived = signals::TakeWakeBytes();
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    const int signal = static_cast<unsigned char>(arrived[i]);
    if (signal == SIGTSTP) {
      // No stop when a SIGCONT behind it has already ended it, or when the run ends anyway.
      const bool over = arrived.find(static_cast<char>(SIGCONT), i + 1) != std::string::npos;
      // Looks through the whole batch, so an end queued behind the stop counts too. For SIGTSTP
      // then SIGTERM, onStop_ is skipped and the next turn of the loop sets end_.
      const bool ending = end_ || arrived.find_first_of(kEndBytes) != std::string::npos;
      if (onStop_ && !over && !ending) onStop_();
    } else if (signal == SIGCONT) {
      if (onContinue_) onContinue_();
    } else if (signal == SIGINT) {
      keys_.push_back(Key::Extended(scan::kCtrlBreak));
    } else if (signal == SIGTERM) {
      // The first end wins; a later SIGHUP doesn't replace it.
      if (!end_) end_ = KeyEvent{KeyEvent::Type::Terminate, Key{}, SIGTERM};
    } else if (signal == SIGHUP) {
      if (!end_) end_ = KeyEvent{KeyEvent::Type::Hangup, Key{}, SIGHUP};
    } else if (signal == SIGWINCH) {
      if (onResize_) onResize_();
    }
  }
}

std::optional<KeyEvent> SignalledKeys::Ready() {
  TakeSignals();
  if (end_) return end_;
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return KeyOf(key);
}

TerminalKeys::TerminalKeys(int fd, std::shared_ptr<TtyModes> modes)
    : fd_(fd), modes_(std::move(modes)) {
  // Must go through modes_, since the parameter has been moved from by now.
  erase_ = modes_->TakeOver(fd_);
}

KeyEvent TerminalKeys::WaitKey() {
  for (;;) {
    if (std::optional<KeyEvent> ready = Ready()) return *ready;
    int timeout = -1;
    if (!pending_.empty()) {
      const auto waited = std::chrono::steady_clock::now() - lastByte_;
      // The cast rounds the waited time down, so the timeout never falls short of the gap: 12.7 ms
      // waited counts as 12 and leaves 18.
      const auto left = kSequenceGap - std::chrono::duration_cast<std::chrono::milliseconds>(waited);
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    const int wake = signals::WakeFd();
    // With no wake descriptor poll gets one entry, and the second keeps its zero revents for the
    // test below.
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      end_ = KeyEvent{KeyEvent::Type::Hangup, Key{}, 0};
      continue;
    }
    if (ready == 0) {
      DecodeAfterGap();
      continue;
    }
    // Signals go before the read, so an end they bring is kept over the Hangup a closed terminal
    // would set.
    if (fds[1].revents != 0) TakeSignals();
    if (fds[0].revents != 0) ReadTerminal();
  }
}

bool TerminalKeys::KeyWaiting() {
  TakeSignals();
  if (!end_ && keys_.empty()) {
    struct pollfd fd {fd_, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0 && fd.revents != 0) ReadTerminal();
    // A caller that only polls never reaches WaitKey's timeout, so the gap is checked here too;
    // otherwise a lone ESC would stay pending.
    if (keys_.empty() && !pending_.empty() &&
        std::chrono::steady_clock::now() - lastByte_ >= kSequenceGap) {
      DecodeAfterGap();
    }
  }
  return end_.has_value() || !keys_.empty();
}

void TerminalKeys::DiscardTypeAhead() {
  // Drops input the kernel holds unread; the two clears drop what was already read. An end that
  // came is kept.
  if (!end_) (void)::tcflush(fd_, TCIFLUSH);
  keys_.clear();
  pending_.clear();
}

void TerminalKeys::ReadTerminal() {
  char buffer[256];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    pending_.append(buffer, static_cast<std::size_t>(n));
    lastByte_ = std::chrono::steady_clock::now();
    // Too long a remainder is decoded as if timed out, which empties it: 1 byte kept plus 256 read
    // makes 257, over the limit of 256.
    Decode(pending_.size() > kLongestPending);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The terminal closed under us (EOF or EIO): nothing will come from it any more.
    if (!end_) end_ = KeyEvent{KeyEvent::Type::Hangup, Key{}, 0};
  }
}

void TerminalKeys::DecodeAfterGap() { Decode(true); }

void TerminalKeys::Decode(bool timedOut) {
  if (pending_.empty()) return;
  const DecodeResult result = DecodeKeys(pending_, timedOut, erase_);
  keys_.insert(keys_.end(), result.keys.begin(), result.keys.end());
  // After the gap nothing more belongs to the sequence: whatever is left is dropped.
  pending_.erase(0, timedOut ? pending_.size() : result.consumed);
}

KeyEvent StreamKeys::WaitKey() {
  for (;;) {
    if (std::optional<KeyEvent> ready = Ready()) return *ready;
    // Tested after Ready, so queued keys and a signalled end still come out first.
    if (endOfInput_) return KeyEvent{KeyEvent::Type::EndOfInput, Key{}, 0};
    const int wake = signals::WakeFd();
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      endOfInput_ = true;
      continue;
    }
    if (fds[1].revents != 0) TakeSignals();
    if (fds[0].revents != 0) {
      if (std::optional<Key> key = ReadByte()) return KeyOf(*key);
    }
  }
}

bool StreamKeys::KeyWaiting() {
  TakeSignals();
  // End of input counts as waiting because WaitKey would then return without blocking.
  if (end_ || !keys_.empty() || endOfInput_) return true;
  struct pollfd fd {STDIN_FILENO, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && fd.revents != 0;
}

std::optional<Key> StreamKeys::ReadByte() {
  // One byte a read: whatever follows in the input stays there for whoever reads next.
  unsigned char byte = 0;
  const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
  if (n == 1) return byte == 0 ? Key::Extended(scan::kCtrl2) : Key::Char(byte);
  // An interrupted read leaves the flag alone, and WaitKey goes round again.
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) endOfInput_ = true;
  return std::nullopt;
}

}  // namespace countylog
