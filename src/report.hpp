// The statistics page's data: one compact JSON text covering the last 30 local days.
#pragma once

#include <string>

namespace nk {

struct App;
class Probe;

// The report at instant `now`: today, screen-capture access, the focus length, 30 day summaries
// (oldest first) and the usage, records and spans of the window, the open span's pieces included.
// Spans are written as the data file writes them; one that goes on where the span before it in the
// list stopped also carries "continues":true, so that the pieces of one pause count once.
// Every "</" is written "<\/" and every "<!--" "<\u0021--", so that the text can sit inside a
// script element. "{}" while the wall clock was never read: no date is known.
std::string build_stats_report_json(const App& app, double now, bool screen_access);

// The same on the state in APP at the `now` it last followed, asking the probe for screen-capture access;
// "{}" without a state.
std::string build_stats_report_json(Probe& probe);

}  // namespace nk
