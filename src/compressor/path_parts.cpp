#include "compressor/path_parts.h"

namespace compressor {

std::string TextBeforeSemicolon(std::string_view s) { return foundation::GetToken(s, 1, ";"); }

std::string ExtractFileName(std::string_view path) {
  const auto cut = path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const auto cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const auto dot = path.find_last_of(".\\:");
  if (dot == std::string_view::npos || path[dot] != '.') return std::string(path) + std::string(ext);
  return std::string(path.substr(0, dot)) + std::string(ext);
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace compressor
