/*
 * Keeps SSH servers as entries of one vault group, with host and port folded into the field "URL".
 * Saving checks the input, builds that URL and the field list, and only then locks the vault and
 * writes. Listing parses the URL back and passes over entries where this fails, so ssh_url must
 * produce what ssh_adresse_lesen can read.
 */
#include "tresor/dienste_ssh.hpp"

#include <mutex>

#include "ssh/adresse.hpp"
#include "ssh/schluessel.hpp"
#include "tresor/dienste.hpp"
#include "tresor/eintraege.hpp"
#include "tresor/feste_gruppen.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/speichern.hpp"
#include "util/ergebnis.hpp"
#include "util/leerraum.hpp"

namespace kv::tresor {
namespace {

inline constexpr DienstText kSshGesperrt = kTresorGesperrt;
inline constexpr DienstText kSshOffline = kOfflineGeoeffnet;

std::optional<SshEintrag> ssh_zeile(const kdbx::Entry& e) {
  auto url = feld(e, "URL");
  auto adresse = url ? ssh::ssh_adresse_lesen(*url) : std::nullopt;
  if (!adresse) return std::nullopt;
  std::optional<std::string> oeffentlich;
  // The public half is worked out from the private key at each listing. No passphrase is passed,
  // so a key that needs one leaves oeffentlich empty while the row stays.
  if (auto privat = e.value("SSH-Privatschluessel"); !privat.empty())
    if (auto text = ssh::oeffentlicher_schluessel_text(privat)) oeffentlich = std::move(*text);
  return SshEintrag{
      .id = kdbx::uuid_to_text(e.uuid),
      .titel = std::string(e.value("Title")),
      .host = std::move(adresse->host),
      .port = adresse->port,
      .benutzer = std::string(e.value("UserName")),
      .hatPasswort = !e.value("Password").empty(),
      .oeffentlich = std::move(oeffentlich),
      .schluesselDatei = std::string(e.value("SSH-Schluesseldatei")),
  };
}

// The host without blanks around it and without "[" before and "]" after it.
std::string_view host_bereinigen(std::string_view host) {
  // Blanks go first so that the brackets stand at the ends: " [::1] " becomes "::1". Blanks inside
  // the brackets remain, and ssh_pruefen then refuses the host.
  host = leerraum::unicode_trimmen(host);
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  return host;
}

std::expected<void, ApiFehler> ssh_pruefen(const SshSpeichern& s) {
  // Checks the host in the form that is stored, so "[]" counts as empty. A "/" is refused because
  // it would end the host part of the URL.
  const std::string_view host = host_bereinigen(s.host);
  if (leerraum::unicode_trimmen(s.titel).empty() || host.empty() || enthaelt_leerraum(host) ||
      host.find('/') != std::string_view::npos)
    return std::unexpected(ApiFehler::other("Bitte Name und Adresse angeben.", "Please enter name and address."));
  // A blank key is not parsed, but it still counts as given and is passed on when saving.
  if (s.privat && !leerraum::unicode_trimmen(s.privat->view()).empty()) {
    std::optional<std::string_view> passphrase;
    if (s.passphrase) passphrase = s.passphrase->view();
    // Called only for its error; the public text is dropped. An unreadable key or a wrong
    // passphrase thus stops the save before the vault is touched.
    KV_TRY(ssh::oeffentlicher_schluessel_text(s.privat->view(), passphrase));
  }
  return {};
}

std::string ssh_url(std::string_view host, std::uint16_t port) {
  const std::string p = std::to_string(port == 0 ? 22 : port);
  if (host.find(':') != std::string_view::npos) return "ssh://[" + std::string(host) + "]:" + p;
  return "ssh://" + std::string(host) + ":" + p;
}

}  // namespace

std::expected<std::vector<SshEintrag>, ApiFehler> ssh_eintraege_lesen(TresorHalter& h) {
  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(const TresorOffen* z, zum_lesen(h, kSshGesperrt));
  std::vector<SshEintrag> out;
  if (const kdbx::Group* g = feste_gruppe(z->db.root, kSshGruppe))
    for (const auto& e : g->entries)
      if (auto zeile = ssh_zeile(e)) out.push_back(std::move(*zeile));
  nach_titel_sortieren(out, [](const SshEintrag& s) -> const std::string& { return s.titel; });
  return out;
}

std::expected<std::string, ApiFehler> ssh_eintrag_speichern(TresorHalter& h, const SshSpeichern& s) {
  KV_TRY(ssh_pruefen(s));
  // The host is cleaned again because ssh_pruefen only checks it and does not hand back the
  // cleaned form.
  const std::string url = ssh_url(host_bereinigen(s.host), s.port);
  std::vector<FeldWert> felder = {
      {"Title", leerraum::unicode_trimmen(s.titel)},
      {"UserName", leerraum::unicode_trimmen(s.benutzer)},
      {"URL", url},
  };
  // Each optional value joins the list only when given, so a save without a password does not pass
  // that field on.
  if (s.passwort) felder.push_back({"Password", s.passwort->view(), true});
  if (s.privat) felder.push_back({"SSH-Privatschluessel", s.privat->view(), true});
  if (s.passphrase) felder.push_back({"SSH-Passphrase", s.passphrase->view(), true});
  if (s.schluesselDatei) felder.push_back({"SSH-Schluesseldatei", leerraum::unicode_trimmen(*s.schluesselDatei)});

  std::lock_guard lock(h.mutex);
  KV_TRY_ASSIGN(TresorOffen* z, zum_schreiben(h, kSshGesperrt, kSshOffline));
  return in_gruppe_schreiben(h, *z, kSshGruppe, s.id, felder);
}

}  // namespace kv::tresor
