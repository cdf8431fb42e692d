/*
 * Turns partition data from sfdisk and lsblk into Lage, Teil and Systemort records.
 * lage_aus_sfdisk reads the table's head and passes each entry to teil_lesen, which scales sectors
 * to bytes; the caller supplies the disk size, which platten_groesse can measure. systemort_finden
 * walks lsblk's tree unless test settings name the place. JSON fields that are absent or of the
 * wrong type become empty or zero, so the code that reads them decides which gaps are errors.
 */
#include "systemsicherung_win/lage.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/prozess.hpp"
#include "util/datei.hpp"
#include "util/test_umgebung.hpp"

namespace kv::systemsicherung_win {

namespace {

using nlohmann::json;

// Only a to f change, which is enough for hex digits; hyphens pass through.
std::string gross(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// An absent GUID stays empty instead of becoming "{}", so emptiness still marks it as missing.
std::string geschweift(const std::string& guid) { return guid.empty() ? std::string() : "{" + gross(guid) + "}"; }

std::string feld_text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Zero stands for a missing, negative, fractional or quoted number alike.
std::uint64_t feld_zahl(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// The number at the end of a partition's node name ("sda2", "disk.img3", "loop0p1").
std::optional<std::uint32_t> nummer_am_ende(const std::string& node) {
  std::size_t i = node.size();
  while (i > 0 && node[i - 1] >= '0' && node[i - 1] <= '9') --i;
  // At most nine digits keep the value, up to 999999999, within 32 bits. "loop0p1" stops at the
  // "p" and gives 1.
  if (i == node.size() || node.size() - i > 9) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(node.substr(i)));
}

// The partitions' numbers: a node name that ends in digits gives them; sfdisk
// lists a GPT's entries in their order, so the position is the fallback.
std::expected<Teil, std::string> teil_lesen(const json& p, bool gpt, std::uint64_t sektor, std::size_t position) {
  Teil t;
  t.nr = nummer_am_ende(feld_text(p, "node")).value_or(static_cast<std::uint32_t>(position + 1));
  // The report counts in sectors: start 2048 with 512-byte sectors is byte 1048576.
  t.start = feld_zahl(p, "start") * sektor;
  t.laenge = feld_zahl(p, "size") * sektor;
  const std::string typ = feld_text(p, "type");
  if (gpt) {
    t.gpt = geschweift(typ);
  } else {
    char* ende = nullptr;
    // The type arrives as hexadecimal text and is kept as decimal text: "83" becomes "131".
    const unsigned long v = std::strtoul(typ.c_str(), &ende, 16);
    // strtoul takes an empty string as 0 and leaves no rest, so emptiness needs its own test;
    // *ende catches trailing characters, as in "8x".
    if (typ.empty() || *ende) return std::unexpected("unknown MBR type `" + typ + "`");
    t.mbr = std::to_string(v);
  }
  t.guid = geschweift(feld_text(p, "uuid"));
  auto b = p.find("bootable");
  t.aktiv = b != p.end() && b->is_boolean() && b->get<bool>();
  return t;
}

}  // namespace

std::expected<Lage, std::string> lage_aus_sfdisk(const json& sfdisk, std::uint64_t groesse) {
  auto pt = sfdisk.find("partitiontable");
  if (pt == sfdisk.end() || !pt->is_object()) return std::unexpected(std::string("no partition table"));
  Lage l;
  const std::string label = feld_text(*pt, "label");
  if (label != "gpt" && label != "dos") return std::unexpected("unsupported partition table `" + label + "`");
  const bool gpt = label == "gpt";
  l.stil = gpt ? "GPT" : "MBR";
  l.groesse = groesse;
  // A missing or zero sector size is taken as 512 bytes.
  const std::uint64_t sektor = feld_zahl(*pt, "sectorsize") ? feld_zahl(*pt, "sectorsize") : 512;
  l.sektor = static_cast<std::uint32_t>(sektor);
  const std::string id = feld_text(*pt, "id");
  if (gpt) {
    l.guid = geschweift(id);
  } else if (!id.empty()) {
    // Base 16 accepts the id with or without a "0x" prefix. Without an id signatur stays unset,
    // which is distinct from a signature of 0.
    l.signatur = static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 16));
  }
  // A table without a partition list is valid and leaves teile empty.
  if (auto ps = pt->find("partitions"); ps != pt->end() && ps->is_array()) {
    for (std::size_t i = 0; i < ps->size(); ++i) {
      auto t = teil_lesen((*ps)[i], gpt, sektor, i);
      if (!t) return std::unexpected(t.error());
      // Subtracting after the first test avoids the overflow that adding start and laenge could
      // cause. On a disk of 1000 bytes, a start of 600 leaves room for 400.
      if (t->start > groesse || t->laenge > groesse - t->start)
        return std::unexpected("partition " + std::to_string(t->nr) + " reaches past the end of the disk");
      l.teile.push_back(std::move(*t));
    }
  }
  return l;
}

