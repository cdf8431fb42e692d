/*
 * Tests the catalogue from two sides: the embedded documents against fixed tables of ids, counts
 * and selected rows, and manifeste_laden against small JSON manifests at and beyond the limits.
 * Those manifests start from gut or oauth, are changed by the case, dumped to text and loaded, so
 * they run through the reader as well as the checks. The origin, redirect and selector rules are
 * also driven directly from tables of input and expected result. Many problem texts are compared
 * in full, so a new wording or another order of the checks shows up here.
 */
#include "integrationen/katalog.hpp"

#include <functional>
#include <map>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integrationen/ursprung_faelle_test.hpp"

namespace kv::integrationen {
namespace {

using J = nlohmann::ordered_json;

// The ids in the order of the embedded documents. Position i here also labels document i in the
// size test, so a new integration goes in at the same position in both tables, and the counts
// further down change with it.
constexpr const char* KENNUNGEN[] = {
    "tolvarin", "nextcloud", "forgejo", "gitea", "codeberg", "gitlab", "mastodon", "pixelfed",
    "lemmy", "peertube", "mattermost", "rocketchat", "zulip", "element", "erpnext", "openproject",
    "odoo", "vikunja", "jellyfin", "immich", "audiobookshelf", "paperless", "bookstack", "miniflux",
    "wordpress", "discourse", "moodle", "bigbluebutton", "homeassistant", "keycloak", "authentik", "vaultwarden",
    "seafile", "ocis", "photoprism", "navidrome", "komga", "kavita", "hedgedoc", "penpot",
    "planka", "proxmox", "portainer", "grafana", "uptimekuma", "cockpit", "synology-dsm", "synology-photos",
    "synology-drive", "proxmox-backup", "proxmox-mail", "truenas", "qnap", "openmediavault", "unraid", "opnsense",
    "pfsense", "pihole", "adguardhome", "nginx-proxy-manager", "unifi", "netdata", "zabbix", "wazuh",
    "sonarr", "radarr", "prowlarr", "qbittorrent", "sabnzbd", "jellyseerr", "nodered", "esphome",
    "frigate", "plane", "affine", "docmost", "cryptpad", "nocodb", "zammad", "kimai",
    "freshrss", "matomo", "n8n", "gotify", "healthchecks", "lidarr", "bazarr", "fireflyiii",
    "actualbudget", "mealie", "tandoor", "linkwarden", "wallabag", "calibreweb", "stirlingpdf"
};

TEST(Katalog, BuiltInDocumentsGiveTheWholeTableInOrderWithoutProblems) {
  const auto r = manifeste_laden(eingebettete_manifeste());
  // The streamed front() is evaluated only when the expectation fails, and then the list holds at
  // least one problem.
  EXPECT_TRUE(r.probleme.empty()) << r.probleme.front();
  // This has to be fatal: with a longer catalogue the loop below would read past the end of
  // KENNUNGEN.
  ASSERT_EQ(r.katalog.size(), std::size(KENNUNGEN));
  for (std::size_t i = 0; i < r.katalog.size(); ++i) EXPECT_EQ(r.katalog[i].id, KENNUNGEN[i]) << i;
  // A fresh load equals the cached catalogue in content, and two calls return the same object,
  // which shows that it is handed out by reference and not rebuilt.
  EXPECT_EQ(manifest_katalog(), r.katalog);
  EXPECT_EQ(&manifest_katalog(), &manifest_katalog());
}

TEST(Katalog, DocumentsArePrettyPrintedWithinTheirSizes) {
  const auto docs = eingebettete_manifeste();
  // Fatal as well, because the loop uses i to index KENNUNGEN for its messages.
  ASSERT_EQ(docs.size(), 95u);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    // The bounds are in bytes and inclusive. A document that grows or shrinks past them fails
    // under its id.
    EXPECT_GE(docs[i].size(), 390u) << KENNUNGEN[i];
    EXPECT_LE(docs[i].size(), 862u) << KENNUNGEN[i];
    // Parsing and dumping must give back the same bytes: two blanks of indentation, no line break
    // at the end. It works only because J is ordered_json, which keeps the keys in written order;
    // plain nlohmann::json would sort them.
    EXPECT_EQ(docs[i], J::parse(docs[i]).dump(2)) << KENNUNGEN[i];
  }
}

TEST(Katalog, HoldsTheCountsOfTheCatalogue) {
  const auto& k = manifest_katalog();
  ASSERT_EQ(k.size(), 95u);
  int session = 0, oauth = 0, fill = 0, submit = 0, totp = 0, totp_fs = 0, totp_f = 0, totp_ohne = 0, basis = 0,
      hinweis = 0, gleich = 0, folgt_da = 0, beispiel = 0;
  std::map<std::string, int> kategorien;
  for (const auto& m : k) {
    // What holds for each built-in manifest is expected inside the loop; what differs between them
    // is counted and compared after it.
    EXPECT_EQ(m.origins.size(), 1u) << m.id;
    EXPECT_FALSE(m.fallback_fill) << m.id;
    EXPECT_FALSE(m.folgt) << m.id;
    ASSERT_TRUE(m.kategorie) << m.id;
    ++kategorien[*m.kategorie];
    // A bool adds 0 or 1, so these sums count the manifests for which the condition holds.
    hinweis += m.hinweis.has_value();
    if (m.basis_waehlbar) {
      ++basis;
      EXPECT_EQ(m.origins, std::vector<std::string>{"{basis}"}) << m.id;
      EXPECT_TRUE(m.webview.start_url.starts_with("{basis}")) << m.id;
      // Own-instance notes show an example address, apart from the fixed Nextcloud text.
      if (m.hinweis && m.hinweis->find("z. B. https://") != std::string::npos) ++beispiel;
    }
    if (const auto* s = std::get_if<SessionKonfig>(&m.auth)) {
      ++session;
      if (m.basis_waehlbar) {
        EXPECT_TRUE(s->login_url.starts_with("{basis}")) << m.id;
      }
      // Counts the integrations whose login page is also their start page.
      gleich += s->login_url == m.webview.start_url;
      fill += s->fill.has_value();
      submit += s->fill && s->fill->submit;
      if (s->totp) {
        // Splits the manifests with totp three ways: no fill, fill with submit, fill without
        // submit. The three parts must add up to totp, here 4 + 3 + 4 = 11.
        ++totp;
        EXPECT_EQ(*s->totp, "optional") << m.id;
        if (!s->fill) ++totp_ohne;
        else if (s->fill->submit) ++totp_fs;
        else ++totp_f;
      }
    } else {
      // Whatever is not a session must be oauth2, so a built-in manifest with the apikey driver
      // would fail here.
      EXPECT_EQ(treiber_name(m.auth), "oauth2") << m.id;
      ++oauth;
    }
  }
  // 94 sessions and 1 oauth2 make up the 95 manifests. Of the 58 with a fill, 48 name a submit
  // selector, which leaves 10 without one.
  EXPECT_EQ(session, 94);
  EXPECT_EQ(oauth, 1);
  EXPECT_EQ(fill, 58);
  EXPECT_EQ(submit, 48);
  EXPECT_EQ(totp, 11);
  EXPECT_EQ(totp_fs, 3);
  EXPECT_EQ(totp_f, 4);
  EXPECT_EQ(totp_ohne, 4);
  // The two manifests without a chosen instance are "tolvarin" and "codeberg", hence 95 - 2 = 93.
  // One of the 93, "nextcloud", has a note without an example address, hence 92. Only "codeberg"
  // has no note at all, hence 94.
  EXPECT_EQ(basis, 93);
  EXPECT_EQ(beispiel, 92);
  EXPECT_EQ(hinweis, 94);
  EXPECT_EQ(gleich, 48);
  // Searches the raw text, because a parsed folgt of false does not tell whether the key was
  // written. The pointer difference gives the position of m in the catalogue, which is also its
  // document's position as long as no document was left out.
  for (const auto& m : k) folgt_da += std::string_view(eingebettete_manifeste()[&m - k.data()]).find("\"folgt\"") != std::string_view::npos;
  EXPECT_EQ(folgt_da, 1);
  // The numbers add up to 95. Being a map, the comparison ignores the order written here, but a
  // category missing, added or spelled differently fails.
  const std::map<std::string, int> erwartet = {
      {"Partner", 1}, {"Cloud & Dateien", 3}, {"Git & DevOps", 4}, {"Social & Fediverse", 4}, {"Team-Chat", 4},
      {"Geschäft & Projekte", 9}, {"Medien & Fotos", 7}, {"Dokumente & Wissen", 10}, {"Foren & Web", 3},
      {"Konferenz & Lernen", 2}, {"Smart Home & Identität", 7}, {"Server & Admin", 8}, {"NAS & Speicher", 9},
      {"Netzwerk & Sicherheit", 9}, {"Downloads & Medienverwaltung", 8}, {"Alltag & Haushalt", 7}};
  EXPECT_EQ(kategorien, erwartet);
}

// For ids known to be in the catalogue: the result is dereferenced even after a failed
// expectation. A fatal ASSERT_ cannot stand here, since it needs a function returning void. The
// reference points into the static catalogue and stays valid.
const Manifest& finden(std::string_view id) {
  auto m = manifest_finden(id);
  EXPECT_TRUE(m) << id;
  return **m;
}

TEST(Katalog, TellingRows) {
  const auto& t = finden("tolvarin");
  // Comparing addresses proves the position in the catalogue and that manifest_finden returns the
  // stored element, not a copy.
  EXPECT_EQ(&t, &manifest_katalog()[0]);
  ASSERT_EQ(t.origins.size(), 1u);
  // The origin is taken from the manifest, and the other addresses are expected relative to it, so
  // the test does not repeat it.
  const std::string basis = t.origins[0];
  auto u = ursprung_pruefen(basis);
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(url::parsen(basis)->text(), basis + "/");  // a bare https origin
  const auto& o = std::get<OauthKonfig>(t.auth);
  EXPECT_EQ(o.issuer, basis);
  // With the issuer given, no other endpoint is needed; this row relies on that.
  EXPECT_FALSE(o.authorize || o.token || o.revoke || o.session_bootstrap);
  EXPECT_TRUE(o.extra_params.empty());
  // regex_match has to cover the whole string, so only the 8-4-4-4-12 form of hex digits is fixed
  // here, not the value.
  EXPECT_TRUE(std::regex_match(o.client_id, std::regex("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")))
      << o.client_id;
  EXPECT_TRUE(o.pkce);
  // The form with a fixed port, for which redirect_pruefen returns 48417 instead of 0.
  EXPECT_EQ(o.redirect, "http://127.0.0.1:48417/cb");
  EXPECT_EQ(o.scopes, (std::vector<std::string>{"openid", "email", "profile"}));
  EXPECT_EQ(t.webview.start_url, basis + "/");
  EXPECT_FALSE(t.folgt || t.basis_waehlbar);
  EXPECT_EQ(t.kategorie, "Partner");
  EXPECT_EQ(t.hinweis,
            "Pilot-Partner – Anmeldung im Browser (OpenID Connect). Landest du nach dem Login auf der "
            "Tolvarin-Startseite statt zurück in Korvane, fehlt bei Tolvarin noch der Session-Fix.");
  // The key is written out in the document although its value is false; this is the one document
  // counted for it above.
  EXPECT_NE(std::string_view(eingebettete_manifeste()[0]).find("\"folgt\": false"), std::string_view::npos);

  const auto& n = finden("nextcloud");
  EXPECT_EQ(&n, &manifest_katalog()[1]);
  EXPECT_EQ(n.kategorie, "Cloud & Dateien");
  EXPECT_TRUE(n.basis_waehlbar);
  EXPECT_EQ(n.origins, std::vector<std::string>{"{basis}"});
  // Compares the whole configuration at once: login address, then the fill with user, pass and
  // submit, then totp. The texts still hold "{basis}", as the checks put the placeholder only into
  // copies.
  EXPECT_EQ(std::get<SessionKonfig>(n.auth),
            (SessionKonfig{"{basis}/login", Fill{"#user", "#password", "button[type=submit]"}, "optional"}));
  EXPECT_EQ(n.webview.start_url, "{basis}/apps/dashboard/");
  EXPECT_EQ(n.hinweis, "Eigene Nextcloud-Instanz: Adresse einmal eintragen, dann im Fenster anmelden.");

  const auto& c = finden("codeberg");
  EXPECT_EQ(&c, &manifest_katalog()[4]);
  EXPECT_EQ(c.kategorie, "Git & DevOps");
  ASSERT_EQ(c.origins.size(), 1u);
  // A fixed origin must pass the origin rule as written, without any replacement.
  EXPECT_TRUE(ursprung_pruefen(c.origins[0]));
  EXPECT_EQ(std::get<SessionKonfig>(c.auth),
            (SessionKonfig{c.origins[0] + "/user/login", Fill{"#user_name", "#password", "button[type=submit]"},
                           std::nullopt}));
  EXPECT_EQ(c.webview.start_url, c.origins[0] + "/");
  EXPECT_FALSE(c.hinweis || c.basis_waehlbar);

  const auto& p = finden("proxmox");
  EXPECT_EQ(&p, &manifest_katalog()[41]);
  EXPECT_EQ(p.kategorie, "Server & Admin");
  EXPECT_TRUE(p.basis_waehlbar);
  EXPECT_EQ(p.origins, std::vector<std::string>{"{basis}"});
  // A fill without a submit selector, one of the 10 such rows.
  EXPECT_EQ(std::get<SessionKonfig>(p.auth),
            (SessionKonfig{"{basis}/", Fill{"input[name=username]", "input[name=password]", std::nullopt}, "optional"}));
  EXPECT_EQ(p.webview.start_url, "{basis}/");
  ASSERT_TRUE(p.hinweis);
  // Only these words are looked for, so the rest of the note may be reworded without touching the
  // test.
  for (const char* teil : {"Port", "Zertifikat", "selbstsignierte", "IP-Adressen", "Realm", "Anmelde-Knopf"})
    EXPECT_NE(p.hinweis->find(teil), std::string::npos) << teil;

  const auto& d = finden("synology-dsm");
  EXPECT_EQ(&d, &manifest_katalog()[46]);
  EXPECT_EQ(d.kategorie, "NAS & Speicher");
  EXPECT_TRUE(d.basis_waehlbar);
  // Here totp stands without a fill, one of the 4 such rows.
  EXPECT_EQ(std::get<SessionKonfig>(d.auth), (SessionKonfig{"{basis}/", std::nullopt, "optional"}));
  EXPECT_EQ(d.webview.start_url, "{basis}/");
  ASSERT_TRUE(d.hinweis);
  for (const char* teil : {"Port", "öffentlich gültigen", "Zertifikat", "von Hand"})
    EXPECT_NE(d.hinweis->find(teil), std::string::npos) << teil;
}

TEST(Katalog, FindsByWellFormedIdOnly) {
  // Two kinds of miss: "", "nextcloud_", "next cloud" and "../nextcloud" break the id rule, while
  // "Nextcloud" and "nextcloud2" are well formed and match no entry, as the comparison respects
  // case. Both kinds must give the same error carrying the id.
  for (const char* id : {"", "nextcloud_", "next cloud", "../nextcloud", "Nextcloud", "nextcloud2",
                         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    auto m = manifest_finden(id);
    ASSERT_FALSE(m) << id;
    EXPECT_EQ(m.error(), ApiFehler::not_found(id)) << id;
  }
  EXPECT_EQ((*manifest_finden("stirlingpdf"))->name, "Stirling-PDF");
}

// A small manifest that passes every check, changed by each case.
J gut(std::string_view id = "probe") {
  // The text has no id; it is added below as the last key, so that several documents can differ in
  // it alone.
  J d = J::parse(R"({"name":"Probe","origins":["{basis}"],
    "auth":{"driver":"session","login_url":"{basis}/login","fill":{"user":"#u","pass":"#p","submit":"#s"}},
    "webview":{"start_url":"{basis}/"},"basis_waehlbar":true})");
  d["id"] = id;
  return d;
}
// The counterpart with a fixed origin and the oauth2 driver. It sets neither pkce nor redirect, so
// loading it unchanged also shows that the values used in their absence pass the checks.
J oauth(std::string_view id = "probe") {
  J d = J::parse(R"({"name":"Probe","origins":["https://sso.example.org"],
    "auth":{"driver":"oauth2","issuer":"https://sso.example.org","client_id":"c","scopes":["openid"]},
    "webview":{"start_url":"https://sso.example.org/"}})");
  d["id"] = id;
  return d;
}

