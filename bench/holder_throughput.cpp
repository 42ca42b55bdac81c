// Rate at which a program's output reaches a protocol client through the
// holder, beside the same program read straight from a pseudo-terminal; and
// the memory the holder keeps while its client stops reading.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "holder.hpp"
#include "holder_proto.hpp"

namespace {

namespace hp = holder_proto;
constexpr std::size_t kBytes = 256u << 20;
const std::string kCount = std::to_string(kBytes);

double g_holder_rate = 0;
double g_direct_rate = 0;

// One holder served by threads of this process on a private socket.
struct InProcessHolder {
  std::string dir;
  std::string socket;
  std::shared_ptr<holder::State> state = std::make_shared<holder::State>();

  InProcessHolder() {
    char tmpl[] = "/tmp/tarnvale-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    socket = dir + "/holder.sock";
    state->socket_path = socket;
    auto fd = holder::listen_on(socket);
    if (!fd) {
      std::fprintf(stderr, "%s\n", fd.error().message.c_str());
      std::exit(1);
    }
    std::thread([s = state, f = *fd] { (void)holder::accept_loop(s, f); }).detach();
  }
  ~InProcessHolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  int connect() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    return fd;
  }
};

InProcessHolder& shared_holder() {
  static InProcessHolder h;
  return h;
}

void send_all(int fd, const std::string& bytes) {
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    std::abort();
}

hp::Spawn head_program() {
  hp::Spawn s;
  s.argv = {"head", "-c", kCount, "/dev/zero"};
  const char* path = std::getenv("PATH");
  s.env = {{"PATH", path ? path : "/usr/bin:/bin"}};
  s.cwd = std::filesystem::path("/").string();
  s.cols = 80;
  s.rows = 24;
  return s;
}

// Reads frames until terminal `id` reports its exit; returns its output size.
std::size_t read_until_exit(int fd, std::uint32_t id) {
  std::size_t bytes = 0;
  while (true) {
    auto f = hp::read_frame(fd);
    if (!f || !*f) std::abort();
    if ((*f)->terminal != id) continue;
    if ((*f)->kind == 103) bytes += (*f)->payload.size();
    if ((*f)->kind == 105) std::abort();
    if ((*f)->kind == 106) return bytes;
  }
}

void greet(int fd) {
  send_all(fd, hp::encode_hello());
  auto w = hp::read_frame(fd);
  if (!w || !*w) std::abort();
  auto welcome = hp::decode_welcome((*w)->payload);
  for (std::size_t i = 0; welcome && i < welcome->terminals.size(); ++i) (void)hp::read_frame(fd);
}

void BM_ThroughHolder(benchmark::State& st) {
  auto& h = shared_holder();
  int fd = h.connect();
  greet(fd);
  std::uint32_t id = 1000;
  std::size_t total = 0;
  for (auto _ : st) {
    ++id;
    send_all(fd, hp::spawn_payload(id, head_program()));
    total += read_until_exit(fd, id);
    send_all(fd, hp::frame(hp::FrameKind::Close, id, {}));
  }
  ::close(fd);
  st.SetBytesProcessed(static_cast<std::int64_t>(total));
  if (total != kBytes * st.iterations()) st.SkipWithError("output was lost");
}

void BM_DirectPty(benchmark::State& st) {
  std::size_t total = 0;
  std::string buf(65536, '\0');
  for (auto _ : st) {
    int main_fd = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    pid_t pid = ::forkpty(&main_fd, nullptr, nullptr, &ws);
    if (pid == 0) {
      ::execlp("head", "head", "-c", kCount.c_str(), "/dev/zero", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    while (true) {
      ssize_t n = ::read(main_fd, buf.data(), buf.size());
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    ::close(main_fd);
    ::waitpid(pid, nullptr, 0);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(total));
}

std::size_t rss_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// The client stops reading for a while: the holder keeps at most about
// 8 MiB queued (plus the ring and socket buffers), whatever the program has
// left to print.
void BM_StalledClientMemory(benchmark::State& st) {
  auto& h = shared_holder();
  std::uint32_t id = 5000;
  double growth = 0;
  for (auto _ : st) {
    int fd = h.connect();
    greet(fd);
    ++id;
    const std::size_t before = rss_bytes();
    send_all(fd, hp::spawn_payload(id, head_program()));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t during = rss_bytes();
    growth = static_cast<double>(during) - static_cast<double>(before);
    if (read_until_exit(fd, id) + 0 == 0) std::abort();
    send_all(fd, hp::frame(hp::FrameKind::Close, id, {}));
    ::close(fd);
  }
  st.counters["rss_growth_MiB"] = growth / (1 << 20);
}

}  // namespace

BENCHMARK(BM_ThroughHolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DirectPty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StalledClientMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

namespace {
// Collects the two rates to print their ratio at the end.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      if (r.benchmark_name().rfind("BM_ThroughHolder", 0) == 0) g_holder_rate = it->second;
      if (r.benchmark_name().rfind("BM_DirectPty", 0) == 0) g_direct_rate = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_holder_rate > 0 && g_direct_rate > 0)
    std::printf("holder rate / direct rate: %.1f%% (goal >= 80%%)\n",
                100.0 * g_holder_rate / g_direct_rate);
  benchmark::Shutdown();
  return 0;
}
