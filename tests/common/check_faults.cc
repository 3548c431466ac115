#include "common/check_faults.h"

#include <algorithm>

std::vector<std::string> FaultsOfLine(const std::string& line) {
  std::vector<std::string> faults;
  size_t start = line.find(": FAULT: ");
  if (start == std::string::npos) return faults;
  start += 9;
  const size_t end = line.rfind(" (segs ");
  const std::string text = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (size_t at = 0; at <= text.size();) {
    size_t next = text.find("; ", at);
    if (next == std::string::npos) next = text.size();
    faults.push_back(text.substr(at, next - at));
    at = next + 2;
  }
  return faults;
}

std::vector<std::string> UnknownFaultLines(const std::string& report, const std::vector<std::string>& known_slivers) {
  std::vector<std::string> unknown;
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(at, end - at);
    at = end + 1;
    const std::vector<std::string> faults = FaultsOfLine(line);
    if (faults.empty()) continue;
    const std::string map = line.substr(0, line.find(':'));
    const bool known = std::find(known_slivers.begin(), known_slivers.end(), map) != known_slivers.end() &&
                       std::all_of(faults.begin(), faults.end(), [](const std::string& fault) {
                         return fault.find(" lies in subsector ") != std::string::npos;
                       });
    if (!known) unknown.push_back(line);
  }
  return unknown;
}
