#include "lib/tiny_io.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorlen::lib::tiny_io {
namespace {

constexpr std::size_t kMaxIov = 8;

struct PathBuf {
  std::array<char, kPathMax> buf{};
  const char* c_str() const { return buf.data(); }
};

std::expected<PathBuf, Error> to_c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(Error::BadPathName);
  if (path.size() >= kPathMax) return std::unexpected(Error::NameTooLong);
  PathBuf p;
  std::memcpy(p.buf.data(), path.data(), path.size());
  p.buf[path.size()] = '\0';
  return p;
}

Error open_error(int e) {
  switch (e) {
    case EPERM: return Error::PermissionDenied;
    case ENOENT: return Error::FileNotFound;
    case ENODEV:
    case ENXIO: return Error::NoDevice;
    case ENOMEM: return Error::SystemResources;
    case EACCES: return Error::AccessDenied;
    case EBUSY: return Error::DeviceBusy;
    case EEXIST: return Error::PathAlreadyExists;
    case ENOTDIR: return Error::NotDir;
    case EISDIR: return Error::IsDir;
    case EILSEQ: return Error::BadPathName;
    case ENFILE: return Error::SystemFdQuotaExceeded;
    case EMFILE: return Error::ProcessFdQuotaExceeded;
    case ETXTBSY: return Error::FileBusy;
    case EFBIG:
    case EOVERFLOW: return Error::FileTooBig;
    case ENOSPC: return Error::NoSpaceLeft;
    case EROFS: return Error::ReadOnlyFileSystem;
    case EAGAIN: return Error::WouldBlock;
    case EOPNOTSUPP: return Error::FileLocksUnsupported;
    case ELOOP: return Error::SymLinkLoop;
    case ENAMETOOLONG: return Error::NameTooLong;
    default: return Error::Unexpected;
  }
}

Error read_error(int e) {
  switch (e) {
    case EIO: return Error::InputOutput;
    case ESPIPE: return Error::Unseekable;
    case EBADF: return Error::NotOpenForReading;
    case ENOMEM:
    case ENOBUFS: return Error::SystemResources;
    case EISDIR: return Error::IsDir;
    case EAGAIN: return Error::WouldBlock;
    case ECONNRESET: return Error::ConnectionResetByPeer;
    case ENOTCONN: return Error::SocketUnconnected;
    default: return Error::Unexpected;
  }
}

std::size_t fill_iov(std::span<const std::span<std::uint8_t>> bufs, std::array<iovec, kMaxIov>& iov) {
  std::size_t n = 0;
  for (const auto& b : bufs) {
    if (b.empty()) continue;
    if (n == kMaxIov) break;
    iov[n++] = iovec{b.data(), b.size()};
  }
  return n;
}

Kind kind_of(mode_t m) {
  switch (m & S_IFMT) {
    case S_IFREG: return Kind::file;
    case S_IFDIR: return Kind::directory;
    case S_IFLNK: return Kind::sym_link;
    case S_IFIFO: return Kind::named_pipe;
    case S_IFSOCK: return Kind::unix_domain_socket;
    case S_IFBLK: return Kind::block_device;
    case S_IFCHR: return Kind::character_device;
    default: return Kind::unknown;
  }
}

std::int64_t ns_of(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

long futex(const std::atomic<std::uint32_t>* word, int op, std::uint32_t val, const timespec* ts) {
  return syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(word), op, val, ts, nullptr, 0);
}

}  // namespace

std::string_view error_name(Error e) {
  switch (e) {
    case Error::PermissionDenied: return "PermissionDenied";
    case Error::FileNotFound: return "FileNotFound";
    case Error::NoDevice: return "NoDevice";
    case Error::SystemResources: return "SystemResources";
    case Error::AccessDenied: return "AccessDenied";
    case Error::DeviceBusy: return "DeviceBusy";
    case Error::PathAlreadyExists: return "PathAlreadyExists";
    case Error::NotDir: return "NotDir";
    case Error::IsDir: return "IsDir";
    case Error::BadPathName: return "BadPathName";
    case Error::SystemFdQuotaExceeded: return "SystemFdQuotaExceeded";
    case Error::ProcessFdQuotaExceeded: return "ProcessFdQuotaExceeded";
    case Error::FileBusy: return "FileBusy";
    case Error::FileTooBig: return "FileTooBig";
    case Error::NoSpaceLeft: return "NoSpaceLeft";
    case Error::ReadOnlyFileSystem: return "ReadOnlyFileSystem";
    case Error::WouldBlock: return "WouldBlock";
    case Error::FileLocksUnsupported: return "FileLocksUnsupported";
    case Error::SymLinkLoop: return "SymLinkLoop";
    case Error::NameTooLong: return "NameTooLong";
    case Error::FileSystem: return "FileSystem";
    case Error::InputOutput: return "InputOutput";
    case Error::Unseekable: return "Unseekable";
    case Error::NotOpenForReading: return "NotOpenForReading";
    case Error::EndOfStream: return "EndOfStream";
    case Error::ConnectionResetByPeer: return "ConnectionResetByPeer";
    case Error::SocketUnconnected: return "SocketUnconnected";
    case Error::Unexpected: return "Unexpected";
  }
  return "Unexpected";
}

