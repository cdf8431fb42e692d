/*
 * Runs the application without a display: windows, tray, clipboard, dialogs and web content are
 * plain records that a caller can preset, change and read back. A thread of its own plays the main
 * thread and works through a queue, and most answers and page callbacks travel through that queue.
 * The records are guarded by `mutex_`, which is released before callbacks run, so they may call
 * back into the application. Channels have a separate shared state with its own mutex, because a
 * channel can be held longer than the application lives.
 */
#include "framework/headless.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "framework/argumente.hpp"
#include "runtime/schranke.hpp"

namespace kv::framework {

// Held by shared_ptr from the application and from each channel, so a channel that outlives the
// application still finds a valid mutex and the `weg` mark.
struct HeadlessApp::Kanalziel {
  std::mutex mutex;
  bool weg = false;
  std::function<void(const Kanalnachricht&)> beobachter;
  // Filled only while no observer is set; a message goes to one of the two, not to both.
  std::vector<Kanalnachricht> nachrichten;
  std::map<std::string, std::uint64_t, std::less<>> geschlossen;  // window label -> times destroyed
};

namespace {

// A channel bound to one life of a window. It is open while the window's count of destructions
// equals the one noted at the call. With 1 noted, the next destruction makes the count 2 and the
// channel stays closed, even when a window with the same label is opened again.
class HeadlessKanal final : public Seitenkanal {
 public:
  using Ziel = std::shared_ptr<HeadlessApp::Kanalziel>;
  HeadlessKanal(Ziel ziel, std::string fenster, std::uint64_t nummer, std::uint64_t geschlossen)
      : ziel_(std::move(ziel)), fenster_(std::move(fenster)), nummer_(nummer), geschlossen_(geschlossen) {}
  bool senden(std::string json_text) override;
  bool offen() const override;

 private:
  bool offen_gesperrt() const;  // with ziel_->mutex held
  Ziel ziel_;
  const std::string fenster_;
  const std::uint64_t nummer_;
  const std::uint64_t geschlossen_;  // the window's count of destructions when the call came
};

}  // namespace

// False means that nothing was delivered: the text is no JSON, the window is gone, or the
// application is ending. The JSON check comes before the lock because it needs no shared state;
// kanalzeile relies on it when it parses the text again.
bool HeadlessKanal::senden(std::string json_text) {
  if (!nlohmann::json::accept(json_text)) return false;
  std::lock_guard lock(ziel_->mutex);
  if (!offen_gesperrt()) return false;
  HeadlessApp::Kanalnachricht n{fenster_, nummer_, std::move(json_text)};
  // The observer runs with the mutex held, so it gets messages in the order they were sent. It
  // must not call senden, offen or kanalnachrichten, which lock the same mutex.
  if (ziel_->beobachter)
    ziel_->beobachter(n);
  else
    ziel_->nachrichten.push_back(std::move(n));
  return true;
}

bool HeadlessKanal::offen() const {
  std::lock_guard lock(ziel_->mutex);
  return offen_gesperrt();
}

// A window that was never destroyed has no entry and counts as 0, the same default as in
// kanalbinder.
bool HeadlessKanal::offen_gesperrt() const {
  auto it = ziel_->geschlossen.find(fenster_);
  return !ziel_->weg && (it != ziel_->geschlossen.end() ? it->second : 0) == geschlossen_;
}

// Gives the message as one line of JSON: number 7 with the text {"a":1} becomes
// {"channel":7,"message":{"a":1}}. In valid JSON a raw line break can only stand between tokens,
// so parsing and dumping without indentation removes it; the ordered type keeps the keys in their
// order. Text that is not JSON but has a line break would make the parse throw.
std::string kanalzeile(const HeadlessApp::Kanalnachricht& n) {
  std::string zeile = "{\"channel\":" + std::to_string(n.nummer) + ",\"message\":";
  if (n.text.find_first_of("\r\n") == std::string::npos)
    zeile += n.text;
  else
    zeile += nlohmann::ordered_json::parse(n.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  zeile += '}';
  return zeile;
}

HeadlessApp::HeadlessApp(std::filesystem::path datenordner)
    : App(std::move(datenordner)), kanaele_(std::make_shared<Kanalziel>()) {
  // The thread starts in the body, when the members that hauptschleife uses have been constructed.
  haupt_ = std::thread([this] { hauptschleife(); });
  haupt_id_ = haupt_.get_id();
}

// Closes the channels first, so work that still runs during the shutdown can no longer send. Then
// it stops the loop and waits for it.
HeadlessApp::~HeadlessApp() {
  {
    std::lock_guard lock(kanaele_->mutex);
    kanaele_->weg = true;
  }
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the loop cannot miss it between its check and its wait.
    stop_ = true;
  }
  cv_.notify_all();
  haupt_.join();
}

// The main thread's loop: move due work into the queue, run one item, look again. The mutex is
// held throughout except while waiting and while an item runs.
void HeadlessApp::hauptschleife() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Delayed work that is due joins the queue; what is not due when the
    // application ends is dropped.
    const auto jetzt = std::chrono::steady_clock::now();
    // `spaeter_` is sorted by due time, so the loop can stop at the first entry that lies in the
    // future.
    while (!spaeter_.empty() && spaeter_.begin()->first <= jetzt) {
      arbeit_.push_back(std::move(spaeter_.begin()->second));
      spaeter_.erase(spaeter_.begin());
    }
    if (arbeit_.empty()) {
      // The stop mark counts only once the queue is empty, so work queued before the end still
      // runs, as does work which that work queues.
      if (stop_) return;
      if (spaeter_.empty())
        cv_.wait(lock);
      else
        cv_.wait_until(lock, spaeter_.begin()->first);
      // A wake-up may mean new work, a due time, the stop or nothing at all, so everything is
      // checked afresh.
      continue;
    }
    auto fn = std::move(arbeit_.front());
    arbeit_.pop_front();
    // Without this, work that queues more work or reads a record would lock the mutex a second
    // time.
    lock.unlock();
    runtime::abschirmen("main-thread work", fn);
    // Destroys the closure and what it captured while the lock is still open, since destructors of
    // captured objects may call back in too.
    fn = nullptr;
    lock.lock();
  }
}

