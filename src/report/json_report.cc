#include "report/json_report.h"

#include <nlohmann/json.hpp>

#include "report/area_line.h"
#include "report/report_fields.h"

namespace vornel {
namespace {

// Members keep the order they are written in, as docs/report-format.md
// lists them.
using json = nlohmann::ordered_json;

json time_value(std::time_t t, const report_input& in) {
  if (std::optional<std::string> text = iso8601_local(t, in.local_time))
    return *text;
  return nullptr;
}

template <typename T>
json by_period(const std::array<T, 8>& values) {
  json o = json::object();
  for (std::size_t k = 0; k < 8; ++k) o[period_names[k]] = values[k];
  return o;
}

// The report-level members every kind begins with.
json report_head(const char* kind, const report_input& in) {
  json doc = json::object();
  doc["schema"] = report_schema_version;
  doc["report"] = kind;
  doc["program"] = program_name;
  doc["version"] = program_version;
  doc["date"] = time_value(in.now, in);
  doc["address"] = fido_addr_text(in.main_addr);
  return doc;
}

void put_period(json& doc, const report_input& in) {
  doc["period"] =
      period_names[static_cast<std::size_t>(period_counter(in.opts.period))];
}

void put_link(json& doc, const report_input& in) {
  if (in.opts.link_text.empty())
    doc["link"] = nullptr;
  else
    doc["link"] = cp437_to_utf8(in.opts.link_text);
}

void write_doc(platform::text_writer& out, const json& doc) {
  std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
  text.push_back('\n');
  out.put(text);
}

}  // namespace

void json_report_writer::flow_report(platform::text_writer& out,
                                     const report_input& in) {
  json doc = report_head("flow", in);
  put_period(doc, in);
  put_link(doc, in);
  const flow_totals totals = flow_totals_of(in);
  doc["totals"] = {{"areas", totals.areas},
                   {"msgs", by_period(totals.msgs)},
                   {"bytes", by_period(totals.bytes)}};
  json areas = json::array();
  for (const auto& entry : in.table.entries) {
    in.prog.step(area_line_tick_interval);
    if (!area_listed(*entry, in.opts)) continue;
    const area_shares shares = shares_of(*entry, in.table.totals, in.opts);
    json area = json::object();
    area["tag"] = cp437_to_utf8(entry->tag.data());
    area["group"] = entry->group;
    area["group_description"] =
        in.groups != nullptr ? cp437_to_utf8((*in.groups)[entry->group]) : "";
    area["type"] = std::string(1, type_letter(entry->type));
    area["status"] = status_text(entry->status);
    area["links"] = entry->link_count;
    area["msgs"] = by_period(entry->msgs);
    area["bytes"] = by_period(entry->bytes);
    area["recorded_since"] = time_value(entry->recorded_since, in);
    area["last_traffic"] = time_value(entry->last_traffic, in);
    area["share"] = {{"msgs", shares.msgs}, {"bytes", shares.bytes}};
    areas.push_back(std::move(area));
  }
  doc["areas"] = std::move(areas);
  write_doc(out, doc);
}

void json_report_writer::group_summary(platform::text_writer& out,
                                       const report_input& in) {
  json doc = report_head("group_summary", in);
  put_period(doc, in);
  doc["years_added"] = in.opts.group_summary_all;
  put_link(doc, in);
  const std::vector<group_row> rows = group_rows(in);
  std::uint64_t areas = 0, msgs = 0, bytes = 0;
  json groups = json::array();
  for (const group_row& g : rows) {
    areas += g.areas;
    msgs += g.msgs;
    bytes += g.bytes;
    groups.push_back({{"group", g.group},
                      {"description", g.description},
                      {"areas", g.areas},
                      {"msgs", g.msgs},
                      {"bytes", g.bytes}});
  }
  doc["totals"] = {{"groups", rows.size()},
                   {"areas", areas},
                   {"msgs", msgs},
                   {"bytes", bytes}};
  doc["groups"] = std::move(groups);
  write_doc(out, doc);
}

void json_report_writer::dead_area_report(platform::text_writer& out,
                                          const report_input& in) {
  json doc = report_head("dead_areas", in);
  doc["days"] = in.opts.dead_days;
  doc["totals"] = {{"areas", in.table.size()}};
  json areas = json::array();
  for (const auto& entry : in.table.entries) {
    in.prog.tick();
    json area = json::object();
    area["tag"] = cp437_to_utf8(entry->tag.data());
    area["group"] = entry->group;
    area["type"] = std::string(1, type_letter(entry->type));
    area["status"] = status_text(entry->status);
    area["last_traffic"] = time_value(dead_last_traffic(*entry), in);
    area["days"] = dead_days_of(*entry, in);
    areas.push_back(std::move(area));
  }
  doc["areas"] = std::move(areas);
  write_doc(out, doc);
}

}  // namespace vornel
