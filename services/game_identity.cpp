/*
 * Checks a proposed set of display texts and puts it into use only as a whole. Apply runs the full
 * Valid check before its first write, so a single bad entry leaves the title, team names, labels
 * and circuit names as they were. The results go to static state shared with RaceSetup and
 * TrackCatalog.
 */
#include "services/game_identity.h"

#include "engine/io/utf8.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

namespace {

bool WhiteSpace(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r') || c == U'\u0085' || c == U'\u00A0' || c == U'\u1680' ||
           (c >= U'\u2000' && c <= U'\u200A') || c == U'\u2028' || c == U'\u2029' || c == U'\u202F' ||
           c == U'\u205F' || c == U'\u3000';
}

bool Control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

size_t GameIdentity::Utf16Length(std::string_view text) {
    size_t units = 0;
    // A code point from U+10000 up takes a surrogate pair, so 24 emoji of one code point each fill
    // a 48-unit entry.
    for (char32_t c : engine::Utf8::Decode(text)) units += c >= 0x10000 ? 2 : 1;
    return units;
}

bool GameIdentity::Valid(std::string_view text, size_t max) {
    const std::u32string points = engine::Utf8::Decode(text);
    bool visible = false;
    size_t units = 0;
    for (char32_t c : points) {
        // Tested before white space, so a tab or line break rejects the text although WhiteSpace
        // also lists it.
        if (Control(c) || c == U'<' || c == U'>') return false;
        if (!WhiteSpace(c)) visible = true;
        units += c >= 0x10000 ? 2 : 1;
    }
    return visible && units <= max;
}

bool GameIdentity::Valid(const std::string& name, const std::vector<std::string>& teams,
                         const std::vector<std::string>& tracks) {
    if (!Valid(name, MaxNameLength)) return false;
    // Exact sizes are required because Apply indexes both lists up to these counts.
    if (teams.size() != RaceSetup::TeamCount || tracks.size() != TrackCatalog::Count) return false;
    for (const std::string& team : teams)
        if (!Valid(team, MaxEntryLength)) return false;
    for (const std::string& track : tracks)
        if (!Valid(track, MaxEntryLength)) return false;
    return true;
}

bool GameIdentity::Apply(const std::string& name, const std::vector<std::string>& teams,
                         const std::vector<std::string>& tracks) {
    if (!Valid(name, teams, tracks)) return false;
    Name = name;
    for (int i = 0; i < RaceSetup::TeamCount; ++i) {
        RaceSetup::Teams[i] = teams[i];
        // An unchanged name keeps its original label, so "Ferrari" shows as "法拉利 Ferrari"; a
        // renamed team uses its new name as the label.
        RaceSetup::Labels[i] = teams[i] == OriginalTeams[i] ? OriginalLabels[i] : teams[i];
    }
    for (int j = 0; j < TrackCatalog::Count; ++j) TrackCatalog::SetDisplayName(j, tracks[j]);
    return true;
}

}  // namespace KagiroRacing
