#include "lader/laden.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "app/sprache.hpp"
#include "util/datei.hpp"
#include "util/ergebnis.hpp"
#include "util/hex.hpp"

namespace kv::lader {

namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;
constexpr auto BERICHT = std::chrono::milliseconds(500);

std::uint64_t zahl_kappen(double v) {
  if (!(v > 0)) return 0;
  return v >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
}

ApiFehler os_fehler(int e) { return ApiFehler::io(std::strerror(e)); }

}  // namespace

std::expected<void, ApiFehler> datei_uebertragen(const http::Client& client, const std::string& url,
                                                 const fs::path& teildatei, std::uint64_t erwartet,
                                                 const std::atomic<bool>& abbruch, Lader& l, const std::string& id) {
  std::error_code ec;
  std::uint64_t start = fs::file_size(teildatei, ec);
  if (ec) start = 0;
  http::Anfrage a;
  a.url = url;
  if (start > 0) a.bereich = "bytes=" + std::to_string(start) + "-";

  std::optional<ApiFehler> fehler;
  int fd = -1;
  std::uint64_t done = start, total = 0, fenster_bytes = start;
  auto letzter = Uhr::now(), fenster = letzter;

  http::Strom strom{[&](const http::Kopf& k) {
                      if (k.status == 416) {
                        fs::remove(teildatei, ec);
                        fehler = ApiFehler::other("Teil-Download passte nicht – bitte erneut starten.",
                                                  "Partial download didn't match – please start again.");
                        return false;
                      }
                      if (k.status < 200 || k.status > 299) {
                        fehler = ApiFehler::other(text_nach_sprache("Quelle meldet HTTP ", "Source reports HTTP ") +
                                                  std::to_string(k.status) +
                                                  text_nach_sprache(" – bitte später erneut versuchen.",
                                                                    " – please try again later."));
                        return false;
                      }
                      if (k.status != 206) start = 0;
                      done = fenster_bytes = start;
                      total = k.laenge() ? start + *k.laenge() : erwartet;
                      auftrag_melden(l, id, [&](LadeStatus& s) {
                        s.fertig = start;
                        s.gesamt = total;
                        s.bps = 0;
                      });
                      letzter = fenster = Uhr::now();
                      fd = ::open(teildatei.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (start > 0 ? O_APPEND : O_TRUNC), 0644);
                      if (fd < 0) {
                        fehler = os_fehler(errno);
                        return false;
                      }
                      return true;
                    },
                    [&](std::span<const char> stueck) {
                      if (abbruch.load()) {
                        fehler = ApiFehler::other("Abgebrochen.", "Canceled.");
                        return false;
                      }
                      while (!stueck.empty()) {
                        ssize_t n = ::write(fd, stueck.data(), stueck.size());
                        if (n < 0 && errno == EINTR) continue;
                        if (n <= 0) {
                          fehler = n == 0 ? ApiFehler::io("write zero") : os_fehler(errno);
                          return false;
                        }
                        stueck = stueck.subspan(static_cast<std::size_t>(n));
                        done += static_cast<std::uint64_t>(n);
                      }
                      auto jetzt = Uhr::now();
                      if (jetzt - letzter > BERICHT) {
                        letzter = jetzt;
                        double w = std::chrono::duration<double>(jetzt - fenster).count();
                        std::uint64_t bps = w > 0 ? zahl_kappen(static_cast<double>(done - fenster_bytes) / w) : 0;
                        if (w > 5) {
                          fenster = jetzt;
                          fenster_bytes = done;
                        }
                        auftrag_melden(l, id, [&](LadeStatus& s) {
                          s.fertig = done;
                          s.gesamt = total;
                          s.bps = bps;
                        });
                      }
                      return true;
                    }};
  auto r = client.streamen(a, strom);
  std::optional<ApiFehler> schliessen;
  if (fd >= 0) {
    // Flushed and closed however the transfer ended; a failing flush still closes.
    if (::fsync(fd) != 0) schliessen = os_fehler(errno);
    if (::close(fd) != 0 && !schliessen) schliessen = os_fehler(errno);
  }
  // A cancel whose flush fails ends with the flush's error.
  if (fehler && abbruch.load() && schliessen) return std::unexpected(*schliessen);
  if (fehler) return std::unexpected(*fehler);
  if (!r) return std::unexpected(ApiFehler::network(r.error()));
  if (schliessen) return std::unexpected(*schliessen);
  if (total != 0 && done < total)
    return std::unexpected(ApiFehler::other("Verbindung unterbrochen – „Laden“ setzt den Download fort.",
                                            "Connection interrupted – “Download” resumes the download."));
  return {};
}

