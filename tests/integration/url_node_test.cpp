// The URL parser against Node's URL class (the WHATWG URL standard's
// reference behaviour): every row of the URL and origin tables, and every
// address of the built-in manifests, give the same href, origin, protocol,
// host name and port, or fail in both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integrationen/katalog.hpp"
#include "integrationen/ursprung_faelle_test.hpp"
#include "platform/prozess.hpp"
#include "util/url.hpp"
#include "util/url_faelle_test.hpp"

namespace {

using nlohmann::json;

// Both parsers answer the same batch of addresses, and the answers are compared entry by entry as
// JSON. The test gathers the inputs into one vector, sends it to a single node process as an array
// on standard input and reads back an array in the same order. An entry is either five values or
// null, and unser builds that shape from the C++ parser's result.
constexpr const char* NODE_SKRIPT = R"(
const eingaben = JSON.parse(require('fs').readFileSync(0, 'utf8'));
process.stdout.write(JSON.stringify(eingaben.map((s) => {
  try {
    const u = new URL(s);
    return [u.href, u.origin, u.protocol, u.hostname, u.port];
  } catch {
    return null;
  }
})));
)";

json unser(const std::string& s) {
  // A rejected address becomes JSON null, as in the script's catch branch, so two rejections
  // compare equal.
  const auto u = kv::url::parsen(s);
  if (!u) return nullptr;
  // Node's protocol includes the colon, so it is added to the scheme here.
  return json::array({u->text(), kv::url::ursprung(*u), u->schema + ":", u->host, u->port});
}

TEST(UrlNode, EveryTableRowAgreesWithNodesUrl) {
  if (!kv::platform::programm_suchen("node"))
    FAIL() << "node is missing: install Node.js (apt-get install nodejs) to run this test";
  std::vector<std::string> eingaben;
  for (const auto& f : kv::url::faelle::SERIALISIERUNG) eingaben.emplace_back(f.eingabe);
  for (const auto& f : kv::url::faelle::URSPRUNG) eingaben.emplace_back(f.eingabe);
  for (const auto& f : kv::integrationen::faelle::URSPRUNG_PRUEFEN) eingaben.emplace_back(f.text);
  for (const auto& f : kv::integrationen::faelle::URSPRUNG_ERLAUBT) eingaben.emplace_back(f.adresse);
  for (const auto& f : kv::integrationen::faelle::AUF_URSPRUNG) eingaben.emplace_back(f.adresse);
  // Port 8443 is not the default of https, so Node keeps it in href, origin and port.
  const std::optional<std::string> basis = "https://cloud.example.org:8443";
  for (const auto& m : kv::integrationen::manifest_katalog()) {
    eingaben.push_back(kv::integrationen::basis_einsetzen(m.webview.start_url, basis));
    if (const auto* s = std::get_if<kv::integrationen::SessionKonfig>(&m.auth))
      eingaben.push_back(kv::integrationen::basis_einsetzen(s->login_url, basis));
  }
  kv::platform::ProzessOptionen o;
  o.eingabe = json(eingaben).dump();
  auto r = kv::platform::prozess_ausfuehren("node", {"-e", NODE_SKRIPT}, o);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->exit_code, 0) << r->fehler_ausgabe;
  const auto node = json::parse(r->ausgabe);
  // The loop indexes node by positions of eingaben, so unequal lengths must stop the test first.
  ASSERT_EQ(node.size(), eingaben.size());
  for (std::size_t i = 0; i < eingaben.size(); ++i) EXPECT_EQ(unser(eingaben[i]), node[i]) << eingaben[i];
}

}  // namespace
