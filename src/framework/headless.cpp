#include "framework/headless.hpp"

namespace kv::framework {

HeadlessApp::HeadlessApp(std::filesystem::path datenordner) : App(std::move(datenordner)) {
  haupt_ = std::thread([this] { hauptschleife(); });
  haupt_id_ = haupt_.get_id();
}

HeadlessApp::~HeadlessApp() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  haupt_.join();
}

void HeadlessApp::hauptschleife() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !arbeit_.empty(); });
    if (arbeit_.empty()) return;
    auto fn = std::move(arbeit_.front());
    arbeit_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}

void HeadlessApp::auf_hauptthread(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    arbeit_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void HeadlessApp::auf_hauptthread_warten(std::function<void()> fn) {
  if (std::this_thread::get_id() == haupt_id_) return fn();
  std::promise<void> fertig;
  auto f = fertig.get_future();
  auf_hauptthread([&] {
    fn();
    fertig.set_value();
  });
  f.wait();
}

std::future<Antwort> HeadlessApp::aufrufen(std::string fenster, std::string befehl,
                                           std::variant<nlohmann::json, Bytes> nutzlast, bool lokal,
                                           std::map<std::string, std::string> kopfzeilen) {
  auto versprechen = std::make_shared<std::promise<Antwort>>();
  auto zukunft = versprechen->get_future();
  Aufruf a;
  a.befehl = std::move(befehl);
  a.nutzlast = std::move(nutzlast);
  a.kopfzeilen = std::move(kopfzeilen);
  a.webview = fenster;
  a.fenster = std::move(fenster);
  a.lokal = lokal;
  a.antwort = [versprechen](Antwort antwort) { versprechen->set_value(std::move(antwort)); };
  auf_hauptthread([this, a = std::move(a)]() mutable {
    if (bruecke_)
      bruecke_->aufrufen(std::move(a));
    else
      a.antworten(Antwort::fehler("no command bridge"));
  });
  return zukunft;
}

void HeadlessApp::ereignis_beobachter(std::function<void(const Ereignis&)> fn) {
  std::lock_guard lock(mutex_);
  beobachter_ = std::move(fn);
}

void HeadlessApp::aufzeichnen(Ereignis e) {
  std::function<void(const Ereignis&)> beobachter;
  {
    std::lock_guard lock(mutex_);
    ereignisse_.push_back(e);
    beobachter = beobachter_;
  }
  if (beobachter) beobachter(e);
}

void HeadlessApp::emit(std::string_view ereignis, const nlohmann::json& nutzlast) {
  aufzeichnen({"", std::string(ereignis), nutzlast});
}

void HeadlessApp::emit_an(std::string_view fenster, std::string_view ereignis, const nlohmann::json& nutzlast) {
  aufzeichnen({std::string(fenster), std::string(ereignis), nutzlast});
}

std::vector<HeadlessApp::Ereignis> HeadlessApp::ereignisse() const {
  std::lock_guard lock(mutex_);
  return ereignisse_;
}

std::expected<void, std::string> HeadlessApp::fenster_oeffnen(const FensterKonfig& konfig) {
  std::lock_guard lock(mutex_);
  if (fenster_.contains(konfig.label)) return std::unexpected("a window with the label `" + konfig.label + "` already exists");
  fenster_[konfig.label] = konfig;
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

void HeadlessApp::fenster_zeigen(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) it->second.sichtbar = true;
}

void HeadlessApp::fenster_verstecken(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) it->second.sichtbar = false;
}

void HeadlessApp::fenster_zerstoeren(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) fenster_.erase(it);
}

std::optional<FensterKonfig> HeadlessApp::fenster(std::string_view label) const {
  std::lock_guard lock(mutex_);
  if (auto it = fenster_.find(label); it != fenster_.end()) return it->second;
  return std::nullopt;
}

std::expected<void, std::string> HeadlessApp::benachrichtigung(std::string_view titel, std::string_view text) {
  std::lock_guard lock(mutex_);
  benachrichtigungen_.emplace_back(titel, text);
  return {};
}

std::vector<std::pair<std::string, std::string>> HeadlessApp::benachrichtigungen() const {
  std::lock_guard lock(mutex_);
  return benachrichtigungen_;
}

std::expected<void, std::string> HeadlessApp::url_oeffnen(std::string_view url) {
  std::lock_guard lock(mutex_);
  urls_.emplace_back(url);
  return {};
}

std::vector<std::string> HeadlessApp::geoeffnete_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

void HeadlessApp::beenden(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

std::optional<int> HeadlessApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace kv::framework
