#pragma once
// Our SFTP version 3 client over one byte stream (the "sftp" subsystem of an
// SSH channel). Requests are told apart by request id, so several callers may
// share one client: each sends its request and waits for the reply with its
// own id, keeping the replies of others for them. Writes and sequential
// reads keep several requests in flight, each within the limits the server
// announces through "limits@openssh.com". Attribute blocks of OPEN and MKDIR are empty, so the
// server picks the permissions.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::ssh {

// The byte stream under the client. Reads wait at most `frist`; 0 bytes read
// means nothing arrived in that time. An error means the stream is gone.
class SftpStrom {
 public:
  virtual ~SftpStrom() = default;
  virtual std::expected<void, std::string> schreiben(std::string_view bytes) = 0;
  virtual std::expected<std::size_t, std::string> lesen(char* ziel, std::size_t n, std::chrono::milliseconds frist) = 0;
};

// A failed request, by the kinds the page's error text tells apart.
struct SftpFehler {
  enum class Art : std::uint8_t { Status, Io, Timeout, Limit, UnerwartetesPaket, Protokoll };
  Art art = Art::Protokoll;
  std::uint32_t code = 0;  // Status: the SSH_FX_* code
  std::string text;        // the server's message, the cause or the description
  bool operator==(const SftpFehler&) const = default;
};

// "No such file: <server message>", "I/O: <cause>", "Timeout", …
std::string sftp_fehler_text(const SftpFehler& f);

inline constexpr std::uint32_t SSH_FX_EOF_ = 1;
inline constexpr std::uint32_t SSH_FX_NO_SUCH_FILE_ = 2;

struct SftpAttribute {
  std::optional<std::uint64_t> groesse;
  std::optional<std::uint32_t> rechte;
  std::optional<std::uint32_t> geaendert;  // mtime, seconds since 1970
  bool ordner() const { return rechte && (*rechte & 0170000) == 0040000; }
  bool link() const { return rechte && (*rechte & 0170000) == 0120000; }
};

struct SftpEintrag {
  std::string name;
  SftpAttribute attribute;
};

// Sizes the client keeps to: its defaults until the server names its own.
struct SftpGrenzen {
  std::uint64_t paket = 34000;
  std::uint64_t lesen = 32768;
  std::uint64_t schreiben = 32768;
};

// Open flags of SSH_FXP_OPEN.
inline constexpr std::uint32_t SFTP_LESEN = 0x01, SFTP_SCHREIBEN = 0x02, SFTP_ANLEGEN = 0x08, SFTP_KUERZEN = 0x10,
                               SFTP_EXKLUSIV = 0x20;

class SftpClient {
 public:
  // Sends INIT for version 3, reads VERSION and its extensions, and asks for
  // the server's limits when it offers them. `frist` bounds every wait for a
  // reply of the server.
  static std::expected<std::unique_ptr<SftpClient>, SftpFehler> starten(
      std::unique_ptr<SftpStrom> strom, std::chrono::milliseconds frist = std::chrono::seconds(30));

  bool hat_erweiterung(std::string_view name) const { return erweiterungen_.contains(std::string(name)); }
  const SftpGrenzen& grenzen() const { return grenzen_; }
  // False once the stream failed; a holder then drops the client.
  bool offen() const;

  std::expected<SftpAttribute, SftpFehler> stat(std::string_view pfad);
  std::expected<SftpAttribute, SftpFehler> lstat(std::string_view pfad);
  std::expected<void, SftpFehler> entfernen(std::string_view pfad);
  std::expected<void, SftpFehler> ordner_entfernen(std::string_view pfad);
  std::expected<void, SftpFehler> ordner_anlegen(std::string_view pfad);
  // Plain RENAME: the server refuses an existing target.
  std::expected<void, SftpFehler> umbenennen(std::string_view alt, std::string_view neu);
  // "posix-rename@openssh.com": replaces an existing target in one step.
  std::expected<void, SftpFehler> posix_umbenennen(std::string_view alt, std::string_view neu);
  std::expected<std::string, SftpFehler> realpath(std::string_view pfad);
  // The whole listing: OPENDIR, READDIR until EOF, CLOSE.
  std::expected<std::vector<SftpEintrag>, SftpFehler> ordner_lesen(std::string_view pfad);

