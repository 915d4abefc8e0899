#include "files/progress.h"

#include <cstdio>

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

std::string CopyProgress::line(uint64_t done, int64_t total, double seconds) {
  std::string text = "  " + amount(static_cast<double>(done));
  if (total > 0) {
    const uint64_t whole = static_cast<uint64_t>(total);
    const unsigned percent = static_cast<unsigned>(done >= whole ? 100 : done * 100 / whole);
    text += " of " + amount(static_cast<double>(total)) + " (" + std::to_string(percent) + "%)";
  }
  if (seconds > 0) text += ", " + amount(static_cast<double>(done) / seconds) + "/s";
  return text;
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
  if (now < next_draw_) return;
  next_draw_ = now + REDRAW_EVERY;
  std::string text = line(done_, total_, std::chrono::duration<double>(now - started_).count());
  // Blanks over whatever a longer line before left on screen.
  const size_t width = text.size();
  if (width < width_) text.append(width_ - width, ' ');
  width_ = width;
  draw_("\r" + text + "\r");
}

void CopyProgress::end() {
  if (width_ > 0) draw_("\r" + std::string(width_, ' ') + "\r");
  width_ = 0;
  running_ = false;
}
