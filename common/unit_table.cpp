#include "unit_table.hpp"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exact_scan.hpp"
#include "run_frame.hpp"

namespace textrec {

namespace {

// 256 KiB: few system calls, yet the bytes each read copies in are still in
// the core's own cache when they are parsed, even with several inputs read
// in turn. A longer record doubles it.
constexpr std::size_t kFileBufferSize = std::size_t{1} << 18;
constexpr std::size_t kStdinBufferSize = std::size_t{1} << 16;

// Read buffers of the usual size that closed units leave behind, for the
// next units that open. A run opens each input once, so this changes
// nothing there; a process that makes many short runs (the whole-run fuzz
// targets) would otherwise have every buffer mapped and unmapped afresh.
constexpr std::size_t kSpareBuffers = 4;
std::unique_ptr<char[]> spare_buffers[kSpareBuffers];

std::unique_ptr<char[]> take_spare_buffer() {
  for (auto& spare : spare_buffers) {
    if (spare != nullptr) return std::move(spare);
  }
  return nullptr;
}

void keep_spare_buffer(std::unique_ptr<char[]>& buffer) {
  for (auto& spare : spare_buffers) {
    if (spare == nullptr) {
      spare = std::move(buffer);
      return;
    }
  }
}

bool is_standard(int number) { return number == kStdinUnit || number == kStdoutUnit; }

// Neither a regular file nor a directory: a named pipe, a device or a socket.
bool is_special_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
         !S_ISDIR(status.st_mode);
}

bool is_permission_error(int err) { return err == EACCES || err == EROFS || err == EPERM; }

// Leading and trailing blanks are not part of a file name (a tab is not a blank).
using scan::trim_blanks;

// The current working directory; empty with the system's error number in
// `err` when it cannot be determined. The buffer grows until the path fits:
// a working directory may be longer than any path the system opens.
std::string current_directory(int& err) {
  std::string dir(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(dir.data(), dir.size()) != nullptr) {
      err = 0;
      dir.resize(std::strlen(dir.c_str()));
      return dir;
    }
    if (errno != ERANGE) {
      err = errno;
      return {};
    }
    dir.resize(dir.size() * 2);
  }
}

std::string joined_name(const std::string& dir, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string shown = dir;
  shown += '/';
  shown += name;
  return shown;
}

// A standard stream shows as its terminal, else as its descriptor under /proc.
std::string standard_stream_name(int fd) {
  if (::isatty(fd) == 1) {
    if (const char* tty = ::ttyname(fd)) return tty;
  }
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
}

std::map<int, std::unique_ptr<Unit>>& table() {
  static std::map<int, std::unique_ptr<Unit>> units;
  return units;
}

Unit& standard_unit(int number) {
  auto& units = table();
  auto it = units.find(number);
  if (it == units.end()) {
    const int fd = number == kStdinUnit ? 0 : 1;
    auto made = std::make_unique<Unit>(number, fd, standard_stream_name(fd),
                                       number == kStdinUnit, number == kStdoutUnit);
    it = units.emplace(number, std::move(made)).first;
  }
  return *it->second;
}

[[noreturn]] void misuse(const char* what, int number) {
  std::fprintf(stderr, "textrec: internal error: %s (unit %d)\n", what, number);
  std::abort();
}

// Takes the lowest-numbered unit other than the standard streams out of the
// table; null when none is left.
std::unique_ptr<Unit> take_first_file_unit() {
  auto& units = table();
  for (auto it = units.begin(); it != units.end(); ++it) {
    if (is_standard(it->first)) continue;
    std::unique_ptr<Unit> taken = std::move(it->second);
    units.erase(it);
    return taken;
  }
  return nullptr;
}

}  // namespace

Unit::Unit(int number, int fd, std::string shown_name, bool read_only, bool is_output)
    : number_(number),
      fd_(fd),
      shown_name_(std::move(shown_name)),
      read_only_(read_only),
      is_output_(is_output),
      cut_pending_(is_output && !is_standard(number)) {}