// One row of the table: a label for the failure message, a function that builds the document when
// its turn comes, and the full problem text expected.
struct ProblemFall {
  const char* was;
  std::function<J()> dokument;
  std::string problem;
};

TEST(Katalog, EachFaultyManifestGivesItsProblemAndOnlyItselfIsLeftOut) {
  const std::string id40(40, 'a');
  // Problem texts about an origin quote it after the replacement, so the placeholder and not
  // "{basis}" appears in them.
  const std::string p = std::string(PRUEF_PLATZHALTER);
  // Takes the manifest by value and returns the changed copy, which lets each row state its one
  // change in a single expression.
  auto mit = [](J d, const std::function<void(J&)>& f) { f(d); return d; };
  const ProblemFall faelle[] = {
      {"id of 41", [&] { return gut(id40 + "a"); }, "Kennung ungültig: " + id40 + "a"},
      {"empty id", [] { return gut(""); }, "Kennung ungültig: "},
      {"id with _", [] { return gut("a_b"); }, "Kennung ungültig: a_b"},
      {"id with blank", [] { return gut("a b"); }, "Kennung ungültig: a b"},
      {"name of 61 bytes", [&] { return mit(gut(), [](J& d) { d["name"] = std::string(61, 'n'); }); }, "Name ungültig: probe"},
      {"name of blanks", [&] { return mit(gut(), [](J& d) { d["name"] = " \u3000 "; }); }, "Name ungültig: probe"},
      {"name with C1", [&] { return mit(gut(), [](J& d) { d["name"] = "A\u0085B"; }); }, "Name ungültig: probe"},
      {"name with tab", [&] { return mit(gut(), [](J& d) { d["name"] = "A\tB"; }); }, "Name ungültig: probe"},
      {"no origins", [&] { return mit(gut(), [](J& d) { d["origins"] = J::array(); }); }, "probe: keine Ursprünge"},
      {"{basis} without basis_waehlbar", [&] { return mit(gut(), [](J& d) { d.erase("basis_waehlbar"); }); },
       "probe: {basis} ohne basis_waehlbar"},
      {"origin unparsable", [&] { return mit(gut(), [](J& d) { d["origins"] = {"{basis}", "https://"}; }); },
       "Ungültiger Ursprung: https://"},
      {"origin http", [&] { return mit(gut(), [](J& d) { d["origins"] = {"http://{basis}"}; }); },
       "Ursprung muss https sein: http://" + p},
      {"origin http fixed", [&] { return mit(oauth(), [](J& d) { d["origins"] = {"http://sso.example.org"}; }); },
       "Ursprung muss https sein: http://sso.example.org"},
      {"origin IPv4", [&] { return mit(oauth(), [](J& d) { d["origins"] = {"https://10.0.0.1"}; }); },
       "Ursprung braucht einen Domain-Namen: https://10.0.0.1"},
      {"origin internal", [&] { return mit(oauth(), [](J& d) { d["origins"] = {"https://LOCALHOST"}; }); },
       "Interner Host nicht erlaubt: https://LOCALHOST"},
      {"origin with path", [&] { return mit(gut(), [](J& d) { d["origins"] = {"{basis}/nc"}; }); },
       "Ursprung darf keinen Pfad/Query haben: " + p + "/nc"},
      {"start_url other port", [&] { return mit(gut(), [](J& d) { d["webview"]["start_url"] = "{basis}:8443/"; }); },
       "start_url: liegt nicht auf einem erlaubten Ursprung"},
      {"start_url with {basis}, fixed origin",
       [&] { return mit(oauth(), [](J& d) { d["webview"]["start_url"] = "{basis}/"; }); }, "start_url: ungültige Adresse"},
      {"fallback_fill selector", [&] { return mit(gut(), [](J& d) { d["fallback_fill"] = {{"user", "#u"}, {"pass", "a<b"}}; }); },
       "fill: Selektor ungültig"},
      {"login_url elsewhere",
       [&] { return mit(gut(), [](J& d) { d["auth"]["login_url"] = "https://evil.example.org/login"; }); },
       "login_url: liegt nicht auf einem erlaubten Ursprung"},
      {"login_url unparsable", [&] { return mit(gut(), [](J& d) { d["auth"]["login_url"] = "/login"; }); },
       "login_url: ungültige Adresse"},
      {"fill selector with line break", [&] { return mit(gut(), [](J& d) { d["auth"]["fill"]["submit"] = "#s\n"; }); },
       "fill: Selektor ungültig"},
      {"apikey header", [&] { return mit(gut(), [](J& d) { d["auth"] = {{"driver", "apikey"}, {"header", "X Key"}}; }); },
       "probe: header ungültig"},
      {"pkce off", [&] { return mit(oauth(), [](J& d) { d["auth"]["pkce"] = false; }); }, "probe: pkce muss true sein"},
      {"redirect", [&] { return mit(oauth(), [](J& d) { d["auth"]["redirect"] = "http://localhost:{port}/cb"; }); },
       "probe: redirect muss http://127.0.0.1:{port}/… oder http://127.0.0.1:<fester Port>/… sein"},
      {"scopes empty", [&] { return mit(oauth(), [](J& d) { d["auth"]["scopes"] = J::array(); }); }, "probe: scopes ungültig"},
      {"scope with a blank", [&] { return mit(oauth(), [](J& d) { d["auth"]["scopes"] = {"openid email"}; }); },
       "probe: scopes ungültig"},
      {"authorize alone",
       [&] { return mit(oauth(), [](J& d) { d["auth"].erase("issuer"); d["auth"]["authorize"] = "https://sso.example.org/a"; }); },
       "probe: issuer oder authorize+token nötig"},
      {"token elsewhere", [&] { return mit(oauth(), [](J& d) { d["auth"]["token"] = "https://evil.example.org/t"; }); },
       "token: liegt nicht auf einem erlaubten Ursprung"},
      {"revoke elsewhere", [&] { return mit(oauth(), [](J& d) { d["auth"]["revoke"] = "http://sso.example.org/r"; }); },
       "revoke: liegt nicht auf einem erlaubten Ursprung"},
      {"extra param key with -", [&] { return mit(oauth(), [](J& d) { d["auth"]["extra_params"] = {{"a-b", "1"}}; }); },
       "probe: extra_params ungültig"},
      {"extra param key with .", [&] { return mit(oauth(), [](J& d) { d["auth"]["extra_params"] = {{"a.b", "1"}}; }); },
       "probe: extra_params ungültig"},
      {"extra param key of 41", [&] { return mit(oauth(), [](J& d) { d["auth"]["extra_params"] = {{std::string(41, 'k'), "1"}}; }); },
       "probe: extra_params ungültig"},
      {"extra param value of 201",
       [&] { return mit(oauth(), [](J& d) { d["auth"]["extra_params"] = {{"prompt", std::string(201, 'v')}}; }); },
       "probe: extra_params ungültig"},
  };
  for (const auto& f : faelle) {
    // The faulty document between two good ones: only it is left out.
    const std::string docs[] = {gut("vorher").dump(2), f.dokument().dump(2), gut("nachher").dump(2)};
    // The views point into docs, which therefore has to live until manifeste_laden returns.
    const std::string_view sicht[] = {docs[0], docs[1], docs[2]};
    const auto r = manifeste_laden(sicht);
    // Comparing the whole list also shows that a manifest reports its first fault alone and that
    // its neighbours report none.
    EXPECT_EQ(r.probleme, std::vector<std::string>{f.problem}) << f.was;
    ASSERT_EQ(r.katalog.size(), 2u) << f.was;
    EXPECT_EQ(r.katalog[1].id, "nachher") << f.was;
  }
}

