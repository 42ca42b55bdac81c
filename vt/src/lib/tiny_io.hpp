// Minimal I/O back end of the library: reading files, futex waits and secure
// random bytes. Nothing else is carried out; it keeps no state of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <variant>

namespace vorlen::lib::tiny_io {

enum class Error : std::uint8_t {
  PermissionDenied,
  FileNotFound,
  NoDevice,
  SystemResources,
  AccessDenied,
  DeviceBusy,
  PathAlreadyExists,
  NotDir,
  IsDir,
  BadPathName,
  SystemFdQuotaExceeded,
  ProcessFdQuotaExceeded,
  FileBusy,
  FileTooBig,
  NoSpaceLeft,
  ReadOnlyFileSystem,
  WouldBlock,
  FileLocksUnsupported,
  SymLinkLoop,
  NameTooLong,
  FileSystem,
  InputOutput,
  Unseekable,
  NotOpenForReading,
  EndOfStream,
  ConnectionResetByPeer,
  SocketUnconnected,
  Unexpected,
};
std::string_view error_name(Error e);

inline constexpr std::size_t kPathMax = 1024;
inline constexpr int kCwd = -100;  // the current folder as a folder handle

struct Dir {
  int fd = kCwd;
};
struct File {
  int fd = -1;
};

enum class Mode : std::uint8_t { read_only, write_only, read_write };
enum class Lock : std::uint8_t { none, shared, exclusive };

struct OpenOptions {
  Mode mode = Mode::read_only;
  Lock lock = Lock::none;
  bool follow_symlinks = true;
  bool allow_ctty = false;
  bool allow_directory = false;
};

enum class Kind : std::uint8_t {
  unknown, file, directory, sym_link, named_pipe, unix_domain_socket, block_device,
  character_device,
};

struct Stat {
  std::uint64_t size = 0;
  Kind kind = Kind::unknown;
  std::uint32_t mode = 0;
  std::uint64_t inode = 0;
  std::int64_t atime_ns = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
};

std::expected<File, Error> dir_open_file(Dir dir, std::string_view path, const OpenOptions& opts);
void dir_close(std::span<const Dir> dirs);
void file_close(std::span<const File> files);
std::expected<void, Error> dir_delete_file(Dir dir, std::string_view path);
// Writes the resolved path into `buf`; returns its length.
std::expected<std::size_t, Error> dir_real_path_file(Dir dir, std::string_view path,
                                                     std::span<char> buf);
std::expected<std::size_t, Error> file_real_path(File file, std::span<char> buf);
std::expected<Stat, Error> file_stat(File file);
std::expected<std::uint64_t, Error> file_length(File file);
// 0 means end of file. At most 8 non-empty buffers are used.
std::expected<std::size_t, Error> file_read_positional(File file,
                                                       std::span<const std::span<std::uint8_t>> bufs,
                                                       std::uint64_t offset);
std::expected<void, Error> file_seek_to(File file, std::uint64_t offset);
std::expected<void, Error> file_seek_by(File file, std::int64_t offset);
// Streaming read; end of input is EndOfStream.
std::expected<std::size_t, Error> operate_read(File file,
                                               std::span<const std::span<std::uint8_t>> bufs);

struct NoTimeout {};
struct Duration {
  std::uint64_t ns;
};
struct Deadline {
  std::uint64_t ns;  // monotonic clock
};
using Timeout = std::variant<NoTimeout, Duration, Deadline>;

// Waits while `*word == expected`, woken by futex_wake or the timeout. A
// deadline waits at most 10 ms (the caller checks it again).
void futex_wait(const std::atomic<std::uint32_t>* word, std::uint32_t expected, Timeout timeout);
void futex_wait_uncancelable(const std::atomic<std::uint32_t>* word, std::uint32_t expected);
// Wakes all waiters when count >= 2, else one.
void futex_wake(const std::atomic<std::uint32_t>* word, std::uint32_t count);

void random_secure(std::span<std::uint8_t> buf);

// Cancellation does not exist here.
inline bool check_cancel() { return false; }
inline bool swap_cancel_protection(bool) { return true; }

// Microseconds a futex wait of the given timeout lasts at most (0 = no limit).
std::uint64_t wait_micros(Timeout timeout);

}  // namespace vorlen::lib::tiny_io
