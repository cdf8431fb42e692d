// The chat window's start script, run by node against a tiny page
// (chat_startskript.mjs): when it sends the client to the marker address,
// what it stores first, and every case in which it leaves the page alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integrationen/chat.hpp"
#include "programm_lauf.hpp"
#include "testing/hilfen.hpp"

namespace {

using Json = nlohmann::json;

Json ausfuehren(const std::string& href, const Json& local = Json::object(), const Json& session = Json::object(),
                bool werfen = false) {
  const auto ort = *kv::integrationen::chat_ort_aus("https://chat.localhost:8443");
  kv::testing::TempOrdner ordner;
  const Json eingabe = {{"script", kv::integrationen::chat_startskript(ort)},
                        {"href", href},
                        {"local", local},
                        {"session", session},
                        {"werfen", werfen}};
  auto r = kv::testing::run({"node", std::string(KV_SOURCE_DIR) + "/tests/integration/chat_startskript.mjs"},
                            eingabe.dump(), ordner.pfad());
  // A failed run is reported without ending the helper, since ASSERT_ cannot be used in a function
  // that returns a value. The "{}" stands in for empty output, on which the parser would throw.
  EXPECT_EQ(r.status, 0) << "node (install: apt-get install nodejs): " << r.err;
  return Json::parse(r.out.empty() ? "{}" : r.out);
}

TEST(ChatStartskript, AClientNotSignedInGoesOnceToTheMarkerWithItsFragment) {
  const std::string c = "https://chat.localhost:8443";
  const struct {
    std::string href;
    std::string ersetzt;
  } faelle[] = {
      {c + "/", c + "/?kv-anmelden=1"},
      {c + "/#/user/@bert:x.y", c + "/?kv-anmelden=1#/user/@bert:x.y"},
      {c + "/?x=1#/room/!r:x.y", c + "/?kv-anmelden=1#/room/!r:x.y"},
  };
  // The whole query is replaced while the fragment survives: "/?x=1#/room/!r:x.y" becomes
  // "/?kv-anmelden=1#/room/!r:x.y", without x=1.
  for (const auto& f : faelle) {
    const auto r = ausfuehren(f.href);
    EXPECT_EQ(r["ersetzt"], f.ersetzt) << f.href;
    EXPECT_EQ(r["session"], Json({{"kv_anmeldung", "1"}})) << f.href;
    EXPECT_EQ(r["local"], Json({{"mx_sso_hs_url", c}})) << f.href;
  }
  // An empty user id counts as not signed in.
  EXPECT_EQ(ausfuehren(c + "/", {{"mx_user_id", ""}})["ersetzt"], c + "/?kv-anmelden=1");
}

TEST(ChatStartskript, LeavesEveryOtherPageAlone) {
  const std::string c = "https://chat.localhost:8443";
  // The first four cases each differ from the expected origin in scheme, port or host. Then come
  // another path, a loginToken (even an empty one counts), a signed-in user, and the session mark
  // that the first redirect leaves, which prevents a second one.
  const struct {
    std::string href;
    Json local, session;
  } faelle[] = {
      {"http://chat.localhost:8443/", {}, {}},
      {"https://chat.localhost/", {}, {}},
      {"https://chat.localhost:9443/", {}, {}},
      {"https://fremd.localhost:8443/", {}, {}},
      {c + "/raum", {}, {}},
      {c + "/?loginToken=abc", {}, {}},
      {c + "/?a=1&loginToken=#/user/@bert:x.y", {}, {}},
      {c + "/", {{"mx_user_id", "@anna:chat.localhost"}}, {}},
      {c + "/", {}, {{"kv_anmeldung", "1"}}},
  };
  for (const auto& f : faelle) {
    // A {} in the table makes a null Json, but the results are compared as objects, so null
    // becomes an empty object here.
    const Json local = f.local.is_null() ? Json::object() : f.local, session = f.session.is_null() ? Json::object() : f.session;
    const auto r = ausfuehren(f.href, local, session);
    EXPECT_EQ(r["ersetzt"], nullptr) << f.href;
    EXPECT_EQ(r["local"], local) << f.href;
    EXPECT_EQ(r["session"], session) << f.href;
    EXPECT_EQ(r["geworfen"], false) << f.href;
  }
  // A storage that throws is swallowed.
  const auto r = ausfuehren(c + "/", {}, {}, true);
  EXPECT_EQ(r["ersetzt"], nullptr);
  EXPECT_EQ(r["geworfen"], false);
}

}  // namespace