TEST(Katalog, AcceptsTheLimitsAndMinimalOauth) {
  const std::string id40(40, 'a');
  J name60 = gut(id40);
  // 60 bytes is the longest name accepted, just as the 40 bytes of its id are the longest id; the
  // table above has the cases of 61 and 41.
  name60["name"] = std::string(60, 'n');
  J nur_issuer = oauth("nur-issuer");
  J authorize_token = oauth("paar");
  authorize_token["auth"].erase("issuer");
  authorize_token["auth"]["authorize"] = "https://sso.example.org/authorize";
  authorize_token["auth"]["token"] = "https://SSO.example.org:443/token";
  // Longest key and longest value, then a key with each kind of allowed character and an empty
  // value.
  authorize_token["auth"]["extra_params"] = {{std::string(40, 'k'), std::string(200, 'v')}, {"a_B9", ""}};
  // The lowest port accepted, with the one leading plus sign that is dropped before the digits are
  // read.
  authorize_token["auth"]["redirect"] = "http://127.0.0.1:+1024/cb";
  J fest = gut("fest");
  fest.erase("basis_waehlbar");
  // With several origins the addresses may be spread: the login lies on the second, port included,
  // and the start page on the first.
  fest["origins"] = {"https://a.example.org", "https://b.example.org:8443"};
  fest["auth"]["login_url"] = "https://b.example.org:8443/login";
  fest["webview"]["start_url"] = "https://a.example.org/";
  // An empty totp is accepted and raises no problem.
  fest["auth"]["totp"] = "";
  const std::string docs[] = {name60.dump(2), nur_issuer.dump(2), authorize_token.dump(2), fest.dump(2)};
  const std::string_view sicht[] = {docs[0], docs[1], docs[2], docs[3]};
  const auto r = manifeste_laden(sicht);
  EXPECT_TRUE(r.probleme.empty()) << r.probleme.front();
  EXPECT_EQ(r.katalog.size(), 4u);
}

