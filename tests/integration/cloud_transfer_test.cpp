// Cloud transfers with the real rclone between the Nextcloud stand-in and the
// service's WebDAV face, and with a scripted rclone for what a real one does
// not do on demand (failing items, endless log lines, an item that hangs).
#include <sys/stat.h>

#include "rclone_peers.hpp"
#include "util/datei.hpp"

namespace {

using Json = nlohmann::json;
using A = kv::testing::HeadlessAnwendung;

// The fixture sets up two storages on disk and one headless program between them: nc_dateien is
// served as the connection "nc", dienst.baum holds what the service stores. A test calls
// cloud_transfer through uebertragen, which answers null for an accepted request and an object
// with code and message for a refused one. The work then goes on in the background, so the test
// waits with ende() before it looks at the job, the announced events, the recorded rclone calls or
// the files in the two trees.
class Transfer : public ::testing::Test {
 protected:
  // The sizes matter to the tests: "Urlaub" holds 4 + 2 = 6 bytes over two levels, einzeln.txt has
  // 4, and gross.bin with 300 * 1024 = 307200 bytes lies above the "200k" handed to the service.
  Transfer()
      : dienst(c, "anna", "pw-anna", "200k"),
        nc_dateien(c.u.ordner.pfad() / "nextcloud"),
        nc(nc_dateien, "anna", "app-pw", "/remote.php/dav/files/anna", &c.u.dienst.zertifikate()) {
    std::filesystem::create_directories(nc_dateien / "Urlaub" / "y");
    std::ofstream(nc_dateien / "Urlaub" / "x.txt") << "xxxx";
    std::ofstream(nc_dateien / "Urlaub" / "y" / "z.txt") << "zz";
    std::ofstream(nc_dateien / "einzeln.txt") << "eins";
    std::ofstream(nc_dateien / "gross.bin") << std::string(300 * 1024, 'g');
    // rclone's WebDAV server keeps its listings for minutes: what a test finds there is made here.
    std::ofstream(nc_dateien / "brief.txt") << "in der Cloud";
    // Stays empty and in lower case: the name test moves "Fotos" towards it and then checks that
    // nothing was put inside.
    std::filesystem::create_directories(nc_dateien / "fotos");
    // The JSON face of the personal area (nginx answers listings from files): empty so far.
    dienst.nginx.liste("/Persoenlich", Json::array());
    // The program starts only once the files and the empty listing are in place. Login and
    // connection come next, in that order, and each test begins with both done.
    a = std::make_unique<A>(c.u.ordner.pfad() / "daten");
    auto login = a->rufen("login", {{"username", "anna"}, {"password", "pw-anna"}, {"remember", false}});
    // EXPECT and not ASSERT, because the return inside ASSERT does not compile in a constructor. A
    // failed login therefore does not stop the test; its answer is printed here.
    EXPECT_TRUE(login.ok) << A::wert(login);
    auto nc_neu = a->rufen("cloud_add_nextcloud", {{"name", "nc"}, {"url", nc.adresse()}, {"user", "anna"}, {"password", "app-pw"}});
    EXPECT_TRUE(nc_neu.ok) << A::wert(nc_neu);
  }
  // Leaves out "replace", so names already taken at the destination are refused. A test that wants
  // them replaced calls cloud_transfer itself.
  Json uebertragen(Json items, bool zu_korvane, const std::string& src, const std::string& dst, bool mv) {
    return A::wert(a->rufen("cloud_transfer", {{"name", "nc"}, {"toKorvane", zu_korvane}, {"items", std::move(items)},
                                               {"srcDir", src}, {"dstDir", dst}, {"mv", mv}}));
  }
  // The job once it ended and its last announcement went out (the state
  // changes first, then the event is sent).
  Json ende() {
    // Waits 1200 * 50 ms, about a minute, and then returns the job as it stands, so a stuck
    // transfer fails in the caller's comparison instead of blocking the run.
    for (int i = 0; i < 1200; ++i) {
      Json j = A::wert(a->rufen("cloud_job"));
      auto e = cloud_changed();
      // Both views must have left "running". If the job already says "done" while the newest event
      // still says "running", the loop goes round again; otherwise a test comparing the last event
      // with the job would fail now and then. is_object() comes first because the job is null
      // before the first transfer.
      if (j.is_object() && j["state"] != "running" && !e.empty() && Json::parse(e.back())["state"] != "running") return j;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return A::wert(a->rufen("cloud_job"));
  }
  // The payloads as sent, keys in their order.
  std::vector<std::string> cloud_changed() const {
    std::vector<std::string> out;
    for (const auto& e : a->app.ereignisse())
      if (e.name == "cloud-changed") out.push_back(e.text);
    return out;
  }

  // The order of the members is the order of construction: the service, the folder and the WebDAV
  // server are all built from c. Destruction runs backwards, so the program goes first while both
  // servers and the temporary folder still exist.
  kvtest::CloudUmfeld c;
  kvtest::DienstMitDav dienst;
  std::filesystem::path nc_dateien;
  kvtest::RcloneWebdav nc;
  std::unique_ptr<A> a;
};

TEST_F(Transfer, CopyToTheServiceAndMoveBack) {
  EXPECT_EQ(A::wert(a->rufen("cloud_job")), nullptr);
  EXPECT_EQ(uebertragen({{{"name", "Urlaub"}, {"isDir", true}}, {{"name", "einzeln.txt"}, {"isDir", false}}}, true, "",
                        "/Persoenlich/Ziel", false),
            nullptr);
  auto job = ende();
  // The figures belong to the last item and are not a sum: einzeln.txt alone gives 4 bytes in 1
  // file, while both items together would be 10 bytes in 3 files. The label does count both.
  EXPECT_EQ(job, Json({{"label", "Kopieren 2 Einträge → Korvane"}, {"state", "done"}, {"bytes", 4}, {"totalBytes", 4},
                       {"files", 1}, {"totalFiles", 1}, {"message", "Fertig."}}))
      << job;
  const auto ziel = dienst.baum / "Persoenlich" / "Ziel";
  EXPECT_EQ(*kv::datei::lesen(ziel / "Urlaub" / "x.txt"), "xxxx");
  EXPECT_EQ(*kv::datei::lesen(ziel / "Urlaub" / "y" / "z.txt"), "zz");
  EXPECT_EQ(*kv::datei::lesen(ziel / "einzeln.txt"), "eins");
  auto ereignisse = cloud_changed();
  // Three means at least one announcement between the first and the last, so progress has to be
  // reported too.
  ASSERT_GE(ereignisse.size(), 3u);
  // Compared as text on purpose: parsing into Json sorts the keys, and a changed order would go
  // unnoticed.
  EXPECT_EQ(ereignisse.front(), R"({"label":"Kopieren 2 Einträge → Korvane","state":"running","bytes":0,"totalBytes":0,"files":0,"totalFiles":0,"message":null})");
  EXPECT_EQ(Json::parse(ereignisse.back()), job);

  // A folder moved from the service to the connection: its files go, its folders stay.
  EXPECT_EQ(uebertragen({{{"name", "Ziel"}, {"isDir", true}}}, false, "/Persoenlich", "zurueck", true), nullptr);
  job = ende();
  EXPECT_EQ(job["state"], "done") << job;
  // A single item is named in the label, where several are only counted ("2 Einträge").
  EXPECT_EQ(job["label"], "Verschieben „Ziel“ → nc");
  EXPECT_EQ(*kv::datei::lesen(nc_dateien / "zurueck" / "Ziel" / "Urlaub" / "y" / "z.txt"), "zz");
  EXPECT_FALSE(std::filesystem::exists(ziel / "einzeln.txt"));

  // The recorded command lines show which form was used: a file goes by copyto with its full
  // target name, a folder by move with the target folder. hat() compares whole arguments, and all
  // three must occur in the same call.
  bool kopiert = false, verschoben = false;
  for (const auto& aufruf : c.aufnahme.aufrufe()) {
    auto hat = [&](const std::string& s) { return std::find(aufruf.begin(), aufruf.end(), s) != aufruf.end(); };
    kopiert |= hat("copyto") && hat("kv-nc:einzeln.txt") && hat("korvane:/Persoenlich/Ziel/einzeln.txt");
    verschoben |= hat("move") && hat("korvane:/Persoenlich/Ziel") && hat("kv-nc:zurueck/Ziel");
  }
  EXPECT_TRUE(kopiert);
  EXPECT_TRUE(verschoben);
  // The service password must not turn up in anything recorded from the rclone calls, since other
  // local users can read command lines.
  EXPECT_EQ(c.aufnahme.alles().find("pw-anna"), std::string::npos);
}

TEST_F(Transfer, TheSpaceCheckAndAFullStorage) {
  // "Urlaub" holds 6 bytes; nothing is stored in the personal area yet.
  auto quota = [&](std::uint64_t n) {
    // Replaces the user's whole description, so each call overrides the quota set before it.
    c.u.dienst.nutzer_aendern("anna", [n](kvfake::Nutzer& u) { u.beschreibung = "perso_quota=" + std::to_string(n); });
  };
  // The limit is tested from both sides: 6 bytes against 5 are refused, 6 against 6 pass, so
  // filling the storage exactly is allowed. Both amounts in the message come out as 0 MB because
  // they are only a few bytes.
  quota(5);
  EXPECT_EQ(uebertragen({{{"name", "Urlaub"}, {"isDir", true}}}, true, "", "/Persoenlich", false),
            Json({{"code", "other"}, {"message", "Nicht genug Platz: 0 MB ausgewählt, 0 MB frei."}}));
  // A refused request leaves no job behind, not even a failed one.
  EXPECT_EQ(A::wert(a->rufen("cloud_job")), nullptr);
  quota(6);
  EXPECT_EQ(uebertragen({{{"name", "Urlaub"}, {"isDir", true}}}, true, "", "/Persoenlich", false), nullptr);
  EXPECT_EQ(ende()["state"], "done");

  // Without a quota the service refuses the body itself (413), shown as a full storage.
  quota(0);
  // The file that is too large goes first, so that einzeln.txt arriving afterwards shows the job
  // carried on past the failure.
  EXPECT_EQ(uebertragen({{{"name", "gross.bin"}, {"isDir", false}}, {{"name", "einzeln.txt"}, {"isDir", false}}}, true, "",
                        "/Persoenlich", false),
            nullptr);
  auto job = ende();
  EXPECT_EQ(job["state"], "error");
  EXPECT_EQ(job["message"].get<std::string>().rfind("gross.bin: ", 0), 0u) << job;
  // The text has to be the program's own one for a full storage, with the item's name in front,
  // and not whatever rclone printed about the 413.
  EXPECT_EQ(job["message"], "gross.bin: " + kv::api_fehler_text(kv::ApiFehler::space_full())) << job;
  EXPECT_TRUE(std::filesystem::exists(dienst.baum / "Persoenlich" / "einzeln.txt"));
  bool abgewiesen = false;
  // The spaces keep the search to a separate field; a size such as 41300 would not match. A hit
  // shows that the service itself refused the body and no check made beforehand did.
  for (const auto& z : dienst.dav_log()) abgewiesen |= z.find(" 413 ") != std::string::npos;
  EXPECT_TRUE(abgewiesen);
}

TEST_F(Transfer, RequestsAreCheckedBeforeAnythingStarts) {
  // Adding the connection in the fixture may already have started rclone, so the number of calls
  // is compared with this one and not with zero.
  const auto vorher = c.aufnahme.aufrufe().size();
  // A name has to be a single path component: empty, "." and ".." are refused, and so is a slash
  // or a backslash anywhere in it.
  const std::pair<Json, std::string> faelle[] = {
      {Json::array({{{"name", "."}, {"isDir", true}}}), "Ungültiger Name."},
      {Json::array({{{"name", ".."}, {"isDir", true}}}), "Ungültiger Name."},
      {Json::array({{{"name", ""}, {"isDir", false}}}), "Ungültiger Name."},
      {Json::array({{{"name", "a/b"}, {"isDir", false}}}), "Ungültiger Name."},
      {Json::array({{{"name", "a\\b"}, {"isDir", false}}}), "Ungültiger Name."},
  };
  for (const auto& [items, text] : faelle)
    EXPECT_EQ(uebertragen(items, true, "", "/Persoenlich", false), Json({{"code", "other"}, {"message", text}})) << items;
  // "x" does not exist at the connection, which plays no part here: the path is judged before
  // anything is looked up.
  EXPECT_EQ(uebertragen(Json::array({{{"name", "x"}, {"isDir", false}}}), true, "../x", "/Persoenlich", false),
            Json({{"code", "other"}, {"message", "Ungültiger Pfad in der Cloud."}}));
  EXPECT_EQ(uebertragen(Json::array({{{"name", "x"}, {"isDir", false}}}), true, "", "/Upload", false),
            Json({{"code", "other"}, {"message", "Aktion nur im persönlichen Bereich möglich."}}));
  // An empty list is accepted and does nothing, even with the destination refused just above, so
  // the empty case is decided before the destination is checked.
  EXPECT_EQ(uebertragen(Json::array(), true, "", "/Upload", false), nullptr);
  EXPECT_EQ(c.aufnahme.aufrufe().size(), vorher);
  EXPECT_EQ(A::wert(a->rufen("cloud_job")), nullptr);
}

// The transfer commands rclone was started with so far.
std::size_t transfer_laeufe(const kvtest::RcloneAufnahme& aufnahme) {
  std::size_t n = 0;
  // At most one comparison holds per command, so a transfer adds 1 and other commands, listings
  // for instance, add 0. The name check may need those, which is why the test below counts
  // transfers and not all calls.
  for (const auto& b : aufnahme.befehle()) n += b == "copy" || b == "copyto" || b == "move" || b == "moveto";
  return n;
}

TEST_F(Transfer, NamesTakenAtTheDestinationAreRefusedBothWaysBeforeAnythingRuns) {
  const auto perso = dienst.baum / "Persoenlich";
  // Differs from the connection's "Urlaub" only in case. alt.txt inside would survive a merge, so
  // the test also checks that x.txt did not arrive beside it.
  std::filesystem::create_directories(perso / "urlaub");
  std::ofstream(perso / "urlaub" / "alt.txt") << "alt";
  // Same name but other content than at the connection, so an overwrite would show.
  std::ofstream(perso / "einzeln.txt") << "anders";
  std::ofstream(perso / "brief.txt") << "vom Dienst";
  std::filesystem::create_directories(perso / "Fotos");
  std::ofstream(perso / "Fotos" / "f.jpg") << "jpg";
  struct Fall {
    Json items;
    bool zu_korvane, mv;
    std::string text;
  };
  // gross.bin in the first case is free at the destination. The message must leave it out, yet it
  // must not be transferred either: one taken name stops the whole request.
  const Fall faelle[] = {
      // A file onto another file of that name, a folder onto one equal up to case (never merged).
      {Json::array({{{"name", "einzeln.txt"}, {"isDir", false}}, {{"name", "Urlaub"}, {"isDir", true}}, {{"name", "gross.bin"}, {"isDir", false}}}),
       true, false, "Am Ziel gibt es schon „einzeln.txt“, „Urlaub“. Nichts wurde übertragen."},
      // The other way, copied and moved.
      {Json::array({{{"name", "brief.txt"}, {"isDir", false}}}), false, false, "Am Ziel gibt es schon „brief.txt“. Nichts wurde übertragen."},
      {Json::array({{{"name", "Fotos"}, {"isDir", true}}}), false, true, "Am Ziel gibt es schon „Fotos“. Nichts wurde übertragen."},
  };
  for (const auto& f : faelle) {
    // The direction decides which root goes where: the connection's is "", the service's is
    // "/Persoenlich".
    EXPECT_EQ(uebertragen(f.items, f.zu_korvane, f.zu_korvane ? "" : "/Persoenlich", f.zu_korvane ? "/Persoenlich" : "", f.mv),
              Json({{"code", "other"}, {"message", f.text}}))
        << f.items;
    EXPECT_EQ(A::wert(a->rufen("cloud_job")), nullptr);
  }
  EXPECT_EQ(transfer_laeufe(c.aufnahme), 0u);
  EXPECT_EQ(*kv::datei::lesen(perso / "einzeln.txt"), "anders");
  EXPECT_EQ(*kv::datei::lesen(perso / "urlaub" / "alt.txt"), "alt");
  EXPECT_FALSE(std::filesystem::exists(perso / "urlaub" / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(perso / "gross.bin"));
  EXPECT_EQ(*kv::datei::lesen(nc_dateien / "brief.txt"), "in der Cloud");
  EXPECT_EQ(*kv::datei::lesen(perso / "Fotos" / "f.jpg"), "jpg");
  EXPECT_TRUE(std::filesystem::is_empty(nc_dateien / "fotos"));
}

TEST_F(Transfer, AConfirmedReplaceKeepsTheOldCopyBesideTheNewOne) {
  const auto perso = dienst.baum / "Persoenlich";
  std::ofstream(perso / "einzeln.txt") << "anders";
  // Occupies the first name a kept copy would get, which forces the next one: einzeln.txt has to
  // become "einzeln (alt 2).txt", with the number inside the brackets and before the extension.
  std::ofstream(perso / "einzeln (alt).txt") << "noch älter";
  std::filesystem::create_directories(perso / "urlaub");
  std::ofstream(perso / "urlaub" / "x.txt") << "alt";
  std::ofstream(perso / "urlaub" / "nur-alt.txt") << "nur alt";
  // Called directly because uebertragen has no "replace". With "mv" set as well, the sources have
  // to be gone afterwards.
  auto r = A::wert(a->rufen("cloud_transfer", {{"name", "nc"}, {"toKorvane", true},
                                               {"items", Json::array({{{"name", "einzeln.txt"}, {"isDir", false}}, {{"name", "Urlaub"}, {"isDir", true}}})},
                                               {"srcDir", ""}, {"dstDir", "/Persoenlich"}, {"mv", true}, {"replace", true}}));
  EXPECT_EQ(r, nullptr);
  auto job = ende();
  EXPECT_EQ(job["state"], "done") << job;
  EXPECT_EQ(*kv::datei::lesen(perso / "einzeln.txt"), "eins");
  EXPECT_EQ(*kv::datei::lesen(perso / "einzeln (alt 2).txt"), "anders");
  EXPECT_EQ(*kv::datei::lesen(perso / "einzeln (alt).txt"), "noch älter");
  // The folder is the moved one, not a merge; the old one stays whole beside it.
  EXPECT_EQ(*kv::datei::lesen(perso / "Urlaub" / "x.txt"), "xxxx");
  EXPECT_EQ(*kv::datei::lesen(perso / "Urlaub" / "y" / "z.txt"), "zz");
  EXPECT_FALSE(std::filesystem::exists(perso / "Urlaub" / "nur-alt.txt"));
  // The kept folder goes by its own spelling, "urlaub", and not by that of the arriving "Urlaub".
  EXPECT_EQ(*kv::datei::lesen(perso / "urlaub (alt)" / "x.txt"), "alt");
  EXPECT_EQ(*kv::datei::lesen(perso / "urlaub (alt)" / "nur-alt.txt"), "nur alt");
  EXPECT_FALSE(std::filesystem::exists(nc_dateien / "einzeln.txt"));
}

// A stand-in for rclone's transfer runs: items named "kaputt" fail with an
// error line, "laut" writes an endless line, broken bytes and stats, "haengt"
// reports once and then waits; everything else is the real rclone.
class TransferSkript : public Transfer {
 protected:
  // Runs after the base constructor, so login and connection were made with the recording program
  // and only later calls meet the script. That works as long as KORVANE_RCLONE is read when rclone
  // is started and not kept from earlier.
  TransferSkript() {
    const auto skript = c.u.ordner.pfad() / "bin" / "skript-rclone";
    // Each pattern is written for both orders of flag and name and needs --use-json-log, so a
    // listing that merely mentions such a name still reaches the real rclone. "laut" sends 3000000
    // characters without a line break, then two bytes that are not UTF-8, then valid stats.
    // "haengt" uses exec so that sleep takes over the shell's process and a signal to it ends the
    // wait. Calls answered here do not reach the recorder; everything passed on does.
    std::ofstream(skript) << "#!/bin/sh\n"
                             "case \"$*\" in\n"
                             "  *'--use-json-log'*kaputt*|*kaputt*'--use-json-log'*) echo '{\"level\":\"error\",\"msg\":\"boom\"}' >&2; exit 1 ;;\n"
                             "  *'--use-json-log'*laut*|*laut*'--use-json-log'*) head -c 3000000 /dev/zero | tr '\\000' x >&2; printf '\\n\\377\\376\\n' >&2;\n"
                             "      echo '{\"stats\":{\"bytes\":7,\"totalBytes\":9,\"transfers\":1,\"totalTransfers\":2}}' >&2; exit 0 ;;\n"
                             "  *'--use-json-log'*haengt*|*haengt*'--use-json-log'*) echo '{\"stats\":{\"bytes\":1,\"totalBytes\":2,\"transfers\":0,\"totalTransfers\":1}}' >&2; exec sleep 60 ;;\n"
                             "esac\n"
                             "exec '" << c.aufnahme.programm().string() << "' \"$@\"\n";
    ::chmod(skript.c_str(), 0755);
    ::setenv("KORVANE_RCLONE", skript.c_str(), 1);
  }
  static Json items(std::initializer_list<const char*> namen) {
    // All entries count as files. The names need not exist on either side, as the script goes by
    // the name alone.
    Json out = Json::array();
    for (const char* n : namen) out.push_back({{"name", n}, {"isDir", false}});
    return out;
  }
};

TEST_F(TransferSkript, AFailedItemDoesNotStopTheNextAndLongLinesAreSkipped) {
  EXPECT_EQ(uebertragen(items({"kaputt", "laut"}), false, "/Persoenlich", "", false), nullptr);
  auto job = ende();
  // The error comes from the first item, the figures from the second: "laut" reported 7 of 9 bytes
  // and 1 of 2 files after its endless line. One failed item is enough for the state "error", even
  // if the last one succeeded.
  EXPECT_EQ(job, Json({{"label", "Kopieren 2 Einträge → nc"}, {"state", "error"}, {"bytes", 7}, {"totalBytes", 9},
                       {"files", 1}, {"totalFiles", 2}, {"message", "kaputt: boom"}}));
}

TEST_F(TransferSkript, CancelEndsTheRunningItemAndSkipsTheRest) {
  EXPECT_EQ(A::wert(a->rufen("cloud_cancel")), nullptr);  // nothing runs: not remembered
  // "kaputt" fails first, so an error is already noted when the cancel arrives; the final message
  // must still be "Abgebrochen.".
  EXPECT_EQ(uebertragen(items({"kaputt", "haengt", "danach"}), false, "/Persoenlich", "", false), nullptr);
  // Waits up to 10 s for the single byte "haengt" reports. Only then is that item known to be
  // running; an earlier cancel could hit the job before it.
  for (int i = 0; i < 200 && A::wert(a->rufen("cloud_job"))["bytes"] != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(uebertragen(items({"x"}), false, "/Persoenlich", "", false),
            Json({{"code", "other"}, {"message", "Es läuft schon eine Übertragung."}}));
  // While a job runs even an empty list is refused, though it is accepted otherwise: the check for
  // a running job comes before the one for an empty list.
  EXPECT_EQ(uebertragen(Json::array(), false, "/Persoenlich", "", false),
            Json({{"code", "other"}, {"message", "Es läuft schon eine Übertragung."}}));
  EXPECT_EQ(A::wert(a->rufen("cloud_cancel")), nullptr);
  auto job = ende();
  EXPECT_EQ(job["state"], "canceled");
  EXPECT_EQ(job["message"], "Abgebrochen.");
  // The script has no case for "danach", so a run with it would have been passed on and recorded.
  // Its absence shows the item was never started.
  bool danach = false;
  for (const auto& aufruf : c.aufnahme.aufrufe())
    for (const auto& arg : aufruf) danach |= arg.find("danach") != std::string::npos;
  EXPECT_FALSE(danach);
  // A finished transfer makes room for the next one.
  EXPECT_EQ(uebertragen(items({"kaputt"}), false, "/Persoenlich", "", false), nullptr);
  EXPECT_EQ(ende()["message"], "kaputt: boom");
}

TEST_F(TransferSkript, OverlappingRequestsNeverBothStart) {
  // Sized before the threads start; each writes only its own element, so no lock is needed. The
  // jthreads join at the end of the inner block, which has to come before the answers are read.
  std::vector<Json> antworten(6);
  {
    std::vector<std::jthread> faeden;
    for (std::size_t i = 0; i < antworten.size(); ++i)
      faeden.emplace_back([&, i] { antworten[i] = uebertragen(items({"haengt"}), false, "/Persoenlich", "", false); });
  }
  // "haengt" keeps the accepted job busy, so a late request cannot get in rightfully after a quick
  // finish. Exactly one null is therefore the only correct count.
  EXPECT_EQ(std::count(antworten.begin(), antworten.end(), Json(nullptr)), 1);
  // The winner is ended here once it has reported, so that no sleeping child outlives the test.
  for (int i = 0; i < 200 && A::wert(a->rufen("cloud_job"))["bytes"] != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  a->rufen("cloud_cancel");
  EXPECT_EQ(ende()["state"], "canceled");
}

}  // namespace
