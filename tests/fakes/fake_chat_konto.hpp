#pragma once
// The account service's chat routes for tests, answered inside the fake
// service (FakeDienst::chat()): the chat account ("konto/matrix": GET,
// "anlegen", "passwort", "anmelden") and the links of the chat to other
// messengers ("konto/bruecke": GET, "<dienst>/start", "schritt", "abbrechen",
// "trennen") with a stepper that walks a linking through its steps.
//
// Shapes the service leaves open, as this fake answers them (errors are
// {"fehler": text} with a non-2xx status; key order as written):
// - GET konto/matrix: {vorhanden, gesperrt, name (the user name),
//   name_gueltig (the name is allowed as a chat name: a-z 0-9 . _ -),
//   matrix_id ("@<name>:<server>" when vorhanden, else null)}.
// - POST konto/matrix/anlegen {passwort}: the same object, now vorhanden;
//   400 "Passwort fehlt.", 400 "Kontoname als Chat-Name nicht möglich.",
//   409 "Chat-Konto besteht schon.".
// - POST konto/matrix/passwort {passwort}: {ok: true}; 400 "Passwort fehlt.",
//   404 "Kein Chat-Konto.", 409 "Chat-Konto gesperrt.".
// - POST konto/matrix/anmelden {}: {login_token}; 404 "Kein Chat-Konto.",
//   409 "Chat-Konto gesperrt.".
// - GET konto/bruecke: {zwei_faktor (the account has the second factor),
//   dienste: [{dienst, status ("verknuepft", "verbindet", "getrennt",
//   "nicht_verfuegbar"), wege ("qr", "telefon"), vorgang (id or null)}]},
//   Signal (qr) before Telegram (qr, telefon).
// - POST konto/bruecke/<dienst>/start {weg}: the first step; 409 without the
//   second factor or when not available, 400 "Unbekannter Weg.",
//   404 "Unbekannter Dienst.".
// - POST konto/bruecke/<dienst>/schritt {id[, eingaben]}: a step
//   {id, art, ...}: "qr" {qr: text, new on every poll}, "telefon"
//   (eingaben {telefon}), "code" (eingaben {code}), "passwort" (eingaben
//   {passwort}), "warten", "fertig", "fehler" {fehler: text}; an input step
//   polled without eingaben answers itself again; 404 "Unbekannter Vorgang.".
// - POST konto/bruecke/<dienst>/abbrechen {id}, POST .../trennen: {ok: true}.
// The stepper: a QR step is answered `qr_runden` times, then "fertig"; by
// phone: telefon ("+" and 7-15 digits) → code ("12345") → passwort
// ("zweischritt", when the two-step password is on) → fertig; a wrong input
// ends in "fehler".
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kvfake {

class FakeChatKonto {
 public:
  // The chat server part of the Matrix ids.
  std::string server = "chat.localhost";
  // How often a QR step is answered before the linking is finished.
  int qr_runden = 2;
  std::string code = "12345";
  std::string zwei_schritt_passwort = "zweischritt";

  // A user's chat account as it stands (absent: none yet).
  void konto_setzen(const std::string& nutzer, bool vorhanden, bool gesperrt = false);
  // Whether a messenger can be linked at all.
  void bruecke_verfuegbar(const std::string& dienst, bool ja);
  // The two-step password step of linking by phone (on for Telegram).
  void zwei_schritt(const std::string& dienst, bool ja);
  // The next step of that messenger's linking answers "fehler" with the text.
  void bruecke_fehler(const std::string& dienst, const std::string& text);
  // The login tokens handed to a user, oldest first.
  std::vector<std::string> login_tokens(const std::string& nutzer) const;
  // The chat passwords a user set, oldest first.
  std::vector<std::string> passwoerter(const std::string& nutzer) const;

  // Answers a route below /api/v2/user/ when it is one of these; true when
  // handled. `zwei_faktor`: the user has the second factor set up.
  bool beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                   const std::string& nutzer, bool zwei_faktor);

 private:
  struct Konto {
    bool vorhanden = false;
    bool gesperrt = false;
    std::vector<std::string> passwoerter;
    std::vector<std::string> tokens;
  };
  struct Vorgang {
    std::string id;
    std::string nutzer;
    std::string weg;
    std::string art;  // the current step
    int runde = 0;
  };
  struct Bruecke {
    std::string status = "getrennt";
    std::optional<Vorgang> vorgang;
  };

  Konto& konto(const std::string& nutzer);
  Bruecke& bruecke(const std::string& nutzer, const std::string& dienst);

  mutable std::mutex mutex_;
  std::map<std::string, Konto> konten_;
  // By user, then messenger.
  std::map<std::string, std::map<std::string, Bruecke>> bruecken_;
  // Settings by messenger, applied to every user's link.
  std::map<std::string, bool> verfuegbar_, zwei_schritt_;
  std::map<std::string, std::string> fehler_;
  int vorgaenge_ = 0;
};

}  // namespace kvfake