// A delay of zero or less goes straight into the queue, behind the work already waiting there.
void HeadlessApp::spaeter(int ms, std::function<void()> fn) {
  if (ms <= 0) return auf_hauptthread(std::move(fn));
  {
    std::lock_guard lock(mutex_);
    spaeter_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(fn));
  }
  // The loop may be sleeping towards a later time or without a limit, so it has to work out its
  // wait anew.
  cv_.notify_all();
}

void HeadlessApp::auf_hauptthread(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    arbeit_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

// Runs the work on the main thread and returns when it is done. A call from the main thread runs
// it directly, because waiting there for its own queue would never end.
void HeadlessApp::auf_hauptthread_warten(std::function<void()> fn) {
  if (std::this_thread::get_id() == haupt_id_) return fn();
  std::promise<void> fertig;
  auto f = fertig.get_future();
  // Capturing by reference is enough: the wait below keeps this frame alive until the work has set
  // the promise.
  auf_hauptthread([&] {
    runtime::abschirmen("main-thread work", fn);
    fertig.set_value();
  });
  f.wait();
}

// Sends a command the way a page would and returns a future for its answer. The bridge is called
// on the main thread, so waiting for the future on that thread would block the very work that
// fills it.
std::future<Antwort> HeadlessApp::aufrufen(std::string fenster, std::string befehl,
                                           std::variant<nlohmann::json, Bytes> nutzlast, bool lokal,
                                           std::map<std::string, std::string> kopfzeilen,
                                           std::optional<std::string> doppelter_schluessel) {
  // Shared because std::function needs a closure that can be copied, and a promise cannot be.
  auto versprechen = std::make_shared<std::promise<Antwort>>();
  auto zukunft = versprechen->get_future();
  Aufruf a;
  a.befehl = std::move(befehl);
  a.nutzlast = std::move(nutzlast);
  a.kopfzeilen = std::move(kopfzeilen);
  a.doppelter_schluessel = std::move(doppelter_schluessel);
  // Copied here, since the next line moves the label away; from then on only `a.fenster` holds it.
  a.webview = fenster;
  a.fenster = std::move(fenster);
  a.lokal = lokal;
  // Made now and not in the queued work, so the channels belong to the window as it is at the time
  // of the call.
  a.kanal_binden = kanalbinder(a.fenster);
  a.antwort = [versprechen](Antwort antwort) { versprechen->set_value(std::move(antwort)); };
  auf_hauptthread([this, a = std::move(a)]() mutable {
    if (bruecke_)
      bruecke_->aufrufen(std::move(a));
    else
      a.antworten(Antwort::fehler("no command bridge"));
  });
  return zukunft;
}

// Notes the window's count of destructions once; each channel made by the returned function
// carries that count. If the window is destroyed between the call and the making of a channel,
// that channel is closed from the start.
Kanalbinder HeadlessApp::kanalbinder(const std::string& fenster) {
  std::uint64_t geschlossen = 0;
  {
    std::lock_guard lock(kanaele_->mutex);
    if (auto it = kanaele_->geschlossen.find(fenster); it != kanaele_->geschlossen.end()) geschlossen = it->second;
  }
  return [ziel = kanaele_, fenster, geschlossen](std::uint64_t nummer) -> KanalRef {
    return std::make_shared<HeadlessKanal>(ziel, fenster, nummer, geschlossen);
  };
}

// Messages recorded earlier are not passed on to a new observer; they stay in kanalnachrichten.
void HeadlessApp::kanal_beobachter(std::function<void(const Kanalnachricht&)> fn) {
  std::lock_guard lock(kanaele_->mutex);
  kanaele_->beobachter = std::move(fn);
}

std::vector<HeadlessApp::Kanalnachricht> HeadlessApp::kanalnachrichten() const {
  std::lock_guard lock(kanaele_->mutex);
  return kanaele_->nachrichten;
}

void HeadlessApp::ereignis_beobachter(std::function<void(const Ereignis&)> fn) {
  std::lock_guard lock(mutex_);
  beobachter_ = std::move(fn);
}

// Records the event first and then tells the observer, on the thread that emitted it. The observer
// is copied under the lock and called outside it, so it can read ereignisse() and will find the
// event there.
void HeadlessApp::aufzeichnen(Ereignis e) {
  std::function<void(const Ereignis&)> beobachter;
  {
    std::lock_guard lock(mutex_);
    ereignisse_.push_back(e);
    beobachter = beobachter_;
  }
  if (beobachter) beobachter(e);
}

void HeadlessApp::emit(std::string_view ereignis, const AntwortJson& nutzlast) { emit_an("", ereignis, nutzlast); }

void HeadlessApp::emit_an(std::string_view fenster, std::string_view ereignis, const AntwortJson& nutzlast) {
  // Keeps the payload both as a value and as text. The replace handler puts a substitute character
  // for invalid UTF-8, where the default would throw.
  aufzeichnen({std::string(fenster), std::string(ereignis), nutzlast, nutzlast.dump(-1, ' ', false, AntwortJson::error_handler_t::replace)});
}

std::vector<HeadlessApp::Ereignis> HeadlessApp::ereignisse() const {
  std::lock_guard lock(mutex_);
  return ereignisse_;
}

// Enters the window and its web content together, then queues the callbacks in the order started,
// `geladen`, finished. They run after this call has released the lock, and each closure holds its
// own copy of the callback, so it does not depend on the window's record.
std::expected<void, std::string> HeadlessApp::fenster_oeffnen(const FensterKonfig& konfig) {
  Webansicht ansicht;
  if (konfig.lokal)
    ansicht.adresse = std::string(EIGENER_URSPRUNG) + "/" + konfig.url;
  else if (!konfig.url.empty())
    ansicht.adresse = konfig.url;
  // Copied before the record is moved into the map below; the queued callbacks need the address.
  const std::string adresse = ansicht.adresse;
  {
    std::lock_guard lock(mutex_);
    // The check and the entry share one lock, so two threads cannot both open the same label.
    if (fenster_.contains(konfig.label))
      return std::unexpected("a window with the label `" + konfig.label + "` already exists");
    fenster_[konfig.label] = konfig;
    ansichten_[konfig.label] = std::move(ansicht);
  }
  // No page to load: the window counts as loaded at once.
  if (konfig.laden) auf_hauptthread([laden = konfig.laden, adresse] { laden(Ladeereignis::Gestartet, adresse); });
  if (konfig.geladen) auf_hauptthread(konfig.geladen);
  if (konfig.laden) auf_hauptthread([laden = konfig.laden, adresse] { laden(Ladeereignis::Fertig, adresse); });
  return {};
}

bool HeadlessApp::fenster_existiert(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return fenster_.find(label) != fenster_.end();
}

std::vector<std::string> HeadlessApp::fenster_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, _] : fenster_) out.push_back(label);
  return out;
}

