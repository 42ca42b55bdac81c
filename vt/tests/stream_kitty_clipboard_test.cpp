// The kitty clipboard protocol end to end: reads, write transactions, grants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vt_driver.hpp"

namespace vorlen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Outcome = terminal::stream_terminal::ClipboardWriteResult::Outcome;

constexpr std::string_view kSt = "\x1b\\";

std::string b64(std::string_view s) {
  static constexpr std::string_view a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (; i + 3 <= s.size(); i += 3) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    for (int k : {18, 12, 6, 0}) out += a[(v >> k) & 63];
  }
  if (s.size() - i == 1) {
    const unsigned v = p[i] << 16;
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (s.size() - i == 2) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

std::string k5522(std::string_view meta, std::string_view payload = {}, bool with_payload = true) {
  std::string s = "\x1b]5522;" + std::string(meta);
  if (with_payload) s += ";" + std::string(payload);
  return s + std::string(kSt);
}

std::string reply(std::string_view body) { return "\x1b]5522;" + std::string(body) + std::string(kSt); }

DriverHost reader(std::vector<std::pair<std::string, std::string>> items) {
  DriverHost h;
  h.clipboard_items = std::move(items);
  return h;
}

DriverHost writer(std::optional<Outcome> answer = Outcome::done) {
  DriverHost h;
  h.clipboard_write = true;
  h.clipboard_write_answer = answer;
  return h;
}

DriverRun run(std::string_view bytes, const DriverHost& host) { return drive(bytes, 10, 2, {}, host); }

// --- Reads -----------------------------------------------------------------

TEST(KittyClipboardRead, AnswersOkDataDone) {
  const DriverRun r = run(k5522("type=read", b64("text/plain")), reader({{"text/plain", "hi"}}));
  EXPECT_EQ(r.replies, reply("type=read:status=OK") + reply("type=read:status=DATA:mime=dGV4dC9wbGFpbg==;aGk=") +
                           reply("type=read:status=DONE"));
  EXPECT_EQ(r.effects.front(), "clipboard_read: kind=0 types= text/plain");
}

TEST(KittyClipboardRead, IdsAreSanitisedAndCut) {
  const DriverRun r = run(k5522("type=read:id=a/b c", b64("text/plain")), reader({}));
  EXPECT_EQ(r.replies, reply("type=read:status=OK:id=abc") + reply("type=read:status=DONE:id=abc"));
  const DriverRun long_id = run(k5522("type=read:id=" + std::string(600, 'x'), b64("a")), reader({}));
  EXPECT_THAT(long_id.replies, ::testing::HasSubstr(":id=" + std::string(512, 'x') + "\x1b"));
}

TEST(KittyClipboardRead, MalformedCommandsAreIgnored) {
  for (const std::string& bytes : {k5522("type=read", "dGV4dA"), k5522("type=READ", b64("a")),
                                   k5522("type=read:", b64("a")), k5522("", b64("a")), k5522("loc=primary")}) {
    const DriverRun r = run(bytes, reader({{"a", "x"}}));
    EXPECT_THAT(r.effects, IsEmpty()) << escape_bytes(bytes);
  }
}

TEST(KittyClipboardRead, RequestFields) {
  const DriverRun five = run(k5522("type=read", b64("a b\tc\nd e")), reader({}));
  EXPECT_EQ(five.effects.front(), "clipboard_read: kind=0 types= a b c d");
  const DriverRun list = run(k5522("type=read:loc=primary", b64(".")), reader({}));
  EXPECT_EQ(list.effects.front(), "clipboard_read: kind=2 types= (list=true granted=false pw=false name=)");
  EXPECT_EQ(run(k5522("type=read:loc=Primary", b64("a")), reader({})).effects.front(),
            "clipboard_read: kind=0 types= a");
  // A password without a name is not a password.
  EXPECT_EQ(run(k5522("type=read:pw=" + b64("s"), b64("a")), reader({})).effects.front(),
            "clipboard_read: kind=0 types= a");
  EXPECT_EQ(run(k5522("type=read:pw=" + b64("s") + ":name=" + b64("vim"), b64("a")), reader({})).effects.front(),
            "clipboard_read: kind=0 types= a (list=false granted=false pw=true name=vim)");
}

TEST(KittyClipboardRead, ListsTypesAndCutsLargeItems) {
  DriverHost host = reader({{"text/plain", std::string(5000, 'z')}});
  host.clipboard_types = {"text/plain", "image/png"};
  const DriverRun r = run(k5522("type=read:loc=primary", b64(". text/plain")), host);
  const std::string mime = ":mime=" + b64("text/plain") + ";";
  EXPECT_EQ(r.replies, reply("type=read:status=OK:loc=primary") +
                           reply("type=read:status=DATA:mime=" + b64(".") + ";" + b64("text/plain image/png\n")) +
                           reply("type=read:status=DATA" + mime + b64(std::string(4096, 'z'))) +
                           reply("type=read:status=DATA" + mime + b64(std::string(904, 'z'))) +
                           reply("type=read:status=DONE"));
}

TEST(KittyClipboardRead, RefusedWithoutAnswerOrCallback) {
  DriverHost silent = reader({});
  silent.clipboard_answers = 0;
  EXPECT_EQ(run(k5522("type=read:id=q", b64("a")), silent).replies, reply("type=read:status=EPERM:id=q"));
  EXPECT_EQ(run(k5522("type=read:id=q", b64("a")), DriverHost{}).replies, reply("type=read:status=EPERM:id=q"));
  DriverHost twice = reader({});
  twice.clipboard_answers = 2;
  const DriverRun r = run(k5522("type=read", b64("a")), twice);
  EXPECT_EQ(r.replies, reply("type=read:status=OK") + reply("type=read:status=DONE"));
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_EQ(r.log[0].message, "clipboard read replied more than once, ignoring");
}

// --- Write transactions ----------------------------------------------------

std::string wdata(std::string_view mime, std::string_view payload, std::string_view extra = {}) {
  return k5522("type=wdata" + (mime.empty() ? std::string() : ":mime=" + b64(mime)) + std::string(extra), payload);
}

TEST(KittyClipboardWrite, Transactions) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string effect;  // the host's write, empty when none
    std::string replies;
  };
  const std::string open = k5522("type=write:id=w");
  const std::string commit = wdata("", "");
  const std::string done = reply("type=write:status=DONE:id=w");
  const std::string einval = reply("type=write:status=EINVAL:id=w");
  const std::vector<Case> cases = {
      {"one item", open + wdata("text/plain", "aGk=") + commit, "kind=0 items=1 text/plain=hi", done},
      {"split group", open + wdata("text/plain", "aG") + wdata("text/plain", "k=") + commit,
       "kind=0 items=1 text/plain=hi", done},
      {"split anywhere", open + wdata("text/plain", "a") + wdata("text/plain", "GloaQ==") + commit,
       "kind=0 items=1 text/plain=hihi", done},
      {"two padded pieces", open + wdata("text/plain", "aGk=") + wdata("text/plain", "aGk=") + commit,
       "kind=0 items=1 text/plain=hihi", done},
      {"restart drops earlier bytes",
       open + wdata("a", "eA==") + wdata("b", "eQ==") + wdata("a", "aGk=") + commit, "kind=0 items=2 a=hi b=y", done},
      {"partial group then other type", open + wdata("a", "aG") + wdata("b", "aGk="), "", einval},
      {"partial group at commit", open + wdata("a", "aGk") + commit, "", einval},
      {"bad character", open + wdata("a", "a!k="), "", einval},
      {"data after padding", open + wdata("a", "aGk=aGk="), "", einval},
      {"aliases", open + wdata("text/plain", "aGk=") + k5522("type=walias:mime=" + b64("text/plain"), b64("UTF8_STRING TEXT")) +
                      k5522("type=walias:mime=" + b64("image/png"), b64("x/y")) + commit,
       "kind=0 items=3 text/plain=hi UTF8_STRING=hi TEXT=hi", done},
      {"walias without mime", open + k5522("type=walias", b64("a")), "", einval},
      {"empty commit", open + commit, "kind=0 items=0", done},
      {"primary", k5522("type=write:id=w:loc=primary") + commit, "kind=2 items=0", done},
      {"second write replaces the first silently", open + wdata("a", "eA==") + open + commit, "kind=0 items=0", done},
      {"wdata without write", wdata("a", "eA==") + commit, "", ""},
      {"bad name in write leaves the transaction", open + wdata("a", "eA==") + k5522("type=write:name=!!") + commit,
       "kind=0 items=1 a=x", done},
      {"bad name in wdata ends it", open + wdata("a", "eA==", ":name=!!"), "", einval},
  };
  for (const Case& c : cases) {
    const DriverRun r = run(c.bytes, writer());
    std::vector<std::string> writes;
    for (const std::string& e : r.effects)
      if (e.starts_with("clipboard_write: ")) writes.push_back(e.substr(17));
    if (c.effect.empty()) EXPECT_THAT(writes, IsEmpty()) << c.name;
    else EXPECT_THAT(writes, ElementsAre(c.effect)) << c.name;
    EXPECT_EQ(r.replies, c.replies) << c.name;
  }
}

