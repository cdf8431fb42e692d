/*
 * Hands one file to an installed media player as a stream. media_extern looks for the player
 * before it starts the local media server, so without a player no server is started for the call.
 * It then writes the stream address into a fresh playlist, starts the player on that playlist and
 * leaves a detached thread to reap the process and delete the file.
 */
#include "media/player_extern.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "app/app_state.hpp"
#include "basis/sprache.hpp"
#include "media/medien_server.hpp"
#include "media/strom_marke.hpp"
#include "platform/prozess.hpp"
#include "util/datei.hpp"

namespace kv::media {

namespace {

// Waits for the player's end in the background, then removes its playlist.
void abholen(pid_t pid, std::filesystem::path liste) {
  // The thread outlives the call, so it owns its copies of the process id and the path.
  std::thread([pid, liste = std::move(liste)] {
    int status = 0;
    // Only an interrupted wait is repeated; after any other error the loop ends and the playlist
    // is removed all the same.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The error_code overload keeps a playlist that is already gone from throwing, which in a
    // detached thread would end the whole program.
    std::error_code ec;
    std::filesystem::remove(liste, ec);
  }).detach();
}

}  // namespace

std::string player_titel(std::string_view pfad) {
  const auto strich = pfad.rfind('/');
  return std::string(strich == std::string_view::npos ? pfad : pfad.substr(strich + 1));
}

std::vector<std::string> player_argumente(std::string_view name, std::string_view titel,
                                          const std::filesystem::path& liste) {
  // Every name other than exactly "mpv" gets the VLC form.
  if (name == "mpv") return {"--force-media-title=" + std::string(titel), "--playlist=" + liste.string()};
  return {"--play-and-exit", "--meta-title=" + std::string(titel), liste.string()};
}

ApiFehler kein_player() {
  return ApiFehler::other(
      "Kein externer Player gefunden. Bitte VLC (https://www.videolan.org/vlc/) oder mpv installieren – beide sind kostenlos.",
      "No external player found. Please install VLC (https://www.videolan.org/vlc/) or mpv – both are free.");
}

app::BefehlErgebnis media_extern(app::Befehlskontext& k) {
  KV_TRY_ASSIGN(auto bereich, k.arg<std::string>("bereich"));
  KV_TRY_ASSIGN(auto pfad, k.arg<std::string>("path"));
  auto player = player_suchen(k.state.media->softwareordner);
  if (!player) return std::unexpected(kein_player());
  KV_TRY_ASSIGN(auto adresse, media_server_starten(k.state.media, k.state.sitzung, bereich, pfad));

  const auto ordner = k.app.datenordner() / "player";
  // Sixteen random hex digits give each start its own playlist, so one player's end doesn't delete
  // the list of another still running.
  const auto liste = ordner / ("liste-" + zufalls_token().substr(0, 16) + ".m3u");
  auto geschrieben = datei::ordner_privat_anlegen(ordner);
  if (geschrieben)
    geschrieben = datei::atomar_schreiben(liste, "#EXTM3U\n" + adresse + "\n", {.modus_neu = 0600, .modus_erzwingen = true});
  if (!geschrieben) return std::unexpected(ApiFehler::io(geschrieben.error()));

  auto pid = platform::prozess_starten_eigenstaendig(player->pfad.string(), player_argumente(player->name, player_titel(pfad), liste));
  // Without a process no thread will clean up, so the playlist is removed here.
  if (!pid) {
    std::error_code ec;
    std::filesystem::remove(liste, ec);
    return std::unexpected(ApiFehler::other(player->name + " liess sich nicht starten: " + pid.error(),
                                            player->name + " couldn't be started: " + pid.error()));
  }
  abholen(*pid, liste);
  return app::ok(player->name);
}

}  // namespace kv::media
