// Vault files against real peers: keepassxc-cli (KeePassXC) and pykeepass
// write files we must read, and must read the files we write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "programm_lauf.hpp"
#include "tresor/kdbx/database_file.hpp"
#include "tresor/kdbx/merge.hpp"
#include "tresor/kdbx/operations.hpp"
#include "tresor/kdbx/test_vault.hpp"

namespace kv::tresor::kdbx {
namespace {

namespace fs = std::filesystem;

using kv::testing::Outcome;
using kv::testing::read_text;
using kv::testing::run;

// The system interpreter is named by its full path: the apt package python3-pykeepass installs its
// module there, and another python3 found first in PATH might not see it.
const char* kPython = "/usr/bin/python3";
const std::string kPeerScript = std::string(KV_SOURCE_DIR) + "/tests/integration/kdbx/pykeepass_peer.py";

// Optional parts of a key as the peers take them.
struct KeySpec {
  std::string password;  // empty: no password part
  std::string key_file;  // path, empty: none

  // Without a password part, --no-password stops keepassxc-cli from waiting for one on stdin. {"",
  // "a.key"} gives -k a.key --no-password; {"pw", ""} gives no options, and the password goes
  // through keepassxc_stdin().
  std::vector<std::string> keepassxc_args() const {
    std::vector<std::string> a;
    // This assignment replaces the whole list, so it has to stay ahead of the push_back below.
    if (!key_file.empty()) a = {"-k", key_file};
    if (password.empty()) a.push_back("--no-password");
    return a;
  }
  // With no password part this must be empty, not a bare newline: a stray line would be read as
  // the answer to the next prompt of the command.
  std::string keepassxc_stdin() const { return password.empty() ? "" : password + "\n"; }
  // Unlike keepassxc-cli, the peer script takes the password as an argument, so pykeepass() runs
  // it with an empty stdin.
  std::vector<std::string> pykeepass_args() const {
    std::vector<std::string> a;
    if (!password.empty()) a = {"--password", password};
    if (!key_file.empty()) a.insert(a.end(), {"--keyfile", key_file});
    return a;
  }
  // A part that is not used becomes nullopt, not an empty value: in KDBX an empty password still
  // adds its hash to the key and gives another key than no password. The key file is given by its
  // contents, and kf views the local string, so make has to take what it needs before this
  // returns.
  CompositeKey composite() const {
    std::optional<std::string_view> pw;
    if (!password.empty()) pw = password;
    std::string contents = key_file.empty() ? "" : read_text(key_file);
    std::optional<ByteView> kf;
    if (!key_file.empty()) kf = as_bytes(contents);
    return *CompositeKey::make(pw, kf);
  }
};

// Each test works in a folder of its own. Files go one way through a peer and open(), the other
// way through write() and a peer, and both directions take the same KeySpec, so one object
// describes the key to all three programs.
class Interop : public ::testing::Test {
 protected:
  // A missing peer fails the test instead of skipping it: after a fatal failure here gtest does
  // not enter the test body, but still runs TearDown.
  void SetUp() override {
    // Process id and test name keep tests that run in parallel out of each other's files.
    dir_ = fs::temp_directory_path() / ("kdbx-interop-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder left by an interrupted run may have this very
    // name. Old vaults in it would get in the way of the create commands.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(run({"keepassxc-cli", "--version"}, "", dir_).status, 0)
        << "keepassxc-cli is missing; install it with: sudo apt-get install keepassxc";
    ASSERT_EQ(run({kPython, "-c", "import pykeepass"}, "", dir_).status, 0)
        << "pykeepass is missing; install it with: sudo apt-get install python3-pykeepass";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Runs one command on a vault that exists already. The key options stand before the database
  // path and the command's own arguments after it.
  Outcome keepassxc(const std::string& command, const KeySpec& key, const fs::path& db, std::vector<std::string> rest,
                std::string extra_input = "") {
    // -q silences the prompts, so the output holds the result alone and tests can compare it as a
    // whole.
    std::vector<std::string> argv = {"keepassxc-cli", command, "-q"};
    auto k = key.keepassxc_args();
    argv.insert(argv.end(), k.begin(), k.end());
    argv.push_back(db.string());
    argv.insert(argv.end(), rest.begin(), rest.end());
    // The unlock password is asked for first, so its line must precede the input of the command
    // itself. Setting an entry password with key "pw" sends "pw\nfirst secret\n".
    return run(argv, key.keepassxc_stdin() + extra_input, dir_);
  }

  // The file comes before the key here, the other way round than in keepassxc(), because the peer
  // script takes the path right after the command.
  Outcome pykeepass(const std::string& command, const fs::path& db, const KeySpec& key, std::vector<std::string> rest = {}) {
    std::vector<std::string> argv = {kPython, kPeerScript, command, db.string()};
    auto k = key.pykeepass_args();
    argv.insert(argv.end(), k.begin(), k.end());
    argv.insert(argv.end(), rest.begin(), rest.end());
    return run(argv, "", dir_);
  }

  // A vault that cannot be read is recorded as a failure and gives an empty Database, so the test
  // goes on; the caller then stops at its own check for the entry it looks up.
  Database open(const fs::path& file, const KeySpec& key) {
    std::string bytes = read_text(file);
    auto db = read_database(as_bytes(bytes), key.composite());
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // good result.
    EXPECT_TRUE(db) << file << ": " << db.error().message;
    return db ? std::move(*db) : Database{};
  }

  // ASSERT needs a function returning void, and it leaves only this function: after a failed write
  // the calling test still runs on and fails at the peer, which finds no file.
  void write(const fs::path& file, const Database& db, const KeySpec& key) {
    auto bytes = write_database(db, key.composite());
    ASSERT_TRUE(bytes) << bytes.error().message;
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the next line starts a peer. Binary mode keeps the bytes as they are.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));
  }