TEST(Katalog, UnreadableDocumentsAndRepeatedIds) {
  J kaputt = gut("kaputt");
  // A key the fill does not know makes the reader refuse the document, and its message must name
  // that key.
  kaputt["auth"]["fill"]["otp"] = "#o";
  J ohne_basis = gut("doppelt");
  ohne_basis.erase("basis_waehlbar");
  // By position: 0 is good, 1 is broken JSON, 2 has the unknown key, 3 repeats the id of 0, 4
  // repeats it too but also fails a check, 5 is good despite line breaks at its end, 6 has a
  // second JSON value behind the first.
  const std::string docs[] = {gut("doppelt").dump(2),
                              "{\"id\": \"syntax\",",
                              kaputt.dump(2),
                              gut("doppelt").dump(2),
                              ohne_basis.dump(2),
                              gut("zwei").dump(2) + "\n\n",
                              gut("zwei").dump(2) + " {}"};
  std::vector<std::string_view> sicht(std::begin(docs), std::end(docs));
  const auto r = manifeste_laden(sicht);
  // Five problems come from positions 1, 2, 3, 4 and 6, in that order. Positions count from 0, so
  // the broken JSON in second place is "Manifest 1".
  ASSERT_EQ(r.probleme.size(), 5u);
  EXPECT_TRUE(r.probleme[0].starts_with("Manifest 1: ")) << r.probleme[0];
  EXPECT_GT(r.probleme[0].size(), std::string("Manifest 1: ").size());
  EXPECT_TRUE(r.probleme[1].starts_with("Manifest 2: ")) << r.probleme[1];
  EXPECT_NE(r.probleme[1].find("otp"), std::string::npos) << r.probleme[1];
  EXPECT_EQ(r.probleme[2], "Manifest doppelt: Kennung doppelt");
  // This manifest also repeats an id, yet only the failed check is reported, because the checks
  // run before the test for duplicates.
  EXPECT_EQ(r.probleme[3], "doppelt: {basis} ohne basis_waehlbar");
  EXPECT_TRUE(r.probleme[4].starts_with("Manifest 6: ")) << r.probleme[4];
  ASSERT_EQ(r.katalog.size(), 2u);
  EXPECT_EQ(r.katalog[0].id, "doppelt");
  EXPECT_EQ(r.katalog[1].id, "zwei");

  // A manifest that failed a check does not block a later one with its id.
  const std::string zwei[] = {ohne_basis.dump(2), gut("doppelt").dump(2)};
  const std::string_view zwei_sicht[] = {zwei[0], zwei[1]};
  const auto r2 = manifeste_laden(zwei_sicht);
  EXPECT_EQ(r2.probleme, std::vector<std::string>{"doppelt: {basis} ohne basis_waehlbar"});
  ASSERT_EQ(r2.katalog.size(), 1u);
}

