#include "ssh/sftp_client.hpp"

#include <algorithm>

#include "ssh/draht.hpp"
#include "util/ergebnis.hpp"

namespace kv::ssh {
namespace {

enum : std::uint8_t {
  FXP_INIT = 1, FXP_VERSION = 2, FXP_OPEN = 3, FXP_CLOSE = 4, FXP_READ = 5, FXP_WRITE = 6, FXP_LSTAT = 7,
  FXP_OPENDIR = 11, FXP_READDIR = 12, FXP_REMOVE = 13, FXP_MKDIR = 14, FXP_RMDIR = 15, FXP_REALPATH = 16,
  FXP_STAT = 17, FXP_RENAME = 18, FXP_STATUS = 101, FXP_HANDLE = 102, FXP_DATA = 103, FXP_NAME = 104,
  FXP_ATTRS = 105, FXP_EXTENDED = 200, FXP_EXTENDED_REPLY = 201,
};

constexpr std::uint32_t ATTR_SIZE = 0x1, ATTR_UIDGID = 0x2, ATTR_PERMISSIONS = 0x4, ATTR_ACMODTIME = 0x8,
                        ATTR_EXTENDED = 0x80000000;
// Replies larger than this are a breach, whatever the server announced.
constexpr std::uint32_t GROESSTES_PAKET = 1 << 20;
// Write requests one file keeps in flight.
constexpr std::size_t SCHREIBEN_UNTERWEGS = 16;
// Read requests one file keeps in flight at most.
constexpr std::size_t LESEN_UNTERWEGS = 16;

SftpFehler protokoll(std::string text) { return {SftpFehler::Art::Protokoll, 0, std::move(text)}; }
SftpFehler unerwartet() { return {SftpFehler::Art::UnerwartetesPaket, 0, {}}; }

std::string_view status_name(std::uint32_t code) {
  static constexpr std::string_view namen[] = {"Ok",      "Eof",         "No such file",    "Permission denied",
                                               "Failure", "Bad message", "No connection", "Connection lost",
                                               "Operation unsupported"};
  return code < std::size(namen) ? namen[code] : "Unknown status";
}

std::optional<SftpAttribute> attribute_lesen(DrahtLeser& l) {
  auto flags = l.zahl();
  if (!flags) return std::nullopt;
  SftpAttribute a;
  if (*flags & ATTR_SIZE) {
    auto g = l.zahl64();
    if (!g) return std::nullopt;
    a.groesse = *g;
  }
  if (*flags & ATTR_UIDGID)
    if (!l.zahl() || !l.zahl()) return std::nullopt;
  if (*flags & ATTR_PERMISSIONS) {
    auto r = l.zahl();
    if (!r) return std::nullopt;
    a.rechte = *r;
  }
  if (*flags & ATTR_ACMODTIME) {
    auto m = l.zahl() ? l.zahl() : std::nullopt;
    if (!m) return std::nullopt;
    a.geaendert = *m;
  }
  if (*flags & ATTR_EXTENDED) {
    auto n = l.zahl();
    if (!n) return std::nullopt;
    for (std::uint32_t i = 0; i < *n; ++i)
      if (!l.feld() || !l.feld()) return std::nullopt;
  }
  return a;
}

// A STATUS reply as a result: Ok is success, anything else the failure.
std::expected<void, SftpFehler> status_auswerten(std::string_view daten) {
  DrahtLeser l(daten);
  auto code = l.zahl();
  if (!code) return std::unexpected(protokoll("short status reply"));
  if (*code == 0) return {};
  auto text = l.feld();
  return std::unexpected(SftpFehler{SftpFehler::Art::Status, *code, std::string(text.value_or(""))});
}

bool ist_eof(const SftpFehler& f) { return f.art == SftpFehler::Art::Status && f.code == SSH_FX_EOF_; }

constexpr std::string_view LEERE_ATTRIBUTE{"\0\0\0\0", 4};

}  // namespace

std::string sftp_fehler_text(const SftpFehler& f) {
  switch (f.art) {
    case SftpFehler::Art::Status: return std::string(status_name(f.code)) + ": " + f.text;
    case SftpFehler::Art::Io: return "I/O: " + f.text;
    case SftpFehler::Art::Timeout: return "Timeout";
    case SftpFehler::Art::Limit: return "Limit exceeded: " + f.text;
    case SftpFehler::Art::UnerwartetesPaket: return "Unexpected packet";
    case SftpFehler::Art::Protokoll: return f.text;
  }
  return f.text;
}

std::expected<std::unique_ptr<SftpClient>, SftpFehler> SftpClient::starten(std::unique_ptr<SftpStrom> strom,
                                                                          std::chrono::milliseconds frist) {
  std::unique_ptr<SftpClient> c(new SftpClient(std::move(strom), frist));
  DrahtSchreiber init;
  init.zahl(5).byte(FXP_INIT).zahl(3);
  if (auto s = c->strom_->schreiben(init.text()); !s) return std::unexpected(c->strom_fehler(s.error()));
  KV_TRY_ASSIGN(std::string laenge, c->bytes_lesen(4));
  const auto n = *DrahtLeser(laenge).zahl();
  if (n < 5 || n > GROESSTES_PAKET) return std::unexpected(protokoll("bad version packet"));
  KV_TRY_ASSIGN(std::string paket, c->bytes_lesen(n));
  DrahtLeser l(paket);
  if (l.byte() != FXP_VERSION) return std::unexpected(unerwartet());
  if (auto v = l.zahl(); !v || *v != 3) return std::unexpected(protokoll("server speaks another SFTP version"));
  while (!l.rest().empty()) {
    auto name = l.feld();
    if (!name || !l.feld()) return std::unexpected(protokoll("bad extension list"));
    c->erweiterungen_.insert(std::string(*name));
  }
  if (c->hat_erweiterung("limits@openssh.com")) {
    KV_TRY_ASSIGN(Antwort a, c->anfrage(FXP_EXTENDED, DrahtSchreiber().feld("limits@openssh.com").text()));
    if (a.typ != FXP_EXTENDED_REPLY) return std::unexpected(unerwartet());
    DrahtLeser g(a.daten);
    auto paket_max = g.zahl64(), lesen_max = g.zahl64(), schreiben_max = g.zahl64();
    if (!schreiben_max) return std::unexpected(protokoll("bad limits reply"));
    if (*paket_max) c->grenzen_.paket = *paket_max;
    if (*lesen_max) c->grenzen_.lesen = *lesen_max;
    if (*schreiben_max) c->grenzen_.schreiben = *schreiben_max;
  }
  return c;
}

SftpClient::~SftpClient() = default;

bool SftpClient::offen() const {
  std::lock_guard lock(mutex_);
  return !kaputt_;
}

SftpFehler SftpClient::strom_fehler(std::string ursache) {
  kaputt_ = true;
  return {SftpFehler::Art::Io, 0, std::move(ursache)};
}

std::expected<std::string, SftpFehler> SftpClient::bytes_lesen(std::size_t n) {
  std::string out(n, '\0');
  std::size_t da = 0;
  const auto frist = std::chrono::steady_clock::now() + frist_;
  while (da < n) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(frist - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return std::unexpected(SftpFehler{SftpFehler::Art::Timeout, 0, {}});
    auto r = strom_->lesen(out.data() + da, n - da, rest);
    if (!r) return std::unexpected(strom_fehler(r.error()));
    da += *r;
  }
  return out;
}

std::expected<std::uint32_t, SftpFehler> SftpClient::senden(std::uint8_t typ, std::string_view rumpf) {
  std::lock_guard lock(mutex_);
  if (kaputt_) return std::unexpected(SftpFehler{SftpFehler::Art::Io, 0, "channel closed"});
  const std::uint32_t id = naechste_id_++;
  if (rumpf.size() + 9 > grenzen_.paket)
    return std::unexpected(SftpFehler{SftpFehler::Art::Limit, 0, "request of " + std::to_string(rumpf.size()) + " bytes"});
  DrahtSchreiber p;
  p.zahl(static_cast<std::uint32_t>(rumpf.size() + 5)).byte(typ).zahl(id).roh(rumpf);
  if (auto s = strom_->schreiben(p.text()); !s) return std::unexpected(strom_fehler(s.error()));
  return id;
}

std::expected<void, SftpFehler> SftpClient::paket_lesen_locked(std::unique_lock<std::mutex>&) {
  KV_TRY_ASSIGN(std::string laenge, bytes_lesen(4));
  const auto n = *DrahtLeser(laenge).zahl();
  if (n < 5 || n > GROESSTES_PAKET) {
    kaputt_ = true;
    return std::unexpected(protokoll("bad packet length"));
  }
  KV_TRY_ASSIGN(std::string paket, bytes_lesen(n));
  DrahtLeser l(paket);
  const auto typ = *l.byte();
  const auto id = *l.zahl();
  eingegangen_[id] = Antwort{typ, std::string(l.rest())};
  return {};
}

std::expected<SftpClient::Antwort, SftpFehler> SftpClient::abwarten(std::uint32_t id) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (auto it = eingegangen_.find(id); it != eingegangen_.end()) {
      Antwort a = std::move(it->second);
      eingegangen_.erase(it);
      return a;
    }
    if (kaputt_) return std::unexpected(SftpFehler{SftpFehler::Art::Io, 0, "channel closed"});
    KV_TRY(paket_lesen_locked(lock));
  }
}