  void write_file(const fs::path& file, const std::string& contents) {
    std::ofstream(file, std::ios::binary) << contents;
  }

  // The pointer leads into db, so db must outlive it and keep its entries in place. With several
  // entries of one title the last one visited wins. A miss records a failure and returns null,
  // hence the ASSERT_NE in callers that read fields.
  const Entry* entry_titled(const Database& db, std::string_view title) {
    const Entry* found = nullptr;
    for_each_entry(db.root, [&](const Group&, const Entry& e) {
      if (e.value("Title") == title) found = &e;
    });
    EXPECT_NE(found, nullptr) << "no entry titled " << title;
    return found;
  }

  fs::path dir_;
};

TEST_F(Interop, PykeepassVaultsOpenWithEveryCipherAndKdf) {
  // 34 characters, so neither 32 raw bytes nor 64 hex digits nor XML: a reader has to fall back to
  // hashing the whole file.
  write_file(path("any.key"), "a key file that is no special form");
  struct Case {
    const char* cipher;
    const char* kdf;
    KeySpec key;
  };
  // Each of the three ciphers meets both Argon2 variants, and the keys take turns between
  // password, key file and both together.
  std::vector<Case> cases = {
      {"aes256", "argon2d", {"pw", ""}},      {"aes256", "argon2id", {"pw", ""}},
      {"chacha20", "argon2d", {"pw", ""}},    {"chacha20", "argon2id", {"", path("any.key")}},
      {"twofish", "argon2d", {"pw", ""}},     {"twofish", "argon2id", {"pw", path("any.key")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cipher) + "/" + c.kdf);
    fs::path file = path(std::string(c.cipher) + "-" + c.kdf + ".kdbx");
    auto made = pykeepass("create", file, c.key, {"--cipher", c.cipher, "--kdf", c.kdf});
    ASSERT_EQ(made.status, 0) << made.err;
    Database db = open(file, c.key);
    // The minor number is left open, so a peer that writes 4.0 passes as well as one that writes
    // 4.1.
    EXPECT_EQ(db.settings.version.major, 4);
    // The string_view makes this a comparison of text; two const char* would be compared by
    // address.
    EXPECT_EQ(db.settings.kdf.kind, std::string_view(c.kdf) == "argon2d" ? KdfKind::argon2d : KdfKind::argon2id);
    const Entry* mail = entry_titled(db, "Mail");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->value("UserName"), "alice");
    EXPECT_EQ(mail->value("Password"), "second password");
    EXPECT_EQ(mail->value("URL"), "https://mail.example.org");
    EXPECT_EQ(mail->value("Notes"), "two\nlines");
    EXPECT_EQ(mail->value("otp"), "otpauth://totp/Mail:alice?secret=JBFHX9CSUMMI2IFV");
    EXPECT_EQ(mail->value("PIN"), "1234");
    EXPECT_TRUE(mail->field("PIN")->protect);
    EXPECT_EQ(mail->tags, "mail;work");
    ASSERT_EQ(mail->attachments.size(), 1u);
    EXPECT_EQ(mail->attachments[0].name, "note.bin");
    // The length is given because the text holds a NUL: 11 characters before it, the two control
    // bytes, then 6 more make 19. Without it the view would end after 11.
    EXPECT_EQ(as_text(mail->attachments[0].content->data), std::string_view("attachment \0\1 bytes", 19));
    ASSERT_EQ(mail->history.size(), 1u);
    EXPECT_EQ(mail->history[0].value("Password"), "first password");
    EXPECT_NE(entry_titled(db, "Bank"), nullptr);
  }
}

// keepassxc-cli creates KDBX 3.1 files (AES-256, AES-KDF, Salsa20) and takes
// every form of key file.
TEST_F(Interop, KeepassxcVaultsOpenWithEveryKeyForm) {
  Bytes raw(32);
  // The bytes run from 0xA0 to 0xBF. Exactly 32 of them make the raw form of a key file, and none
  // is ASCII, so they cannot pass for hex digits or XML.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(0xA0 + i);
  write_file(path("raw.key"), std::string(as_text(raw)));
  // 64 hex digits are the hex form and stand for 32 bytes of 0xCC; the text itself must not be
  // hashed.
  write_file(path("hex.key"), std::string(64, 'c'));
  // Our own XML key file has to be understood by KeePassXC too, since db-create below sets the
  // vault's key from it.
  write_file(path("ours.keyx"), key_file_v2_text(raw));
  write_file(path("other.key"), "just some file\n");
  std::vector<KeySpec> keys = {{"pw", ""},
                               {"", path("raw.key")},
                               {"", path("hex.key")},
                               {"pw", path("ours.keyx")},
                               {"", path("other.key")}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const KeySpec& key = keys[i];
    SCOPED_TRACE(key.key_file.empty() ? "password" : key.key_file);
    fs::path file = path("kx" + std::to_string(i) + ".kdbx");
    // -t sets the time in milliseconds that one key derivation should take. Each later command on
    // the vault derives the key again, so a small value keeps the loop short.
    std::vector<std::string> create = {"keepassxc-cli", "db-create", "-q", "-t", "100"};
    if (!key.password.empty()) create.push_back("-p");
    if (!key.key_file.empty()) create.insert(create.end(), {"--set-key-file", key.key_file});
    create.push_back(file.string());
    // db-create asks for the new password and then for its repetition, so the line is sent twice.
    std::string pw_twice = key.password.empty() ? "" : key.password + "\n" + key.password + "\n";
    ASSERT_EQ(run(create, pw_twice, dir_).status, 0);
    // The group has to exist before an entry can be added under Web/.
    ASSERT_EQ(keepassxc("mkdir", key, file, {"Web"}).status, 0);
    ASSERT_EQ(keepassxc("add", key, file, {"-u", "carol", "--url", "https://x.example", "--notes", "n", "-p", "Web/Shop"},
                        "first secret\n").status, 0);
    write_file(path("att.txt"), "attached text");
    ASSERT_EQ(keepassxc("attachment-import", key, file, {"Web/Shop", "receipt.txt", path("att.txt")}).status, 0);
    // The edit comes last so that KeePassXC moves the state with "first secret" into the history,
    // where the check on history.back() expects it.
    ASSERT_EQ(keepassxc("edit", key, file, {"-p", "Web/Shop"}, "second secret\n").status, 0);

    Database db = open(file, key);
    // The extra parentheses are needed: the preprocessor would take the comma inside the braces as
    // one between macro arguments.
    EXPECT_EQ(db.settings.version, (FormatVersion{3, 1}));
    EXPECT_EQ(db.settings.kdf.kind, KdfKind::aes);
    const Entry* shop = entry_titled(db, "Shop");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->value("UserName"), "carol");
    EXPECT_EQ(shop->value("Password"), "second secret");
    EXPECT_TRUE(shop->field("Password")->protect);
    ASSERT_EQ(shop->attachments.size(), 1u);
    EXPECT_EQ(as_text(shop->attachments[0].content->data), "attached text");
    // Only the newest item is compared. The number of items is left open, as the import of the
    // attachment changes the entry too.
    ASSERT_FALSE(shop->history.empty());
    EXPECT_EQ(shop->history.back().value("Password"), "first secret");

    // A lone password is wrong for all five key forms, also for vaults locked by a key file only.
    // The error must name the key, so that a user is not told the file is damaged.
    auto wrong = read_database(as_bytes(read_text(file)), *CompositeKey::make("not it", std::nullopt));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, ErrorKind::wrong_key);
  }
}

