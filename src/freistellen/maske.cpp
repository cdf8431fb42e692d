/*
 * Computes a mask from an image tensor with ONNX Runtime, which is loaded at run time from the
 * downloaded files. The request body is copied into floats, the first call checks the files, loads
 * the library and creates a session, and the model's first output becomes one byte per value.
 * Library, environment and session sit in one process-wide state whose lock is held through setup
 * and computation, so calls run one after another. Runtime calls report failure through a status
 * object, which pruefen turns into an error and releases.
 */
#include "freistellen/maske.hpp"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "basis/sprache.hpp"
#include "freistellen/dateien.hpp"
#include "freistellen/ort_c_api.hpp"

namespace kv::freistellen {

namespace {

// NaN has to be caught first, since converting it to an integer is undefined. Values are rounded
// and held to 0..255: 0.5 gives 127.5 and so 128.
std::uint8_t byte_aus(float v) {
  if (std::isnan(v)) return 0;
  const float w = std::round(v * 255.0f);
  return static_cast<std::uint8_t>(w < 0.0f ? 0.0f : w > 255.0f ? 255.0f : w);
}

ApiFehler onnx_fehler(std::string_view text) { return ApiFehler::other("ONNX Runtime: " + std::string(text)); }

// The runtime, its environment and the one session of the process; filled by
// the first successful call and kept until the end.
struct OrtZustand {
  // Guards all fields below; freistellen_rechnen takes it, and the functions it calls rely on
  // that.
  std::mutex sperre;
  void* bibliothek = nullptr;
  const ort::Api* api = nullptr;
  ort::Env* umgebung = nullptr;
  ort::Session* sitzung = nullptr;
  // Used as it stands only if the model reports no input; otherwise replaced by the reported name.
  std::string eingabe = "pixel_values";
  std::vector<std::string> ausgaben;
};

// A local static is set up on first use, once even if several threads arrive together.
OrtZustand& laufzeit() {
  static OrtZustand l;
  return l;
}

// The runtime's failure as an error; the status is released.
std::optional<ApiFehler> pruefen(const ort::Api* api, ort::Status* s) {
  if (!s) return std::nullopt;
  // The message belongs to the status, so it is copied before the status is released.
  ApiFehler f = onnx_fehler(api->GetErrorMessage(s));
  api->ReleaseStatus(s);
  return f;
}

// Needs a variable l in scope and returns from the nearest function, which inside a lambda is the
// lambda alone. The code below uses that to run its cleanup after a failed call.
#define KV_ORT(ausdruck)                                          \
  do {                                                            \
    if (auto kv_ort_f = pruefen(l.api, (ausdruck))) return std::unexpected(*kv_ort_f); \
  } while (0)

std::expected<void, ApiFehler> umgebung_laden(OrtZustand& l, const std::filesystem::path& bibliothek) {
  if (l.umgebung) return {};
  // The library is remembered apart from the environment, so after a failed CreateEnv the next
  // call tries only that step again.
  if (!l.bibliothek) {
    void* h = ::dlopen(bibliothek.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return std::unexpected(onnx_fehler(::dlerror()));
    auto basis = reinterpret_cast<ort::GetApiBase>(::dlsym(h, "OrtGetApiBase"));
    const ort::ApiBase* b = basis ? basis() : nullptr;
    // GetApi answers null when the library doesn't support the requested API version.
    const ort::Api* api = b ? b->GetApi(ort::API_VERSION) : nullptr;
    if (!api) {
      ::dlclose(h);
      return std::unexpected(onnx_fehler("OrtGetApiBase"));
    }
    l.bibliothek = h;
    l.api = api;
  }
  KV_ORT(l.api->CreateEnv(ort::LOG_WARNING, "korvane", &l.umgebung));
  if (!l.umgebung) return std::unexpected(onnx_fehler("keine Umgebung"));
  return {};
}

int faeden() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 for unknown, which gives 2 threads; otherwise the count is
  // capped at 4, so 1 stays 1 and 8 becomes 4.
  return n == 0 ? 2 : static_cast<int>(n < 4 ? n : 4);
}

std::expected<void, ApiFehler> sitzung_anlegen(OrtZustand& l, const std::filesystem::path& ordner,
                                               const std::vector<FreistellDatei>& tabelle) {
  // Has to come before umgebung_laden, because dlopen already runs a library's initialisers.
  for (const auto& d : tabelle)
    if (!freistell_datei_pruefen(ordner / d.name, d))
      return std::unexpected(ApiFehler::other(
          "Freistell-Dateien fehlen oder sind verändert – bitte nochmals „Hintergrund entfernen“ wählen.",
          "Background-removal files are missing or altered – please choose “Remove background” again."));
  KV_TRY(umgebung_laden(l, ordner / tabelle.front().name));
  ort::SessionOptions* optionen = nullptr;
  KV_ORT(l.api->CreateSessionOptions(&optionen));
  auto r = pruefen(l.api, l.api->SetIntraOpNumThreads(optionen, faeden()));
  if (!r) r = pruefen(l.api, l.api->CreateSession(l.umgebung, (ordner / tabelle.back().name).c_str(), optionen, &l.sitzung));
  // Released before r is looked at, so success and failure both free the options.
  l.api->ReleaseSessionOptions(optionen);
  if (r) return std::unexpected(*r);

  ort::Allocator* zuteiler = nullptr;
  std::size_t eingaenge = 0, ausgaenge = 0;
  // A lambda, so that a failing KV_ORT ends up at the release of the session below instead of
  // leaving the function.
  auto namen = [&]() -> std::expected<void, ApiFehler> {
    KV_ORT(l.api->GetAllocatorWithDefaultOptions(&zuteiler));
    KV_ORT(l.api->SessionGetInputCount(l.sitzung, &eingaenge));
    KV_ORT(l.api->SessionGetOutputCount(l.sitzung, &ausgaenge));
    if (eingaenge > 0) {
      char* n = nullptr;
      KV_ORT(l.api->SessionGetInputName(l.sitzung, 0, zuteiler, &n));
      // Copied into the string before the runtime's buffer goes back to its allocator.
      l.eingabe = n;
      (void)l.api->AllocatorFree(zuteiler, n);
    }
    l.ausgaben.clear();
    for (std::size_t i = 0; i < ausgaenge; ++i) {
      char* n = nullptr;
      KV_ORT(l.api->SessionGetOutputName(l.sitzung, i, zuteiler, &n));
      l.ausgaben.emplace_back(n);
      (void)l.api->AllocatorFree(zuteiler, n);
    }
    return {};
  }();
  if (!namen || l.ausgaben.empty()) {
    l.api->ReleaseSession(l.sitzung);
    // freistellen_rechnen takes a non-null session as ready for use, so it is reset here and the
    // next call starts setup again.
    l.sitzung = nullptr;
    return std::unexpected(namen ? onnx_fehler("no output") : namen.error());
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, ApiFehler> rechnen(OrtZustand& l, std::vector<float>& eingabe) {
  ort::MemoryInfo* speicher = nullptr;
  KV_ORT(l.api->CreateCpuMemoryInfo(ort::ARENA_ALLOCATOR, ort::MEM_DEFAULT, &speicher));
  // One image of three planes of 1024 by 1024, which makes 3145728 floats or 12582912 bytes.
  const std::int64_t form[4] = {1, 3, 1024, 1024};
  ort::Value* tensor = nullptr;
  // The tensor refers to eingabe's memory without copying it, so the vector must stay alive and
  // unresized until the tensor is released.
  auto f = pruefen(l.api, l.api->CreateTensorWithDataAsOrtValue(speicher, eingabe.data(), eingabe.size() * sizeof(float), form, 4,
                                                                 ort::ELEMENT_FLOAT, &tensor));
  l.api->ReleaseMemoryInfo(speicher);
  if (f) return std::unexpected(*f);

  std::vector<const char*> ausgaben;
  // These pointers stay valid because l.ausgaben doesn't change while the lock is held.
  for (const auto& n : l.ausgaben) ausgaben.push_back(n.c_str());
  // Null entries ask the runtime to allocate the outputs itself; they are released at the end. All
  // outputs are requested, but only the first is read.
  std::vector<ort::Value*> werte(ausgaben.size(), nullptr);
  const char* eingang = l.eingabe.c_str();
  const ort::Value* eingaenge[1] = {tensor};
  f = pruefen(l.api, l.api->Run(l.sitzung, nullptr, &eingang, eingaenge, 1, ausgaben.data(), ausgaben.size(), werte.data()));
  // Stays the answer if the run succeeds but leaves the first output null.
  std::expected<std::vector<std::uint8_t>, ApiFehler> ergebnis = std::unexpected(onnx_fehler("no output"));
  if (f) {
    ergebnis = std::unexpected(*f);
  } else if (werte[0]) {
    // Errors inside return only from this lambda, so the values and the tensor are still released
    // afterwards.
    ergebnis = [&]() -> std::expected<std::vector<std::uint8_t>, ApiFehler> {
      int ist_tensor = 0;
      KV_ORT(l.api->IsTensor(werte[0], &ist_tensor));
      if (!ist_tensor) return std::unexpected(onnx_fehler("the first output is no tensor"));
      ort::TensorTypeAndShapeInfo* info = nullptr;
      KV_ORT(l.api->GetTensorTypeAndShape(werte[0], &info));
      ort::ElementType art{};
      std::size_t anzahl = 0;
      auto g = pruefen(l.api, l.api->GetTensorElementType(info, &art));
      if (!g) g = pruefen(l.api, l.api->GetTensorShapeElementCount(info, &anzahl));
      l.api->ReleaseTensorTypeAndShapeInfo(info);
      if (g) return std::unexpected(*g);
      if (art != ort::ELEMENT_FLOAT) return std::unexpected(onnx_fehler("the first output is no float tensor"));
      void* daten = nullptr;
      KV_ORT(l.api->GetTensorMutableData(werte[0], &daten));
      // The data belongs to werte[0]; the mask is a vector of its own and outlives the release
      // below.
      return maske_aus_ausgabe(std::span<const float>(static_cast<const float*>(daten), anzahl));
    }();
  }
  for (auto* w : werte)
    if (w) l.api->ReleaseValue(w);
  l.api->ReleaseValue(tensor);
  return ergebnis;
}

std::expected<std::vector<std::uint8_t>, ApiFehler> freistellen_rechnen(const std::filesystem::path& ordner,
                                                                       std::span<const std::uint8_t> koerper) {
  // The exact size is required before the bytes are taken as floats.
  if (koerper.size() != EINGABE_BYTES) return std::unexpected(ApiFehler::other("Ungültige Bildgrösse für das Freistellen."));
  std::vector<float> eingabe(koerper.size() / sizeof(float));
  // Copied instead of cast, since a byte buffer need not be aligned for float.
  std::memcpy(eingabe.data(), koerper.data(), koerper.size());
  OrtZustand& l = laufzeit();
  std::lock_guard lock(l.sperre);
  // With a session in place, later calls use neither the folder nor the table.
  if (!l.sitzung) {
    const auto tabelle = freistell_dateien();
    // Library and model are taken as the first and last entry, so fewer than two can't work.
    if (tabelle.size() < 2)
      return std::unexpected(ApiFehler::other("Hintergrund entfernen gibt es auf diesem Gerät nicht.",
                                              "Background removal isn't available on this device."));
    KV_TRY(sitzung_anlegen(l, ordner, tabelle));
  }
  return rechnen(l, eingabe);
}

}  // namespace

// Decides once for the whole output: if a single value lies outside -0.01..1.01, all are taken as
// logits and go through the sigmoid, otherwise as probabilities. So {0.2, 1.0} gives 51 and 255,
// while {0, 4} gives 128 and 250. NaN fails both comparisons, doesn't influence the choice and
// ends as 0.
std::vector<std::uint8_t> maske_aus_ausgabe(std::span<const float> werte) {
  bool wahrscheinlich = true;
  for (float v : werte)
    if (v < -0.01f || v > 1.01f) {
      wahrscheinlich = false;
      break;
    }
  std::vector<std::uint8_t> out(werte.size());
  for (std::size_t i = 0; i < werte.size(); ++i) {
    const float v = werte[i];
    if (wahrscheinlich) {
      // The tolerance lets slight overshoots through, so 1.005 is brought back to 1 here.
      out[i] = byte_aus(v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v);
    } else {
      // For a very negative v such as -100 the exponential overflows to infinity and p becomes 0,
      // as wanted.
      const float p = 1.0f / (1.0f + std::exp(-v));
      out[i] = byte_aus(p > 1.0f ? 1.0f : p);
    }
  }
  return out;
}

app::BefehlErgebnis freistellen_maske(app::Befehlskontext& k) {
  if (!k.roh()) return std::unexpected(ApiFehler::other("Ungültige Anfrage."));
  KV_TRY_ASSIGN(auto maske, freistellen_rechnen(freistellen_ordner(k.app), k.koerper()));
  // The mask goes back as plain bytes, without dimensions or an image format.
  return framework::Antwortwert(framework::Binaer{std::move(maske), "application/octet-stream"});
}

}  // namespace kv::freistellen
