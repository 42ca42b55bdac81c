#include "terminal/dcs.hpp"

#include <algorithm>
#include <iterator>
#include <memory_resource>
#include <new>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lib/log.hpp"

namespace vorlen::terminal::dcs {

namespace {

constexpr std::string_view kScope = "terminal_dcs";

template <class T>
std::pmr::string join(std::span<const T> values, std::pmr::memory_resource* memory) {
  std::pmr::string out(memory);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "{}", static_cast<unsigned>(values[i]));
  }
  return out;
}

}  // namespace

Setting setting_of(std::span<const std::uint8_t> request) {
  if (request.size() == 1) {
    switch (request[0]) {
      case 'm':
        return Setting::sgr;
      case 'r':
        return Setting::decstbm;
      case 's':
        return Setting::decslrm;
      default:
        return Setting::none;
    }
  }
  if (request.size() == 2 && request[0] == ' ' && request[1] == 'q') return Setting::decscusr;
  return Setting::none;
}

void Handler::release() {
  std::pmr::vector<std::uint8_t>(allocator_).swap(xtgettcap_);
  decrqss_len_ = 0;
}

void Handler::hook(const DcsRecord& rec) {
  release();
  state_ = State::ignore;
  const auto inter = rec.intermediates();
  if (inter.size() == 1 && rec.final == 'q') {
    if (inter[0] == '$') {
      state_ = State::decrqss;
      return;
    }
    if (inter[0] == '+') {
      try {
        xtgettcap_.reserve(kInitialCapacity);
      } catch (const std::bad_alloc&) {
        lib::log::info(kScope, "error initializing DCS hook, will ignore hook err={}", Error::OutOfMemory);
        return;
      }
      state_ = State::xtgettcap;
      return;
    }
  }
  if (!lib::log::has_sink()) return;
  try {
    lib::log::info(kScope, "unknown DCS hook: .{{ .intermediates = {{ {} }}, .params = {{ {} }}, .final = {} }}",
                   std::string_view(join(inter, allocator_)), std::string_view(join(rec.params(), allocator_)),
                   static_cast<unsigned>(rec.final));
  } catch (const std::bad_alloc&) {
    lib::log::warn(kScope, "error listing unknown DCS hook final={} err={}", static_cast<unsigned>(rec.final),
                   Error::OutOfMemory);
  }
}

void Handler::fail_put(Error e) {
  lib::log::info(kScope, "error putting byte into DCS handler err={}", e);
  release();
  state_ = State::ignore;
}

void Handler::put(std::uint8_t byte) {
  switch (state_) {
    case State::idle:
    case State::ignore:
      return;
    case State::decrqss:
      if (decrqss_len_ >= decrqss_.size()) return fail_put(Error::NoSpaceLeft);
      decrqss_[decrqss_len_++] = byte;
      return;
    case State::xtgettcap:
      if (xtgettcap_.size() >= kDataLimit) return fail_put(Error::NoSpaceLeft);
      try {
        xtgettcap_.push_back(byte);
      } catch (const std::bad_alloc&) {
        fail_put(Error::OutOfMemory);
      }
      return;
  }
}

Request Handler::unhook() {
  // Made with the handler's resource, so that taking the collected data
  // moves it instead of copying it into other memory.
  Request req{.capabilities = std::pmr::vector<std::uint8_t>(allocator_)};
  switch (state_) {
    case State::idle:
    case State::ignore:
      break;
    case State::decrqss:
      req.kind = Request::Kind::decrqss;
      req.setting = setting_of(std::span(decrqss_.data(), decrqss_len_));
      break;
    case State::xtgettcap:
      req.kind = Request::Kind::xtgettcap;
      req.capabilities = std::move(xtgettcap_);
      break;
  }
  release();
  state_ = State::idle;
  return req;
}

std::expected<void, Error> Handler::set_terminal_name(std::string_view name) {
  if (name.size() > kMaxTerminalName) return std::unexpected(Error::InvalidValue);
  std::copy(name.begin(), name.end(), name_.begin());
  name_len_ = name.size();
  return {};
}

