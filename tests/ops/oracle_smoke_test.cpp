/*
 * Checks the two FITS oracles themselves: both must accept an astropy-made fixture and reject 2880
 * identical bytes, a block with no header cards.
 */
#include <gtest/gtest.h>

#include "fits_oracles.h"
#include "test_support.h"

TEST(FitsOracles, AcceptAFixtureAndRejectGarbage) {
  REQUIRE_FITS_ORACLES();
  TempDir dir;
  make_fits_fixture("bintable", dir / "t.fit");
  EXPECT_TRUE(astropy_opens(dir / "t.fit"));
  EXPECT_TRUE(fitsverify_passes(dir / "t.fit"));
  write_file(dir / "bad.fit", std::string(2880, 'x'));
  EXPECT_FALSE(astropy_opens(dir / "bad.fit"));
  EXPECT_FALSE(fitsverify_passes(dir / "bad.fit"));
}