std::expected<std::uint64_t, std::string> platten_groesse(const std::string& pfad) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(pfad + " lässt sich nicht lesen: " + std::strerror(errno));
  struct stat st {};
  std::uint64_t groesse = 0;
  // Holds errno until the message is built, because close may overwrite it.
  int fehler = 0;
  if (::fstat(fd, &st) != 0) {
    fehler = errno;
  } else if (S_ISBLK(st.st_mode)) {
    // st_size does not give a block device's capacity, so the kernel is asked for it in bytes.
    if (::ioctl(fd, BLKGETSIZE64, &groesse) != 0) fehler = errno;
  } else {
    groesse = static_cast<std::uint64_t>(st.st_size);
  }
  ::close(fd);
  if (fehler) return std::unexpected(pfad + " lässt sich nicht lesen: " + std::strerror(fehler));
  return groesse;
}

std::string system_text() {
  std::string name;
  if (auto t = datei::lesen("/etc/os-release")) {
    std::size_t pos = 0;
    while (pos < t->size()) {
      const auto ende = t->find('\n', pos);
      std::string zeile = t->substr(pos, ende == std::string::npos ? std::string::npos : ende - pos);
      // pos moves on before the filter below, so its continue cannot meet the same line again.
      pos = ende == std::string::npos ? t->size() : ende + 1;
      if (!zeile.starts_with("PRETTY_NAME=")) continue;
      name = zeile.substr(12);
      // Quotes are removed only as a matching pair; a single one stays in the name.
      if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    }
  }
  struct utsname u {};
  const std::string kern = ::uname(&u) == 0 ? std::string(u.release) : std::string();
  if (name.empty()) return kern;
  return kern.empty() ? name : name + " " + kern;
}

std::expected<Systemort, std::string> systemort_finden() {
  Systemort o;
  if (auto platte = test_einstellung("KORVANE_SYSTEMPLATTE")) {
    o.platte = *platte;
    const std::string p = test_einstellung("KORVANE_SYSTEMPARTITION").value_or("");
    const auto doppelpunkt = p.find(':');
    const std::string nr = p.substr(0, doppelpunkt);
    // An absent setting gives an empty number and fails here. "2:/dev/loop0p2" passes and gives
    // partition 2 with that device.
    if (nr.empty() || nr.size() > 9 || nr.find_first_not_of("0123456789") != std::string::npos)
      return std::unexpected(std::string("Systempartition nicht gefunden."));
    o.partition = static_cast<std::uint32_t>(std::stoul(nr));
    if (doppelpunkt != std::string::npos) o.partitionsgeraet = p.substr(doppelpunkt + 1);
    o.volumen = test_einstellung("KORVANE_SYSTEMVOLUME");
    return o;
  }
  // The partition under "/" (or under its volume group) and its disk.
  auto r = platform::prozess_ausfuehren("lsblk", {"--json", "--bytes", "--paths", "-o", "NAME,TYPE,MOUNTPOINTS"});
  if (!r || r->exit_code != 0) return std::unexpected(std::string("Systempartition nicht gefunden."));
  // With exceptions off, malformed output gives a discarded value, which becomes the ordinary
  // error.
  const json baum = json::parse(r->ausgabe, nullptr, false);
  if (baum.is_discarded()) return std::unexpected(std::string("Systempartition nicht gefunden."));
  // Depth-first search for the node mounted at "/". kette holds its ancestors, outermost first,
  // and a match fills o. A std::function lets the lambda call itself.
  std::function<bool(const json&, std::vector<const json*>&)> suchen = [&](const json& k, std::vector<const json*>& kette) {
    if (auto m = k.find("mountpoints"); m != k.end() && m->is_array())
      for (const auto& p : *m)
        if (p.is_string() && p.get<std::string>() == "/") {
          const json* teil = nullptr;
          const json* platte = nullptr;
          for (const json* a : kette) {
            // The partition nearest the disk wins, so volumes between it and "/" are passed over.
            if (feld_text(*a, "type") == "part" && !teil) teil = a;
            if (feld_text(*a, "type") == "disk") platte = a;
          }
          // When "/" sits directly on a partition, that node is not in its own chain.
          if (feld_text(k, "type") == "part") teil = &k;
          if (!teil || !platte) return false;
          o.platte = feld_text(*platte, "name");
          o.partitionsgeraet = feld_text(*teil, "name");
          // sysfs gives the number whatever the node's naming scheme. If the file cannot be read,
          // partition stays 0 and the match is dropped.
          if (auto n = datei::lesen("/sys/class/block/" + o.partitionsgeraet.substr(o.partitionsgeraet.rfind('/') + 1) + "/partition"))
            o.partition = static_cast<std::uint32_t>(std::strtoul(n->c_str(), nullptr, 10));
          return o.partition != 0;
        }
    if (auto c = k.find("children"); c != k.end() && c->is_array()) {
      // The node is an ancestor only while its children are searched; the pop restores the chain
      // for its siblings.
      kette.push_back(&k);
      for (const auto& kind : *c)
        if (suchen(kind, kette)) return true;
      kette.pop_back();
    }
    return false;
  };
  std::vector<const json*> kette;
  if (auto b = baum.find("blockdevices"); b != baum.end() && b->is_array())
    for (const auto& k : *b)
      if (suchen(k, kette)) return o;
  return std::unexpected(std::string("Systempartition nicht gefunden."));
}

}  // namespace kv::systemsicherung_win
