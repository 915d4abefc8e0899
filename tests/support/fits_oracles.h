#pragma once
// Established FITS tools as judges of the files the program makes.
#include <cstddef>
#include <string>
#include <vector>

// Whether python3-astropy and fitsverify are on the machine.
bool fits_oracles_available();

// Skips the test when the oracles are missing, or fails it where they are
// required (FITSPARTS_REQUIRE_ORACLES set, as in CI).
#define REQUIRE_FITS_ORACLES()                                               \
  do {                                                                       \
    if (!fits_oracles_available()) {                                         \
      if (std::getenv("FITSPARTS_REQUIRE_ORACLES")) {                        \
        FAIL() << "python3-astropy and fitsverify are required but missing"; \
      }                                                                      \
      GTEST_SKIP() << "python3-astropy or fitsverify missing";               \
    }                                                                        \
  } while (0)

// Writes a fixture made by astropy, one of the kinds of make_fixture.py.
void make_fits_fixture(const std::string& kind, const std::string& path);

bool astropy_opens(const std::string& path);
bool fitsverify_passes(const std::string& path);

// Whether astropy reads the same data from every HDU of both files.
bool astropy_same_data(const std::string& a, const std::string& b);

// Where astropy finds each HDU's header and data, in file order; empty when
// it cannot open the file.
struct HduOffsets {
  size_t header = 0;
  size_t data = 0;
};
std::vector<HduOffsets> astropy_offsets(const std::string& path);