std::expected<SftpClient::Antwort, SftpFehler> SftpClient::anfrage(std::uint8_t typ, std::string_view rumpf) {
  KV_TRY_ASSIGN(const std::uint32_t id, senden(typ, rumpf));
  return abwarten(id);
}

std::expected<void, SftpFehler> SftpClient::status_anfrage(std::uint8_t typ, std::string_view rumpf) {
  KV_TRY_ASSIGN(Antwort a, anfrage(typ, rumpf));
  if (a.typ != FXP_STATUS) return std::unexpected(unerwartet());
  return status_auswerten(a.daten);
}

std::expected<std::string, SftpFehler> SftpClient::antwort_der_art(std::uint8_t typ, std::string_view rumpf,
                                                                   std::uint8_t erwartet) {
  KV_TRY_ASSIGN(Antwort a, anfrage(typ, rumpf));
  if (a.typ == FXP_STATUS) {
    KV_TRY(status_auswerten(a.daten));
    return std::unexpected(protokoll("status Ok instead of a reply"));
  }
  if (a.typ != erwartet) return std::unexpected(unerwartet());
  return std::move(a.daten);
}

std::expected<std::string, SftpFehler> SftpClient::handle_anfrage(std::uint8_t typ, std::string_view rumpf) {
  KV_TRY_ASSIGN(const std::string daten, antwort_der_art(typ, rumpf, FXP_HANDLE));
  auto h = DrahtLeser(daten).feld();
  if (!h) return std::unexpected(protokoll("bad handle reply"));
  return std::string(*h);
}

