/*
 * Walks a file from HDU to HDU, reading headers and stepping over data. Each header is scanned
 * once: a visitor checks its first card and collects the keywords from the rest, and only when the
 * scan is complete are the mandatory values checked and the data's size worked out. That size
 * gives the offset of the next header. A failure fills the WalkFault and comes back as false
 * through every level, and the walk then stays stopped.
 */
#include "fits/hdu_walk.h"

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "files/stream.h"
#include "fits/header_scanner.h"

namespace {

constexpr int64_t MAX_AXES = 999;

std::string hdu_name(size_t number) { return "HDU " + std::to_string(number); }

// The values of the mandatory keywords as they are met, the first of each.
struct HeaderValues {
  // An empty slot means the keyword was not met; a card without a usable value still fills its
  // slot, so the two get different faults.
  std::optional<KeywordValue> bitpix, naxis, pcount, gcount;
  std::vector<std::pair<int64_t, KeywordValue>> axes;  // NAXISn, as met
};

// n of a keyword NAXISn (1 to 999, no leading zero); 0 for any other.
int64_t axis_number(std::string_view keyword) {
  // "NAXIS" alone is the count of axes, not an axis, and a leading zero as in NAXIS01 makes it
  // another keyword.
  if (!keyword.starts_with("NAXIS") || keyword.size() == 5 || keyword[5] == '0') return 0;
  int64_t n = 0;
  for (char c : keyword.substr(5)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool is_kept(std::string_view keyword) {
  for (const char* kept : KEPT_KEYWORDS) {
    if (keyword == kept) return true;
  }
  return false;
}

void take_card(const char* card, size_t index, HeaderValues& values, Hdu& hdu) {
  const std::string_view keyword = card_keyword(card);
  auto first = [&](std::optional<KeywordValue>& slot) {
    // A repeated keyword does not replace the first.
    if (!slot) slot = card_keyword_value(card);
  };
  if (keyword == "BITPIX") {
    first(values.bitpix);
  } else if (keyword == "NAXIS") {
    first(values.naxis);
  } else if (keyword == "PCOUNT") {
    first(values.pcount);
  } else if (keyword == "GCOUNT") {
    first(values.gcount);
  } else if (const int64_t n = axis_number(keyword); n > 0) {
    for (const auto& [seen, value] : values.axes) {
      if (seen == n) return;
    }
    values.axes.emplace_back(n, card_keyword_value(card));
  } else if (is_kept(keyword) && !hdu.find(keyword)) {
    // Appended in card order; the index lets a later step rewrite this very card.
    hdu.kept.push_back({std::string(keyword), card_keyword_value(card), index});
  }
}

// Words the faults of one header's keywords. The two fault methods return false, so that a check
// can report and fail in one return statement.
class HeaderCheck {
 public:
  HeaderCheck(Hdu& hdu, WalkFault& fault) : hdu_(hdu), fault_(fault) {}

  bool missing(const std::string& keyword) {
    fault_.kind = WalkFault::Kind::missing_keyword;
    fault_.message = hdu_name(hdu_.number) + " has no " + keyword + " keyword";
    return false;
  }
  bool impossible(const std::string& keyword, const KeywordValue& value) {
    fault_.kind = WalkFault::Kind::impossible_value;
    fault_.message =
        hdu_name(hdu_.number) + " has an impossible " + keyword + " (" +
        (value.kind == KeywordValue::Kind::none ? std::string("no value") : value.text) + ")";
    return false;
  }
  // The integer value of a mandatory keyword, at least `least`.
  bool integer(const std::string& keyword, const std::optional<KeywordValue>& value, int64_t least,
               int64_t& out) {
    if (!value) return missing(keyword);
    // A value of another type, such as a string, is as impossible as one that is too small.
    if (value->kind != KeywordValue::Kind::integer || value->integer < least) {
      return impossible(keyword, *value);
    }
    out = value->integer;
    return true;
  }

 private:
  Hdu& hdu_;
  WalkFault& fault_;
};

// The mandatory keywords, and from them the data's size.
bool check_keywords(const HeaderValues& values, Hdu& hdu, WalkFault& fault) {
  HeaderCheck check(hdu, fault);
  int64_t bitpix = 0;
  // No lower bound here, since -32 and -64 are valid; the list below does the narrowing.
  if (!check.integer("BITPIX", values.bitpix, INT64_MIN, bitpix)) return false;
  if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 &&
      bitpix != -64) {
    return check.impossible("BITPIX", *values.bitpix);
  }
  hdu.bitpix = static_cast<int>(bitpix);
  int64_t naxis = 0;
  if (!check.integer("NAXIS", values.naxis, 0, naxis)) return false;
  // Tested before the axes are allocated, so that a wild NAXIS can't ask for a huge vector.
  if (naxis > MAX_AXES) return check.impossible("NAXIS", *values.naxis);
  hdu.axes.assign(static_cast<size_t>(naxis), 0);
  for (int64_t n = 1; n <= naxis; ++n) {
    const std::string keyword = "NAXIS" + std::to_string(n);
    std::optional<KeywordValue> value;
    for (const auto& [seen, given] : values.axes) {
      // Cards numbered above NAXIS are never looked up, and a gap in the numbers leaves `value`
      // empty, which is reported as a missing keyword.
      if (seen == n) value = given;
    }
    if (!check.integer(keyword, value, 0, hdu.axes[static_cast<size_t>(n - 1)])) return false;
  }
  // The optional keywords raise no fault: one with a value of the wrong type is treated as if it
  // were not there.
  if (const KeptKeyword* card = hdu.find("EXTNAME");
      card && card->value.kind == KeywordValue::Kind::string) {
    hdu.extname = card->value.text;
  }
  if (const KeptKeyword* card = hdu.find("EXTVER");
      card && card->value.kind == KeywordValue::Kind::integer) {
    hdu.extver = card->value.integer;
  }
  if (const KeptKeyword* card = hdu.find("ZIMAGE")) {
    hdu.zimage = card->value.kind == KeywordValue::Kind::logical && card->value.logical;
  }
  const KeptKeyword* groups = hdu.find("GROUPS");
  // Needs the axes filled in above, and must be settled before PCOUNT and GCOUNT, which a primary
  // has to give only when this is true.
  hdu.groups = hdu.number == 0 && naxis >= 1 && hdu.axes[0] == 0 && groups &&
               groups->value.kind == KeywordValue::Kind::logical && groups->value.logical;
  // A primary array has neither parameters nor groups; random groups and
  // every extension say how many.
  if (hdu.number != 0 || hdu.groups) {
    if (!check.integer("PCOUNT", values.pcount, 0, hdu.pcount)) return false;
    if (!check.integer("GCOUNT", values.gcount, 0, hdu.gcount)) return false;
  }

  // The size is (PCOUNT + product of the axes) * GCOUNT * bytes per element. A plain primary keeps
  // the defaults 0 and 1, so the same formula serves. Random groups with NAXIS2 = 10, PCOUNT = 6,
  // GCOUNT = 3 and BITPIX = 16 have (10 + 6) * 3 * 2 = 96 bytes. With NAXIS = 0 there is no data,
  // whatever PCOUNT says.
  int64_t size = 0;
  if (naxis > 0) {
    // Random groups have no data along their first axis, NAXIS1 = 0.
    int64_t elements = 1;
    bool overflow = false;
    for (size_t i = hdu.groups ? 1 : 0; i < hdu.axes.size(); ++i) {
      // Once a product has overflowed, the remaining axes are not multiplied in, so the flag can't
      // be lost.
      overflow = overflow || __builtin_mul_overflow(elements, hdu.axes[i], &elements);
    }
    if (overflow || __builtin_add_overflow(elements, hdu.pcount, &elements) ||
        __builtin_mul_overflow(elements, hdu.gcount, &elements) ||
        __builtin_mul_overflow(elements, (bitpix < 0 ? -bitpix : bitpix) / 8, &size)) {
      // No true size is negative, as each factor was checked to be at least 0; -1 can therefore
      // stand for overflow and share the fault below.
      size = -1;
    }
  }
  int64_t padded = 0;
  if (size < 0 || __builtin_add_overflow(size, static_cast<int64_t>(BLOCK_SIZE) - 1, &padded)) {
    fault.kind = WalkFault::Kind::impossible_value;
    fault.message = hdu_name(hdu.number) + " has data too large for any file";
    return false;
  }
  hdu.data_size = size;
  // Rounds up to whole blocks: 80000 bytes become 82879 / 2880 = 28 blocks, or 80640 bytes, and 0
  // stays 0.
  hdu.data_length = padded / static_cast<int64_t>(BLOCK_SIZE) * static_cast<int64_t>(BLOCK_SIZE);
  return true;
}

bool read_failed(WalkFault& fault) {
  fault.kind = WalkFault::Kind::read_failed;
  // A failure that left errno at 0 is still reported as an error, as EIO.
  fault.error = errno != 0 ? errno : EIO;
  fault.message.clear();
  return false;
}

}  // namespace

namespace {

// Takes the cards of one header as the scan reads them: the first must
// begin the HDU, the others give the keywords.
class HduCards final : public CardVisitor {
 public:
  // The Hdu and the fault are held by reference and written during the scan, so both must outlive
  // this object.
  HduCards(Hdu& hdu, WalkFault& fault, int64_t offset, int64_t size)
      : hdu_(hdu), fault_(fault), offset_(offset), size_(size) {}