TEST_F(Interop, OurVaultsOpenInBothPeers) {
  write_file(path("vault.key"), key_file_v2_text(Bytes(32, 0x5A)));
  struct Case {
    Cipher cipher;
    KdfKind kdf;
    Compression compression;
    KeySpec key;
  };
  // Three cases are enough to use each cipher, each KDF, both compression settings and all three
  // make-ups of a key once, though not every combination of them.
  std::vector<Case> cases = {
      {Cipher::aes256, KdfKind::argon2id, Compression::gzip, {"pw", ""}},
      {Cipher::chacha20, KdfKind::argon2d, Compression::none, {"", path("vault.key")}},
      {Cipher::twofish, KdfKind::aes, Compression::gzip, {"pw", path("vault.key")}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    Database db = test::sample_database();
    db.settings.cipher = c.cipher;
    db.settings.kdf = test::tiny_kdf(c.kdf);
    db.settings.compression = c.compression;
    fs::path file = path("ours" + std::to_string(i) + ".kdbx");
    write(file, db, c.key);

    // -R descends into groups and -f prints full paths, one per line, which is why nested entries
    // can be searched for as Web/Deep/...
    auto listed = keepassxc("ls", c.key, file, {"-R", "-f"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Web/Mail"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Web/Deep/Same attachment"), std::string::npos) << listed.out;
    // -s reveals protected values. Each -a prints its bare value on a line of its own in the order
    // asked for, so the whole output can be compared.
    auto shown = keepassxc("show", c.key, file, {"-s", "-a", "UserName", "-a", "Password", "-a", "otp", "Web/Mail"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "alice@example.org\ns3cr3t pässword\notpauth://totp/x?secret=JBFHX9CSUMMI2IFV\n");
    auto exported = keepassxc("attachment-export", c.key, file, {"Web/Mail", "secret.bin", "--stdout"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The length 4 is needed because the first byte is NUL; without it the expected string would
    // be empty.
    EXPECT_EQ(exported.out, std::string("\0\1\2\3", 4));

    auto dumped = pykeepass("dump", file, c.key);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    auto json = nlohmann::json::parse(dumped.out);
    EXPECT_EQ(json["version"], nlohmann::json::array({4, 1}));
    // Without this flag a dump with no Mail entry would pass, as the checks in the loop would not
    // run.
    bool found = false;
    for (const auto& e : json["entries"])
      if (e["title"] == "Mail") {
        found = true;
        EXPECT_EQ(e["password"], "s3cr3t pässword");
        EXPECT_EQ(e["history"], 1);
        EXPECT_EQ(e["attachments"]["note.txt"], "68656c6c6f206174746163686d656e74");
      }
    EXPECT_TRUE(found) << dumped.out;
  }
}

// Every kind of content and every edge of text the writer handles gives a
// file keepassxc-cli opens and exports whole, under each cipher and with and
// without compression.
TEST_F(Interop, EveryWrittenBodyOpensInKeepassxc) {
  const KeySpec key{"pw", ""};
  const Cipher ciphers[] = {Cipher::aes256, Cipher::twofish, Cipher::chacha20};
  int n = 0;
  // name and db are copies, so the settings changed below stay within this case.
  for (auto [name, db] : test::writer_cases()) {
    if (name == "uuid trouble") continue;  // shared UUIDs: keepassxc-cli does not finish on those
    // The cipher moves on with each case that is run: cases 0 to 4 get AES, Twofish, ChaCha20,
    // AES, Twofish. A skipped case leaves n alone and so does not shift the turn.
    const Cipher cipher = ciphers[n % 3];
    for (const Compression compression : {Compression::gzip, Compression::none}) {
      SCOPED_TRACE(name + (compression == Compression::gzip ? ", compressed" : ", plain"));
      db.settings.cipher = cipher;
      db.settings.compression = compression;
      db.settings.kdf = test::tiny_kdf();
      fs::path file = path("case" + std::to_string(n) + (compression == Compression::gzip ? "z" : "") + ".kdbx");
      write(file, db, key);
      auto exported = keepassxc("export", key, file, {});
      ASSERT_EQ(exported.status, 0) << exported.err;
      EXPECT_NE(exported.out.find("<KeePassFile>"), std::string::npos);
      std::size_t entries = 0;
      for_each_entry(db.root, [&](const Group&, const Entry&) { ++entries; });
      auto listed = keepassxc("ls", key, file, {"-R", "-f"});
      ASSERT_EQ(listed.status, 0) << listed.err;
      // At least, not exactly: ls -R prints lines for groups as well as for entries.
      EXPECT_GE(static_cast<std::size_t>(std::count(listed.out.begin(), listed.out.end(), '\n')), entries) << listed.out;
    }
    ++n;
  }
  // Guards against a list of cases that shrinks unnoticed. Whoever adds a case to writer_cases()
  // has to raise this number.
  EXPECT_EQ(n, 5);
}

// History is kept oldest first on both sides: KeePassXC drops the front of
// the list when an edit passes HistoryMaxItems, so our newest item must be
// at the back; and a merge with KeePassXC's edit keeps its order.
TEST_F(Interop, HistoryOrderMatchesKeepassxcAcrossAnEditAndAMerge) {
  KeySpec key{"pw", ""};
  Database ours = test::sample_database();
  ours.meta.history_max_items = 3;
  // The UUID is copied because it finds the same entry in ours, in the file KeePassXC saved and
  // after the merge, where pointers and positions may differ.
  const Uuid mail = ours.root.groups[1].entries[0].uuid;
  Entry* e = find_entry(ours.root, mail);
  for (int i = 1; i <= 2; ++i) {
    // The copy has to come before the change, or the history would hold the new password. The
    // first round stores "s3cr3t pässword" and sets "ours 1"; the second stores "ours 1" and sets
    // "ours 2".
    copy_to_history(*e, ours.meta);
    set_field(*e, "Password", "ours " + std::to_string(i), true);
    // Rising times, 1600002100 and then 1600002200, give the history an order that the strict
    // comparison at the end can check.
    e->times.last_modification = test::at(1600002000 + 100 * i);
  }
  auto passwords = [](const Entry& entry) {
    std::vector<std::string> out;
    for (const auto& h : entry.history) out.emplace_back(h.value("Password"));
    return out;
  };
  // The history now holds exactly the 3 items allowed, so the next edit has to push one out.
  ASSERT_EQ(passwords(*e), (std::vector<std::string>{"old password", "s3cr3t pässword", "ours 1"}));
  fs::path file = path("history.kdbx");
  write(file, ours, key);

  // KeePassXC appends "ours 2" as a fourth item and must drop "old password" from the front to get
  // back to 3.
  auto edited = keepassxc("edit", key, file, {"-p", "Web/Mail"}, "from keepassxc\n");
  ASSERT_EQ(edited.status, 0) << edited.err;
  Database theirs = open(file, key);
  const Entry* after = find_entry(theirs.root, mail);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->value("Password"), "from keepassxc");
  const std::vector<std::string> expected = {"s3cr3t pässword", "ours 1", "ours 2"};
  EXPECT_EQ(passwords(*after), expected) << "KeePassXC dropped the oldest, our newest items stay";

  // KeePassXC stamped its edit with the real clock, later than 1600002200, so its password becomes
  // the current one. Our side still holds "old password" and has "ours 2" as its current state;
  // together that makes four old states, which must again come down to the newest three.
  ASSERT_TRUE(merge_into(ours, theirs));
  const Entry* merged = find_entry(ours.root, mail);
  EXPECT_EQ(merged->value("Password"), "from keepassxc");
  EXPECT_EQ(passwords(*merged), expected);
  for (std::size_t i = 1; i < merged->history.size(); ++i)
    EXPECT_LT(merged->history[i - 1].times.last_modification, merged->history[i].times.last_modification);
}

TEST_F(Interop, MergedVaultsOpenInKeepassxcWithTheExpectedEntries) {
  KeySpec key{"pw", ""};
  Database base = test::sample_database();
  const Uuid mail = base.root.groups[1].entries[0].uuid;
  const Uuid web = base.root.groups[1].uuid;
  // Both sides start as copies and so share all UUIDs, by which the merge can recognise the same
  // entry on either side.
  Database ours = base, theirs = base;
  Entry* e = find_entry(theirs.root, mail);
  // This adds to the one history item Mail has from the start, which makes the 2 that the dump
  // must report at the end.
  copy_to_history(*e, theirs.meta);
  set_field(*e, "Password", "changed elsewhere", true);
  e->times.last_modification = test::at(1700000000);
  set_field(create_entry(*find_group(theirs.root, web), test::at(1700000000)), "Title", "From elsewhere", false);
  set_field(create_entry(ours.root, test::at(1700000000)), "Title", "From here", false);
  // theirs still holds this entry, so a merge that ignored the deletion would bring it back. The
  // UUID is read from base, which stays untouched while ours loses the entry.
  delete_entry(ours, base.root.groups[1].groups[0].entries[0].uuid, test::at(1700000001));

  ASSERT_TRUE(merge_into(ours, theirs));
  fs::path file = path("merged.kdbx");
  write(file, ours, key);

  auto listed = keepassxc("ls", key, file, {"-R", "-f"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* expected : {"Web/Mail", "Web/From elsewhere", "From here"})
    EXPECT_NE(listed.out.find(expected), std::string::npos) << expected << " in\n" << listed.out;
  EXPECT_EQ(listed.out.find("Same attachment"), std::string::npos) << "the deletion holds";
  auto shown = keepassxc("show", key, file, {"-s", "-a", "Password", "Web/Mail"});
  EXPECT_EQ(shown.out, "changed elsewhere\n");
  // Needs no check of the status: parse throws on empty or broken output, and gtest reports the
  // exception as a failure.
  auto dumped = nlohmann::json::parse(pykeepass("dump", file, key).out);
  for (const auto& entry : dumped["entries"]) {
    if (entry["title"] == "Mail") {
      EXPECT_EQ(entry["history"], 2);
    }
  }
}

}  // namespace
}  // namespace kv::tresor::kdbx
