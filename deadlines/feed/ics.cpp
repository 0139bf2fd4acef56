#include "deadlines/feed/ics.h"

#include <libical/ical.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "util/text.h"

namespace torv::deadlines::feed {

namespace {

// FNV-1a, 64 bits: fixed by its definition, so the same deadline gives the
// same UID on every machine and in every version of the program.
uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// UTF-8 for a text property; a control character (only damage puts one in
// a field) becomes a blank, since iCalendar text may not hold one.
std::string Utf8(std::string_view cp1252) {
  std::string s = Cp1252ToUtf8(cp1252);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return s;
}

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// The component as text, in the buffer libical hands over to us.
std::string Serialized(icalcomponent* c) {
  char* text = icalcomponent_as_ical_string_r(c);
  if (!text) throw std::runtime_error("the calendar could not be written out");
  std::string s(text);
  std::free(text);
  return s;
}

icaltimetype DateValue(const Date& date) {
  icaltimetype t = icaltime_null_date();
  t.year = date.year();
  t.month = date.month();
  t.day = date.day();
  return t;
}

// A local time of kZone, on `date` at `minutes` after midnight (24:00 and
// later run into the next days).
icalproperty* ZonedTime(icalproperty* (*make)(icaltimetype), const Date& date, int minutes) {
  icaltimetype t = DateValue(date.AddDays(minutes / (24 * 60)));
  t.is_date = 0;
  t.hour = minutes % (24 * 60) / 60;
  t.minute = minutes % 60;
  t.second = 0;
  icalproperty* p = make(t);
  icalproperty_add_parameter(p, icalparameter_new_tzid(kZone));
  return p;
}

void AddText(icalcomponent* c, icalproperty* (*make)(const char*), const std::string& utf8) {
  if (!utf8.empty()) icalcomponent_add_property(c, make(utf8.c_str()));
}

// "Label: value" lines of the values that are not empty.
std::string LabelledLines(std::initializer_list<std::pair<const char*, const std::string*>> lines) {
  std::string s;
  for (const auto& [label, value] : lines) {
    if (value->empty()) continue;
    if (!s.empty()) s += '\n';
    s += label;
    s += ' ';
    s += Utf8(*value);
  }
  return s;
}

}  // namespace

std::string UidMaker::Next(const Deadline& d) {
  std::string slot = d.date.Dtos();
  if (d.minutes) {
    char hhmm[16];
    std::snprintf(hhmm, sizeof hhmm, "T%02d%02d", *d.minutes / 60, *d.minutes % 60);
    slot += hhmm;
  }
  if (slot != slot_) {
    slot_ = slot;
    seen_.clear();
  }
  const uint64_t kind = Fnv1a(d.caseCode + '\x1f' + d.activity);
  const int rank = ++seen_[kind];
  char tail[48];
  std::snprintf(tail, sizeof tail, "-%016llx-%d@torv", static_cast<unsigned long long>(kind), rank);
  return slot + tail;
}

IcsWriter::IcsWriter(platform::WriteBytes write, int64_t stamp) : write_(std::move(write)), stamp_(stamp) {}

void IcsWriter::Begin() {
  icaltimezone* zone = icaltimezone_get_builtin_timezone(kZone);
  icalcomponent* zoneData = zone ? icaltimezone_get_component(zone) : nullptr;
  if (!zoneData)
    throw std::runtime_error(std::string("this system has no time zone data for ") + kZone +
                             " (the tzdata package)");
  Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//TORV//Agenda//IT"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_method(ICAL_METHOD_PUBLISH));
  // The names calendar programs show for a subscription.
  for (auto [name, value] : {std::pair{"X-WR-CALNAME", "Agenda"}, std::pair{"X-WR-TIMEZONE", kZone}}) {
    icalproperty* p = icalproperty_new_x(value);
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(calendar.get(), p);
  }
  // The zone's rules from 1970 on, under its plain name: clients know
  // "Europe/Rome", and the rules carry every change of the years a
  // deadline can fall in.
  icalcomponent* vtimezone = icalcomponent_new_clone(zoneData);
  icaltimezone_truncate_vtimezone(vtimezone, icaltime_from_string("19700101T000000Z"), icaltime_null_time(), 0);
  icalproperty_set_tzid(icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY), kZone);
  icalcomponent_add_component(calendar.get(), vtimezone);

  const std::string text = Serialized(calendar.get());
  const size_t end = text.rfind("END:VCALENDAR");
  if (end == std::string::npos) throw std::runtime_error("the calendar could not be written out");
  write_(std::string_view(text).substr(0, end));
  tail_ = text.substr(end);
}

void IcsWriter::Add(const Deadline& d, const std::string& uid) {
  Component event(icalcomponent_new(ICAL_VEVENT_COMPONENT));
  icalcomponent* e = event.get();
  icalcomponent_add_property(e, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(
      e, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(time_t(stamp_), 0, icaltimezone_get_utc_timezone())));
  if (d.minutes) {
    icalcomponent_add_property(e, ZonedTime(icalproperty_new_dtstart, d.date, *d.minutes));
    icalcomponent_add_property(e, ZonedTime(icalproperty_new_dtend, d.date, *d.minutes + 60));
  } else {
    icalcomponent_add_property(e, icalproperty_new_dtstart(DateValue(d.date)));
    icalcomponent_add_property(e, icalproperty_new_dtend(DateValue(d.date.AddDays(1))));
  }
  icalcomponent_add_property(e, icalproperty_new_summary(Utf8(d.activity).c_str()));
  std::string location = d.court;
  if (!d.section.empty()) location += (location.empty() ? "" : ", ") + std::string("sezione ") + d.section;
  AddText(e, icalproperty_new_location, Utf8(location));
  AddText(e, icalproperty_new_description,
          LabelledLines({{"Cliente:", &d.client},
                       {"Controparte:", &d.opposing},
                       {"Oggetto:", &d.subject},
                       {"Magistrato:", &d.judge},
                       {"Ruolo:", &d.docket}}));
  write_(Serialized(e));
}

void IcsWriter::End() { write_(tail_); }

}  // namespace torv::deadlines::feed
