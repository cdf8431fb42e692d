// The moderators' chat: messages with rising ids, read whole or after an id,
// written and deleted by their author.
#include <algorithm>

#include "fake_mod.hpp"
#include "fake_mod_hilfen.hpp"

namespace kvfake {

using namespace mod;

namespace {

// Keeps the messages in chat_ in the order of their ids, which come from the counter chat_nr_ and
// are not reused after a deletion. Tests write through chat_schreiben, which locks; chat runs
// under the lock of beantworten and so appends directly instead of calling it. The limit counts
// bytes, so 2000 umlauts in UTF-8 are too long.
constexpr std::size_t TEXT_MAX = 2000;

// Twelve digits fit easily into 64 bits, so the std::stoull calls below can neither overflow nor
// meet a sign or an empty text.
bool zahl12(const std::string& s) {
  return !s.empty() && s.size() <= 12 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string klein(std::string s) {
  // The cast matters: std::tolower is undefined for negative char values, which UTF-8 bytes can
  // be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::uint64_t FakeMod::chat_schreiben(const std::string& benutzer, const std::string& text) {
  std::lock_guard lock(mutex_);
  chat_.push_back({++chat_nr_, klein(benutzer), text, jetzt_iso()});
  return chat_nr_;
}

FakeMod::Antwort FakeMod::chat(const std::vector<std::string>& s, const std::string& methode, const Json& k,
                               const std::string& nutzer) {
  if (s.size() == 1 && methode == "POST") {
    if (!felder(k, {{"text", 's'}})) return angaben_fehlen();
    const std::string t = text(k, "text");
    if (leer(t)) return fehler(400, "Die Nachricht ist leer.");
    if (t.size() > TEXT_MAX) return fehler(400, "Die Nachricht ist zu lang.");
    chat_.push_back({++chat_nr_, klein(nutzer), t, jetzt_iso()});
    return {200, Json{{"id", chat_nr_}, {"meldung", "Gesendet."}}};
  }
  if (s.size() > 3 || (s.size() >= 2 && !zahl12(s[1]))) return fehler(400, "Ungültige Kennung.");
  if (s.size() <= 2) {
    if (methode != "GET") return falsche_methode();
    // The id given is excluded: with messages 1 to 5, "chat/3" returns 4 and 5. Without an id, 0
    // lets everything through, as ids start at 1.
    const std::uint64_t seit = s.size() == 2 ? std::stoull(s[1]) : 0;
    Json liste = Json::array();
    for (const auto& n : chat_)
      if (n.id > seit) liste.push_back(Json{{"id", n.id}, {"benutzer", n.benutzer}, {"text", n.text}, {"time", n.time}});
    // "letzte" is the highest id ever given out, even if that message has been deleted.
    return {200, Json{{"nachrichten", liste}, {"letzte", chat_nr_}}};
  }
  if (s[2] != "loeschen" || methode != "POST") return fehler(404, "Unbekannte Route.");
  const std::uint64_t id = std::stoull(s[1]);
  auto it = std::find_if(chat_.begin(), chat_.end(), [&](const Nachricht& n) { return n.id == id; });
  if (it == chat_.end()) return fehler(404, "Nachricht nicht gefunden.");
  // Names are stored in lower case, so the requester's must be lowered too; otherwise "Mara" could
  // not delete her own message.
  if (it->benutzer != klein(nutzer)) return fehler(403, "Nur eigene Nachrichten können gelöscht werden.");
  chat_.erase(it);
  return meldung("Nachricht gelöscht.");
}

}  // namespace kvfake
