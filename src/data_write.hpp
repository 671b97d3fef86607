// The records of the data file as JSON members, for the data file and the statistics report.
#pragma once

#include "data.hpp"
#include "json.hpp"

namespace nk {

// "2024-05-01"
void write_date(json::Writer& w, Date d);
// Every key in declaration order; a non-finite double is written as 0.0.
void write_record(json::Writer& w, const Record& r);
void write_usage(json::Writer& w, const Usage& u);
// `continues` (the report only): the span goes on where the one before it stopped.
void write_span(json::Writer& w, const Span& s, bool continues = false);

}  // namespace nk
