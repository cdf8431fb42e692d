#include "tresor/zustand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "tresor/kdbx/test_vault.hpp"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header does not ship with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace kv::tresor {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The allocator calls this right before it takes a block back: what the
// released memory holds is what a later owner of the block could read.
struct Beobachtet {
  std::atomic<const void*> zeiger{nullptr};
  std::size_t groesse = 0;
  std::atomic<bool> gesehen{false}, nur_nullen{false};
};
Beobachtet beobachtet[2];

void freigabe_haken(const volatile void* p) {
  for (auto& b : beobachtet) {
    if (b.zeiger.load() != const_cast<const void*>(p)) continue;
    const auto* bytes = static_cast<const unsigned char*>(const_cast<const void*>(p));
    b.nur_nullen = std::all_of(bytes, bytes + b.groesse, [](unsigned char c) { return c == 0; });
    b.gesehen = true;
    b.zeiger = nullptr;
  }
}
void belegung_haken(const volatile void*, std::size_t) {}
#endif

TEST(TresorZustand, DroppingAnOpenStateLeavesNoSecretInTheReleasedMemory) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs the sanitizer allocator's release hook (build/asan)";
#else
  TresorHalter h;
  TresorOffen z;
  z.db = kdbx::test::sample_database();
  const std::string master = "ein langes Master-Passwort, das nicht in das Objekt selbst passt";
  z.schluessel.master.assign(master);
  z.schluessel.keyfile.emplace(4096, std::uint8_t{0xA5});
  h.zustand = std::move(z);
  const auto& s = std::get<TresorOffen>(h.zustand).schluessel;
  beobachtet[0].groesse = s.master.str().capacity();
  beobachtet[1].groesse = s.keyfile->capacity();
  ASSERT_GT(beobachtet[0].groesse, 16u);  // on the heap, not in the string object
  beobachtet[0].zeiger = s.master.str().data();
  beobachtet[1].zeiger = s.keyfile->data();
  __sanitizer_install_malloc_and_free_hooks(belegung_haken, freigabe_haken);

  h.sperren();

  for (const auto& b : beobachtet) {
    EXPECT_TRUE(b.gesehen.load()) << "the buffer was not released";
    EXPECT_TRUE(b.nur_nullen.load()) << "the released buffer still holds the secret";
  }
#endif
}

}  // namespace
}  // namespace kv::tresor