std::expected<std::string, ApiFehler> pruefsumme_bilden(const fs::path& pfad, std::string_view algo,
                                                       const std::function<void(std::uint64_t)>& fortschritt) {
  int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_fehler(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), algo == "sha512" ? EVP_sha512() : EVP_sha256(), nullptr);
  std::vector<char> puffer(1 << 20);
  std::uint64_t gelesen = 0;
  for (;;) {
    ssize_t n = ::read(fd, puffer.data(), puffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return std::unexpected(os_fehler(e));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), puffer.data(), static_cast<std::size_t>(n));
    gelesen += static_cast<std::uint64_t>(n);
    fortschritt(gelesen);
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &laenge);
  return hex::kodieren(std::span<const std::uint8_t>(digest, laenge));
}

bool pruefsumme_gleich(std::string_view a, std::string_view b) {
  if (a.empty() || a.size() != b.size()) return false;
  auto klein = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (klein(a[i]) != klein(b[i])) return false;
  return true;
}

namespace {

std::expected<fs::path, ApiFehler> ausfuehren(Lader& l, const LadeAuftrag& a, const std::atomic<bool>& abbruch,
                                              bool software) {
  const fs::path ziel = a.ordner / a.datei;
  const fs::path teil = a.ordner / (a.datei + ".part");
  KV_TRY(datei_uebertragen(l.client, a.url, teil, a.groesse, abbruch, l, a.job_id));

  const bool pruefen = software || !a.microsoft;
  std::string hinweis;
  if (pruefen) {
    auftrag_melden(l, a.job_id, [](LadeStatus& s) {
      s.zustand = "pruefen";
      s.fertig = 0;
      s.bps = 0;
    });
    auto letzter = Uhr::now();
    auto summe = pruefsumme_bilden(teil, software ? "sha256" : a.algo, [&](std::uint64_t n) {
      if (Uhr::now() - letzter > BERICHT) {
        letzter = Uhr::now();
        auftrag_melden(l, a.job_id, [n](LadeStatus& s) { s.fertig = n; });
      }
    });
    if (!summe) return std::unexpected(summe.error());
    if (!pruefsumme_gleich(*summe, a.pruefsumme)) {
      std::error_code ec;
      fs::remove(teil, ec);
      return std::unexpected(ApiFehler::other(
          "Prüfsumme stimmt nicht – Datei verworfen (beschädigt oder verändert). Bitte erneut laden.",
          "Checksum doesn't match – file discarded (damaged or modified). Please download again."));
    }
    hinweis = software ? text_nach_sprache("Prüfsumme aus dem Hersteller-Manifest bestätigt",
                                           "Checksum from the vendor manifest confirmed")
              : a.signiert ? text_nach_sprache("Prüfsumme + Signatur des Herstellers bestätigt",
                                               "Vendor checksum + signature confirmed")
                           : text_nach_sprache("Prüfsumme des Herstellers bestätigt", "Vendor checksum confirmed");
  } else {
    hinweis = text_nach_sprache(
        "Direkt von Microsoft (HTTPS); Microsoft veröffentlicht keine Prüfsumme über die Schnittstelle.",
        "Directly from Microsoft (HTTPS); Microsoft publishes no checksum via the interface.");
  }

  std::error_code ec;
  fs::rename(teil, ziel, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  fs::path endgueltig = ziel;
  if (!software && a.zip) {
    auftrag_melden(l, a.job_id, [](LadeStatus& s) { s.zustand = "entpacken"; });
    if (!a.entpacken)
      return std::unexpected(ApiFehler::other("Entpacken ist nicht verfügbar.", "Extraction is not available."));
    KV_TRY_ASSIGN(endgueltig, a.entpacken(ziel, a.ordner));
  }

  const std::uint64_t groesse = fs::file_size(endgueltig, ec);
  nlohmann::ordered_json meta;
  meta["datei"] = software ? a.datei : endgueltig.filename().string();
  meta["pfad"] = endgueltig.string();
  meta["groesse"] = ec ? 0 : groesse;
  meta["id"] = a.identitaet.id;
  meta["name"] = a.identitaet.name;
  meta["version"] = a.identitaet.version;
  if (software) {
    std::string klein = a.pruefsumme;
    for (auto& c : klein)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    meta["sha256"] = klein;
  }
  meta["geprueft"] = pruefen;
  meta["hinweis"] = hinweis;
  fs::path meta_pfad = endgueltig;
  meta_pfad += ".korvane.json";
  if (auto r = datei::atomar_schreiben(meta_pfad, meta.dump(2)); !r) return std::unexpected(ApiFehler::io(r.error()));
  return endgueltig;
}

}  // namespace

std::expected<fs::path, ApiFehler> laden_software(Lader& l, const LadeAuftrag& a, const std::atomic<bool>& abbruch) {
  return ausfuehren(l, a, abbruch, true);
}

std::expected<fs::path, ApiFehler> laden_iso(Lader& l, const LadeAuftrag& a, const std::atomic<bool>& abbruch) {
  return ausfuehren(l, a, abbruch, false);
}

}  // namespace kv::lader