Unit::~Unit() {
  if (last_read_ == this) last_read_ = nullptr;
  if (buffer_ != nullptr && capacity_ == kFileBufferSize) keep_spare_buffer(buffer_);
  if (fd_ >= 0 && !is_standard(number_)) ::close(fd_);
}

// Frees space at the end of the buffer: drops the bytes before the record
// read last (kept for step_back), or doubles the buffer when nothing can go.
// A failed allocation leaves the buffer as it was and ends the run through
// the new-handler.
void Unit::make_room() {
  if (buffer_ == nullptr) {
    const std::size_t size = number_ == kStdinUnit ? kStdinBufferSize : kFileBufferSize;
    if (size == kFileBufferSize) buffer_ = take_spare_buffer();
    if (buffer_ == nullptr) buffer_.reset(new char[size + kRecordPadding]);
    capacity_ = size;
    pad_after_end();
    return;
  }
  if (end_ < capacity_) return;
  const std::size_t keep_from = last_record_;
  if (keep_from > 0) {
    std::memmove(buffer_.get(), buffer_.get() + keep_from, end_ - keep_from);
    begin_ -= keep_from;
    end_ -= keep_from;
    last_record_ = 0;
    pad_after_end();
    return;
  }
  const std::size_t size = capacity_ * 2;
  std::unique_ptr<char[]> grown(new char[size + kRecordPadding]);
  std::memcpy(grown.get(), buffer_.get(), end_);
  buffer_ = std::move(grown);
  capacity_ = size;
  pad_after_end();
}

// The line feed at end_ also bounds find_line_feed, whose 16-byte windows
// reach up to 15 bytes past it.
static_assert(Unit::kRecordPadding >= 16);

void Unit::pad_after_end() {
  buffer_[end_] = '\n';
  std::memset(buffer_.get() + end_ + 1, 0, kRecordPadding - 1);
}

bool Unit::fill() {
  if (at_eof_) return false;
  make_room();
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      pad_after_end();  // ends the last record of a file without a final line feed
      return true;
    }
    if (got == 0) {
      at_eof_ = true;
      pad_after_end();
      return false;
    }
    if (errno == EINTR) continue;
    fatal(IoError::Read, number_, shown_name_);
  }
}

RecordStatus Unit::read_record_filling(std::string_view& record) {
  std::size_t checked = 0;  // bytes from begin_ on known to hold no line feed
  std::size_t line_end = 0;   // one past the record's last byte
  std::size_t next = 0;       // where the following record starts
  bool ended_by_line_feed = false;
  for (;;) {
    const char* lf = begin_ + checked < end_ ? find_line_feed(buffer_.get() + begin_ + checked) : nullptr;
    if (lf != nullptr && lf < buffer_.get() + end_) {
      line_end = static_cast<std::size_t>(lf - buffer_.get());
      next = line_end + 1;
      ended_by_line_feed = true;
      break;
    }
    checked = end_ - begin_;
    if (!fill()) {
      if (begin_ == end_) return RecordStatus::EndOfFile;
      line_end = end_;
      next = end_;
      break;
    }
  }
  return take_record(line_end, next, ended_by_line_feed, record);
}

void Unit::step_back() {
  begin_ = last_record_;
}

void Unit::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd_, data, size);
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    fatal(IoError::Write, number_, shown_name_);
  }
}

void Unit::write_record(std::string_view record) {
  if (read_only_) fatal(IoError::ReadOnlyWrite, number_, shown_name_);
  out_.assign(record);
  out_ += '\n';
  write_all(out_.data(), out_.size());
  file_offset_ += out_.size();
  if (cut_pending_) {
    cut_pending_ = false;
    if (::ftruncate(fd_, static_cast<off_t>(file_offset_)) != 0) {
      fatal(IoError::Write, number_, shown_name_);
    }
  }
}

void Unit::end_file() {
  if (::ftruncate(fd_, static_cast<off_t>(file_offset_)) != 0) {
    fatal(IoError::EndFile, number_, shown_name_);
  }
  cut_pending_ = false;
}