// Counts as a focus each time, even for a window that is visible already, so fokussiert() is a
// history with repeats. An unknown label changes nothing.
void HeadlessApp::fenster_zeigen(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) {
    it->second.sichtbar = true;
    lagen_[it->first].minimiert = false;
    fokussiert_.push_back(it->first);
  }
}

// Like fenster_zeigen but without an entry in the focus history.
void HeadlessApp::fenster_zeigen_ohne_fokus(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) {
    it->second.sichtbar = true;
    lagen_[it->first].minimiert = false;
  }
}

void HeadlessApp::aufmerksamkeit_anfordern(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (fenster_.contains(label)) aufmerksamkeiten_.emplace_back(label);
}

std::vector<std::string> HeadlessApp::aufmerksamkeiten() const {
  std::lock_guard lock(mutex_);
  return aufmerksamkeiten_;
}

std::vector<std::string> HeadlessApp::fokussiert() const {
  std::lock_guard lock(mutex_);
  return fokussiert_;
}

void HeadlessApp::minimieren_simulieren(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) lagen_[it->first].minimiert = true;
}

// A window gets its entry in `lagen_` only when something first touches it; without one it is not
// minimised.
bool HeadlessApp::minimiert(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = lagen_.find(label);
  return it != lagen_.end() && it->second.minimiert;
}

