#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/service_records.h"

namespace KagiroRacing::Service {

// Reads a "/best-run" body straight into its record, pose by pose, with no JSON tree of it: the
// same record the JSON records read (absent or null fields keep their values, unknown ones are
// skipped, the last of a repeated key holds). False for no JSON, a field of the wrong type, or
// more nesting or values than allowed.
bool ReadGhostUpload(std::string_view body, GhostUpload& upload, int depth, std::size_t values);

// Appends the JSON text the records write for a ghost.
void AppendGhostJson(std::string& out, const GhostLap& ghost);
// The text of a ghost, at most (in bytes), for its number of poses.
std::size_t GhostJsonBound(std::size_t poses);

}  // namespace KagiroRacing::Service
