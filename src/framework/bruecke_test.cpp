// The framework's own operations through the bridge of the headless back end:
// malformed arguments are refused with the framework's text before anything
// happens, and the process goes on.
#include "framework/bruecke.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "app/berechtigungen.hpp"
#include "basis/sprache.hpp"
#include "framework/argumente.hpp"
#include "framework/headless.hpp"
#include "testing/hilfen.hpp"

namespace kv::framework {
namespace {

using nlohmann::json;

// A headless app with the program's admission list and a dispatcher that knows no command, so only
// framework operations can succeed here. Two windows are open, as the list may admit them to
// different operations.
class BrueckeOperationen : public ::testing::Test {
 protected:
  BrueckeOperationen() {
    app_.bruecke_setzen(std::make_shared<Bruecke>(app_, app::zugriffsliste(), [](Aufruf&) { return false; }));
    for (const char* label : {"main", "player"}) {
      FensterKonfig k;
      k.label = label;
      k.titel = "Titel";
      k.breite = 800;
      k.hoehe = 600;
      EXPECT_TRUE(app_.fenster_oeffnen(k));
    }
  }
  // Waits for the answer, so that the checks after a call see its finished effect.
  Antwort rufen(const std::string& fenster, const std::string& op, std::variant<json, Bytes> args) {
    return app_.aufrufen(fenster, op, std::move(args)).get();
  }
  // Answers are ordered_json. The way through text gives a plain json, whose comparison does not
  // depend on member order. std::get throws if the answer is a Binaer or a JsonText.
  static json wert(const Antwort& a) { return json::parse(std::get<AntwortJson>(a.wert).dump()); }