// --- DECRQSS ---------------------------------------------------------------

namespace {

class ReplyWriter {
 public:
  explicit ReplyWriter(Reply& r) : r_(r) {}
  template <class... Args>
  bool put(fmt::format_string<Args...> f, Args&&... args) {
    const std::size_t room = Reply::kCapacity - r_.len;
    const auto res = fmt::format_to_n(r_.data.data() + r_.len, room, f, std::forward<Args>(args)...);
    if (res.size > room) {
      ok_ = false;
      r_.len = Reply::kCapacity;
      return false;
    }
    r_.len += res.size;
    return true;
  }
  bool ok() const { return ok_; }

 private:
  Reply& r_;
  bool ok_ = true;
};

void write_color(ReplyWriter& w, const style::Color& c, bool background) {
  using K = style::Color::Kind;
  if (c.kind == K::palette) {
    const unsigned n = c.payload[0];
    if (n < 8)
      w.put(";{}{}", background ? 4 : 3, n);
    else if (n < 16)
      w.put(";{}{}", background ? 10 : 9, n - 8);
    else
      w.put(";{}:5:{}", background ? 48 : 38, n);
  } else if (c.kind == K::rgb) {
    w.put(";{}:2::{}:{}:{}", background ? 48 : 38, c.payload[0], c.payload[1], c.payload[2]);
  }
}

void write_sgr(ReplyWriter& w, const style::Style& s) {
  using S = style::Style;
  w.put("0");
  if (s.flags & S::kBold) w.put(";1");
  if (s.flags & S::kFaint) w.put(";2");
  if (s.flags & S::kItalic) w.put(";3");
  const auto ul = s.underline();
  if (ul == style::Underline::single)
    w.put(";4");
  else if (ul != style::Underline::none)
    w.put(";4:{}", static_cast<unsigned>(ul));
  if (s.flags & S::kOverline) w.put(";53");
  if (s.flags & S::kBlink) w.put(";5");
  if (s.flags & S::kInverse) w.put(";7");
  if (s.flags & S::kInvisible) w.put(";8");
  if (s.flags & S::kStrikethrough) w.put(";9");
  write_color(w, s.fg_color, false);
  write_color(w, s.bg_color, true);
  w.put("m");
}

}  // namespace

std::expected<Reply, Error> decrqss_content(Setting setting, const Settings& v) {
  Reply r;
  ReplyWriter w(r);
  switch (setting) {
    case Setting::none:
      break;
    case Setting::sgr:
      write_sgr(w, v.pen);
      break;
    case Setting::decscusr: {
      unsigned digit = 1;
      switch (v.cursor) {
        case CursorVisual::block:
        case CursorVisual::block_hollow:
          digit = 1;
          break;
        case CursorVisual::underline:
          digit = 3;
          break;
        case CursorVisual::bar:
          digit = 5;
          break;
      }
      w.put("{} q", v.cursor_blinking ? digit : digit + 1);
      break;
    }
    case Setting::decstbm:
      w.put("{};{}r", unsigned{v.top} + 1, unsigned{v.bottom} + 1);
      break;
    case Setting::decslrm:
      if (v.left_right_margins) w.put("{};{}s", unsigned{v.left} + 1, unsigned{v.right} + 1);
      break;
  }
  if (!w.ok()) return std::unexpected(Error::WriteFailed);
  return r;
}

std::expected<Reply, Error> decrqss_reply(Setting setting, const Settings& values) {
  auto content = decrqss_content(setting, values);
  if (!content) return std::unexpected(content.error());
  Reply r;
  ReplyWriter w(r);
  w.put("\x1bP{}$r{}\x1b\\", content->len > 0 ? 1 : 0, content->view());
  if (!w.ok()) return std::unexpected(Error::WriteFailed);
  return r;
}

