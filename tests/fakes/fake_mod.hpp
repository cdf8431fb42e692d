#pragma once
// The download service's routes below "mod/" in the fake (FakeDienst::mod()),
// for moderators only (others get 403): renaming jobs, the moderators' chat,
// the log and the series news, the staging cache, usenet, the hoster packages
// with the link-site search, its captcha packages and JDownloader's captchas.
// Each area keeps its state here; its answers are written in
// fake_mod_<area>.cpp.
//
// Reply rules (key order as written): a list route answers a JSON array, an
// action {meldung}; a failure is a status >= 400 with {fehler}. Bodies are
// checked per route (400 "Angaben fehlen." or a more precise text); an id in
// a path that names nothing is 404, an action in the wrong state 409. Ids come
// in the forms of the client's allow-list: jobs "auftrag-<n>", chat messages
// and hoster packages and captchas as digits, hits "treffer-<n>...", captcha
// packages "Quasarr_<site>_<32 hex>", usenet jobs "SABnzbd_nzo_<x>" or a
// 36-character UUID, waiting-list entries "warte-<n>...".
//
// Shapes the service leaves open, as this fake answers them:
// - auftraege: [{id, quelle, ordner, status, erstellt, benutzer, hinweis,
//   vorgaenger, plan {umbenennen [{alt, neu, grund}], unklar [name]},
//   ergebnis [text], offen [{alt, neu}]}]; GET auftraege/<id> one of them;
//   POST auftraege and nachfragen answer {id, meldung}. A job runs
//   `plan_ms` and then offers its plan (the folder's files renamed
//   "<folder> - S01E<nn>.<ext>", or `plan_vorgabe`); "annehmen" renames in the
//   tree (names in `umbenennen_scheitert` fail and stay in `offen`).
// - chat: {nachrichten [{id, benutzer, text, time}], letzte}.
// - protokoll: [{zeit, benutzer, text}]; neuheiten: {lauf (null before the
//   first run), eintraege [{titel, art ("staffel"|"film"), staffel, status
//   ("erhaeltlich"|"kino"|"angekuendigt"), datum (ISO date or null), anime}],
//   bericht, inventar}.
// - zwischenspeicher: {belegt_prozent, fast_voll, uebertragung {kopiert,
//   gesamt, seit_s} | null, naechstes_buendel, fertige [{quelle, id, name}]}.
// - usenet/status {eingerichtet, quellen}; usenet/suche {ergebnisse [{id,
//   titel, kategorie, quelle, groesse, datum, sprache [..], pruefung
//   ("vollstaendig"|"fehlt"|"unpruefbar"|null), fehlt_prozent, betreff,
//   uploader}], mehr}; vorschlaege [titel]; nfo {nfo}; laden {meldung, id};
//   liste {laufend [{id, name, status, prozent, passwort_noetig}], fertig [{id,
//   name, status, fertig_um, entpacken, archiv, ordner}], geschwindigkeit,
//   warteliste [{id, name}]}; pruefen {pruefungen [{id, pruefung,
//   fehlt_prozent}]}.
// - hoster/konten [{hoster, gueltig, bis}]; hoster/pruefen [{id, name, hoster
//   [{name, dateien, online}], dateien, online, premium, programmdateien,
//   rohdaten}]; hoster/liste [{id, name, status ("laeuft"|"fertig"|
//   "fehler"), prozent, passwort_noetig, ordner}].
// - hoster/suche GET {eingerichtet}; hoster/seiten [name]; hoster/titel
//   {kandidaten [{imdb, titel, jahr}]}; POST hoster/suche {treffer [{id, titel,
//   sprache, groesse, seite}], ausgeblendet}; hoster/holen {meldung, raetsel};
//   hoster/raetsel [{paket, name, url, seit}].
// - hoster/captchas [{id, hoster, datei, art, rest_s}]; hoster/captcha/<id>:
//   an image {art "bild", bild (data URL), erklaerung} or the details of the
//   captcha window {art, siteKey, seite, erklaerung}.
#include <chrono>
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

class Dateibaum;

class FakeMod {
 public:
  using Zeit = std::chrono::steady_clock::time_point;
  using Json = nlohmann::ordered_json;

  // Renaming jobs: how long a job "thinks", how long an accepted plan runs.
  std::chrono::milliseconds plan_ms{2000};
  std::chrono::milliseconds ausfuehren_ms{0};
  // A fixed plan for every new job (none: made from the folder's files).
  std::optional<Json> plan_vorgabe;
  // File names whose rename fails (they stay in `offen`).
  std::set<std::string> umbenennen_scheitert;

  // Answers leave out these keys wherever they occur, by route (an answer
  // with missing fields).
  void felder_weglassen(const std::string& route, std::vector<std::string> felder);