std::expected<std::vector<Monitor>, std::string> HeadlessApp::monitore() {
  std::lock_guard lock(mutex_);
  return monitore_;
}

// The first monitor of the list counts as the primary one, here as well as for centring.
std::optional<Monitor> HeadlessApp::primaermonitor() {
  std::lock_guard lock(mutex_);
  if (monitore_.empty()) return std::nullopt;
  return monitore_.front();
}

// Finds the monitor that holds the window's position, which is its one recorded point and not its
// area. A point outside all monitors gives the first one.
std::optional<Monitor> HeadlessApp::fenster_monitor(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!fenster_.contains(label) || monitore_.empty()) return std::nullopt;
  Punkt p;
  if (auto l = lagen_.find(label); l != lagen_.end()) p = l->second.position;
  // The right and lower edges are exclusive: with monitors of width 1920 at x 0 and x 1920, the
  // point 1919 lies on the first and 1920 on the second.
  for (const auto& m : monitore_)
    if (p.x >= m.x && p.x < m.x + m.breite && p.y >= m.y && p.y < m.y + m.hoehe) return m;
  return monitore_.front();
}

void HeadlessApp::fenster_verstecken(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) it->second.sichtbar = false;
}

// Removes all that belongs to the window, then raises its count of destructions, which closes its
// channels. Script answers still held back are dropped without being called.
void HeadlessApp::fenster_zerstoeren(std::string_view label) {
  std::vector<SkriptAntwort> unbeantwortet;  // dropped outside the lock
  {
    std::lock_guard lock(mutex_);
    auto it = fenster_.find(label);
    if (it == fenster_.end()) return;
    // Only a jar that belongs to this window alone goes with it. The jar of a group or of a named
    // context stays, as other windows may use it.
    if (it->second.privat && it->second.privat_gruppe.empty() && it->second.eigener_kontext.empty()) dosen_.erase(dose_von(it->second));
    fenster_.erase(it);
    if (auto l = lagen_.find(label); l != lagen_.end()) lagen_.erase(l);
    if (auto a = ansichten_.find(label); a != ansichten_.end()) ansichten_.erase(a);
    auto [von, bis] = haengend_.equal_range(label);
    for (auto h = von; h != bis; ++h) unbeantwortet.push_back(std::move(h->second));
    haengend_.erase(von, bis);
  }
  // The window's channels are gone with it.
  std::lock_guard lock(kanaele_->mutex);
  // The entry stays for good and its count only rises, so an old channel cannot match a later
  // window of the same label.
  auto it = kanaele_->geschlossen.find(label);
  if (it == kanaele_->geschlossen.end()) it = kanaele_->geschlossen.emplace(std::string(label), 0).first;
  ++it->second;
}

// Recorded like the gtk back end runs it: only in an open window with our own page.
void HeadlessApp::skript_ausfuehren(std::string_view label, std::string_view skript) {
  std::lock_guard lock(mutex_);
  auto it = fenster_.find(label);
  if (it == fenster_.end() || !it->second.lokal) return;
  skripte_.emplace_back(label, skript);
}

std::vector<std::pair<std::string, std::string>> HeadlessApp::skripte() const {
  std::lock_guard lock(mutex_);
  return skripte_;
}

// Returns a copy, so the caller can run the callbacks in it without the lock, even if the window
// is destroyed meanwhile.
std::optional<FensterKonfig> HeadlessApp::fenster(std::string_view label) const {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) return it->second;
  return std::nullopt;
}

// A preset error is returned for each call until it is cleared with nullopt, and nothing is
// recorded meanwhile.
std::expected<void, std::string> HeadlessApp::benachrichtigung(std::string_view titel, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (benachrichtigung_fehler_) return std::unexpected(*benachrichtigung_fehler_);
  benachrichtigungen_.emplace_back(titel, text);
  return {};
}

void HeadlessApp::benachrichtigung_fehler_vorgeben(std::optional<std::string> fehler) {
  std::lock_guard lock(mutex_);
  benachrichtigung_fehler_ = std::move(fehler);
}

std::vector<std::pair<std::string, std::string>> HeadlessApp::benachrichtigungen() const {
  std::lock_guard lock(mutex_);
  return benachrichtigungen_;
}