// --- XTGETTCAP -------------------------------------------------------------

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_hex(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

// Values are written with the control bytes as words (ESC, BEL, BS, TAB, LF,
// DEL); a space next to such a word only separates.
std::string decode_value(std::string_view text) {
  auto control = [](std::string_view w) -> int {
    if (w == "ESC") return 0x1B;
    if (w == "BEL") return 0x07;
    if (w == "BS") return 0x08;
    if (w == "TAB") return 0x09;
    if (w == "LF") return 0x0A;
    if (w == "DEL") return 0x7F;
    return -1;
  };
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t sp = text.find(' ', start);
    words.push_back(text.substr(start, sp == std::string_view::npos ? sp : sp - start));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int c = control(words[i]);
    if (c >= 0)
      out += static_cast<char>(c);
    else
      out += words[i];
    if (i + 1 < words.size() && c < 0 && control(words[i + 1]) < 0) out += ' ';
  }
  return out;
}

struct Capability {
  std::string key;
  std::string reply;
};

constexpr std::string_view kBooleans[] = {"am",  "hs",  "km",  "AX",   "Tc",   "Su",   "XT",     "npc",
                                          "mir", "ccc", "bce", "mc5i", "msgr", "xenl", "fullkbd"};

constexpr std::pair<std::string_view, std::string_view> kValues[] = {
    {"xr", R"(ESC P>\\|[ -~]+a ESC \\)"},
    {"Co", "256"},
    {"op", "ESC [39;49m"},
    {"il", R"(\E[%p1%dL)"},
    {"rc", "ESC 8"},
    {"ht", "TAB"},
    {"el", "ESC [K"},
    {"sc", "ESC 7"},
    {"ed", "ESC [J"},
    {"dl", R"(\E[%p1%dM)"},
    {"ri", "ESC M"},
    {"u6", R"(\E[%i%d;%dR)"},
    {"cr", R"(\r)"},
    {"it", "8"},
    {"u7", "ESC [6n"},
    {"u8", R"(\E[?%[;0123456789]c)"},
    {"u9", "ESC [c"},
    {"TN", "xterm-vorlen"},
    {"fd", "ESC [?1004l"},
    {"fe", "ESC [?1004h"},
    {"oc", R"(ESC ]104\007)"},
    {"Ss", R"(\E[%p1%d q)"},
    {"Se", "ESC [0 q"},
    {"Ms", R"(\E]52;%p1%s;%p2%s\007)"},
    {"E3", "ESC [3J"},
    {"BD", "ESC [?2004l"},
    {"BE", "ESC [?2004h"},
    {"PS", "ESC [200~"},
    {"PE", "ESC [201~"},
    {"XM", R"(\E[?1006;1000%?%p1%{1}%=%th%el%;)"},
    {"xm", R"(\E[<%i%p3%d;%p1%d;%p2%d;%?%p4%tM%em%;)"},
    {"RV", "ESC [>c"},
    {"rv", R"(ESC \\[[0-9]+;[0-9]+;[0-9]+c)"},
    {"XR", "ESC [>0q"},
    {"Cmg", R"(\E[%i%p1%d;%p2%ds)"},
    {"cup", R"(\E[%i%p1%d;%p2%dH)"},
    {"bel", "BEL"},
    {"vpa", R"(\E[%i%p1%dd)"},
    {"cbt", "ESC [Z"},
    {"csr", R"(\E[%i%p1%d;%p2%dr)"},
    {"cub", R"(\E[%p1%dD)"},
    {"knp", "ESC [6~"},
    {"cud", R"(\E[%p1%dB)"},
    {"tsl", "ESC ]2;"},
    {"cuf", R"(\E[%p1%dC)"},
    {"tbc", "ESC [3g"},
    {"kbs", "DEL"},
    {"cuu", R"(\E[%p1%dA)"},
    {"sgr", R"(%?%p9%t\E(0%e\E(B%;\E[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?%p7%t;8%;m)"},
    {"rin", R"(\E[%p1%dT)"},
    {"dch", R"(\E[%p1%dP)"},
    {"kpp", "ESC [5~"},
    {"dim", "ESC [2m"},
    {"kri", "ESC [1;2A"},
    {"dl1", "ESC [M"},
    {"dsl", R"(ESC ]2;\007)"},
    {"ech", R"(\E[%p1%dX)"},
    {"rs1", R"(ESC ] ESC \\ ESC c)"},
    {"el1", "ESC [1K"},
    {"rev", "ESC [7m"},
    {"fsl", "BEL"},
    {"rep", R"(%p1%c\E[%p2%{1}%-%db)"},
    {"hpa", R"(\E[%i%p1%dG)"},
    {"hts", "ESC H"},
    {"ich", R"(\E[%p1%d@)"},
    {"il1", "ESC [L"},
    {"ind", R"(\n)"},
    {"RGB", "8"},
    {"indn", R"(\E[%p1%dS)"},
    {"ich1", "ESC [@"},
    {"home", "ESC [H"},
    {"dch1", "ESC [P"},
    {"ritm", "ESC [23m"},
    {"kind", "ESC [1;2B"},
    {"rmam", "ESC [?7l"},
    {"cols", "80"},
    {"rmir", "ESC [4l"},
    {"rmkx", "ESC [?1l ESC >"},
    {"rmso", "ESC [27m"},
    {"rmul", "ESC [24m"},
    {"rmxx", "ESC [29m"},
    {"cuu1", "ESC [A"},
    {"sgr0", "ESC (B ESC [m"},
    {"sitm", "ESC [3m"},
    {"acsc", R"(++\,\,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~)"},
    {"smam", "ESC [?7h"},
    {"smir", "ESC [4h"},
    {"smkx", "ESC [?1h ESC ="},
    {"smso", "ESC [7m"},
    {"smul", "ESC [4m"},
    {"smxx", "ESC [9m"},
    {"cuf1", "ESC [C"},
    {"cud1", "LF"},
    {"cub1", "BS"},
    {"bold", "ESC [1m"},
    {"kxIN", "ESC [I"},
    {"Clmg", "ESC [s"},
    {"Smol", "ESC [53m"},
    {"Rmol", "ESC [55m"},
    {"Dsmg", "ESC [?69l"},
    {"Enmg", "ESC [?69h"},
    {"kcbt", "ESC [Z"},
    {"kend", "ESC OF"},
    {"kent", "ESC OM"},
    {"Sync", R"(\E[?2026%?%p1%{1}%-%tl%eh%;)"},
    {"kcuu1", "ESC OA"},
    {"kcuf1", "ESC OC"},
    {"kcud1", "ESC OB"},
    {"kcub1", "ESC OD"},
    {"invis", "ESC [8m"},
    {"kdch1", "ESC [3~"},
    {"initc", R"(\E]4;%p1%d;rgb\:%p2%{255}%*%{1000}%/%2.2X/%p3%{255}%*%{1000}%/%2.2X/%p4%{255}%*%{1000}%/%2.2X\E\\)"},
    {"Smulx", R"(\E[4:%p1%dm)"},
    {"clear", "ESC [H ESC [2J"},
    {"kxOUT", "ESC [O"},
    {"blink", "ESC [5m"},
    {"civis", "ESC [?25l"},
    {"cnorm", "ESC [?12l ESC [?25h"},
    {"smcup", "ESC [?1049h"},
    {"smacs", "ESC (0"},
    {"setaf", R"(\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m)"},
    {"flash", "ESC [?5h$<100/> ESC [?5l"},
    {"cvvis", "ESC [?12;25h"},
    {"setab", R"(\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m)"},
    {"pairs", "32767"},
    {"lines", "24"},
    {"rmcup", "ESC [?1049l"},
    {"khome", "ESC OH"},
    {"kich1", "ESC [2~"},
    {"rmacs", "ESC (B"},
    {"kmous", "ESC [<"},
    {"colors", "256"},
    {"Setulc", R"(\E[58:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m)"},
    {"setrgbb", R"(\E[48:2:%p1%d:%p2%d:%p3%dm)"},
    {"setrgbf", R"(\E[38:2:%p1%d:%p2%d:%p3%dm)"},
};

