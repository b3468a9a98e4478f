// What a directory search reports, in its own order: under Wine that is the
// order of the Linux directory, not sorted by name.
#pragma once
#include <string>
#include <vector>

// Names of the plain files matching folder + pattern, in search order.
std::vector<std::string> FilesInSearchOrder(const std::string& folder, const std::string& pattern = "*");
