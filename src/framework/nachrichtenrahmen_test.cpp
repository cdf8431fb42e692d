// The message documents of the frames: only ids handed out for a window are
// stored and served, and only to that window; a window keeps its newest ids.
#include "framework/nachrichtenrahmen.hpp"

#include <gtest/gtest.h>

namespace kv::framework {
namespace {

TEST(Nachrichtenrahmen, ServesOnlyStoredDocumentsOfTheWindowsOwnIds) {
  Nachrichtenrahmen r;
  const std::string id = r.anmelden("main");
  ASSERT_EQ(id.size(), 32u);
  EXPECT_NE(r.anmelden("main"), id);
  EXPECT_EQ(r.dokument("main", id), std::nullopt) << "nothing before the page stored the document";
  EXPECT_FALSE(r.ablegen("andere", id, "<p>fremd</p>"));
  // The invented id has the right length and digits, so it is refused for not being registered and
  // not for its form.
  EXPECT_FALSE(r.ablegen("main", "0123456789abcdef0123456789abcdef", "<p>erfunden</p>"));
  EXPECT_FALSE(r.ablegen("main", "", "<p>leer</p>"));
  ASSERT_TRUE(r.ablegen("main", id, "<p>Hallo</p>"));
  EXPECT_EQ(r.dokument("main", id), "<p>Hallo</p>");
  EXPECT_EQ(r.dokument("andere", id), std::nullopt);
  // One byte over the limit is refused before the entry is touched, so the earlier document is
  // still served.
  EXPECT_FALSE(r.ablegen("main", id, std::string(Nachrichtenrahmen::MAX_DOKUMENT + 1, 'x')));
  EXPECT_EQ(r.dokument("main", id), "<p>Hallo</p>");

  const std::string andere = r.anmelden("andere");
  ASSERT_TRUE(r.ablegen("andere", andere, "<p>B</p>"));
  // Discarding removes the ids along with their documents, so storing again under the old id
  // fails; the entry of "andere" is untouched.
  r.verwerfen("main");
  EXPECT_FALSE(r.ablegen("main", id, "<p>Hallo</p>")) << "a page that loaded anew gets new ids";
  EXPECT_EQ(r.dokument("andere", andere), "<p>B</p>");
}

TEST(Nachrichtenrahmen, AWindowKeepsItsNewestIds) {
  Nachrichtenrahmen r;
  const std::string erste = r.anmelden("main");
  const std::string fremd = r.anmelden("andere");
  std::string letzte;
  // Starts at 1 because erste already counts: 31 more make 32 for "main". The id of "andere" does
  // not count towards them.
  for (std::size_t i = 1; i < Nachrichtenrahmen::MAX_JE_FENSTER; ++i) letzte = r.anmelden("main");
  EXPECT_TRUE(r.ablegen("main", erste, "a")) << "the first of " << Nachrichtenrahmen::MAX_JE_FENSTER << " stays";
  // The 33rd id for "main" pushes out erste, the one with the lowest number, although a document
  // was stored under it.
  r.anmelden("main");
  EXPECT_FALSE(r.ablegen("main", erste, "a")) << "one more pushes out the oldest";
  EXPECT_TRUE(r.ablegen("main", letzte, "b"));
  EXPECT_TRUE(r.ablegen("andere", fremd, "c")) << "other windows keep theirs";
}

}  // namespace
}  // namespace kv::framework