std::string key_of(std::string_view name) {
  std::string k;
  append_hex(k, name);
  return k;
}

Capability boolean(std::string_view name) {
  std::string key = key_of(name);
  return {key, "\x1bP1+r" + key + "\x1b\\"};
}

Capability valued(std::string_view name, std::string_view value) {
  std::string key = key_of(name);
  std::string reply = "\x1bP1+r" + key + "=";
  append_hex(reply, value);
  reply += "\x1b\\";
  return {std::move(key), std::move(reply)};
}

// Function keys, cursor and editing keys with their modified forms.
void add_keys(std::vector<Capability>& out) {
  constexpr unsigned kMods[] = {0, 2, 5, 6, 3, 4};
  constexpr char kLetters[] = {'P', 'Q', 'R', 'S'};
  constexpr unsigned kCodes[] = {15, 17, 18, 19, 20, 21, 23, 24};
  for (unsigned n = 1; n <= 63; ++n) {
    const unsigned g = (n - 1) / 12;
    const unsigned k = (n - 1) % 12 + 1;
    const unsigned m = kMods[g];
    std::string v;
    if (k <= 4)
      v = m == 0 ? fmt::format("\x1bO{}", kLetters[k - 1]) : fmt::format("\x1b[1;{}{}", m, kLetters[k - 1]);
    else
      v = m == 0 ? fmt::format("\x1b[{}~", kCodes[k - 5]) : fmt::format("\x1b[{};{}~", kCodes[k - 5], m);
    out.push_back(valued(fmt::format("kf{}", n), v));
  }
  constexpr std::pair<std::string_view, char> kCursor[] = {{"kUP", 'A'},  {"kDN", 'B'},  {"kRIT", 'C'},
                                                           {"kLFT", 'D'}, {"kHOM", 'H'}, {"kEND", 'F'}};
  constexpr std::pair<std::string_view, unsigned> kEdit[] = {{"kIC", 2}, {"kDC", 3}, {"kPRV", 5}, {"kNXT", 6}};
  for (unsigned suffix = 2; suffix <= 7; ++suffix) {
    const std::string sfx = suffix == 2 ? "" : fmt::format("{}", suffix);
    for (auto [name, letter] : kCursor)
      out.push_back(valued(fmt::format("{}{}", name, sfx), fmt::format("\x1b[1;{}{}", suffix, letter)));
    for (auto [name, code] : kEdit)
      out.push_back(valued(fmt::format("{}{}", name, sfx), fmt::format("\x1b[{};{}~", code, suffix)));
  }
}

