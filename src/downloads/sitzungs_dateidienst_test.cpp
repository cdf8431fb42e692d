/*
 * Checks how a folder listing's text becomes entries, and which malformed listings are refused.
 */
#include "downloads/sitzungs_dateidienst.hpp"

#include <gtest/gtest.h>

namespace kv::downloads {
namespace {

TEST(Verzeichnis, RowsInBothFormsWithoutLinks) {
  // Five rows go in and four come out: the plain link is dropped, while dirlink, whose mode is
  // 2147483648 + 134217728, stays as a folder.
  auto z = verzeichnis_lesen(R"([{"name":"a","size":5,"mode":0,"last_modified":"x"},["b",4096,2147483648,null],)"
                             R"({"name":"link","mode":134217728},{"name":"dirlink","mode":2281701376},{"name":"leer"}])");
  ASSERT_TRUE(z) << z.error();
  ASSERT_EQ(z->size(), 4u);
  EXPECT_EQ((*z)[0].size, 5u);
  EXPECT_TRUE((*z)[1].isDir);
  // The 4096 listed for a folder is not taken over.
  EXPECT_EQ((*z)[1].size, 0u);
  EXPECT_EQ((*z)[2].name, "dirlink");
  EXPECT_TRUE((*z)[2].isDir);
  EXPECT_EQ((*z)[3].size, 0u);
  for (const char* kaputt : {R"([{"size":1}])", R"([{"name":"a","name":"b"}])", R"([{"name":1}])", R"({})"})
    EXPECT_FALSE(verzeichnis_lesen(kaputt)) << kaputt;
  EXPECT_TRUE(verzeichnis_lesen("[]")->empty());
}

}  // namespace
}  // namespace kv::downloads
