// Activity bookkeeping: usage per application and window, the focus interval's application totals,
// the day-cut activity timeline, window titles, and the history record of a finished focus interval.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "data.hpp"
#include "probe.hpp"

namespace nk {

struct App;

// Seconds of one application and window title on one date. The title is trimmed and cut to 120
// characters; an existing entry is searched for only among the trailing entries of that date.
void add_usage(std::vector<Usage>& usage, Date date, std::string_view app, std::string_view title,
               double secs);

// Seconds added to an application's total in the focus interval; new applications go to the end.
void add_app_time(std::vector<AppTime>& apps, std::string_view app, double secs);

// Commits every held sample, in order, to the usage list and the session totals.
void drain_pending_samples(App& app);

// The pieces of a stretch between two instants (rounded down to whole seconds): a piece ends at
// each local midnight and wherever the zone's offset changes, so each piece's end - start is time
// that passed; a day the zone skipped gets none. Instants outside the storable span count as its
// ends.
std::vector<Span> split_span_by_day_and_offset(SpanKind kind, double start, double end);

// True when `piece` goes on where `before` stopped: the same kind and date, and `before` ends at the
// instant `piece` starts, also where the zone's offset changed there (`before` then ends at that
// instant on the old offset's clock and `piece` starts at it on the new one). Spans keep no offset:
// in the hour a clock set back repeats, a time of day stands for either instant.
bool span_continues(const Span& before, const Span& piece);

// Appends pieces to the timeline; a piece that continues the very last span (same date and kind,
// starting within 2 s of its end) extends it instead.
void merge_spans(std::vector<Span>& spans, const std::vector<Span>& pieces);

// Records a closed stretch and saves; stretches under one second are dropped. Idle stretches also
// count towards the focus interval's idle seconds. `now` is the instant the save is made at.
void record_span(App& app, SpanKind kind, double start, double end, double now);

// Ends the open span at t, never before its start nor after its last confirmation, and records it.
void close_open_span(App& app, double t, double now);

// White space (Unicode) removed at both ends.
std::string_view trim_white(std::string_view text);

// The title without zero-width characters, trimmed, and without a trailing " - App" (also with em
// or en dash, and "Mozilla App").
std::string clean_window_title(std::string_view app, std::string_view title);

// The name of the first window of `pid` at layer 0 whose name is not blank, in the window
// server's order; empty when there is none.
std::string window_title_for_pid(const std::vector<WindowInfo>& windows, std::int64_t pid);

// The history record of the focus interval that ends at `local_now`.
Record history_record(const App& app, const DateTime& local_now);

}  // namespace nk