// With a preset error the address is neither recorded nor told to the observer. Otherwise the
// observer runs on the calling thread after the lock is released.
std::expected<void, std::string> HeadlessApp::url_oeffnen(std::string_view url) {
  std::function<void(const std::string&)> beobachter;
  {
    std::lock_guard lock(mutex_);
    if (url_fehler_) return std::unexpected(*url_fehler_);
    urls_.emplace_back(url);
    beobachter = url_beobachter_;
  }
  if (beobachter) beobachter(std::string(url));
  return {};
}

void HeadlessApp::url_beobachter(std::function<void(const std::string&)> fn) {
  std::lock_guard lock(mutex_);
  url_beobachter_ = std::move(fn);
}

void HeadlessApp::url_fehler_vorgeben(std::optional<std::string> fehler) {
  std::lock_guard lock(mutex_);
  url_fehler_ = std::move(fehler);
}

std::vector<std::string> HeadlessApp::geoeffnete_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

// Carries out a window operation on the records. Arguments are read before anything is changed, so
// bad ones leave size, title and position as they were. Queries return their value, operations
// that set something return null.
std::expected<nlohmann::json, std::string> HeadlessApp::fenster_operation(std::string_view label, std::string_view op,
                                                                         const nlohmann::json& args) {
  // Kept outside the locked part: emit_an takes the same mutex, so the move can be told only after
  // the lambda has returned.
  std::optional<Punkt> bewegt;
  auto antwort = [&]() -> std::expected<nlohmann::json, std::string> {
    std::lock_guard lock(mutex_);
    auto it = fenster_.find(label);
    if (it == fenster_.end()) return std::unexpected("window not found");
    auto& f = it->second;
    auto& lage = lagen_[f.label];
    auto a = fensterargumente_lesen(op, args);
    if (!a) return std::unexpected(std::move(a).error());
    // Like a window manager: a changed position is told to the window's page.
    auto versetzen = [&](Punkt p) {
      // Setting the position the window already has tells the page nothing.
      if (lage.position != p) bewegt = p;
      lage.position = p;
    };
    if (op == "set_size") {
      std::tie(f.breite, f.hoehe) = *a->groesse;
    } else if (op == "set_resizable") {
      f.groesse_aenderbar = *a->wert;
    } else if (op == "set_maximizable") {
      f.maximierbar = *a->wert;
    } else if (op == "set_title") {
      f.titel = *a->text;
    } else if (op == "set_position") {
      versetzen(*a->punkt);
    } else if (op == "center" && !monitore_.empty()) {
      const auto& m = monitore_.front();
      // A window 800 wide on a monitor 1920 wide at x 0 lands at x 560. On a monitor at x 1920 the
      // same window lands at 2480.
      versetzen({m.x + (m.breite - f.breite) / 2, m.y + (m.hoehe - f.hoehe) / 2});
    } else if (op == "maximize" || op == "unmaximize") {
      lage.maximiert = op == "maximize";
    } else if (op == "outer_position") {
      return punkt_json(lage.position);
    } else if (op == "is_maximized") {
      return lage.maximiert;
    } else if (op == "available_monitors") {
      return monitore_json(monitore_);
    } else if (op == "inner_size") {
      return nlohmann::json{{"width", f.breite}, {"height", f.hoehe}};
    } else if (op == "is_visible") {
      return f.sichtbar;
    } else if (op == "is_resizable") {
      return f.groesse_aenderbar;
    } else if (op == "title") {
      return f.titel;
    }
    // Also reached by an operation that matched no branch, such as "center" without monitors.
    return nullptr;
  }();
  if (bewegt) emit_an(label, FENSTER_BEWEGT, punkt_json(*bewegt));
  return antwort;
}

void HeadlessApp::monitore_setzen(std::vector<Monitor> monitore) {
  std::lock_guard lock(mutex_);
  monitore_ = std::move(monitore);
}

std::expected<void, std::string> HeadlessApp::zwischenablage_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  // The text and its mark change under one lock, so a reader never sees the mark of an earlier
  // content with the new text.
  zwischenablage_ = text;
  zwischenablage_geheim_ = false;
  return {};
}

std::expected<void, std::string> HeadlessApp::zwischenablage_geheim(std::string_view text) {
  std::lock_guard lock(mutex_);
  zwischenablage_ = text;
  zwischenablage_geheim_ = true;
  return {};
}

bool HeadlessApp::zwischenablage_geheim_markiert() const {
  std::lock_guard lock(mutex_);
  return zwischenablage_geheim_;
}

// Gives back whatever was put there last, including the placeholder that stands for a picture.
std::expected<std::string, std::string> HeadlessApp::zwischenablage_text_lesen() {
  std::lock_guard lock(mutex_);
  return zwischenablage_;
}