std::expected<File, Error> dir_open_file(Dir dir, std::string_view path, const OpenOptions& opts) {
  if (opts.lock != Lock::none) return std::unexpected(Error::FileLocksUnsupported);
  auto p = to_c_path(path);
  if (!p) return std::unexpected(p.error());
  int flags = O_CLOEXEC;
  switch (opts.mode) {
    case Mode::read_only: flags |= O_RDONLY; break;
    case Mode::write_only: flags |= O_WRONLY; break;
    case Mode::read_write: flags |= O_RDWR; break;
  }
  if (!opts.follow_symlinks) flags |= O_NOFOLLOW;
  if (!opts.allow_ctty) flags |= O_NOCTTY;
  int fd;
  do {
    fd = ::openat(dir.fd, p->c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(open_error(errno));
  if (!opts.allow_directory) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return std::unexpected(Error::IsDir);
    }
  }
  return File{fd};
}

void dir_close(std::span<const Dir> dirs) {
  for (Dir d : dirs) ::close(d.fd);
}
void file_close(std::span<const File> files) {
  for (File f : files) ::close(f.fd);
}

std::expected<void, Error> dir_delete_file(Dir dir, std::string_view path) {
  auto p = to_c_path(path);
  if (!p) return std::unexpected(p.error());
  int rc;
  do {
    rc = ::unlinkat(dir.fd, p->c_str(), 0);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return {};
  switch (errno) {
    case EPERM: {
      struct stat st {};
      if (::fstatat(dir.fd, p->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return std::unexpected(Error::IsDir);
      return std::unexpected(Error::PermissionDenied);
    }
    case ENOENT: return std::unexpected(Error::FileNotFound);
    case EIO: return std::unexpected(Error::FileSystem);
    case ENOMEM: return std::unexpected(Error::SystemResources);
    case EACCES: return std::unexpected(Error::AccessDenied);
    case EBUSY: return std::unexpected(Error::FileBusy);
    case ENOTDIR: return std::unexpected(Error::NotDir);
    case EISDIR: return std::unexpected(Error::IsDir);
    case EROFS: return std::unexpected(Error::ReadOnlyFileSystem);
    case ELOOP: return std::unexpected(Error::SymLinkLoop);
    case ENAMETOOLONG: return std::unexpected(Error::NameTooLong);
    case EILSEQ: return std::unexpected(Error::BadPathName);
    default: return std::unexpected(Error::Unexpected);
  }
}

std::expected<std::size_t, Error> file_real_path(File file, std::span<char> buf) {
  // Linux has no F_GETPATH: the descriptor's link under /proc names its path.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", file.fd);
  char out[kPathMax];
  ssize_t n = ::readlink(link, out, sizeof out);
  if (n < 0) {
    switch (errno) {
      case ENOENT:
      case EBADF: return std::unexpected(Error::FileNotFound);
      case ENOMEM: return std::unexpected(Error::SystemResources);
      case EACCES: return std::unexpected(Error::AccessDenied);
      case ENAMETOOLONG: return std::unexpected(Error::NameTooLong);
      default: return std::unexpected(Error::Unexpected);
    }
  }
  if (static_cast<std::size_t>(n) >= sizeof out) return std::unexpected(Error::NameTooLong);
  if (static_cast<std::size_t>(n) > buf.size()) return std::unexpected(Error::NameTooLong);
  std::memcpy(buf.data(), out, static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

std::expected<std::size_t, Error> dir_real_path_file(Dir dir, std::string_view path,
                                                     std::span<char> buf) {
  if (dir.fd == kCwd) {
    auto p = to_c_path(path);
    if (!p) return std::unexpected(p.error());
    if (buf.size() < kPathMax) return std::unexpected(Error::NameTooLong);
    char out[PATH_MAX];
    if (::realpath(p->c_str(), out) == nullptr) return std::unexpected(open_error(errno));
    std::size_t n = std::strlen(out);
    if (n > buf.size()) return std::unexpected(Error::NameTooLong);
    std::memcpy(buf.data(), out, n);
    return n;
  }
  OpenOptions opts;
  opts.allow_directory = true;
  auto f = dir_open_file(dir, path, opts);
  if (!f) return std::unexpected(f.error());
  auto r = file_real_path(*f, buf);
  ::close(f->fd);
  return r;
}

std::expected<Stat, Error> file_stat(File file) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    switch (errno) {
      case ENOMEM: return std::unexpected(Error::SystemResources);
      case EACCES: return std::unexpected(Error::AccessDenied);
      default: return std::unexpected(Error::Unexpected);
    }
  }
  Stat s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.kind = kind_of(st.st_mode);
  s.mode = st.st_mode;
  s.inode = st.st_ino;
  s.atime_ns = ns_of(st.st_atim);
  s.mtime_ns = ns_of(st.st_mtim);
  s.ctime_ns = ns_of(st.st_ctim);
  return s;
}

std::expected<std::uint64_t, Error> file_length(File file) {
  auto s = file_stat(file);
  if (!s) return std::unexpected(s.error());
  return s->size;
}

std::expected<std::size_t, Error> file_read_positional(File file,
                                                       std::span<const std::span<std::uint8_t>> bufs,
                                                       std::uint64_t offset) {
  std::array<iovec, kMaxIov> iov{};
  const std::size_t n = fill_iov(bufs, iov);
  if (n == 0) return 0;
  for (;;) {
    ssize_t r = ::preadv(file.fd, iov.data(), static_cast<int>(n), static_cast<off_t>(offset));
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno == EINTR || errno == ETIMEDOUT) continue;
    return std::unexpected(read_error(errno));
  }
}

std::expected<void, Error> file_seek_to(File file, std::uint64_t offset) {
  if (::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return {};
  return std::unexpected(errno == ESPIPE ? Error::Unseekable : Error::Unexpected);
}

std::expected<void, Error> file_seek_by(File file, std::int64_t offset) {
  if (::lseek(file.fd, static_cast<off_t>(offset), SEEK_CUR) >= 0) return {};
  return std::unexpected(errno == ESPIPE ? Error::Unseekable : Error::Unexpected);
}

std::expected<std::size_t, Error> operate_read(File file,
                                               std::span<const std::span<std::uint8_t>> bufs) {
  std::array<iovec, kMaxIov> iov{};
  const std::size_t n = fill_iov(bufs, iov);
  if (n == 0) return 0;
  for (;;) {
    ssize_t r = ::readv(file.fd, iov.data(), static_cast<int>(n));
    if (r > 0) return static_cast<std::size_t>(r);
    if (r == 0) return std::unexpected(Error::EndOfStream);
    if (errno == EINTR) continue;
    return std::unexpected(read_error(errno));
  }
}

std::uint64_t wait_micros(Timeout timeout) {
  std::uint64_t ns;
  if (std::holds_alternative<NoTimeout>(timeout)) return 0;
  if (auto* d = std::get_if<Duration>(&timeout)) {
    ns = d->ns;
  } else {
    ns = 10'000'000;
  }
  return std::clamp<std::uint64_t>(ns / 1000, 1, 4'294'967'295ULL);
}

void futex_wait(const std::atomic<std::uint32_t>* word, std::uint32_t expected, Timeout timeout) {
  const std::uint64_t us = wait_micros(timeout);
  if (us == 0) {
    futex(word, FUTEX_WAIT_PRIVATE, expected, nullptr);
    return;
  }
  timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>((us % 1'000'000) * 1000)};
  futex(word, FUTEX_WAIT_PRIVATE, expected, &ts);
}

void futex_wait_uncancelable(const std::atomic<std::uint32_t>* word, std::uint32_t expected) {
  futex(word, FUTEX_WAIT_PRIVATE, expected, nullptr);
}

void futex_wake(const std::atomic<std::uint32_t>* word, std::uint32_t count) {
  const std::uint32_t n = count >= 2 ? static_cast<std::uint32_t>(INT_MAX) : 1;
  while (futex(word, FUTEX_WAKE_PRIVATE, n, nullptr) < 0 && errno == EINTR) {
  }
}

void random_secure(std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t r = ::getrandom(buf.data() + done, buf.size() - done, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      // getrandom only fails like this on kernels that lack it; read the device.
      int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
      if (fd < 0) __builtin_trap();
      while (done < buf.size()) {
        ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
        if (n <= 0) {
          if (n < 0 && errno == EINTR) continue;
          __builtin_trap();
        }
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
      return;
    }
    done += static_cast<std::size_t>(r);
  }
}

}  // namespace vorlen::lib::tiny_io