const std::vector<Capability>& table() {
  static const std::vector<Capability> t = [] {
    std::vector<Capability> out;
    for (auto name : kBooleans) out.push_back(boolean(name));
    add_keys(out);
    for (auto [name, value] : kValues) out.push_back(valued(name, decode_value(value)));
    std::sort(out.begin(), out.end(), [](const Capability& a, const Capability& b) {
      return std::pair(a.key.size(), std::string_view(a.key)) < std::pair(b.key.size(), std::string_view(b.key));
    });
    return out;
  }();
  return t;
}

}  // namespace

std::optional<std::string_view> capability_reply(std::string_view hex_key) {
  if (hex_key.size() < 4 || hex_key.size() > 14) return std::nullopt;
  const auto& t = table();
  const auto it = std::lower_bound(t.begin(), t.end(), hex_key, [](const Capability& c, std::string_view k) {
    return std::pair(c.key.size(), std::string_view(c.key)) < std::pair(k.size(), k);
  });
  if (it == t.end() || it->key != hex_key) return std::nullopt;
  return it->reply;
}

std::size_t capability_count() { return table().size(); }

std::string_view terminal_name_reply(std::string_view name, std::array<char, 300>& buf) {
  name = name.substr(0, Handler::kMaxTerminalName);
  std::size_t n = 0;
  for (char c : std::string_view("\x1bP1+r544E=")) buf[n++] = c;
  for (unsigned char c : name) {
    buf[n++] = kHex[c >> 4];
    buf[n++] = kHex[c & 15];
  }
  buf[n++] = '\x1b';
  buf[n++] = '\\';
  return {buf.data(), n};
}

}  // namespace vorlen::terminal::dcs