  // A chat message as another moderator posts it; its id.
  std::uint64_t chat_schreiben(const std::string& benutzer, const std::string& text);
  // A captcha of JDownloader waiting for `rest` seconds; its id (one is made
  // when none is given).
  std::string captcha_anlegen(const std::string& art, const std::string& hoster, const std::string& datei, int rest_s,
                              std::string id = "");
  // A usenet job as the downloader has it (status in its words); its id.
  std::string usenet_auftrag(const std::string& name, const std::string& status, bool passwort_noetig = false);
  // The captcha packages that are waiting, by id.
  std::vector<std::string> raetsel_pakete() const;
  // A premium account of a hoster (hoster/konten).
  void hoster_konto(const std::string& hoster, bool gueltig);
  // The staging cache's share in use.
  void zwischenspeicher_belegt(int prozent);
  // The series news' last run (set-up of the demo).
  void neuheiten_lauf(Json bericht);
  // The log of moderator actions, oldest first.
  std::vector<std::string> protokoll() const;
  // The answers solved captchas got, by captcha id.
  std::map<std::string, std::string> captcha_antworten() const;
  // The archive passwords typed for usenet jobs, by job id (the fake checks
  // that they arrive; a client never shows them again).
  std::map<std::string, std::string> usenet_passwoerter() const;

  // Sample data for every tab (the demo account).
  void beispiele_anlegen();

  // Answers a route below /api/v2/user/ when it begins with "mod/"; true when
  // handled. The tree serves the renames and the finished downloads' folders.
  bool beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                   const std::string& nutzer, bool moderator, Dateibaum& baum);

  // One reply: status and JSON value.
  struct Antwort {
    int status = 200;
    Json wert;
  };

 private:
  struct Auftrag {
    std::string id, quelle, ordner, status, erstellt, benutzer, hinweis, vorgaenger;
    Json plan = nullptr;
    std::vector<std::string> ergebnis;
    std::vector<std::pair<std::string, std::string>> offen, erledigt;  // (alt, neu)
    Zeit bereit{};  // when "laeuft" / "ausfuehren" ends
  };
  struct Nachricht {
    std::uint64_t id = 0;
    std::string benutzer, text, time;
  };
  struct Usenet {
    std::string id, name, status;
    double prozent = 0;
    bool passwort_noetig = false;
    bool fertig = false;
    std::string fertig_um, entpacken, archiv, ordner;
  };
  struct Paket {
    std::string id, name, status;
    std::vector<std::string> links;
    std::vector<std::pair<std::string, int>> hoster;  // (name, online)
    int dateien = 0;
    bool programmdateien = false, rohdaten = false, passwort_noetig = false;
    int prozent = 0;
    std::string ordner;
  };
  struct Captcha {
    std::string id, art, hoster, datei;
    Zeit frist{};
  };
  struct RaetselPaket {
    std::string paket, name, url, seit;
  };

  Antwort antworten(const std::string& route, const std::string& methode, const Json& koerper,
                    const std::string& nutzer, Dateibaum& baum);
  Antwort auftraege(const std::vector<std::string>& s, const std::string& methode, const Json& k,
                    const std::string& nutzer, Dateibaum& baum);
  Antwort chat(const std::vector<std::string>& s, const std::string& methode, const Json& k, const std::string& nutzer);
  Antwort protokoll_neuheiten(const std::vector<std::string>& s, const std::string& methode);
  Antwort zwischenspeicher(const std::vector<std::string>& s, const std::string& methode, const Json& k);
  Antwort usenet(const std::vector<std::string>& s, const std::string& methode, const Json& k, Dateibaum& baum);
  Antwort hoster(const std::vector<std::string>& s, const std::string& methode, const Json& k);
  Antwort link_suche(const std::vector<std::string>& s, const std::string& methode, const Json& k);
  Antwort captchas(const std::vector<std::string>& s, const std::string& methode, const Json& k);

  void auftraege_weiter(Dateibaum& baum);
  Json auftrag_json(const Auftrag& a) const;
  Json plan_machen(const Auftrag& a, Dateibaum& baum) const;
  void umbenennen(Auftrag& a, const std::vector<std::pair<std::string, std::string>>& liste, Dateibaum& baum);
  void protokollieren(const std::string& benutzer, const std::string& text);
  void usenet_weiter();
  Paket paket_pruefen(const std::string& name, const std::vector<std::string>& links);
  std::string usenet_anlegen(const std::string& name, const std::string& status, bool passwort_noetig);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> weglassen_;
  std::vector<Auftrag> auftraege_;
  std::uint64_t auftrag_nr_ = 0;
  std::vector<Nachricht> chat_;
  std::uint64_t chat_nr_ = 0;
  std::vector<Json> protokoll_;
  Json neuheiten_ = nullptr;
  int belegt_ = 35;
  bool uebertragung_ = false;
  Zeit uebertragung_seit_{};
  std::vector<Usenet> usenet_;
  std::vector<std::pair<std::string, std::string>> warteliste_;  // (id, name)
  std::map<std::string, std::string> usenet_passwoerter_;
  std::uint64_t usenet_nr_ = 0;
  Json konten_ = Json::array();
  std::vector<Paket> geprueft_, pakete_;
  std::uint64_t paket_nr_ = 0;
  std::vector<RaetselPaket> raetsel_;
  std::map<std::string, std::string> treffer_raetsel_;  // hit id -> site, for hits that need a captcha
  std::vector<Captcha> captchas_;
  std::uint64_t captcha_nr_ = 0;
  std::map<std::string, std::string> captcha_antworten_;
};

}  // namespace kvfake