// The picture is not decoded; only its size is kept, so 3 bytes read back as "<bild 3>". An empty
// picture is refused and leaves the clipboard alone.
std::expected<void, std::string> HeadlessApp::zwischenablage_bild(const std::vector<std::uint8_t>& bild) {
  if (bild.empty()) return std::unexpected("empty picture");
  std::lock_guard lock(mutex_);
  zwischenablage_ = "<bild " + std::to_string(bild.size()) + ">";
  zwischenablage_geheim_ = false;
  return {};
}

std::string HeadlessApp::zwischenablage() const {
  std::lock_guard lock(mutex_);
  return zwischenablage_;
}

void HeadlessApp::dialog_vorgeben(std::vector<std::string> auswahl) {
  std::lock_guard lock(mutex_);
  dialog_auswahl_ = std::move(auswahl);
}

// Answers with the preset choice and uses it up: the next dialog gets an empty list unless a new
// one was preset. The answer comes through the queue, never from inside this call.
void HeadlessApp::dialog_oeffnen(const DialogOptionen&, DialogAntwort fertig) {
  std::vector<std::string> auswahl;
  {
    std::lock_guard lock(mutex_);
    auswahl = std::exchange(dialog_auswahl_, {});
  }
  auf_hauptthread([fertig = std::move(fertig), auswahl = std::move(auswahl)] { fertig(auswahl); });
}

void HeadlessApp::dialog_speichern(const DialogOptionen& o, DialogAntwort fertig) { dialog_oeffnen(o, std::move(fertig)); }

// The set decides by exact spelling; registering the same text twice is an error until it is
// released.
std::expected<void, std::string> HeadlessApp::kurzbefehl_registrieren(std::string_view kurzbefehl) {
  std::lock_guard lock(mutex_);
  if (!kurzbefehle_.emplace(kurzbefehl).second) return std::unexpected("shortcut already registered");
  return {};
}

void HeadlessApp::kurzbefehl_freigeben(std::string_view kurzbefehl) {
  std::lock_guard lock(mutex_);
  if (auto it = kurzbefehle_.find(kurzbefehl); it != kurzbefehle_.end()) kurzbefehle_.erase(it);
}

std::vector<std::string> HeadlessApp::kurzbefehle() const {
  std::lock_guard lock(mutex_);
  return {kurzbefehle_.begin(), kurzbefehle_.end()};
}

std::expected<void, std::string> HeadlessApp::tray_erstellen(std::string_view tooltip, const std::vector<TrayEintrag>& menue) {
  std::lock_guard lock(mutex_);
  if (tray_) return std::unexpected("the tray icon exists already");
  tray_ = menue;
  tray_tooltip_ = tooltip;
  // Counts the icons made successfully over the whole run; removing one does not lower it.
  ++tray_erstellt_;
  return {};
}

bool HeadlessApp::tray_vorhanden() const {
  std::lock_guard lock(mutex_);
  return tray_.has_value();
}

void HeadlessApp::tray_entfernen() {
  std::lock_guard lock(mutex_);
  tray_.reset();
  tray_tooltip_.clear();
}

void HeadlessApp::tray_tooltip_setzen(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (tray_) tray_tooltip_ = text;
}

void HeadlessApp::tray_beschriften(std::string_view id, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!tray_) return;
  // Goes through the whole list, so each entry with this id gets the text.
  for (auto& e : *tray_)
    if (e.id == id) e.text = text;
}

std::optional<std::vector<TrayEintrag>> HeadlessApp::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

std::string HeadlessApp::tray_tooltip() const {
  std::lock_guard lock(mutex_);
  return tray_tooltip_;
}

// --- The web content of windows ---

std::string HeadlessApp::dose_von(const FensterKonfig& k) {
  // Names the cookie jar of a window, and the order decides: a group comes before a named context,
  // and that before the window's own jar. A private window `a` in group `g` uses "gruppe:g",
  // without a group or context "fenster:a". Windows with none of the three share one jar. The
  // prefixes keep a group and a window of the same name apart.
  if (!k.privat_gruppe.empty()) return "gruppe:" + k.privat_gruppe;
  if (!k.eigener_kontext.empty()) return "kontext:" + k.eigener_kontext;
  if (k.privat) return "fenster:" + k.label;
  return {};
}