TEST(KittyClipboardWrite, HostAnswers) {
  const std::string bytes = k5522("type=write") + wdata("a", "eA==") + wdata("", "");
  EXPECT_EQ(run(bytes, writer(std::nullopt)).replies, reply("type=write:status=EPERM"));
  EXPECT_EQ(run(bytes, writer(Outcome::busy)).replies, reply("type=write:status=EBUSY"));
  EXPECT_EQ(run(bytes, DriverHost{}).replies, reply("type=write:status=ENOSYS"));
}

TEST(KittyClipboardWrite, SizeCap) {
  const std::string bytes = k5522("type=write") + wdata("a", b64("12345678")) + wdata("", "");
  auto with_cap = [&](std::uint64_t cap) {
    return drive_with(bytes, 10, 2, writer(), {},
                      [&](VorlenTerminal t) { t->stream.handler.kitty_clipboard_write_max = cap; });
  };
  EXPECT_EQ(with_cap(8).replies, reply("type=write:status=DONE"));
  EXPECT_EQ(with_cap(7).replies, reply("type=write:status=EFBIG"));
}

TEST(KittyClipboardWrite, RememberedPermissions) {
  // A write answered "done, remember" is granted next time under the same password and name.
  DriverHost host = writer();
  const std::string meta = "type=write:pw=" + b64("secret") + ":name=" + b64("vim");
  const std::string tx = k5522(meta) + wdata("", "");
  const DriverRun r = drive_with(tx + tx, 10, 2, host, {}, [](VorlenTerminal t) {
    t->stream.handler.effects.clipboard_write = [](void* c, const terminal::stream_terminal::ClipboardWriteRequest& req) {
      driver_detail::rec(c).run->effects.push_back(fmt::format("granted={} pw={}", req.granted, req.password_present));
      req.reply(req.reply_ctx, {Outcome::done, true});
    };
  });
  EXPECT_THAT(r.effects, ElementsAre("granted=false pw=true", ::testing::StartsWith("write_pty: "),
                                     "granted=true pw=true", ::testing::StartsWith("write_pty: ")));
}

}  // namespace
}  // namespace vorlen::test
