// The command line's list: the HDUs of each file, one line each, in
// columns for a person or as one JSON document for a script. Only the
// headers are read; the data are passed over.
#include <cerrno>
#include <optional>
#include <cstdio>
#include <string>

#include "files/stream.h"
#include "fits/hdu_choice.h"
#include "fits/hdu_walk.h"
#include "console/front_end.h"
#include "ops/hdu_source.h"
#include "ops/json_text.h"
#include "ops/operation_support.h"
#include "ops/operations.h"
#include "ops/session.h"

namespace {

std::string axes_text(const Hdu& hdu) {
  std::string text;
  for (size_t i = 0; i < hdu.axes.size(); ++i) {
    if (i > 0) text += 'x';
    text += std::to_string(hdu.axes[i]);
  }
  return text;
}

std::string number(int64_t n) { return std::to_string(n); }

// What is printed goes out in large writes, not one a line: a file of many
// thousands of HDUs is listed in a few.
class Printer {
 public:
  explicit Printer(FrontEnd& front) : front_(front) {}
  ~Printer() { flush(); }
  void add(std::string_view text) {
    pending_ += text;
    if (pending_.size() >= 64 * 1024) flush();
  }
  void flush() {
    if (!pending_.empty()) front_.print(pending_);
    pending_.clear();
  }

 private:
  FrontEnd& front_;
  std::string pending_;
};

// The two forms of the listing, fed the same events.
class Listing {
 public:
  virtual ~Listing() = default;
  virtual void begin_file(const std::string& name) = 0;
  virtual void hdu(const Hdu& hdu) = 0;
  // The file could not be listed to its end: why, as the message says it.
  virtual void fault(const std::string& why) = 0;
  virtual void end_file() = 0;
  virtual void end() = 0;
};

class ColumnListing final : public Listing {
 public:
  explicit ColumnListing(Printer& out) : out_(out) {}
  void begin_file(const std::string& name) override {
    if (files_++ > 0) out_.add("\n");
    out_.add(name + ":\n");
    row("HDU", "KIND", "EXTNAME", "EXTVER", "BITPIX", "AXES", "HEADER AT", "LENGTH", "DATA AT",
        "LENGTH");
  }
  void hdu(const Hdu& hdu) override {
    row(number(static_cast<int64_t>(hdu.number)), hdu.kind(), hdu.extname.value_or(""),
        hdu.extver ? number(*hdu.extver) : "", number(hdu.bitpix), axes_text(hdu),
        number(hdu.header_offset), number(hdu.header_length), number(hdu.data_offset),
        number(hdu.data_length));
  }
  void fault(const std::string&) override {}
  void end_file() override {}
  void end() override {}

 private:
  void row(const std::string& hdu, const std::string& kind, const std::string& extname,
           const std::string& extver, const std::string& bitpix, const std::string& axes,
           const std::string& header_at, const std::string& header_length,
           const std::string& data_at, const std::string& data_length) {
    char line[512];
    std::snprintf(line, sizeof line, "%4s  %-16s  %-16s  %6s  %6s  %-13s  %12s  %10s  %12s  %12s",
                  hdu.c_str(), kind.c_str(), extname.c_str(), extver.c_str(), bitpix.c_str(),
                  axes.c_str(), header_at.c_str(), header_length.c_str(), data_at.c_str(),
                  data_length.c_str());
    std::string text = line;
    // A name or a kind longer than its column is cut by nothing: the line
    // is then as long as it needs. The blanks after the last column go.
    if (text.size() >= sizeof line - 1) {
      text = hdu + "  " + kind + "  " + extname + "  " + extver + "  " + bitpix + "  " + axes +
             "  " + header_at + "  " + header_length + "  " + data_at + "  " + data_length;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out_.add(text + "\n");
  }
  Printer& out_;
  size_t files_ = 0;
};

class JsonListing final : public Listing {
 public:
  explicit JsonListing(Printer& out) : out_(out) { out_.add("["); }
  void begin_file(const std::string& name) override {
    out_.add(files_++ > 0 ? ",\n" : "\n");
    out_.add("{\"file\": " + json_string(name) + ", \"hdus\": [");
    hdus_ = 0;
  }
  void hdu(const Hdu& hdu) override {
    std::string text = hdus_++ > 0 ? ",\n  " : "\n  ";
    text += "{\"number\": " + number(static_cast<int64_t>(hdu.number)) +
            ", \"kind\": " + json_string(hdu.kind());
    if (hdu.extname) text += ", \"extname\": " + json_string(*hdu.extname);
    if (hdu.extver) text += ", \"extver\": " + number(*hdu.extver);
    text += ", \"bitpix\": " + number(hdu.bitpix) + ", \"axes\": [";
    for (size_t i = 0; i < hdu.axes.size(); ++i) {
      text += (i > 0 ? ", " : "") + number(hdu.axes[i]);
    }
    text += "], \"header_offset\": " + number(hdu.header_offset) +
            ", \"header_length\": " + number(hdu.header_length) +
            ", \"data_offset\": " + number(hdu.data_offset) +
            ", \"data_length\": " + number(hdu.data_length) +
            ", \"data_size\": " + number(hdu.data_size) + "}";
    out_.add(text);
  }
  void fault(const std::string& why) override { error_ = why; }
  void end_file() override {
    out_.add(hdus_ > 0 ? "\n]" : "]");
    if (!error_.empty()) out_.add(", \"error\": " + json_string(error_));
    out_.add("}");
    error_.clear();
  }
  void end() override { out_.add(files_ > 0 ? "\n]\n" : "]\n"); }

 private:
  Printer& out_;
  size_t files_ = 0;
  size_t hdus_ = 0;
  std::string error_;
};

void list_file(Session& session, Listing& listing, Printer& printer) {
  const std::string name = ask_name(session, "");
  const HduChoice* choice = chosen_hdu(session);
  listing.begin_file(choice ? name + "[" + choice->text + "]" : name);
  // What is printed comes first, the message after it.
  auto give_up = [&](const std::string& why, auto report) {
    listing.fault(why);
    listing.end_file();
    printer.flush();
    report();
  };
  Stream source;
  if (!source.open(path_on_host(session, name), StreamMode::read_binary)) {
    const Reason reason{source.open_error() != 0 ? source.open_error() : errno, {}};
    give_up(with_reason("Can't open " + name, reason),
            [&] { report_cant_open(session, name, reason); });
    return;
  }
  const ChosenWalk walked = walk_chosen_hdus(source, choice, [&](const Hdu& hdu) {
    listing.hdu(hdu);
    return true;
  });
  if (walked.fault) {
    give_up(walk_fault_text(name, *walked.fault),
            [&] { report_walk_fault(session, name, *walked.fault); });
    return;
  }
  if (walked.not_chosen) {
    give_up(name + ": " + *walked.not_chosen,
            [&] { report_about_file(session, name, *walked.not_chosen); });
    return;
  }
  listing.end_file();
}

}  // namespace

void list_hdus(Session& session) {
  Printer printer(session.front);
  ColumnListing columns(printer);
  JsonListing* json = nullptr;
  std::optional<JsonListing> json_listing;
  if (session.front.json()) json = &json_listing.emplace(printer);
  Listing& listing = json ? static_cast<Listing&>(*json) : columns;
  const size_t files = session.front.names_left();
  for (size_t i = 0; i < files; ++i) list_file(session, listing, printer);
  listing.end();
}
