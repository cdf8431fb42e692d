#pragma once
// The XML body of a database: reading it into the model and writing the
// model back. Protected values pass through the inner random stream in
// document order; attachment contents live in a pool outside the XML
// (the inner header in KDBX 4, Meta/Binaries in KDBX 3.1).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tresor/kdbx/bytes.hpp"
#include "tresor/kdbx/error.hpp"
#include "tresor/kdbx/inner_stream.hpp"
#include "tresor/kdbx/model.hpp"

namespace kv::tresor::kdbx {

using BinaryPool = std::vector<std::shared_ptr<const BinaryData>>;

// How the body spells true: "True", "true" or "1".
inline bool xml_true(std::string_view s) { return s == "True" || s == "true" || s == "1"; }

struct XmlReadInput {
  InnerStream* stream = nullptr;
  const BinaryPool* binaries = nullptr;     // KDBX 4; KDBX 3.1 reads Meta/Binaries
  std::optional<Bytes> header_hash;         // KDBX 3.1: checked against Meta/HeaderHash
};

// Parses in place: the buffer is modified and must outlive nothing after the
// call (the model owns copies of everything).
Result<void> read_xml_body(std::span<std::uint8_t> xml, XmlReadInput& in, Database& db);

// The attachment contents of a database in the order its body refers to
// them (identical contents once), and the pool index of each content.
struct BinaryRefs {
  BinaryPool pool;
  std::map<const BinaryData*, int> index;
};
BinaryRefs pool_binaries(const Database& db);

// Writes KDBX 4.1 XML into sink as it goes; the whole text is never held.
// `refs` is what pool_binaries gave for db.
Result<void> write_xml_body(const Database& db, InnerStream& stream, const BinaryRefs& refs, ByteSink& sink);

// The same body in one buffer. Attachment contents are collected into
// `binaries` (identical contents once). `prefix`, when given, writes what
// goes before the body into the result once the binaries are pooled.
Result<SecureBytes> write_xml_body(const Database& db, InnerStream& stream, BinaryPool& binaries,
                                   const std::function<void(SecureBytes&)>& prefix = {});

}  // namespace kv::tresor::kdbx
