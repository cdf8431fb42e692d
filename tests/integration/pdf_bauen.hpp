#pragma once
// A small PDF written from its objects (numbered from 1 in the order given,
// object 1 the catalogue) with a correct cross-reference table.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kvtest {

inline std::string pdf_aus_objekten(const std::vector<std::string>& objekte) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> stellen;
  for (std::size_t i = 0; i < objekte.size(); ++i) {
    stellen.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objekte[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objekte.size() + 1) + "\n0000000000 65535 f \n";
  for (auto s : stellen) {
    char zeile[24];
    std::snprintf(zeile, sizeof zeile, "%010zu 00000 n \n", s);
    pdf += zeile;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objekte.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace kvtest
