#pragma once
// The service's administration routes for tests, answered inside the fake
// service (FakeDienst::admin()): "admin/…" of the account service for
// accounts with the admin right, and the download service's accounts
// ("mod/konten…"). State lives here; every request is recorded by the fake
// service itself, and its faults (stoerung) apply to these routes too.
//
// Shapes the service leaves open, as this fake answers them (key order as
// written; a list route answers a JSON array, an action {meldung}; a failure
// is a status >= 400 with {fehler}):
// - GET admin/nutzer: [{name, quelle ("jellyfin" or "lokal"), aktiv, admin,
//   moderator, archiv, zwei_faktor, geraete, grenze (bytes or null),
//   eigene_grenze, belegt (bytes), letzte_anmeldung (ISO time or null),
//   gruppen}], sorted by name.
// - POST admin/nutzer {name}: a local account: {meldung, name, passwort}
//   (the password only in this answer); 400 for a name outside 3-64 of
//   A-Z a-z 0-9 . _ @ -, 409 when it exists.
// - POST admin/nutzer/<name>/<aktion> {wert, abs}: {meldung} (and
//   {passwort} for "passwort"); "speicher" takes "<zahl><M|G|T>" (a sign
//   changes the limit by that much) or "standard"; "sperren", "archiv",
//   "moderator", "admin" take "an"/"aus"; "loeschen" needs wert = the name;
//   refused: locking oneself, removing one's own admin right, the archive
//   right of a moderator, "standard" without an own limit, 2FA reset without
//   2FA. 404 for an unknown user.
// - GET admin/ips: [{ip, fehlversuche, bis}]; POST admin/ips/freigeben.
// - GET admin/support: the open requests [{id (16 hex digits), name,
//   nachricht, zeit}]; POST admin/support/<id>/erledigt.
// - GET admin/protokoll/<art>: [{zeit, benutzer, text}], newest first.
// - GET admin/<feature> (hilfe, ssh, player, software, backup,
//   integrationen, mail, bruecke, ct, ki): {modus, …}; POST {modus, …}
//   ("aus", "moderatoren", "alle"). admin/hilfe also has quick_support and
//   the running sessions and open reports (below); admin/ki has name,
//   nachrichten_pro_tag, tokens_pro_tag and gateway.
// - Help sessions: {id (token), helfer, nutzer, beginn, ende (or null),
//   ereignisse [{nr, zeit, art, text}]}, events numbered from 1 in order;
//   reports {id (16 hex digits), von, ueber, sitzung, text, zeit}. POST
//   admin/hilfe/sitzung/<id>/ende adds the event "beendet" and ends it; POST
//   admin/hilfe/meldung/<id>/erledigt.
// - GET admin/ki/export[/<YYYY-MM>]: {csv} with the header
//   "monat;nutzer;nachrichten;tokens" and a line per user and month.
// - mod/konten: {hoster [{id, hoster, benutzer, gueltig}], usenet [{name,
//   host, port, ssl, benutzer, verbindungen, prioritaet, an, status}],
//   indexer ({name, url} or null), prowlarr [{id, name, vorlage}]};
//   passwords and keys are never answered back. POST konten/hoster {hoster,
//   benutzer, passwort} (one account per hoster: again changes it);
//   konten/hoster/<id>/entfernen; konten/usenet {host, port, ssl, benutzer,
//   passwort, verbindungen, name, prioritaet}; konten/usenet/<name>/entfernen;
//   konten/usenet/<name>/schalten {an}; konten/indexer {url, name,
//   schluessel}; konten/indexer/entfernen; GET konten/prowlarr/vorlagen
//   [{id, name, adresse_noetig}]; konten/prowlarr {vorlage, schluessel,
//   adresse, name}; konten/prowlarr/uebernehmen (the single indexer with its
//   stored key); konten/prowlarr/<id>/entfernen.
// Bodies are checked per route: a missing or ill-typed member answers 400.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kvfake {

struct AdminNutzer {
  std::string name;
  std::string quelle = "jellyfin";
  bool aktiv = true;
  bool admin = false;
  bool moderator = false;
  bool archiv = false;
  bool zwei_faktor = false;
  int geraete = 0;
  std::optional<std::int64_t> grenze;  // bytes; none: the standard
  bool eigene_grenze = false;
  std::int64_t belegt = 0;
  std::optional<std::string> letzte_anmeldung;
  std::vector<std::string> gruppen;
  std::string passwort;  // never answered, only by the password routes
};

struct HilfeEreignis {
  int nr = 0;
  std::string zeit;
  std::string art;  // "beginn", "steuerung", "beendet" …
  std::string text;
};

// A remote-help session with its numbered events.
struct HilfeSitzung {
  std::string id;  // 8-32 of A-Z a-z 0-9 - _
  std::string helfer;
  std::string nutzer;
  std::string beginn;
  std::optional<std::string> ende;
  std::vector<HilfeEreignis> ereignisse;
};

struct HilfeMeldung {
  std::string id;  // 16 hex digits
  std::string von, ueber, sitzung, text, zeit;
  bool erledigt = false;
};

