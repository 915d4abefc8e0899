#include "files/progress.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

std::string amount(double bytes) {
  static constexpr const char* UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (bytes >= 1024.0 && unit + 1 < std::size(UNITS)) {
    bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.2f %s", bytes, UNITS[unit]);
  return text;
}

}  // namespace

std::string CopyProgress::line(uint64_t done, int64_t total, double seconds, size_t columns) {
  const std::string copied = amount(static_cast<double>(done));
  std::string percent;
  std::string of_total;
  if (total > 0) {
    const uint64_t whole = static_cast<uint64_t>(total);
    percent = std::to_string(done >= whole ? 100 : done * 100 / whole) + "%";
    of_total = " of " + amount(static_cast<double>(total));
  }
  const std::string rate =
      seconds > 0 ? ", " + amount(static_cast<double>(done) / seconds) + "/s" : "";
  const std::string in_brackets = percent.empty() ? "" : " (" + percent + ")";
  // From the whole line to the least of it, each form a shortening of the
  // one before.
  const std::string forms[] = {
      "  " + copied + of_total + in_brackets + rate,
      "  " + copied + of_total + in_brackets,
      "  " + copied + in_brackets,
      copied + in_brackets,
      percent.empty() ? copied : percent,
  };
  if (columns == 0) return forms[0];
  // The last column stays free: a terminal that wraps on filling it would
  // put the cursor on the next line.
  const size_t room = columns - 1;
  for (const std::string& form : forms) {
    if (form.size() <= room) return form;
  }
  return forms[std::size(forms) - 1].substr(0, room);
}

void CopyProgress::begin(int64_t total) {
  running_ = true;
  total_ = total;
  done_ = 0;
  started_ = Clock::now();
  next_draw_ = started_ + FIRST_AFTER;
}

void CopyProgress::tick() {
  if (!running_) return;
  const Clock::time_point now = Clock::now();
  // After a stop the screen holds what the shell wrote meanwhile, and the
  // line is drawn afresh at once, on the line the cursor is on now.
  const bool continued = continued_ && continued_();
  if (continued && width_ > 0) {
    width_ = 0;
    next_draw_ = now;
  }
  if (now < next_draw_) return;
  next_draw_ = now + REDRAW_EVERY;
  const size_t columns = columns_ ? columns_() : 0;
  std::string text =
      line(done_, total_, std::chrono::duration<double>(now - started_).count(), columns);
  // Blanks over whatever a longer line before left on screen, as far as
  // the terminal is wide.
  const size_t width = text.size();
  const size_t cover = columns > 0 ? std::min(width_, columns - 1) : width_;
  if (width < cover) text.append(cover - width, ' ');
  width_ = width;
  draw_("\r" + text + "\r");
}

void CopyProgress::end() {
  // A line the screen no longer holds is not erased: the blanks would fall
  // on what stands there now.
  if (continued_ && continued_()) width_ = 0;
  if (width_ > 0) {
    // Made whole at once: gcc 12 at -O3 takes a literal added to a
    // temporary string for an overlapping copy (-Wrestrict).
    std::string blanks(width_ + 2, ' ');
    blanks.front() = '\r';
    blanks.back() = '\r';
    draw_(blanks);
  }
  width_ = 0;
  running_ = false;
}