  bool card(const char* card, size_t length, size_t index) override {
    // Short pieces and the END card give no keywords; the scan itself tracks whether the header is
    // complete.
    if (index > 0) {
      if (length == CARD_SIZE && !is_end_card(card, length)) take_card(card, index, values_, hdu_);
      return true;
    }
    // A first piece shorter than a card gets an empty keyword, so it fails the tests below without
    // its bytes being read as a card.
    const KeywordValue first = length == CARD_SIZE ? card_keyword_value(card) : KeywordValue{};
    const std::string_view keyword = length == CARD_SIZE ? card_keyword(card) : std::string_view();
    if (hdu_.number == 0) {
      // SIMPLE = F is refused just like a missing SIMPLE.
      if (keyword == "SIMPLE" && first.kind == KeywordValue::Kind::logical && first.logical) {
        return true;
      }
      fault_.kind = WalkFault::Kind::not_fits;
      fault_.message = "not a FITS file (it does not begin with SIMPLE = T)";
      return false;
    }
    if (keyword != "XTENSION") {
      fault_.kind = WalkFault::Kind::not_an_hdu;
      // Counts all bytes from here to the end of the file: with 10000 bytes and an offset of 8640,
      // it reports 1360.
      fault_.message = "the " + std::to_string(size_ - offset_) + " bytes from byte " +
                       std::to_string(offset_) + ", after " + hdu_name(hdu_.number - 1) +
                       ", are not an HDU (they do not begin with XTENSION)";
      return false;
    }
    if (first.kind != KeywordValue::Kind::string || first.text.empty()) {
      HeaderCheck(hdu_, fault_).impossible("XTENSION", first);
      return false;
    }
    hdu_.xtension = first.text;
    return true;
  }
  const HeaderValues& values() const { return values_; }

