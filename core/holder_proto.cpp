#include "holder_proto.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/unix.hpp"

namespace holder_proto {

using json_record::Fields;
using json_record::Json;
using json_record::OrderedJson;

namespace {

void put_u32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads exactly `len` bytes; returns the count read before the stream ended.
Result<std::size_t> read_full(int fd, char* buf, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = ::read(fd, buf + got, len - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sys_error("read", errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::string json_frame(FrameKind kind, std::uint32_t terminal, const OrderedJson& v) {
  return frame(kind, terminal, json_record::write(v));
}

Result<Json> parse_payload(std::string_view payload) { return json_record::parse(payload); }

Result<Exit> exit_from(const Json& v) {
  auto f = Fields::of(v, {"code", "signal"}, "Exit");
  if (!f) return std::unexpected(f.error());
  Exit e;
  auto code = json_record::optional(*f, "code", json_record::to_i32);
  if (!code) return std::unexpected(code.error());
  auto sig = json_record::optional(*f, "signal", json_record::to_i32);
  if (!sig) return std::unexpected(sig.error());
  e.code = *code;
  e.signal = *sig;
  return e;
}

Result<HeldTerminal> held_terminal_from(const Json& v) {
  auto f = Fields::of(v, {"id", "pid", "cols", "rows", "exit"}, "HeldTerminal");
  if (!f) return std::unexpected(f.error());
  HeldTerminal t;
  auto id = json_record::need(*f, "id", json_record::to_u32);
  if (!id) return std::unexpected(id.error());
  auto pid = json_record::need(*f, "pid", json_record::to_u32);
  if (!pid) return std::unexpected(pid.error());
  auto cols = json_record::need(*f, "cols", json_record::to_u16);
  if (!cols) return std::unexpected(cols.error());
  auto rows = json_record::need(*f, "rows", json_record::to_u16);
  if (!rows) return std::unexpected(rows.error());
  auto ex = json_record::optional(*f, "exit", exit_from);
  if (!ex) return std::unexpected(ex.error());
  t.id = *id;
  t.pid = *pid;
  t.cols = *cols;
  t.rows = *rows;
  t.exit = *ex;
  return t;
}

Result<std::vector<HeldTerminal>> held_terminals_from(const Json& v) {
  if (!v.is_array()) return fail("invalid type: expected a sequence of HeldTerminal");
  std::vector<HeldTerminal> out;
  for (const auto& e : v) {
    auto t = held_terminal_from(e);
    if (!t) return std::unexpected(t.error());
    out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace

std::string frame(std::uint8_t kind, std::uint32_t terminal, std::string_view payload) {
  std::string out(kHeaderSize + payload.size(), '\0');
  out[0] = static_cast<char>(kind);
  put_u32(out.data() + 1, terminal);
  put_u32(out.data() + 5, static_cast<std::uint32_t>(payload.size()));
  if (!payload.empty()) std::memcpy(out.data() + kHeaderSize, payload.data(), payload.size());
  return out;
}

Result<std::optional<Frame>> read_frame(int fd) {
  unsigned char header[kHeaderSize];
  auto got = read_full(fd, reinterpret_cast<char*>(header), kHeaderSize);
  if (!got) return std::unexpected(got.error());
  if (*got < kHeaderSize) return std::optional<Frame>{};
  Frame f;
  f.kind = header[0];
  f.terminal = get_u32(header + 1);
  std::uint32_t len = get_u32(header + 5);
  if (len > kMaxPayload) return fail(fmt::format("holder frame of {} bytes", len));
  f.payload.assign(len, '\0');
  got = read_full(fd, f.payload.data(), len);
  if (!got) return std::unexpected(got.error());
  if (*got < len)
    return fail(fmt::format("holder frame ended after {} of {} payload bytes", *got, len));
  return std::optional<Frame>(std::move(f));
}

Exit exit_of_status(int status) {
  Exit e;
  if (WIFEXITED(status)) {
    e.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.signal = WTERMSIG(status);
  }
  return e;
}

OrderedJson exit_json(const Exit& e) {
  OrderedJson v = OrderedJson::object();
  v["code"] = e.code ? OrderedJson(*e.code) : OrderedJson(nullptr);
  v["signal"] = e.signal ? OrderedJson(*e.signal) : OrderedJson(nullptr);
  return v;
}

OrderedJson held_terminal_json(const HeldTerminal& t) {
  OrderedJson v = OrderedJson::object();
  v["id"] = t.id;
  v["pid"] = t.pid;
  v["cols"] = t.cols;
  v["rows"] = t.rows;
  v["exit"] = t.exit ? exit_json(*t.exit) : OrderedJson(nullptr);
  return v;
}

std::string encode_hello() {
  OrderedJson v = OrderedJson::object();
  v["version"] = 1;
  return json_frame(FrameKind::Hello, 0, v);
}

std::string encode_welcome(const Welcome& w) {
  OrderedJson v = OrderedJson::object();
  v["version"] = w.version;
  v["instance"] = w.instance;
  v["pid"] = w.pid;
  v["build"] = w.build;
  v["previous"] = w.previous;
  OrderedJson list = OrderedJson::array();
  for (const auto& t : w.terminals) list.push_back(held_terminal_json(t));
  v["terminals"] = std::move(list);
  return json_frame(FrameKind::Welcome, 0, v);
}

std::string spawn_payload(std::uint32_t terminal, const Spawn& s) {
  OrderedJson v = OrderedJson::object();
  v["argv"] = s.argv;
  OrderedJson env = OrderedJson::object();
  for (const auto& [k, val] : s.env) env[k] = val;
  v["env"] = std::move(env);
  v["cwd"] = s.cwd;
  v["cols"] = s.cols;
  v["rows"] = s.rows;
  return json_frame(FrameKind::Spawn, terminal, v);
}

std::string encode_size(std::uint32_t terminal, const Size& s) {
  OrderedJson v = OrderedJson::object();
  v["cols"] = s.cols;
  v["rows"] = s.rows;
  return json_frame(FrameKind::Size, terminal, v);
}

std::string encode_signal(std::uint32_t terminal, const Signal& s) {
  OrderedJson v = OrderedJson::object();
  v["signal"] = s.signal;
  return json_frame(FrameKind::Signal, terminal, v);
}

std::string encode_control(HolderControl mode) {
  OrderedJson v = mode == HolderControl::Handover ? "handover" : "shutdown";
  return json_frame(FrameKind::Control, 0, v);
}

std::string encode_spawned(std::uint32_t terminal, const Spawned& s) {
  OrderedJson v = OrderedJson::object();
  v["pid"] = s.pid;
  return json_frame(FrameKind::Spawned, terminal, v);
}

std::string encode_spawn_failed(std::uint32_t terminal, const SpawnFailed& s) {
  OrderedJson v = OrderedJson::object();
  v["error"] = s.error;
  return json_frame(FrameKind::SpawnFailed, terminal, v);
}

std::string encode_exit(std::uint32_t terminal, const Exit& e) {
  return json_frame(FrameKind::Exit, terminal, exit_json(e));
}

std::string encode_foreground(std::uint32_t terminal, const Foreground& f) {
  OrderedJson v = OrderedJson::object();
  v["pgid"] = f.pgid;
  return json_frame(FrameKind::Foreground, terminal, v);
}

Result<Hello> decode_hello(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  auto f = Fields::of(*v, {"version"}, "Hello");
  if (!f) return std::unexpected(f.error());
  auto version = json_record::need(*f, "version", json_record::to_u32);
  if (!version) return std::unexpected(version.error());
  return Hello{*version};
}

Result<Spawn> decode_spawn(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  auto f = Fields::of(*v, {"argv", "env", "cwd", "cols", "rows"}, "Spawn");
  if (!f) return std::unexpected(f.error());
  Spawn s;
  auto argv = json_record::need(*f, "argv", json_record::to_strings);
  if (!argv) return std::unexpected(argv.error());
  auto env = json_record::need(*f, "env", json_record::to_string_map);
  if (!env) return std::unexpected(env.error());
  auto cwd = json_record::need(*f, "cwd", json_record::to_string);
  if (!cwd) return std::unexpected(cwd.error());
  auto cols = json_record::need(*f, "cols", json_record::to_u16);
  if (!cols) return std::unexpected(cols.error());
  auto rows = json_record::need(*f, "rows", json_record::to_u16);
  if (!rows) return std::unexpected(rows.error());
  s.argv = std::move(*argv);
  s.env = std::move(*env);
  s.cwd = std::move(*cwd);
  s.cols = *cols;
  s.rows = *rows;
  return s;
}

Result<Size> decode_size(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  auto f = Fields::of(*v, {"cols", "rows"}, "Size");
  if (!f) return std::unexpected(f.error());
  auto cols = json_record::need(*f, "cols", json_record::to_u16);
  if (!cols) return std::unexpected(cols.error());
  auto rows = json_record::need(*f, "rows", json_record::to_u16);
  if (!rows) return std::unexpected(rows.error());
  return Size{*cols, *rows};
}

Result<Signal> decode_signal(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  auto f = Fields::of(*v, {"signal"}, "Signal");
  if (!f) return std::unexpected(f.error());
  auto sig = json_record::need(*f, "signal", json_record::to_i32);
  if (!sig) return std::unexpected(sig.error());
  return Signal{*sig};
}

Result<HolderControl> decode_control(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  std::string word;
  if (v->is_string()) {
    word = v->get<std::string>();
  } else if (v->is_object() && v->size() == 1 && v->begin().value().is_null()) {
    word = v->begin().key();
  } else {
    return fail("invalid type: expected `handover` or `shutdown`");
  }
  if (word == "handover") return HolderControl::Handover;
  if (word == "shutdown") return HolderControl::Shutdown;
  return fail(fmt::format("unknown variant `{}`, expected `handover` or `shutdown`", word));
}

Result<Welcome> decode_welcome(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  auto f = Fields::of(*v, {"version", "instance", "pid", "build", "previous", "terminals"},
                      "Welcome");
  if (!f) return std::unexpected(f.error());
  Welcome w;
  auto version = json_record::need(*f, "version", json_record::to_u32);
  if (!version) return std::unexpected(version.error());
  auto instance = json_record::need(*f, "instance", json_record::to_string);
  if (!instance) return std::unexpected(instance.error());
  auto pid = json_record::need(*f, "pid", json_record::to_u32);
  if (!pid) return std::unexpected(pid.error());
  auto build = json_record::need(*f, "build", json_record::to_string);
  if (!build) return std::unexpected(build.error());
  auto previous = json_record::need(*f, "previous", json_record::to_string);
  if (!previous) return std::unexpected(previous.error());
  auto terminals = json_record::need(*f, "terminals", held_terminals_from);
  if (!terminals) return std::unexpected(terminals.error());
  w.version = *version;
  w.instance = std::move(*instance);
  w.pid = *pid;
  w.build = std::move(*build);
  w.previous = std::move(*previous);
  w.terminals = std::move(*terminals);
  return w;
}

Result<Spawned> decode_spawned(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  auto f = Fields::of(*v, {"pid"}, "Spawned");
  if (!f) return std::unexpected(f.error());
  auto pid = json_record::need(*f, "pid", json_record::to_u32);
  if (!pid) return std::unexpected(pid.error());
  return Spawned{*pid};
}

Result<SpawnFailed> decode_spawn_failed(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  auto f = Fields::of(*v, {"error"}, "SpawnFailed");
  if (!f) return std::unexpected(f.error());
  auto err = json_record::need(*f, "error", json_record::to_string);
  if (!err) return std::unexpected(err.error());
  return SpawnFailed{std::move(*err)};
}

Result<Exit> decode_exit(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  return exit_from(*v);
}

Result<Foreground> decode_foreground(std::string_view payload) {
  auto v = parse_payload(payload);
  if (!v) return std::unexpected(v.error());
  auto f = Fields::of(*v, {"pgid"}, "Foreground");
  if (!f) return std::unexpected(f.error());
  auto pgid = json_record::need(*f, "pgid", json_record::to_i32);
  if (!pgid) return std::unexpected(pgid.error());
  return Foreground{*pgid};
}

const std::string& build_identity() {
  static const std::string identity = [] {
    const std::string& path = platform::unix::exe_path();
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::string();
    return fmt::format("{}:{}:{}:{}", static_cast<unsigned long long>(st.st_dev),
                       static_cast<unsigned long long>(st.st_ino),
                       static_cast<long long>(st.st_mtim.tv_sec),
                       static_cast<long long>(st.st_size));
  }();
  return identity;
}

}  // namespace holder_proto