TEST(Ursprung, OriginRule) {
  for (const auto& f : faelle::URSPRUNG_PRUEFEN) {
    const auto u = ursprung_pruefen(f.text);
    // A row without a fehler text is one to accept. For the others the problem is that text
    // followed by the input exactly as given.
    if (f.fehler) {
      ASSERT_FALSE(u) << f.text;
      EXPECT_EQ(u.error(), std::string(f.fehler) + f.text);
    } else {
      ASSERT_TRUE(u) << f.text << ": " << u.error();
      EXPECT_EQ(*u, (Ursprung{f.host, f.port})) << f.text;
    }
  }
}

// One origin on the default port and one on another, so that both a missing and a written port can
// be tested against the list.
const Ursprung ERLAUBT[] = {{"cloud.example.org", 443}, {"git.example.org", 8443}};

TEST(Ursprung, AddressOnAllowedOrigins) {
  for (const auto& f : faelle::URSPRUNG_ERLAUBT) {
    const auto u = url::parsen(f.adresse);
    // ursprung_erlaubt takes a parsed address, so a row that does not parse is a mistake in the
    // table and ends the test.
    ASSERT_TRUE(u) << f.adresse;
    EXPECT_EQ(ursprung_erlaubt(*u, ERLAUBT), f.erlaubt) << f.adresse;
  }
  // An about address passes even with no origin allowed, while an https address then has nothing
  // to match.
  EXPECT_TRUE(ursprung_erlaubt(*url::parsen("about:blank"), {}));
  EXPECT_FALSE(ursprung_erlaubt(*url::parsen("https://cloud.example.org/"), {}));
  // The same list, asked through the text interface: "login_url" is the field name that the
  // problem texts start with.
  for (const auto& f : faelle::AUF_URSPRUNG) {
    const auto r = auf_ursprung_pruefen(f.adresse, ERLAUBT, "login_url");
    if (f.fehler) {
      ASSERT_FALSE(r) << f.adresse;
      EXPECT_EQ(r.error(), f.fehler) << f.adresse;
    } else {
      EXPECT_TRUE(r) << f.adresse << ": " << r.error();
    }
  }
}