// Changes only the fields that are given and leaves the others as they were.
bool HeadlessApp::webansicht_setzen(std::string_view label, const Webvorgabe& v) {
  std::lock_guard lock(mutex_);
  auto f = fenster_.find(label);
  auto a = ansichten_.find(label);
  if (f == fenster_.end() || a == ansichten_.end()) return false;
  if (v.adresse) a->second.adresse = *v.adresse;
  // Replaces the whole jar, and so also what other windows that share it will read.
  if (v.cookies) dosen_[dose_von(f->second)] = *v.cookies;
  if (v.antwort) a->second.antwort = *v.antwort;
  if (v.cookie_fehler) a->second.cookie_fehler = *v.cookie_fehler;
  return true;
}

std::optional<HeadlessApp::Webansicht> HeadlessApp::webansicht(std::string_view label) const {
  std::lock_guard lock(mutex_);
  if (auto a = ansichten_.find(label); a != ansichten_.end()) return a->second;
  return std::nullopt;
}

std::vector<WebCookie> HeadlessApp::cookies(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto f = fenster_.find(label);
  if (f == fenster_.end()) return {};
  auto d = dosen_.find(dose_von(f->second));
  return d == dosen_.end() ? std::vector<WebCookie>{} : d->second;
}

// Moves the window to the new address at once and queues the two load steps. When it is called on
// the main thread, as by navigieren_simulieren, they run only after the current work has ended.
void HeadlessApp::laden_melden(const std::string& label, const std::string& url) {
  std::function<void(Ladeereignis, const std::string&)> laden;
  {
    std::lock_guard lock(mutex_);
    auto f = fenster_.find(label);
    auto a = ansichten_.find(label);
    if (f == fenster_.end() || a == ansichten_.end()) return;
    a->second.adresse = url;
    laden = f->second.laden;
  }
  if (!laden) return;
  auf_hauptthread([laden, url] { laden(Ladeereignis::Gestartet, url); });
  auf_hauptthread([laden, url] { laden(Ladeereignis::Fertig, url); });
}

// Plays a navigation as the page would start it and returns whether it was let through. The
// window's rule is asked on the main thread. Only a load in the main frame changes the address and
// reports load steps.
bool HeadlessApp::navigieren_simulieren(std::string_view label, std::string url, bool hauptrahmen) {
  bool laedt = false;
  auf_hauptthread_warten([&] {
    auto k = fenster(label);
    if (!k) return;
    // Without a rule the load is allowed, and so is one in a subframe when the rule covers the
    // main frame only.
    const bool fragen = k->navigation && (hauptrahmen || !k->nur_hauptrahmen);
    if (fragen && !k->navigation(url)) return;
    laedt = true;
    if (hauptrahmen) laden_melden(k->label, url);
  });
  return laedt;
}

void HeadlessApp::neues_fenster_simulieren(std::string_view label, std::string url) {
  auf_hauptthread_warten([&] {
    auto k = fenster(label);
    if (k && k->neues_fenster) k->neues_fenster(url);
  });
}

// A load the program starts goes through the rule like any other of the main frame.
std::expected<void, std::string> HeadlessApp::fenster_navigieren(std::string_view label, std::string_view url) {
  if (!fenster_existiert(label)) return std::unexpected("window not found");
  // The rule's verdict is not passed on: a load it refuses leaves the address unchanged and still
  // returns success.
  navigieren_simulieren(label, std::string(url), true);
  return {};
}

std::expected<std::string, std::string> HeadlessApp::fenster_adresse(std::string_view label) {
  auto a = webansicht(label);
  if (!a) return std::unexpected("window not found");
  return a->adresse;
}

std::expected<void, std::string> HeadlessApp::fenster_titel_setzen(std::string_view label, std::string_view titel) {
  std::lock_guard lock(mutex_);
  auto it = fenster_.find(label);
  if (it == fenster_.end()) return std::unexpected("window not found");
  it->second.titel = titel;
  return {};
}

// Only records the script, with the window's web content; skript_ausfuehren keeps its own list for
// windows with our own page.
std::expected<void, std::string> HeadlessApp::seitenskript(std::string_view label, std::string_view skript) {
  std::lock_guard lock(mutex_);
  auto a = ansichten_.find(label);
  if (a == ansichten_.end()) return std::unexpected("window not found");
  a->second.skripte.emplace_back(skript);
  return {};
}

