/*
 * Implements the page's commands for writing an image to a USB stick and follows the helper
 * process that does the work. Starting a job checks stick and image, claims the shared flag
 * geteilt, writes the job file and starts the helper, elevated unless the program already runs as
 * root. A runtime task then polls the helper's status file and exit, publishes what changes and
 * releases the flag after the final status. Canceling leaves a mark file in the folder and, before
 * the first report, also signals the started process.
 */
#include "usb/befehle.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/app_state.hpp"
#include "app/shell_helfer.hpp"
#include "basis/sprache.hpp"
#include "iso/lokal.hpp"
#include "platform/prozess.hpp"
#include "runtime/laufzeit.hpp"
#include "update/update.hpp"
#include "usb/auftrag.hpp"
#include "usb/sticks.hpp"
#include "util/datei.hpp"
#include "util/fd.hpp"

namespace kv::usb {

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

// How long the elevation prompt may stay open, and how long a running helper
// may go without a new status before the window program stops waiting.
constexpr auto RECHTE_FRIST = std::chrono::minutes(5);
constexpr auto STILL_FRIST = std::chrono::minutes(10);

void veroeffentlichen(app::UsbZustand& z, const UsbStatus& s) {
  auto j = std::make_shared<const nlohmann::ordered_json>(status_json(s));
  // Stored before the event goes out, so a page that answers the event with usb_status gets this
  // status or a newer one.
  z.auftrag.store(j);
  if (z.app) z.app->emit("usb-fortschritt", *j);
}

bool ist_ende(std::string_view zustand) { return zustand == "fertig" || zustand == "fehler" || zustand == "abgebrochen"; }

// Keeps the last few KiB of the helper's error output.
void fehlerausgabe_lesen(int fd, std::string& puffer) {
  // Relies on the pipe being non-blocking, which usb_schreiben sets: an empty pipe then ends the
  // loop with an error instead of stalling the follower.
  char stueck[4096];
  for (;;) {
    const ssize_t n = ::read(fd, stueck, sizeof stueck);
    if (n <= 0) return;
    puffer.append(stueck, static_cast<std::size_t>(n));
    // With 8192 bytes held and 4096 more read, the oldest 4096 go and the newest 8192 stay.
    if (puffer.size() > 8192) puffer.erase(0, puffer.size() - 8192);
  }
}

std::string letzte_zeile(const std::string& text) {
  if (auto z = update::letzte_fehlerzeile(text)) return *z;
  return {};
}

// Owns the read end of the helper's error pipe for as long as the helper is followed.
struct Helferlauf {
  pid_t pid;
  Fd fehler;
  bool erhoeht;  // started through the elevation program
};

// Follows the helper until it ends: its status file becomes the job's status
// and the page's event; its end decides the final state.
void helfer_verfolgen(std::shared_ptr<app::UsbZustand> z, Helferlauf lauf, std::stop_token stop) {
  std::string fehler;
  std::optional<UsbStatus> letzter;
  const auto start = Uhr::now();
  auto zuletzt_neu = start;
  // Stays -1 when waitpid fails, and then shows up in the fallback message.
  int code = -1;
  bool aufgegeben = false;
  for (;;) {
    // Emptied in each round, since a full pipe would block the helper in its own write.
    fehlerausgabe_lesen(lauf.fehler.get(), fehler);
    // An unreadable or unchanged status is passed over and doesn't renew zuletzt_neu. The old
    // status file was removed before the start, so the first one found marks the helper as
    // reporting.
    if (auto s = status_lesen(z->ordner); s && *s && *s != letzter) {
      letzter = **s;
      zuletzt_neu = Uhr::now();
      z->helfer_meldet.store(true);
      veroeffentlichen(*z, *letzter);
    }
    int st = 0;
    const pid_t r = ::waitpid(lauf.pid, &st, WNOHANG);
    if (r == lauf.pid) {
      // A signal is folded into the code in the shell's way: SIGTERM, 15, becomes 143.
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (r < 0) break;
    const auto jetzt = Uhr::now();
    // Counts from the start and applies until the first report. The loop goes on after the signal,
    // so a later waitpid collects the exit and the final state is chosen below.
    if (!z->helfer_meldet.load() && jetzt - start > RECHTE_FRIST) ::kill(lauf.pid, SIGTERM);
    if (z->helfer_meldet.load() && jetzt - zuletzt_neu > STILL_FRIST) {
      aufgegeben = true;
      break;
    }
    // When the runtime stops, the task leaves without publishing a final status.
    if (!runtime::schlafen(stop, std::chrono::milliseconds(200))) return;
  }
  // Both are read once more, because the helper may have written its last lines and final status
  // after the poll above and before its exit.
  fehlerausgabe_lesen(lauf.fehler.get(), fehler);
  if (auto s = status_lesen(z->ordner); s && *s) letzter = **s;
  UsbStatus ende;
  // The order decides: silence first, then the helper's own final status, then the stop mark, then
  // a refused elevation, and last a plain error. A helper killed after a cancel, with code 143,
  // thus counts as canceled and not as failed.
  if (aufgegeben) {
    ende = {"fehler", 0, 0, 0, text_nach_sprache("Der Schreibhelfer meldet sich nicht mehr.", "The writer helper no longer reports.")};
  } else if (z->helfer_meldet.load() && letzter && ist_ende(letzter->zustand)) {
    ende = *letzter;
  } else if (std::error_code ec; fs::symlink_status(z->ordner / STOPP_MARKE, ec).type() == fs::file_type::regular) {
    ende = {"abgebrochen", 0, 0, 0, text_nach_sprache("Abgebrochen.", "Canceled.")};
  } else if (lauf.erhoeht && (code == 126 || code == 127)) {
    // 126 and 127 count as refusal only with elevation; a helper started directly with such a code
    // falls to the error branch.
    ende = {"abgebrochen", 0, 0, 0,
            text_nach_sprache("Abgebrochen – ohne Berechtigung kann der Stick nicht beschrieben werden.",
                              "Canceled – without permission the stick can't be written.")};
  } else {
    std::string text = letzte_zeile(fehler);
    if (text.empty())
      text = text_nach_sprache("Der Schreibhelfer endete mit Code " + std::to_string(code) + ".",
                               "The writer helper ended with code " + std::to_string(code) + ".");
    ende = {"fehler", 0, 0, 0, std::move(text)};
  }
  // The order matters. The pid goes first, so that a later cancel finds no process to signal. The
  // flag goes last, so that a new job can't publish its first status before this final one and
  // have it overwritten.
  z->helfer.store(-1);
  veroeffentlichen(*z, ende);
  z->geteilt.store(false);
}

// The image must be one of the program's ISO folder, or one the user picked
// in our open dialog (that pick is used up).
std::expected<void, ApiFehler> abbild_erlaubt(framework::App& app, const fs::path& iso) {
  // Compared by normalized text, so /a/./b.iso equals /a/b.iso; links are not resolved.
  for (const auto& d : iso::lokale_isos(iso::iso_standardordner()))
    if (d.pfad.lexically_normal() == iso.lexically_normal()) return {};
  const std::string pfad = iso.string();
  return gewaehlte_pfade_einloesen(app, std::span<const std::string>(&pfad, 1));
}

std::expected<void, ApiFehler> ordner_vorbereiten(const fs::path& ordner) {
  if (ordner.empty()) return std::unexpected(ApiFehler::other("Kein Datenordner.", "No data folder."));
  if (auto r = datei::ordner_privat_anlegen(ordner); !r) return std::unexpected(ApiFehler::io(r.error()));
  std::error_code ec;
  // Sets mode 0700 even on a folder that was there before with wider permissions.
  fs::permissions(ordner, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(ApiFehler::io(ec.message()));
  // Leftovers would be taken for this job's: an old final status as its result, an old mark as a
  // cancel.
  for (const char* alt : {STATUS_DATEI, STOPP_MARKE}) fs::remove(ordner / alt, ec);
  return {};
}

std::string eigenes_programm() {
  std::error_code ec;
  // Resolved here because /proc/self means whichever process opens it; handed on unresolved, the
  // link would name the elevation program.
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/proc/self/exe") : p.string();
}

}  // namespace

app::BefehlErgebnis usb_liste(app::Befehlskontext&) {
  KV_TRY_ASSIGN(auto sticks, sticks_auflisten());
  framework::AntwortJson liste = framework::AntwortJson::array();
  for (const auto& s : sticks) liste.push_back(stick_json(s));
  return app::ok(std::move(liste));
}

app::BefehlErgebnis usb_schreiben(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto iso, k.arg<std::string>("iso"));
  KV_TRY_ASSIGN(auto laufwerk, k.arg<std::string>("laufwerk"));
  auto z = k.state.usb;
  const ApiFehler schon = ApiFehler::other("Es wird schon ein Stick beschrieben.", "A stick is already being written.");
  // An early way out before the slower checks; the claim that counts is the compare_exchange
  // below.
  if (z->geteilt.load()) return std::unexpected(schon);
  KV_TRY_ASSIGN(auto sticks, sticks_auflisten());
  // Points into sticks, which must outlive its use. The page's value has to match a stick listed
  // just now.
  const Stick* stick = nullptr;
  for (const auto& s : sticks)
    if (s.id == laufwerk) stick = &s;
  if (!stick)
    return std::unexpected(ApiFehler::other("Dieser USB-Stick ist nicht in der Liste – bitte neu suchen.",
                                            "This USB stick is not in the list – please search again."));
  const fs::path abbild(iso);
  struct stat st {};
  if (!abbild.is_absolute() || ::stat(abbild.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(ApiFehler::other("ISO nicht gefunden.", "ISO not found."));
  const auto groesse = static_cast<std::uint64_t>(st.st_size);
  // An image of exactly the stick's size is accepted.
  if (groesse > stick->groesse)
    return std::unexpected(ApiFehler::other(
        text_nach_sprache("Die ISO (" + groesse_text(groesse) + ") ist größer als der Stick (" + groesse_text(stick->groesse) + ").",
                          "The ISO (" + groesse_text(groesse) + ") is larger than the stick (" + groesse_text(stick->groesse) + ").")));
  // Comes after the other checks because it may use up the user's pick, which a wrong stick or
  // size shouldn't cost.
  KV_TRY(abbild_erlaubt(k.app, abbild));
  bool frei = false;
  // Two calls can both pass the load above, but only one turns false into true. From here on a
  // failure has to go through freigeben, or no later job could start.
  if (!z->geteilt.compare_exchange_strong(frei, true)) return std::unexpected(schon);
  auto freigeben = [&](ApiFehler f) -> app::BefehlErgebnis {
    z->geteilt.store(false);
    return std::unexpected(std::move(f));
  };
  if (auto r = ordner_vorbereiten(z->ordner); !r) return freigeben(r.error());
  UsbAuftrag auftrag{static_cast<std::uint8_t>(ist_englisch() ? 1 : 0), abbild.lexically_normal().string(), laufwerk, groesse};
  const std::string text = auftrag_text(auftrag);
  const fs::path job = z->ordner / AUFTRAG_DATEI;
  if (auto r = datei::atomar_schreiben(job, text, {.modus_neu = 0600, .modus_erzwingen = true}); !r)
    return freigeben(ApiFehler::io(r.error()));

  const bool erhoeht = ::geteuid() != 0;
  // The digest is taken over the very text written to the job file, so it identifies that content.
  std::vector<std::string> args = {"--kv-usb-helfer", job.string(), sha256_hex(text)};
  std::string programm = eigenes_programm();
  if (erhoeht) {
    // The program moves into the arguments: the elevation program is called with our own path,
    // --kv-usb-helfer, the job file and the digest.
    args.insert(args.begin(), programm);
    programm = update::installer_programm();
  }
  // Still true from an earlier job otherwise, which would switch off the time limit for the prompt
  // and the signal in usb_abbrechen.
  z->helfer_meldet.store(false);
  veroeffentlichen(*z, UsbStatus{erhoeht ? "rechte" : "vorbereiten", 0, groesse, 0, std::nullopt});
  auto kind = platform::prozess_starten_mit_fehlerausgabe(programm, args, {});
  if (!kind) {
    // The page has already been told of a starting job, so the failure is published as well as
    // returned.
    veroeffentlichen(*z, UsbStatus{"fehler", 0, 0, 0, kind.error()});
    return freigeben(ApiFehler::other(kind.error()));
  }
  ::fcntl(kind->fehler_fd, F_SETFL, ::fcntl(kind->fehler_fd, F_GETFL) | O_NONBLOCK);
  // Stored before the follower is spawned, because the follower resets it to -1 at its end; the
  // other way round a finished pid could remain.
  z->helfer.store(kind->pid);
  runtime::Laufzeit::global().spawn([z, lauf = std::make_shared<Helferlauf>(Helferlauf{kind->pid, Fd(kind->fehler_fd), erhoeht})](
                                        std::stop_token stop) mutable { helfer_verfolgen(z, std::move(*lauf), stop); });
  return app::ok();
}

app::BefehlErgebnis usb_status(app::Befehlskontext& k) {
  // Null until a first job has published something; afterwards the last status stays available,
  // even when the job is over.
  auto j = k.state.usb->auftrag.load();
  return app::ok(j ? *j : framework::AntwortJson(nullptr));
}

app::BefehlErgebnis usb_abbrechen(app::Befehlskontext& k) {
  auto& z = *k.state.usb;
  if (!z.geteilt.load()) return app::ok();
  // A repeated cancel fails on O_EXCL and leaves the first mark in place. helfer_verfolgen looks
  // for a regular file of this name.
  Fd marke(::open((z.ordner / STOPP_MARKE).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Before the helper reports, it may still wait for the password: then the
  // elevation program (ours to end) is stopped.
  if (const pid_t pid = z.helfer.load(); pid > 0 && !z.helfer_meldet.load()) ::kill(pid, SIGTERM);
  // Returns without waiting for the helper; the final status comes from helfer_verfolgen.
  return app::ok();
}

app::BefehlErgebnis usb_ventoy(app::Befehlskontext&) {
  return std::unexpected(ApiFehler::other("Ventoy ist in dieser Version nicht verfügbar.", "Ventoy is not available in this version."));
}

}  // namespace kv::usb