std::expected<SftpAttribute, SftpFehler> SftpClient::attribut_anfrage(std::uint8_t typ, std::string_view pfad) {
  KV_TRY_ASSIGN(const std::string daten, antwort_der_art(typ, DrahtSchreiber().feld(pfad).text(), FXP_ATTRS));
  DrahtLeser l(daten);
  auto attr = attribute_lesen(l);
  if (!attr) return std::unexpected(protokoll("bad attributes"));
  return *attr;
}

std::expected<SftpAttribute, SftpFehler> SftpClient::stat(std::string_view pfad) { return attribut_anfrage(FXP_STAT, pfad); }
std::expected<SftpAttribute, SftpFehler> SftpClient::lstat(std::string_view pfad) { return attribut_anfrage(FXP_LSTAT, pfad); }

std::expected<void, SftpFehler> SftpClient::entfernen(std::string_view pfad) {
  return status_anfrage(FXP_REMOVE, DrahtSchreiber().feld(pfad).text());
}
std::expected<void, SftpFehler> SftpClient::ordner_entfernen(std::string_view pfad) {
  return status_anfrage(FXP_RMDIR, DrahtSchreiber().feld(pfad).text());
}
std::expected<void, SftpFehler> SftpClient::ordner_anlegen(std::string_view pfad) {
  return status_anfrage(FXP_MKDIR, DrahtSchreiber().feld(pfad).roh(LEERE_ATTRIBUTE).text());
}
std::expected<void, SftpFehler> SftpClient::umbenennen(std::string_view alt, std::string_view neu) {
  return status_anfrage(FXP_RENAME, DrahtSchreiber().feld(alt).feld(neu).text());
}
std::expected<void, SftpFehler> SftpClient::posix_umbenennen(std::string_view alt, std::string_view neu) {
  return status_anfrage(FXP_EXTENDED, DrahtSchreiber().feld("posix-rename@openssh.com").feld(alt).feld(neu).text());
}