struct SupportAnfrage {
  std::string id;  // 16 hex digits
  std::string name, nachricht, zeit;
  bool erledigt = false;
};

struct KiVerbrauch {
  std::string monat;  // YYYY-MM
  std::string nutzer;
  std::int64_t nachrichten = 0, tokens = 0;
};

class FakeAdmin {
 public:
  FakeAdmin();

  void nutzer_setzen(AdminNutzer n);
  std::optional<AdminNutzer> nutzer(const std::string& name) const;
  void ip_sperren(const std::string& ip, int fehlversuche, const std::string& bis);
  std::string support_anfrage(const std::string& name, const std::string& nachricht);
  void protokoll(const std::string& art, const std::string& benutzer, const std::string& text);
  // A running session; its id.
  std::string hilfe_sitzung(const std::string& helfer, const std::string& nutzer);
  // Adds an event to a session; its number (0 for an unknown session).
  int hilfe_ereignis(const std::string& sitzung, const std::string& art, const std::string& text);
  std::optional<HilfeSitzung> sitzung(const std::string& id) const;
  // Ends a running session with the event "beendet"; false when it is unknown or over.
  bool hilfe_sitzung_beenden(const std::string& id, const std::string& text);
  std::string hilfe_meldung(const std::string& von, const std::string& ueber, const std::string& sitzung, const std::string& text);
  void ki_verbrauch(KiVerbrauch v);
  // The stored record of a feature switch ("hilfe", "ki" …).
  nlohmann::ordered_json schalter(const std::string& feature) const;
  // What the download accounts hold, passwords and keys included.
  nlohmann::ordered_json konten_intern() const;
  // Members left out of every record these routes answer, to show a view
  // what a partial answer does.
  void felder_weglassen(std::set<std::string> namen);

  // Sample data for every tab; the admin named is one of the users.
  void beispiel_einrichten(const std::string& admin);

  // True when the route is one of these (then the answer is set). `wer` is
  // the signed-in user, `ist_admin` whether the account has the admin right.
  bool beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res, const std::string& wer,
                   bool ist_admin);

 private:
  struct Antwort {
    int status = 200;
    nlohmann::ordered_json wert;
  };
  static Antwort fehler(int status, const std::string& text);
  static Antwort meldung(const std::string& text);
  std::string zeit_jetzt();
  void protokoll_intern(const std::string& art, const std::string& benutzer, const std::string& text);
  int ereignis_intern(HilfeSitzung& s, const std::string& art, const std::string& text);

  // One function per area; each answers its routes (the lock is held).
  std::optional<Antwort> nutzer_route(const std::vector<std::string>& teile, const std::string& methode,
                                      const nlohmann::json& koerper, const std::string& wer);
  std::optional<Antwort> ips_route(const std::vector<std::string>& teile, const std::string& methode, const std::string& wer);
  std::optional<Antwort> support_route(const std::vector<std::string>& teile, const std::string& methode, const std::string& wer);
  std::optional<Antwort> protokoll_route(const std::vector<std::string>& teile, const std::string& methode);
  std::optional<Antwort> schalter_route(const std::vector<std::string>& teile, const std::string& methode,
                                        const nlohmann::json& koerper, const std::string& wer);
  std::optional<Antwort> hilfe_route(const std::vector<std::string>& teile, const std::string& methode, const std::string& wer);
  std::optional<Antwort> ki_export_route(const std::vector<std::string>& teile, const std::string& methode);
  std::optional<Antwort> konten_route(const std::vector<std::string>& teile, const std::string& methode,
                                      const nlohmann::json& koerper, const std::string& wer);
  nlohmann::ordered_json hilfe_json() const;
  nlohmann::ordered_json ohne_weggelassene(nlohmann::ordered_json j) const;

  mutable std::mutex mutex_;
  std::map<std::string, AdminNutzer> nutzer_;
  struct GesperrteIp {
    std::string ip, bis;
    int fehlversuche = 0;
  };
  std::vector<GesperrteIp> ips_;
  std::vector<SupportAnfrage> support_;
  std::map<std::string, std::vector<nlohmann::ordered_json>> protokolle_;  // by kind, oldest first
  std::map<std::string, nlohmann::ordered_json> schalter_;
  std::vector<HilfeSitzung> sitzungen_;
  std::vector<HilfeMeldung> meldungen_;
  std::vector<KiVerbrauch> verbrauch_;
  struct HosterKonto {
    std::string id, hoster, benutzer, passwort;
    bool gueltig = true;
  };
  struct UsenetServer {
    std::string name, host, benutzer, passwort;
    int port = 563, verbindungen = 8, prioritaet = 0;
    bool ssl = true, an = true;
  };
  struct Indexer {
    std::string id, name, vorlage, adresse, schluessel;
  };
  std::vector<HosterKonto> hoster_;
  std::vector<UsenetServer> usenet_;
  std::optional<Indexer> einzel_indexer_;  // url in `adresse`
  std::vector<Indexer> prowlarr_;
  std::set<std::string> weglassen_;
  std::uint64_t naechste_id_ = 1;
  int uhr_ = 0;  // minutes after the fake's fixed start, for times that rise
};

}  // namespace kvfake
