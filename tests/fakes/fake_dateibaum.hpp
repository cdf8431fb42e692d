#pragma once
// The service's file tree in the fake: a personal area "/Persoenlich" per
// user, the free upload area "/Upload" and the shared archive. It answers the
// routes "dirs" (GET listing, POST create, PATCH rename, DELETE), "files" (GET
// with ranges, PATCH, DELETE), "files/upload" (POST, replaces an existing
// file) and "profile"; over the same tree the moderators' "mod/groesse" and
// "mod/suche" and the shared links "konto/shared" (list, create, delete),
// and the containers' earlier versions (fake_vorfassungen.hpp).
// Names collide without regard to ASCII case, as on the
// service's storage, so a case-only rename needs a temporary name.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_vorfassungen.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kvfake {

// ASCII lower case, as the service compares names.
inline char klein(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// How listings are written: objects, arrays of the four values, or both in turn.
enum class ListenForm { Objekte, Arrays, Gemischt };

class Dateibaum {
 public:
  // An upload body that stayed on disk: its file and length.
  struct Platte {
    std::string datei;
    std::uint64_t groesse = 0;
  };

  // True when the route belongs to the tree and was answered. An upload whose
  // body lies on disk (`platte`) enters the tree as that file, unread.
  bool beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                   const std::string& nutzer, const std::string& beschreibung, const Platte* platte = nullptr);

  // "mod/groesse", "mod/suche" (moderators only) and "konto/shared…"; true when answered.
  bool auswertung_beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                              const std::string& nutzer, bool moderator);
  // "konto/container/vortag" and ".../zurueck"; true when answered.
  bool vorfassungen_beantworten(const std::string& route, const httplib::Request& req, httplib::Response& res,
                                const std::string& nutzer);
  Vorfassungen& vorfassungen() { return vorfassungen_; }

  // Test set-up and inspection; paths are server paths, personal ones for the user.
  void datei(const std::string& pfad, std::string inhalt, const std::string& nutzer = "anna");
  void ordner(const std::string& pfad, const std::string& nutzer = "anna");
  void link(const std::string& pfad, const std::string& nutzer = "anna");
  // Removes a file as someone else on the server would (a virus scan, another device).
  void entfernen(const std::string& pfad, const std::string& nutzer = "anna");
  // Many files in one folder (set-up of large listings).
  void viele_dateien(const std::string& ordner, std::size_t anzahl, const std::string& nutzer = "anna");
  std::optional<std::string> inhalt(const std::string& pfad, const std::string& nutzer = "anna") const;
  bool ist_ordner(const std::string& pfad, const std::string& nutzer = "anna") const;
  bool existiert(const std::string& pfad, const std::string& nutzer = "anna") const;
  // Every path below a folder, sorted, folders with a trailing "/".
  std::vector<std::string> unter(const std::string& pfad, const std::string& nutzer = "anna") const;
  std::optional<std::string> geaendert(const std::string& pfad, const std::string& nutzer = "anna") const;
  void listen_form(ListenForm f);
  // Listings leave out last_modified when false.
  void mit_zeiten(bool ja);
  // Every file GET waits this long before it answers (a download to watch).
  void datei_verzoegerung(std::chrono::milliseconds d) { verzoegerung_ms_ = d.count(); }

  // A fault for the next write of one kind whose path (for a move: the source
  // path) ends in "/" + name. Faults of one kind are used in the order given.
  enum class Schreibfehler {
    UploadAbgebrochen,      // stores the first half of the body, answers 500 (connection broke midway)
    UploadGekuerzt,         // stores the first half of the body, answers 201
    VerschiebenVerweigert,  // answers 403
    LoeschenVerweigert,     // answers 403
  };
  void schreibfehler(Schreibfehler art, const std::string& name);

 private:
  struct Knoten {
    bool ordner = false;
    bool link = false;
    std::string inhalt;
    std::string geaendert;
    Platte platte{};  // a file whose bytes stay on disk instead of `inhalt`
    std::uint64_t umfang() const { return platte.datei.empty() ? inhalt.size() : platte.groesse; }
  };
  std::string schluessel(const std::string& pfad, const std::string& nutzer) const;
  static std::string eltern(const std::string& schl);
  static std::string name_von(const std::string& schl);
  std::vector<std::map<std::string, Knoten>::const_iterator> kinder(const std::string& schl) const;
  std::optional<std::string> kollision(const std::string& schl) const;
  void mit_eltern(const std::string& schl);
  std::string stempel();
  std::uint64_t belegt(const std::string& nutzer) const;

  void listen(const std::string& schl, httplib::Response& res);
  void holen(const std::string& schl, const httplib::Request& req, httplib::Response& res);
  void anlegen(const std::string& schl, bool eltern_anlegen, httplib::Response& res);
  void umbenennen(const std::string& von, const std::string& nach, bool ordner, httplib::Response& res);
  void loeschen(const std::string& schl, bool ordner, httplib::Response& res);
  void hochladen(const std::string& schl, const std::string& nutzer, const std::string& beschreibung, Knoten neu,
                 httplib::Response& res);

  bool schreibfehler_nehmen(Schreibfehler art, const std::string& pfad);
  void groesse(const std::string& pfad, httplib::Response& res);
  void suche(const std::string& pfad, const std::string& muster, httplib::Response& res);
  void freigaben(const std::string& route, const httplib::Request& req, const std::string& nutzer, httplib::Response& res);
  // Keeps a container file's content that is about to leave its place.
  void vorfassung_merken(const std::string& schl, Knoten k);

  struct Freigabe {
    std::string id, name, pfad, link, ablauf;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Knoten> knoten_;
  std::vector<std::pair<Schreibfehler, std::string>> schreibfehler_;
  ListenForm form_ = ListenForm::Gemischt;
  bool mit_zeiten_ = true;
  std::uint64_t zaehler_ = 0;
  std::map<std::string, std::vector<Freigabe>> freigaben_;  // by user
  std::atomic<std::int64_t> verzoegerung_ms_{0};
  Vorfassungen vorfassungen_;
};

}  // namespace kvfake
