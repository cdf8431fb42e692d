// Everything that puts an open vault in place or writes a new vault file,
// against the fake service: an opener that the vault's lock, a sign-out or a
// change of location overtakes publishes nothing, and once the new file
// stands on the server the writer succeeds, warning about a listing that
// fails or shows another size.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "basis/sprache.hpp"
#include "tresor/anlegen.hpp"
#include "tresor/entsperren.hpp"
#include "tresor/ersetzen.hpp"
#include "tresor/ort.hpp"
#include "tresor/schluessel_suche.hpp"
#include "tresor/speichern.hpp"
#include "tresor/wiederherstellen.hpp"
#include "tresor_hilfen.hpp"
#include "util/datei.hpp"

namespace kvtest {
namespace {

namespace kdbx = kv::tresor::kdbx;
using Ergebnis = std::expected<void, kv::ApiFehler>;

const std::string kPw = "Master Passwort 1";

template <class T>
Ergebnis ohne_wert(const std::expected<T, kv::ApiFehler>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

struct OeffnerUmgebung : TresorUmgebung {
  fs::path datei = ordner.pfad() / "von-hier.kdbx";
  fs::path schluessel_datei = ordner.pfad() / "gefunden.key";
  std::string sicherung_name = sicherung_dateiname(lokal_jetzt() - std::chrono::hours(1), "");

  OeffnerUmgebung() {
    dienst->pruefen = false;  // keys and vaults change on purpose
    std::ofstream(schluessel_datei) << "die Schluesseldatei";
  }
  // No vault anywhere, locked, the personal area as its place.
  void leeren() {
    h.sperren();
    {
      std::lock_guard lock(h.ort_mutex);
      h.ort.reset();
    }
    fake.baum().entfernen(std::string(kServerOrdner));
    fs::remove_all(h.datenordner);
    dienst->nach_einsetzen = PruefDienst::NachEinsetzen::Nichts;
    dienst->einsetzen_auslassen = 0;
    dienst->dazwischen = nullptr;
  }
  kdbx::Bytes vault(const TresorSchluessel& s = schluessel()) {
    return *tresor_serialisieren(kdbx::test::sample_database(), s);
  }
  void server_vault(const TresorSchluessel& s = schluessel()) { ASSERT_TRUE(server_tresor_hochladen(*dienst, vault(s))); }
  void datei_hier() { ASSERT_TRUE(kv::datei::atomar_schreiben(datei, kdbx::as_text(vault()))); }
  void sicherung() { ASSERT_TRUE(dienst->hochladen(kSicherungsOrdner, sicherung_name, vault())); }
  TresorSchluessel mit_datei() {
    TresorSchluessel s = schluessel();
    s.keyfile = kv::tresor::schluesseldatei_lesen(schluessel_datei.string()).value();
    return s;
  }
};

struct OeffnerFall {
  const char* was;
  std::function<void(OeffnerUmgebung&)> vorbereiten;
  std::function<Ergebnis(OeffnerUmgebung&)> ausfuehren;
};

std::vector<OeffnerFall> alle_oeffner() {
  return {
      {"unlock", [](OeffnerUmgebung& u) { u.server_vault(); },
       [](OeffnerUmgebung& u) { return ohne_wert(kv::tresor::tresor_oeffnen(u.h, kPw, std::nullopt)); }},
      {"create", [](OeffnerUmgebung&) {}, [](OeffnerUmgebung& u) { return ohne_wert(kv::tresor::tresor_anlegen(u.h, kPw, std::nullopt)); }},
      {"replace",
       [](OeffnerUmgebung& u) {
         u.server_vault();
         u.datei_hier();
       },
       [](OeffnerUmgebung& u) { return ohne_wert(kv::tresor::tresor_ersetzen(u.h, u.datei.string(), kPw, std::nullopt)); }},
      {"import", [](OeffnerUmgebung& u) { u.datei_hier(); },
       [](OeffnerUmgebung& u) { return ohne_wert(kv::tresor::tresor_importieren(u.h, u.datei.string(), kPw, std::nullopt)); }},
      {"restore",
       [](OeffnerUmgebung& u) {
         u.server_vault();
         u.sicherung();
       },
       [](OeffnerUmgebung& u) { return ohne_wert(kv::tresor::tresor_sicherung_einsetzen(u.h, u.sicherung_name, kPw, std::nullopt)); }},
      {"key search", [](OeffnerUmgebung& u) { u.server_vault(u.mit_datei()); },
       [](OeffnerUmgebung& u) {
         auto r = kv::tresor::schluessel_suche_kern(
             u.h, kv::tresor::schluessel_kandidaten_sammeln({u.schluessel_datei.string()}, {}), kPw,
             [](const nlohmann::ordered_json&) {});
         if (r && !r->gefunden) return Ergebnis(std::unexpected(kv::ApiFehler::other("nicht gefunden")));
         return ohne_wert(r);
       }},
  };
}

// Each opener once undisturbed, then overtaken right after it began (at its
// first request) by a lock, a sign-out followed by a new sign-in, and a change
// of location: the vault stays locked and nothing is written at the new place.
TEST(TresorOeffner, EveryOpenerOvertakenByALockASignOutOrAMovePublishesNothing) {
  kv::sprache_einstellen("de");
  OeffnerUmgebung u;
  const fs::path woanders = u.ordner.pfad() / "woanders.kdbx";
  struct Rennen {
    const char* was;
    std::function<void(OeffnerUmgebung&)> tun;
  } rennen[] = {
      {"lock", [](OeffnerUmgebung& u) { u.h.sperren(); }},
      {"sign-out and a new sign-in",
       [](OeffnerUmgebung& u) {
         u.abmelden();
         u.h.sperren();  // what signing out does to the vault
         u.anmelden();
       }},
      {"tresor_ort", [&](OeffnerUmgebung& u) { ASSERT_TRUE(kv::tresor::tresor_ort_setzen(u.h, woanders.string())); }},
  };
  for (const auto& o : alle_oeffner()) {
    SCOPED_TRACE(o.was);
    u.leeren();
    o.vorbereiten(u);
    auto r = o.ausfuehren(u);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_TRUE(offen(u.h.zustand));
    for (const auto& w : rennen) {
      SCOPED_TRACE(w.was);
      u.leeren();
      o.vorbereiten(u);
      u.dienst->dazwischen = [&] { w.tun(u); };
      r = o.ausfuehren(u);
      EXPECT_FALSE(u.dienst->dazwischen) << "the opener made no request";
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, kv::tresor::inzwischen_gesperrt_fehler().text);
      EXPECT_FALSE(offen(u.h.zustand));
      EXPECT_FALSE(fs::exists(woanders));
    }
  }
}

struct SchreiberFall {
  const char* was;
  std::function<void(OeffnerUmgebung&)> vorbereiten;
  std::function<Ergebnis(OeffnerUmgebung&)> ausfuehren;
  int auslassen = 0;  // saves whose move-in comes before the one that counts
  std::string master = kPw;
};

// Once the new vault is moved in, the listing after it fails or shows
// another size: every writer succeeds, says so, and records no listing, so
// the next save merges what the server holds.
TEST(TresorOeffner, OnceTheNewFileStandsEveryWriterSucceedsWithAWarning) {
  kv::sprache_einstellen("de");
  OeffnerUmgebung u;
  auto offen_gespeichert = [](OeffnerUmgebung& u) {
    u.oeffnen();
    ASSERT_TRUE(tresor_speichern(u.h));
  };
  std::vector<SchreiberFall> schreiber = {
      {"save", offen_gespeichert, [](OeffnerUmgebung& u) {
         eintrag_anlegen(u.z().db, "Neu");
         return tresor_speichern(u.h);
       }},
      {"key change", offen_gespeichert,
       [](OeffnerUmgebung& u) {
         return ohne_wert(kv::tresor::tresor_schluessel_aendern(u.h, kPw, "Neues Passwort 12", std::nullopt, std::nullopt));
       },
       1, "Neues Passwort 12"},
      {"restore of an open vault",
       [&](OeffnerUmgebung& u) {
         offen_gespeichert(u);
         u.sicherung();
       },
       [](OeffnerUmgebung& u) { return ohne_wert(kv::tresor::tresor_sicherung_einsetzen(u.h, u.sicherung_name, kPw, std::nullopt)); }},
  };
  // The openers that write a new vault file.
  for (auto& o : alle_oeffner())
    if (std::string_view(o.was) != "unlock" && std::string_view(o.was) != "key search")
      schreiber.push_back({o.was, std::move(o.vorbereiten), std::move(o.ausfuehren)});
  using N = PruefDienst::NachEinsetzen;
  for (const auto& s : schreiber) {
    for (N fehler : {N::Lesefehler, N::FalscheGroesse}) {
      SCOPED_TRACE(std::string(s.was) + (fehler == N::Lesefehler ? ", listing fails" : ", listing one byte short"));
      u.leeren();
      s.vorbereiten(u);
      u.dienst->nach_einsetzen = fehler;
      u.dienst->einsetzen_auslassen = s.auslassen;
      auto r = s.ausfuehren(u);
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(u.dienst->nach_einsetzen, N::Nichts) << "the fault was not reached";
      ASSERT_TRUE(offen(u.h.zustand));
      EXPECT_TRUE(u.z().hinweis && u.z().hinweis->starts_with("⚠ Gespeichert, aber ")) << u.z().hinweis.value_or("");
      EXPECT_FALSE(u.z().server_info);
      EXPECT_EQ(u.z().schluessel.master.view(), s.master);
      // What the server holds opens with the state's key and is the local copy.
      const auto server = u.server();
      ASSERT_TRUE(server);
      EXPECT_TRUE(tresor_entschluesseln(kdbx::as_bytes(*server), u.z().schluessel));
      EXPECT_EQ(kv::datei::lesen(u.lokal()).value_or(""), *server);
    }
  }
}

}  // namespace
}  // namespace kvtest