bool Unit::release() {
  if (is_standard(number_) || fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

void memory_exhausted() {
  // The standard units exist from the start of a run (secure_standard_units),
  // so naming standard input here allocates nothing.
  const Unit& reading = Unit::last_read() != nullptr ? *Unit::last_read() : unit(kStdinUnit);
  fatal(IoError::Read, reading.number(), reading.shown_name());
}

void secure_standard_units() {
  // A closed standard descriptor would be handed to the next file opened,
  // and an input opened for reading and writing would then take terminal
  // lines or diagnostics. Occupied by the null device open for the other
  // direction, it keeps failing as a closed stream does.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int taken = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (taken >= 0 && taken != fd) {
      ::dup2(taken, fd);
      ::close(taken);
    }
  }
  unit(kStdinUnit);
  unit(kStdoutUnit);
}

bool open_input(int number, std::string_view name, InputAccess access) {
  if (is_standard(number)) misuse("open of a standard unit", number);
  close_unit(number);
  const std::string path(trim_blanks(name));
  // A pipe, device or socket is never opened for writing as well: that would
  // count this process among a pipe's writers, so its end would never come.
  // A directory still fails the read-write open.
  bool read_only = access == InputAccess::ReadOnly || is_special_file(path);
  int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0 && !read_only && is_permission_error(errno)) {
    read_only = true;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  int err = 0;
  const std::string dir = path.starts_with('/') ? std::string() : current_directory(err);
  std::string shown = dir.empty() ? path : joined_name(dir, path);
  table()[number] = std::make_unique<Unit>(number, fd, std::move(shown), read_only, false);
  return true;
}

Unit& open_output(int number, std::string_view name) {
  if (is_standard(number)) misuse("open of a standard unit", number);
  close_unit(number);
  const std::string path(trim_blanks(name));
  int err = 0;
  const std::string dir = current_directory(err);
  if (dir.empty()) {
    if (err == ERANGE || err == ENAMETOOLONG) fatal(IoError::FileName, number, path);
    fatal(IoError::WorkingDirectoryLost, number, path);
  }
  const std::string shown = joined_name(dir, path);
  const std::size_t full_length =
      path.starts_with('/') ? path.size() : dir.size() + 1 + path.size();
  if (full_length >= PATH_MAX) fatal(IoError::FileName, number, shown);

  bool read_only = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && is_permission_error(errno)) {
    read_only = true;
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && is_permission_error(errno)) fatal(IoError::AccessDenied, number, shown);
  }
  if (fd < 0) {
    if (errno == ENAMETOOLONG) fatal(IoError::FileName, number, shown);
    fatal(IoError::OpenFailure, number, shown);
  }
  auto made = std::make_unique<Unit>(number, fd, shown, read_only, true);
  Unit& opened = *made;
  table()[number] = std::move(made);
  return opened;
}

Unit& unit(int number) {
  if (is_standard(number)) return standard_unit(number);
  auto& units = table();
  const auto it = units.find(number);
  if (it == units.end()) misuse("unit not open", number);
  return *it->second;
}

bool is_open(int number) { return is_standard(number) || table().contains(number); }

void end_file(int number) { unit(number).end_file(); }

void close_unit(int number) {
  if (is_standard(number)) return;
  auto& units = table();
  const auto it = units.find(number);
  if (it == units.end()) return;
  std::unique_ptr<Unit> closing = std::move(it->second);
  units.erase(it);
  if (!closing->release()) fatal(IoError::Close, number, closing->shown_name());
}

void close_all_units() {
  while (std::unique_ptr<Unit> closing = take_first_file_unit()) {
    if (!closing->release()) fatal(IoError::Close, closing->number(), closing->shown_name());
  }
}

void close_all_units_quietly() {
  while (std::unique_ptr<Unit> closing = take_first_file_unit()) closing->release();
}

void reset_units() {
  close_all_units_quietly();
  table().clear();
}

}  // namespace textrec