  // Has to stand before app_, which is built from its path; members are destroyed in reverse, so
  // the folder also outlives the app.
  kv::testing::TempOrdner ordner_;
  HeadlessApp app_{ordner_.pfad()};
};

// Sends each bad argument and compares the exact refusal, then checks that windows, notifications,
// URLs, events and the store are as they were. The second half sends well-formed calls to some of
// the same operations and looks for their effect.
TEST_F(BrueckeOperationen, MalformedArgumentsAreRefusedBeforeAnythingHappens) {
  struct Fall {
    const char* fenster;
    const char* op;
    json args;
    const char* fehler;
  };
  // In this brace notation `{"x"}` is an array of one text, so that title is refused for its type.
  // Rows with a valid first argument, such as a width without a height, show that the second is
  // checked too. 1.7976931348623157e308 and UINT64_MAX do not fit an int and must be refused, not
  // converted.
  const Fall faelle[] = {
      {"main", "dialog|open", {{"multiple", "ja"}}, "invalid args `multiple` for command `open`"},
      {"main", "dialog|open", {{"directory", 1}}, "invalid args `directory` for command `open`"},
      {"main", "dialog|open", {{"title", {"x"}}}, "invalid args `title` for command `open`"},
      {"main", "dialog|open", {{"defaultPath", 5}}, "invalid args `defaultPath` for command `open`"},
      {"main", "dialog|open", {{"filters", "txt"}}, "invalid args `filters` for command `open`"},
      {"main", "dialog|open", {{"filters", {{{"name", 1}, {"extensions", {"txt"}}}}}}, "invalid args `filters` for command `open`"},
      {"main", "dialog|save", {{"filters", {{{"extensions", {1}}}}}}, "invalid args `filters` for command `save`"},
      {"main", "dialog|save", {{"title", json::object()}}, "invalid args `title` for command `save`"},
      {"main", "window|set_size", {{"width", "gross"}, {"height", 1}}, "invalid args `width` for command `set_size`"},
      {"main", "window|set_size", {{"width", 1.7976931348623157e308}, {"height", 100}}, "invalid args `width` for command `set_size`"},
      {"main", "window|set_size", {{"width", 100}}, "invalid args `height` for command `set_size`"},
      {"main", "window|set_min_size", {{"width", -5}, {"height", 1}}, "invalid args `width` for command `set_min_size`"},
      {"main", "window|set_position", {{"x", {1}}, {"y", 2}}, "invalid args `x` for command `set_position`"},
      {"main", "window|set_position", {{"x", 1}, {"y", UINT64_MAX}}, "invalid args `y` for command `set_position`"},
      {"main", "window|set_resizable", {{"value", "ja"}}, "invalid args `value` for command `set_resizable`"},
      {"main", "window|set_maximizable", json::object(), "invalid args `value` for command `set_maximizable`"},
      {"player", "window|set_fullscreen", {{"value", 1}}, "invalid args `value` for command `set_fullscreen`"},
      {"player", "window|set_title", {{"value", {"a", "b"}}}, "invalid args `value` for command `set_title`"},
      {"main", "store|get", {{"key", 5}}, "invalid args `key` for command `get`"},
      {"main", "store|set", {{"value", 1}}, "invalid args `key` for command `set`"},
      {"main", "store|has", {{"key", nullptr}}, "invalid args `key` for command `has`"},
      {"main", "store|delete", {{"key", json::array()}}, "invalid args `key` for command `delete`"},
      {"main", "event|emit", {{"event", 5}}, "invalid args `event` for command `emit`"},
      {"main", "event|emit_to", {{"event", "x"}, {"target", 7}}, "invalid args `target` for command `emit_to`"},
      {"main", "opener|open_url", {{"url", json::object()}}, "invalid args `url` for command `open_url`"},
      {"main", "notification|notify", {{"title", {"x"}}}, "invalid args `title` for command `notify`"},
      {"main", "notification|show", {{"title", "T"}, {"body", 5}}, "invalid args `body` for command `show`"},
  };
  for (const auto& f : faelle) {
    // Called from the window the row names, because a window without the right would get the
    // admission text instead of the argument error.
    auto a = rufen(f.fenster, f.op, f.args);
    EXPECT_FALSE(a.ok) << f.op << " " << f.args.dump();
    EXPECT_EQ(wert(a), f.fehler) << f.op << " " << f.args.dump();
    // Arguments that are no object, or a raw body, have no keys: a required one is missing.
    if (std::string_view(f.op).starts_with("dialog|")) continue;  // nothing required there
    for (std::variant<json, Bytes> ohne : {std::variant<json, Bytes>(json::array({1})), std::variant<json, Bytes>(Bytes{1})})
      EXPECT_FALSE(rufen(f.fenster, f.op, ohne).ok) << f.op;
  }
  // 800 is the width from the fixture. Even the call with a valid width of 100 but no height must
  // not have changed it.
  EXPECT_EQ(app_.fenster("main")->breite, 800);
  EXPECT_EQ(app_.fenster("player")->titel, "Titel");
  EXPECT_TRUE(app_.benachrichtigungen().empty());
  EXPECT_TRUE(app_.geoeffnete_urls().empty());
  EXPECT_TRUE(app_.ereignisse().empty());
  // The `store|set` without a key was refused above, so no entry may exist.
  EXPECT_EQ(wert(rufen("main", "store|keys", json::object())), json::array());

  // Well-formed, the same operations go through.
  app_.dialog_vorgeben({"/tmp/a.txt", "/tmp/b.txt"});
  // The preset paths stand in for a user's choice. With `multiple` set they come back as an array.
  EXPECT_EQ(wert(rufen("main", "dialog|open", json{{"multiple", true}, {"filters", {{{"name", "Text"}, {"extensions", {"txt"}}}}}})),
            json({"/tmp/a.txt", "/tmp/b.txt"}));
  // A fractional size is accepted and rounded: 900.4 becomes 900.
  ASSERT_TRUE(rufen("main", "window|set_size", json{{"width", 900.4}, {"height", 700}}).ok);
  EXPECT_EQ(app_.fenster("main")->breite, 900);
  ASSERT_TRUE(rufen("player", "window|set_title", json{{"value", "Neu"}}).ok);
  EXPECT_EQ(app_.fenster("player")->titel, "Neu");
  ASSERT_TRUE(rufen("main", "store|set", json{{"key", "k"}, {"value", {1, 2}}}).ok);
  // The answer is the pair of value and found flag, so the stored array sits inside another one.
  EXPECT_EQ(wert(rufen("main", "store|get", json{{"key", "k"}})), json::parse("[[1, 2], true]"));
  ASSERT_TRUE(rufen("main", "notification|notify", json{{"title", "T"}}).ok);
  EXPECT_EQ(app_.benachrichtigungen().size(), 1u);
}

// Operations that need no arguments must not look at what is sent along. Each is called with an
// object of odd members and with a raw body; an argument check added to one of them would show up
// here.
TEST_F(BrueckeOperationen, OperationsWithoutArgumentsIgnoreWhatComesWithThem) {
  // `value` and `width` are names that other operations do read; `width` as text is what
  // `window|set_size` refuses.
  const json muell = {{"x", {1, {{"y", nullptr}}}}, {"value", 1e308}, {"width", "w"}};
  for (const char* op : {"window|center", "window|maximize", "window|unmaximize", "window|outer_position",
                         "window|is_maximized", "window|available_monitors", "window|inner_size", "window|is_visible",
                         "window|is_resizable", "window|title", "window|set_theme", "store|keys", "store|length",
                         "store|load", "event|listen", "event|unlisten", "notification|is_permission_granted",
                         "notification|request_permission", "app|version", "app|name", "app|identifier"}) {
    EXPECT_TRUE(rufen("main", op, muell).ok) << op;
    // A raw body is not JSON; the bridge treats it as an empty argument object.
    EXPECT_TRUE(rufen("main", op, Bytes{0xff}).ok) << op;
  }
}

// Tests the message reader alone first, then passes its finding through the bridge, where a
// counting dispatcher shows whether a refused call got that far.
TEST(BrueckeDoppelteSchluessel, AMessageWithAKeyTwiceIsRefusedBeforeAnyHandler) {
  // A key counts as repeated only within one object, at whatever depth. `port` twice in `imap` is
  // found; `a` in two list members, or `liste` in `args` and again inside `x`, is no repeat. `cmd`
  // at the top level is covered as well.
  struct Fall {
    std::string text;
    std::optional<std::string> doppelt;
  } faelle[] = {
      {R"({"cmd":"mail_nachrichten","args":{"id":"a","ordner":"INBOX","anzahl":1,"anzahl":2}})", "anzahl"},
      {R"({"cmd":"mail_speichern","args":{"konto":{"imap":{"host":"h","port":1,"port":2}}}})", "port"},
      {R"({"cmd":"mail_shared_setzen","args":{"liste":[{"a":1},{"a":2}],"x":{"liste":1}}})", std::nullopt},
      {R"({"cmd":"mail_konten","cmd":"mail_ordner","args":{}})", "cmd"},
  };
  for (const auto& f : faelle) {
    auto n = aufrufnachricht_lesen(f.text);
    // A repeated key is no read failure: the message still comes back and carries the key's name
    // along.
    ASSERT_TRUE(n) << f.text;
    EXPECT_EQ(n->doppelter_schluessel, f.doppelt) << f.text;
  }
  // Text that breaks off inside the object gives no message at all.
  EXPECT_FALSE(aufrufnachricht_lesen(R"({"cmd":)"));

  kv::testing::TempOrdner ordner;
  HeadlessApp app{ordner.pfad()};
  // Counts the calls that reach the dispatcher.
  int verteilt = 0;
  app.bruecke_setzen(std::make_shared<Bruecke>(app, app::zugriffsliste(), [&](Aufruf& a) {
    ++verteilt;
    a.antworten(Antwort::erfolg(AntwortJson(nullptr)));
    return true;
  }));
  FensterKonfig k;
  k.label = "main";
  ASSERT_TRUE(app.fenster_oeffnen(k));
  // The parsed arguments hold a single `anzahl`, so the repeat cannot be seen in them and is
  // handed over separately below.
  auto nachricht = aufrufnachricht_lesen(faelle[0].text);
  auto rufen = [&](std::optional<std::string> doppelt) {
    auto a = app.aufrufen("main", "mail_nachrichten", nachricht->wert["args"], true, {}, std::move(doppelt)).get();
    return a.ok ? std::string("ok") : std::get<AntwortJson>(a.wert).get<std::string>();
  };
  // The refusal is worded when the call is made, so the same call gives German text now and
  // English text after the switch.
  kv::sprache_einstellen("de");
  EXPECT_EQ(rufen(nachricht->doppelter_schluessel),
            "ungültige Argumente `anzahl` für den Befehl `mail_nachrichten`: Schlüssel `anzahl` doppelt");
  kv::sprache_einstellen("en");
  EXPECT_EQ(rufen(nachricht->doppelter_schluessel),
            "invalid args `anzahl` for command `mail_nachrichten`: duplicate key `anzahl`");
  kv::sprache_einstellen("de");
  // Two refused calls have left the counter at zero. The same arguments without the finding then
  // pass, so the finding alone caused the refusals.
  EXPECT_EQ(verteilt, 0);
  EXPECT_EQ(rufen(std::nullopt), "ok");
  EXPECT_EQ(verteilt, 1);
}

}  // namespace
}  // namespace kv::framework
