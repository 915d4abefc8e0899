#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The one-line report of a long copy, for a person watching it: bytes
// copied, percent of the source, rate. It appears once the copy has run for
// about a second, is redrawn in place a few times a second, and is erased
// when the copy ends, so that the screen is left as it would be without it.
// Whoever makes one decides where it is drawn (only ever on a terminal);
// a copy without one costs no clock reading at all. The line never reaches
// the terminal's last column, so it never wraps: a narrow terminal gets a
// shorter form of it.
class CopyProgress {
 public:
  using Draw = std::function<void(std::string_view)>;
  // The terminal's width in columns at each drawing; 0 when it can't be told.
  using Columns = std::function<size_t()>;
  // Whether the program was stopped and continued since the last asking:
  // the line is then drawn afresh, as the screen no longer holds it.
  using Continued = std::function<bool()>;
  explicit CopyProgress(Draw draw, Columns columns = {}, Continued continued = {})
      : draw_(std::move(draw)), columns_(std::move(columns)), continued_(std::move(continued)) {}

  // A copy of `total` bytes begins (all the pieces of a join together).
  void begin(int64_t total);

  // After each piece copied: one reading of the clock, no more.
  void advance(uint64_t bytes) {
    done_ += bytes;
    tick();
  }

  // The copy is over: the line, if shown, is erased.
  void end();

  bool shown() const { return width_ > 0; }

  // "  1.50 GiB of 4.00 GiB (37%), 812.3 MiB/s", or the longest shorter form
  // of it that has fewer characters than `columns` (0: no limit): without
  // the rate, without the total, the percent alone, cut.
  static std::string line(uint64_t done, int64_t total, double seconds, size_t columns = 0);

  static constexpr auto FIRST_AFTER = std::chrono::milliseconds(1000);
  static constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);

 private:
  using Clock = std::chrono::steady_clock;
  void tick();

  Draw draw_;
  Columns columns_;
  Continued continued_;
  int64_t total_ = 0;
  uint64_t done_ = 0;
  bool running_ = false;
  Clock::time_point started_{};
  Clock::time_point next_draw_{};
  size_t width_ = 0;  // of the line on screen; 0 when none is
};