std::expected<std::string, SftpFehler> SftpClient::realpath(std::string_view pfad) {
  KV_TRY_ASSIGN(const std::string daten, antwort_der_art(FXP_REALPATH, DrahtSchreiber().feld(pfad).text(), FXP_NAME));
  DrahtLeser l(daten);
  auto n = l.zahl();
  auto name = l.feld();
  if (!n || *n == 0 || !name) return std::unexpected(protokoll("bad realpath reply"));
  return std::string(*name);
}

std::expected<void, SftpFehler> SftpClient::schliessen_handle(std::string_view handle) {
  return status_anfrage(FXP_CLOSE, DrahtSchreiber().feld(handle).text());
}

std::expected<std::vector<SftpEintrag>, SftpFehler> SftpClient::ordner_lesen(std::string_view pfad) {
  KV_TRY_ASSIGN(const std::string handle, handle_anfrage(FXP_OPENDIR, DrahtSchreiber().feld(pfad).text()));
  std::vector<SftpEintrag> eintraege;
  auto lesen = [&]() -> std::expected<void, SftpFehler> {
    for (;;) {
      auto daten = antwort_der_art(FXP_READDIR, DrahtSchreiber().feld(handle).text(), FXP_NAME);
      if (!daten && ist_eof(daten.error())) return {};
      KV_TRY(daten);
      DrahtLeser l(*daten);
      auto n = l.zahl();
      if (!n) return std::unexpected(protokoll("bad name reply"));
      for (std::uint32_t i = 0; i < *n; ++i) {
        auto name = l.feld();
        auto lang = l.feld();
        auto attr = name && lang ? attribute_lesen(l) : std::nullopt;
        if (!attr) return std::unexpected(protokoll("bad name reply"));
        eintraege.push_back({std::string(*name), *attr});
      }
    }
  };
  auto gelesen = lesen();
  auto zu = schliessen_handle(handle);
  KV_TRY(gelesen);
  KV_TRY(zu);
  return eintraege;
}

std::expected<SftpClient::Datei, SftpFehler> SftpClient::oeffnen(std::string_view pfad, std::uint32_t flags) {
  KV_TRY_ASSIGN(std::string handle,
                handle_anfrage(FXP_OPEN, DrahtSchreiber().feld(pfad).zahl(flags).roh(LEERE_ATTRIBUTE).text()));
  return Datei(*this, std::move(handle));
}

SftpClient::Datei::~Datei() {
  if (client_ && !geschlossen_) (void)schliessen();
}

std::expected<void, SftpFehler> SftpClient::Datei::eine_antwort_abwarten() {
  const std::uint32_t id = unterwegs_.front();
  unterwegs_.pop_front();
  KV_TRY_ASSIGN(Antwort a, client_->abwarten(id));
  if (a.typ != FXP_STATUS) return std::unexpected(unerwartet());
  return status_auswerten(a.daten);
}