  // An open remote file: writes go out at the running offset with several
  // requests in flight; reads ask ahead of the running offset the same way;
  // schliessen waits for them all, then CLOSE.
  class Datei {
   public:
    Datei(Datei&& o) noexcept
        : client_(std::exchange(o.client_, nullptr)), handle_(std::move(o.handle_)), versatz_(o.versatz_),
          unterwegs_(std::move(o.unterwegs_)), lesend_(std::move(o.lesend_)), angefragt_(o.angefragt_),
          lese_fenster_(o.lese_fenster_), lese_ende_(o.lese_ende_), geschlossen_(o.geschlossen_) {}
    Datei& operator=(Datei&&) = delete;
    ~Datei();
    std::expected<void, SftpFehler> schreiben(std::string_view daten);
    // Reads up to n bytes at the running offset; empty at the end. The reads
    // that follow are requested ahead (up to 16 at a time, growing from one),
    // so a file read from start to end waits for the server once per request,
    // not once per round trip.
    std::expected<std::string, SftpFehler> lesen(std::size_t n);
    std::expected<void, SftpFehler> schliessen();

   private:
    friend class SftpClient;
    Datei(SftpClient& c, std::string handle) : client_(&c), handle_(std::move(handle)) {}
    struct Leseanfrage {
      std::uint32_t id = 0;
      std::uint64_t laenge = 0;
    };
    std::expected<void, SftpFehler> eine_antwort_abwarten();
    // Takes the replies of the reads still out and drops them.
    void voraus_verwerfen();
    SftpClient* client_;
    std::string handle_;
    std::uint64_t versatz_ = 0;
    std::deque<std::uint32_t> unterwegs_;
    std::deque<Leseanfrage> lesend_;  // reads asked for, from versatz_ on, in order
    std::uint64_t angefragt_ = 0;     // the offset after the last read asked for
    std::size_t lese_fenster_ = 1;
    bool lese_ende_ = false;
    bool geschlossen_ = false;
  };
  std::expected<Datei, SftpFehler> oeffnen(std::string_view pfad, std::uint32_t flags);

  ~SftpClient();

 private:
  struct Antwort {
    std::uint8_t typ = 0;
    std::string daten;  // after the request id
  };
  SftpClient(std::unique_ptr<SftpStrom> s, std::chrono::milliseconds frist) : strom_(std::move(s)), frist_(frist) {}

  // Sends type + new id + body, returns the id.
  std::expected<std::uint32_t, SftpFehler> senden(std::uint8_t typ, std::string_view rumpf);
  std::expected<Antwort, SftpFehler> abwarten(std::uint32_t id);
  std::expected<Antwort, SftpFehler> anfrage(std::uint8_t typ, std::string_view rumpf);
  std::expected<void, SftpFehler> status_anfrage(std::uint8_t typ, std::string_view rumpf);
  // The body of a reply of type `erwartet`; a STATUS reply is its failure.
  std::expected<std::string, SftpFehler> antwort_der_art(std::uint8_t typ, std::string_view rumpf, std::uint8_t erwartet);
  std::expected<std::string, SftpFehler> handle_anfrage(std::uint8_t typ, std::string_view rumpf);
  std::expected<SftpAttribute, SftpFehler> attribut_anfrage(std::uint8_t typ, std::string_view pfad);
  std::expected<void, SftpFehler> schliessen_handle(std::string_view handle);
  std::expected<void, SftpFehler> paket_lesen_locked(std::unique_lock<std::mutex>& lock);
  std::expected<std::string, SftpFehler> bytes_lesen(std::size_t n);
  SftpFehler strom_fehler(std::string ursache);

  std::unique_ptr<SftpStrom> strom_;
  std::chrono::milliseconds frist_;
  std::set<std::string> erweiterungen_;
  SftpGrenzen grenzen_;
  mutable std::mutex mutex_;
  std::uint32_t naechste_id_ = 1;
  std::map<std::uint32_t, Antwort> eingegangen_;
  bool kaputt_ = false;
};

}  // namespace kv::ssh