// Records the script and answers as preset for the window: with a text, with an error, after a
// delay, or not at all. Answers run on the main thread, also the one for an unknown window.
void HeadlessApp::seitenskript_antwort(std::string_view label, std::string_view skript, SkriptAntwort antwort) {
  std::optional<Skriptantwort> wie;
  {
    std::lock_guard lock(mutex_);
    if (auto a = ansichten_.find(label); a != ansichten_.end()) {
      a->second.skripte.emplace_back(skript);
      wie = a->second.antwort;
      if (wie->art == Skriptantwort::Art::Nie) {
        // The callback is held, not called, until fenster_zerstoeren drops it.
        haengend_.emplace(std::string(label), std::move(antwort));
        return;
      }
    }
  }
  // No setting was found because the window does not exist; a known window always has one at this
  // point.
  if (!wie) return auf_hauptthread([antwort = std::move(antwort)] { antwort(std::unexpected("window not found")); });
  // The setting is captured by value, so a later webansicht_setzen does not alter an answer
  // already on its way.
  spaeter(wie->verzoegerung_ms, [antwort = std::move(antwort), w = *wie] {
    if (w.art == Skriptantwort::Art::Fehler)
      antwort(std::unexpected(w.text));
    else
      antwort(w.text);
  });
}

void HeadlessApp::cookies_lesen(std::string_view label, CookieAntwort antwort) {
  // Starts as the error for an unknown window and is replaced only when the window is found.
  std::expected<std::vector<WebCookie>, std::string> ergebnis = std::unexpected("window not found");
  {
    std::lock_guard lock(mutex_);
    auto f = fenster_.find(label);
    auto a = ansichten_.find(label);
    if (f != fenster_.end() && a != ansichten_.end()) {
      // A preset error goes before the jar's content. A jar that was never written gives an empty
      // list, not an error.
      if (a->second.cookie_fehler)
        ergebnis = std::unexpected(*a->second.cookie_fehler);
      else if (auto d = dosen_.find(dose_von(f->second)); d != dosen_.end())
        ergebnis = d->second;
      else
        ergebnis = std::vector<WebCookie>{};
    }
  }
  auf_hauptthread([antwort = std::move(antwort), ergebnis = std::move(ergebnis)]() mutable { antwort(std::move(ergebnis)); });
}

namespace {

// The same cookie as the engine's store matches it for a replacement.
bool gleiche_stelle(const WebCookie& a, const WebCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

// Like the engine: a cookie replaces the one of the same name, domain and
// path; one that has expired already only removes that one.
void HeadlessApp::cookie_setzen(std::string_view label, const WebCookie& cookie, Erledigt fertig) {
  std::expected<void, std::string> ergebnis;
  {
    std::lock_guard lock(mutex_);
    auto f = fenster_.find(label);
    if (f == fenster_.end()) {
      ergebnis = std::unexpected("window not found");
    } else {
      // Creates the jar when the window has none yet; windows sharing it see the change as well.
      auto& dose = dosen_[dose_von(f->second)];
      const auto jetzt = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      auto it = std::find_if(dose.begin(), dose.end(), [&](const WebCookie& c) { return gleiche_stelle(c, cookie); });
      // Both sides are seconds since 1970, and an expiry equal to the current second counts as
      // past. A cookie without an expiry does not expire.
      const bool abgelaufen = cookie.expires && *cookie.expires <= jetzt;
      if (it != dose.end() && abgelaufen)
        dose.erase(it);
      else if (it != dose.end())
        *it = cookie;
      else if (!abgelaufen)
        dose.push_back(cookie);
    }
  }
  auf_hauptthread([fertig = std::move(fertig), ergebnis] { fertig(ergebnis); });
}

// The engine deletes only the cookie that matches in its value too.
void HeadlessApp::cookie_loeschen(std::string_view label, const WebCookie& cookie) {
  std::lock_guard lock(mutex_);
  auto f = fenster_.find(label);
  if (f == fenster_.end()) return;
  auto d = dosen_.find(dose_von(f->second));
  // Looked up with find, so deleting from a jar that does not exist does not create one.
  if (d == dosen_.end()) return;
  std::erase_if(d->second, [&](const WebCookie& c) { return gleiche_stelle(c, cookie) && c.value == cookie.value; });
}

void HeadlessApp::browsingdaten_loeschen(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto f = fenster_.find(label);
  auto a = ansichten_.find(label);
  if (f == fenster_.end() || a == ansichten_.end()) return;
  // Removes the whole jar, for the other windows that share it too; the counter goes up only for
  // the window named.
  dosen_.erase(dose_von(f->second));
  ++a->second.geloescht;
}

int HeadlessApp::tray_erstellt() const {
  std::lock_guard lock(mutex_);
  return tray_erstellt_;
}

// An exit request goes to the handler first, which may hold it back.
void HeadlessApp::beenden(int code) {
  // Asked without the lock, so the handler may use the application. True holds the exit back and
  // no code is recorded.
  if (handler().beenden_anfrage && handler().beenden_anfrage(code)) return;
  std::lock_guard lock(mutex_);
  // Only notes the code: the loop goes on until the destructor stops it, and a later exit
  // overwrites the value.
  exit_code_ = code;
}

std::optional<int> HeadlessApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace kv::framework
