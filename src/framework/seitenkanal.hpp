#pragma once
// A message channel the page made and passed to a command as an argument
// (written {"channel": N} in the call). The command may keep it and send JSON
// texts through it for as long as it likes: one send reaches the page as one
// callback with that value, in send order. A send waits while too much is
// still on its way to the page, so a flooding sender is slowed down rather
// than buffered without bound. It fails when the page side is gone (window
// closed, page reloaded); the sender then goes on without it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kv::framework {

class Seitenkanal {
 public:
  virtual ~Seitenkanal() = default;
  // Posts one JSON text. False when the page side is gone.
  virtual bool senden(std::string json_text) = 0;
  // Whether the page side is still there, without sending anything (any
  // thread): false once it is gone, as a send would find.
  virtual bool offen() const { return true; }
};

using KanalRef = std::shared_ptr<Seitenkanal>;

// Binds the page's channel number N to the calling page; nullptr when the
// calling side has no channels.
using Kanalbinder = std::function<KanalRef(std::uint64_t nummer)>;

}  // namespace kv::framework