 private:
  Hdu& hdu_;
  WalkFault& fault_;
  int64_t offset_;
  int64_t size_;
  HeaderValues values_;
};

}  // namespace

bool read_hdu_header(Stream& source, int64_t offset, int64_t size, size_t number, Hdu& hdu,
                     WalkFault& fault) {
  // Starts from an empty Hdu, so a caller can reuse one: cards kept from an earlier header would
  // otherwise block this header's, as only the first of a keyword is taken.
  hdu = Hdu{};
  hdu.number = number;
  hdu.header_offset = offset;
  fault = WalkFault{};
  // A stream that stands at the offset keeps what it has read ahead.
  errno = 0;
  if (source.position() != offset && !source.seek(offset)) return read_failed(fault);
  HduCards cards(hdu, fault, offset, size);
  const HeaderScan scan = scan_header(source, CardAction::measure, nullptr, &cards);
  // Tested before completeness, since a failed read also leaves the header unfinished and would
  // pass for a truncated file.
  if (scan.read_failed) return read_failed(fault);
  // The visitor has already filled in the fault when it stops the scan.
  if (scan.stopped) return false;
  // Not even a first card: the HDU does not begin as it must.
  if (scan.count == 0 && !cards.card("", 0, 0)) return false;
  if (!scan.complete()) {
    fault.kind = WalkFault::Kind::truncated_header;
    fault.message =
        "ends inside the header of " + hdu_name(number) + ", which begins at byte " +
        std::to_string(offset) +
        (scan.found_end ? ": the block of its END card is cut short" : ": there is no END card");
    return false;
  }
  hdu.header_length = static_cast<int64_t>(scan.extent);
  hdu.data_offset = offset + hdu.header_length;
  // The data's length is set only here, so `hdu.end()` means nothing until this has succeeded.
  return check_keywords(cards.values(), hdu, fault);
}

HduWalk::HduWalk(Stream& source) : source_(source), size_(source.file_size()) {
  // A file whose size can't be had fails at once; the first call of `next` then returns false.
  if (size_ < 0) {
    failed_ = true;
    fault_.kind = WalkFault::Kind::read_failed;
    fault_.error = errno != 0 ? errno : EIO;
  }
}

bool HduWalk::next(Hdu& hdu) {
  // Reaching the end counts as success only after one HDU: an empty file still goes to the header
  // reader, which gives the fault.
  if (failed_ || (count_ > 0 && offset_ == size_)) return false;
  if (!read_hdu_header(source_, offset_, size_, count_, hdu, fault_)) {
    failed_ = true;
    return false;
  }
  // Subtracting from the size avoids adding a data length that may be close to the 64-bit limit.
  if (hdu.data_length > size_ - hdu.data_offset) {
    failed_ = true;
    fault_.kind = WalkFault::Kind::truncated_data;
    fault_.message = "ends inside the data of " + hdu_name(hdu.number) + ": its " +
                     std::to_string(hdu.data_length) + "-byte data area begins at byte " +
                     std::to_string(hdu.data_offset) + ", and the file ends at byte " +
                     std::to_string(size_);
    return false;
  }
  // The offset moves only once the data is known to fit, so it can't pass the size, and equality
  // is enough to detect the end.
  offset_ = hdu.end();
  ++count_;
  return true;
}