std::expected<void, SftpFehler> SftpClient::Datei::schreiben(std::string_view daten) {
  const std::size_t kopf = 4 + 1 + 4 + 4 + handle_.size() + 8 + 4;
  const std::uint64_t stueck_max = std::min<std::uint64_t>(client_->grenzen_.schreiben, client_->grenzen_.paket - kopf);
  while (!daten.empty()) {
    if (unterwegs_.size() >= SCHREIBEN_UNTERWEGS) KV_TRY(eine_antwort_abwarten());
    const std::string_view stueck = daten.substr(0, stueck_max);
    KV_TRY_ASSIGN(const std::uint32_t id,
                  client_->senden(FXP_WRITE, DrahtSchreiber().feld(handle_).zahl64(versatz_).feld(stueck).text()));
    unterwegs_.push_back(id);
    versatz_ += stueck.size();
    daten.remove_prefix(stueck.size());
  }
  return {};
}

void SftpClient::Datei::voraus_verwerfen() {
  while (!lesend_.empty()) {
    const std::uint32_t id = lesend_.front().id;
    lesend_.pop_front();
    // After a failed wait the others are not waited for either.
    if (!client_->abwarten(id)) lesend_.clear();
  }
  angefragt_ = versatz_;
}

std::expected<std::string, SftpFehler> SftpClient::Datei::lesen(std::size_t n) {
  if (n == 0 || lese_ende_) return std::string();
  const std::uint64_t stueck = std::min<std::uint64_t>(n, client_->grenzen_.lesen);
  // Asked for with a larger size than this caller takes now: asked again.
  if (!lesend_.empty() && lesend_.front().laenge > stueck) voraus_verwerfen();
  if (lesend_.empty()) angefragt_ = versatz_;
  while (lesend_.size() < lese_fenster_) {
    auto id = client_->senden(
        FXP_READ, DrahtSchreiber().feld(handle_).zahl64(angefragt_).zahl(static_cast<std::uint32_t>(stueck)).text());
    if (!id) {
      if (lesend_.empty()) return std::unexpected(id.error());
      break;  // the ones already out are taken first
    }
    lesend_.push_back({*id, stueck});
    angefragt_ += stueck;
  }
  const Leseanfrage anfrage = lesend_.front();
  lesend_.pop_front();
  auto antwort = client_->abwarten(anfrage.id);
  if (!antwort) {
    lesend_.clear();
    return std::unexpected(antwort.error());
  }
  auto scheitern = [&](SftpFehler f) -> std::expected<std::string, SftpFehler> {
    voraus_verwerfen();
    return std::unexpected(std::move(f));
  };
  if (antwort->typ == FXP_STATUS) {
    auto status = status_auswerten(antwort->daten);
    if (status) return scheitern(protokoll("status Ok instead of a reply"));
    if (!ist_eof(status.error())) return scheitern(status.error());
    lese_ende_ = true;
    voraus_verwerfen();
    return std::string();
  }
  if (antwort->typ != FXP_DATA) return scheitern(unerwartet());
  auto d = DrahtLeser(antwort->daten).feld();
  if (!d || d->size() > anfrage.laenge) return scheitern(protokoll("bad data reply"));
  versatz_ += d->size();
  if (d->empty()) {
    lese_ende_ = true;
    voraus_verwerfen();
  } else if (d->size() < anfrage.laenge) {
    // A short reply leaves a gap before the reads asked ahead: those are
    // asked again from here, one at a time at first.
    voraus_verwerfen();
    lese_fenster_ = 1;
  } else {
    lese_fenster_ = std::min(lese_fenster_ * 2, LESEN_UNTERWEGS);
  }
  return std::string(*d);
}

std::expected<void, SftpFehler> SftpClient::Datei::schliessen() {
  if (geschlossen_) return {};
  geschlossen_ = true;
  voraus_verwerfen();
  std::expected<void, SftpFehler> erster{};
  while (!unterwegs_.empty())
    if (auto r = eine_antwort_abwarten(); !r && erster) erster = std::unexpected(r.error());
  auto zu = client_->schliessen_handle(handle_);
  KV_TRY(erster);
  return zu;
}

}  // namespace kv::ssh
