#pragma once

#include "platform/report/ReportDocument.h"

#include <memory>

namespace reportsample {

// A document that uses every part of the kit: title, page header and footer with the page number, styles with
// frames and a drop shadow, a pie, bar charts with two series and two-row labels, a trend chart, HTML memos with
// a subscript, an escaped plain value and a markup value, pictures, shapes, tables that run over a page.
std::unique_ptr<platform::report::Document> makeSampleReport();

// pages master records, each on a page of its own with a two-series bar chart over 12 records.
std::unique_ptr<platform::report::Document> makeChartPages(int pages);

// A small PNG picture: a coloured disc on white.
QByteArray samplePng(const QColor& colour, int size = 60);

} // namespace reportsample