TEST(Ursprung, AllowedOriginsWithTheInstanceAddress) {
  const std::vector<std::string> origins = {"{basis}", "https://cdn.example.org", "https://{basis}", "http://x.example.org"};
  EXPECT_EQ(erlaubte_urspruenge(origins, std::string("https://Cloud.example.org:8443")),
            (std::vector<Ursprung>{{"cloud.example.org", 8443}, {"cdn.example.org", 443}}));
  EXPECT_EQ(erlaubte_urspruenge(origins, std::nullopt), (std::vector<Ursprung>{{"cdn.example.org", 443}}));
  const std::vector<std::string> nur_basis = {"{basis}", "{basis}"};
  EXPECT_TRUE(erlaubte_urspruenge(nur_basis, std::nullopt).empty());
  EXPECT_EQ(erlaubte_urspruenge(nur_basis, std::string("https://a.example.org")).size(), 2u);  // duplicates stay
  EXPECT_EQ(basis_einsetzen("{basis}/x?r={basis}", std::string("https://a.example.org")),
            "https://a.example.org/x?r=https://a.example.org");
  // Without a replacement the placeholder must survive unchanged.
  EXPECT_EQ(basis_einsetzen("{basis}/x", std::nullopt), "{basis}/x");
}

TEST(Ursprung, RedirectRule) {
  // The expected 0 is an accepted redirect with a free port and differs from nullopt, a refusal.
  // The rows go around each limit: 1023 and 1024, 65535 and 65536, one plus sign and two. "{port}"
  // without a slash behind it is refused, as is a fixed port with no path.
  const std::pair<const char*, std::optional<std::uint16_t>> faelle[] = {
      {"http://127.0.0.1:{port}/cb", 0},
      {"http://127.0.0.1:{port}/cb?x#y", 0},
      {"http://127.0.0.1:48417/cb", 48417},
      {"http://127.0.0.1:1024/", 1024},
      {"http://127.0.0.1:65535/a/b", 65535},
      {"http://127.0.0.1:+8080/cb", 8080},
      {"http://127.0.0.1:008080/cb", 8080},
      {"http://127.0.0.1:1023/cb", std::nullopt},
      {"http://127.0.0.1:65536/cb", std::nullopt},
      {"http://127.0.0.1:99999999999/cb", std::nullopt},
      {"http://127.0.0.1:-8080/cb", std::nullopt},
      {"http://127.0.0.1:+/cb", std::nullopt},
      {"http://127.0.0.1:/cb", std::nullopt},
      {"http://127.0.0.1:++8080/cb", std::nullopt},
      {"http://127.0.0.1:8080", std::nullopt},
      {"http://127.0.0.1:8080/cb?x=1", std::nullopt},
      {"http://127.0.0.1:8080/cb#f", std::nullopt},
      {"http://localhost:8080/cb", std::nullopt},
      {"http://127.0.0.1/cb", std::nullopt},
      {"https://127.0.0.1:8080/cb", std::nullopt},
      {"http://127.0.0.1:{port}", std::nullopt},
  };
  for (const auto& [text, port] : faelle) EXPECT_EQ(redirect_pruefen(text), port) << text;
}

