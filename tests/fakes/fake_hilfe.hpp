#pragma once
// The users' remote-help routes of the fake ("konto/hilfe/…" and
// "konto/hilfe/web-code"), answered for the accounts a test registers with
// konto(). Sessions are the administration's help sessions (FakeAdmin), so
// what users do shows in "admin/hilfe" and an admin's end reaches both sides.
//
// Each account has its own numbered events; POST "konto/hilfe/warten" {nach}
// answers {nr, ereignisse, nochmal_s (when set)} with every event after `nach`,
// and without one holds the request for halten() (or until one arrives).
// Events (typ): "anfrage" {anfrage {id, von, an, art, text, gast, gueltig_s}},
// "anfrage_weg" {anfrage}, "antwort" {anfrage, angenommen, sitzung, grund},
// "sitzung" {sitzung {id, partner, rolle}}, "signal" {sitzung, signal, daten}
// (relayed to the other side), "steuerung" {sitzung, aktion, durch}, "ende"
// {sitzung, durch, grund}. "ansehen" makes the receiver the sharing side,
// "zeigen" the sender; a request expires after gueltig_s (on the next poll),
// one to an account in a session is answered "beschäftigt".
// Refusals are a status >= 400 with {fehler}; an account without the right
// gets 403 "Die Hilfe ist für dein Konto nicht freigeschaltet.", one without
// second factor 403 "2-Faktor-Anmeldung für die Hilfe nötig.".
#include <chrono>
#include <condition_variable>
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

class FakeAdmin;

struct HilfeKonto {
  bool erlaubt = true;
  bool zwei_faktor = true;  // second factor set up
  std::string rolle = "moderator";
  bool steuerung_erlaubt = true;
};

class FakeHilfe {
 public:
  explicit FakeHilfe(FakeAdmin& admin) : admin_(admin) {}

  void konto(const std::string& name, HilfeKonto k = {});
  // How long a long poll without events is held (20 s at start).
  void halten(std::chrono::milliseconds d);
  // The pause the long poll's answer asks for; none: the member is left out.
  void nochmal_s(std::optional<int> s);
  // The relay servers both "turn" routes answer ([] at start).
  void ice_servers(nlohmann::ordered_json server);
  // How long a request stays valid (60 s at start).
  void gueltig_s(int s);
  // The reply body (JSON text) of "konto/hilfe/web-code"; none: a fresh
  // code of 32 letters and digits each time.
  void web_code_antwort(std::optional<std::string> koerper);

  // Puts an event into an account's queue as given (a long poll wakes); its number.
  int einspeisen(const std::string& an, nlohmann::ordered_json ereignis);
  // Every event of an account so far, oldest first.
  std::vector<nlohmann::ordered_json> ereignisse(const std::string& name) const;
  // The codes "web-code" handed out, oldest first.
  std::vector<std::string> web_codes() const;
  // The diagnosis texts a session received.
  std::vector<std::string> diagnosen(const std::string& sitzung) const;

  // Wakes every held poll; called when the server stops.
  void anhalten();

  // True when the route is one of these for a registered account (then the answer is set).
  bool beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res, const std::string& wer);

 private:
  struct Antwort {
    int status = 200;
    nlohmann::ordered_json wert;
  };
  struct Anfrage {
    std::string id, von, an, art, text;
    bool gast = false;
    std::int64_t ablauf = 0;
    bool offen = true;
  };
  struct Sitzung {
    std::string id, teilend, zusehend;
    bool ende = false;
  };
  struct QsLink {
    std::string id, code, url;
    std::int64_t ablauf = 0, erzeugt = 0;
    bool offen = true;
  };
  struct Stand {
    HilfeKonto konto;
    std::int64_t erreichbar_bis = 0;
    std::string notiz;
    std::vector<nlohmann::ordered_json> ereignisse;
    std::set<std::string> gesperrt;
    std::vector<QsLink> qs;
    std::optional<std::int64_t> letzte;
  };

  int ereignis_intern(const std::string& an, nlohmann::ordered_json e);
  void ablaeufe_pruefen();
  Sitzung* sitzung_von(const std::string& id, const std::string& wer);
  std::optional<std::string> in_sitzung(const std::string& name) const;
  void sitzung_beenden(Sitzung& s, const std::string& durch, const std::string& grund, bool beide);
  Antwort warten(const nlohmann::json& b, const std::string& wer, std::unique_lock<std::mutex>& lock);
  Antwort status_json(const std::string& wer);
  Antwort anfrage_route(const std::vector<std::string>& teile, const nlohmann::json& b, const std::string& wer);
  Antwort sitzung_route(const std::vector<std::string>& teile, const std::string& methode, const nlohmann::json& b,
                        const std::string& wer);
  std::optional<Antwort> sonstige_route(const std::string& route, const std::string& methode, const nlohmann::json& b,
                                        const std::string& wer);

  FakeAdmin& admin_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool angehalten_ = false;
  std::map<std::string, Stand> konten_;
  std::vector<Anfrage> anfragen_;
  std::vector<Sitzung> sitzungen_;
  std::map<std::string, std::vector<std::string>> diagnosen_;
  std::vector<std::string> web_codes_;
  std::chrono::milliseconds halten_{20000};
  std::optional<int> nochmal_s_;
  nlohmann::ordered_json ice_ = nlohmann::ordered_json::array();
  int gueltig_s_ = 60;
  std::optional<std::string> web_code_antwort_;
};

}  // namespace kvfake
