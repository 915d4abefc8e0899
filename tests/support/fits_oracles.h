#pragma once
// Established FITS tools as judges of the files the program makes.
#include <cstddef>
#include <string>
#include <vector>

// The oracles are looked for on PATH: fitsverify, and the first python3
// there that imports astropy, else /usr/bin/python3 if it does.
inline constexpr const char* PYTHON_ORACLE = "python3 with astropy";
bool fits_oracles_available();
// The missing ones by name, "fitsverify, python3 with astropy"; empty when
// both are there.
std::string missing_fits_oracles();
// Counts a case skipped for want of an oracle, for the line that ends the
// suite's run.
void record_fits_oracle_skip();

// Skips the test when an oracle is missing, or fails it where they are
// required (FITSPARTS_REQUIRE_ORACLES set, as in CI).
#define REQUIRE_FITS_ORACLES()                                                     \
  do {                                                                             \
    if (!fits_oracles_available()) {                                               \
      if (std::getenv("FITSPARTS_REQUIRE_ORACLES")) {                              \
        FAIL() << "FITS oracles required but missing: " << missing_fits_oracles(); \
      }                                                                            \
      record_fits_oracle_skip();                                                   \
      GTEST_SKIP() << "FITS oracles missing: " << missing_fits_oracles();          \
    }                                                                              \
  } while (0)

// Writes a fixture made by astropy, one of the kinds of make_fixture.py.
void make_fits_fixture(const std::string& kind, const std::string& path);

bool astropy_opens(const std::string& path);
bool fitsverify_passes(const std::string& path);

// Whether astropy reads the same data from every HDU of both files.
bool astropy_same_data(const std::string& a, const std::string& b);

// Where astropy finds each HDU's header and data, and the length of its
// data area, in file order; empty when it cannot open the file.
struct HduOffsets {
  size_t header = 0;
  size_t data = 0;
  size_t data_span = 0;
};
std::vector<HduOffsets> astropy_offsets(const std::string& path);

// Writes a file whose HDUs astropy sealed with CHECKSUM and DATASUM, one of
// the kinds of astropy_checksums.py.
void make_sealed_fixture(const std::string& kind, const std::string& path);

// astropy's verdict on each HDU's CHECKSUM and DATASUM, in file order:
// "ok", "bad" or "absent" each; empty when it cannot open the file.
struct SealVerdict {
  std::string checksum;
  std::string datasum;
  friend bool operator==(const SealVerdict&, const SealVerdict&) = default;
};
std::vector<SealVerdict> astropy_seal_verdicts(const std::string& path);

// What fitsverify says of a file: its errors and its warnings.
struct FitsverifyCount {
  int errors = -1;
  int warnings = -1;
};
FitsverifyCount fitsverify_count(const std::string& path);
