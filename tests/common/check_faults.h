// Reading kelnor-check's report in the tests that build whole archives.
#pragma once

#include <string>
#include <vector>

/// The faults that one map line of the report names, or none for a map
/// without faults.
std::vector<std::string> FaultsOfLine(const std::string& line);

/// The report's lines that name a fault other than a point lying in a
/// subsector of another sector on one of the maps in `known_slivers`: every
/// fault when the list is empty.
std::vector<std::string> UnknownFaultLines(const std::string& report, const std::vector<std::string>& known_slivers);
