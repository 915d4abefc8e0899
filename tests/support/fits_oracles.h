#pragma once
// Established FITS tools as judges of the files the program makes.
#include <string>

// Whether python3-astropy and fitsverify are on the machine.
bool fits_oracles_available();

// Skips the test when the oracles are missing, or fails it where they are
// required (FITSPARTS_REQUIRE_ORACLES set, as in CI).
#define REQUIRE_FITS_ORACLES()                                                   \
  do {                                                                           \
    if (!fits_oracles_available()) {                                             \
      if (std::getenv("FITSPARTS_REQUIRE_ORACLES")) {                            \
        FAIL() << "python3-astropy and fitsverify are required but missing";     \
      }                                                                          \
      GTEST_SKIP() << "python3-astropy or fitsverify missing";                   \
    }                                                                            \
  } while (0)

// Writes a fixture made by astropy: image_multiblock, image_with_extensions,
// bintable (data holding CR LF and 0x1A bytes), ascii_table, compressed.
void make_fits_fixture(const std::string& kind, const std::string& path);

bool astropy_opens(const std::string& path);
bool fitsverify_passes(const std::string& path);
