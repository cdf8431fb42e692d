/*
 * Builds a small asset table by hand from texts compressed on the spot, then looks paths up and
 * unpacks what was found. Comparing the unpacked text, not the entry's path, shows which file a
 * fallback chose and checks the decoder at the same time. One entry holds bytes that don't decode,
 * for the error case.
 */
#include "framework/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace kv::framework {
namespace {

std::vector<std::uint8_t> br(std::string_view text) {
  // n goes in as the capacity of the buffer and comes out as the length written, to which the
  // vector is then cut.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &n, out.data()));
  out.resize(n);
  return out;
}

TEST(AssetStore, LooksUpWithFallbacksToTheEntryDocument) {
  const auto index = br("<html>start</html>");
  const auto js = br("console.log(1)");
  const auto hilfe = br("<html>hilfe</html>");
  const auto kaputt = std::vector<std::uint8_t>{1, 2, 3};
  // The entries and the store hold only views, so the byte vectors and both arrays have to live as
  // long as the store.
  const Asset dateien[] = {
      {"/index.html", index, ""},
      {"/assets/index-1a2b3c4d.js", js, ""},
      {"/hilfe/index.html", hilfe, ""},
      {"/kaputt.js", kaputt, ""},
  };
  const std::string_view hashes[] = {"'sha256-x'"};
  AssetStore store({dateien, hashes});
  struct Fall {
    const char* pfad;
    const char* inhalt;
  };
  // The cases cover each lookup step: "/index" is found by adding ".html", "/hilfe" through its
  // index.html, and the script with an unknown hash falls through to the entry document.
  const Fall faelle[] = {
      {"/", "<html>start</html>"},
      {"", "<html>start</html>"},
      {"/index", "<html>start</html>"},
      {"/assets/index-1a2b3c4d.js", "console.log(1)"},
      {"/assets/index-99999999.js", "<html>start</html>"},
      {"/hilfe", "<html>hilfe</html>"},
      {"/hilfe/", "<html>hilfe</html>"},
      {"/konto/einstellungen", "<html>start</html>"},
  };
  for (const auto& f : faelle) {
    const Asset* a = store.finden(f.pfad);
    // Stops the test on a null entry, which the next line would dereference.
    ASSERT_TRUE(a) << f.pfad;
    EXPECT_EQ(store.entpacken(*a).value_or("?"), f.inhalt) << f.pfad;
  }
  // The path matches exactly, so the failure comes from unpacking and not from the lookup.
  EXPECT_FALSE(store.entpacken(*store.finden("/kaputt.js")));
  EXPECT_EQ(store.skript_hashes(), std::vector<std::string>{"'sha256-x'"});
  EXPECT_EQ(inhaltstyp("/assets/pdf.worker.min-1a2b3c4d.mjs"), "text/javascript");
  EXPECT_EQ(inhaltstyp("/index.html"), "text/html");
}

}  // namespace
}  // namespace kv::framework
