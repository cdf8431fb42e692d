/*
 * Builds a whole reply as one string; Content-Length counts the bytes of the body, so the peer can
 * tell where it ends.
 */
#include "cnl/antwort.hpp"

namespace kv::cnl {

std::string cnl_antwort(std::string_view status, std::string_view koerper) {
  const bool xml = koerper.size() > 4 && koerper.starts_with("<?xml");
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: ";
  out += xml ? "text/xml" : "text/plain";
  out += "; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(koerper.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += koerper;
  return out;
}

}  // namespace kv::cnl