TEST(Ursprung, SelectorRule) {
  // The length limit is met at 200 bytes and broken at 201. An absent submit is fine, but an empty
  // one is not. U+2003 is whitespace beyond ASCII, so a selector of it and a blank is empty after
  // trimming, and U+009F shows that controls encoded in two bytes are found.
  const std::pair<Fill, bool> faelle[] = {
      {{"#user", "input[name=password]", "button[type=submit]"}, true},
      {{"#user", "#pw", std::nullopt}, true},
      {{std::string(200, 'a'), "#pw", std::nullopt}, true},
      {{std::string(201, 'a'), "#pw", std::nullopt}, false},
      {{"#user", " \u2003", std::nullopt}, false},
      {{"", "#pw", std::nullopt}, false},
      {{"#user", "#pw", ""}, false},
      {{"#user", "#pw", "a<b"}, false},
      {{"#user>x", "#pw", std::nullopt}, false},
      {{"#us\ner", "#pw", std::nullopt}, false},
      {{"#user", "#p\x7fw", std::nullopt}, false},
      {{"#user", "#p\u009fw", std::nullopt}, false},
  };
  for (const auto& [fill, gut] : faelle) {
    const auto r = fill_pruefen(fill);
    EXPECT_EQ(r.has_value(), gut) << fill.user << " " << fill.pass;
    // The one text serves user, pass and submit alike; it does not tell which selector was at
    // fault.
    if (!r) {
      EXPECT_EQ(r.error(), "fill: Selektor ungültig");
    }
  }
}

}  // namespace
}  // namespace kv::integrationen
