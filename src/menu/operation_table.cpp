/*
 * Defines the one table that both the menu and the command line use to find an operation, pairing
 * each function with its input count, help texts and flags.
 */
#include "menu/operation_table.h"

#include "ops/operations.h"

// Rows are filled by position, so a new field in the middle of `OperationRow` would shift the
// values after it. Fields left off the end keep their defaults: `join-tab` stops at its help text,
// so it has no separate command line function and makes one output. The last four values of
// `verify` mean JSON yes, one output no, quiet yes, after HDU choice yes. The first eleven rows
// must stay in menu order, as the menu indexes by choice minus one.
const std::array<OperationRow, 14> OPERATIONS = {{
    {1, "hdr", create_hdr, EACH_INPUT, "FITS...", "NAME.hdr: the primary header, byte for byte",
     nullptr, true},
    {2, "txt", create_txt, EACH_INPUT, "FITS...", "NAME.txt: the primary header, one card a line",
     nullptr, true},
    {3, "img", create_img, EACH_INPUT, "FITS...", "NAME.img: everything after the primary header",
     nullptr, true},
    {4, "ibg", create_ibg, EACH_INPUT, "FITS...", "NAME.ibg: the same as img", nullptr, true},
    {5, "dat", create_dat, EACH_INPUT, "FITS...", "NAME.dat: the same as img", nullptr, true},
    {6, "join", create_fit, PIECES_OR_MANIFEST, "PIECE...",
     "NAME.fit: the pieces in order, or those NAME.parts lists", join_pieces},
    {7, "split-tab", split_table, EACH_INPUT, "FITS...", "NAME.hdr, NAME.hdx, NAME.tab", nullptr,
     false, false, false},
    {8, "join-tab", join_table, 3, "HDR HDX TAB", "NAME.fit"},
    {9, "split-imq", split_compressed, EACH_INPUT, "FITS...", "NAME.hdr, NAME.hdx, NAME.imq",
     nullptr, false, false, false},
    {10, "join-imq", join_compressed, 3, "HDR HDX IMQ", "NAME.fit"},
    {11, "txt2hdr", hdr_from_txt, EACH_INPUT, "TXT...",
     "NAME.hdr of whole blocks, from a text header"},
    {0, "list", list_hdus, ALL_INPUTS, "FITS...", "the HDUs of each file, one a line", nullptr,
     true, true, false},
    {0, "split", split_hdus, EACH_INPUT, "FITS...",
     "NAME.N.hdr and NAME.N.dat of every HDU N, and NAME.parts", nullptr, false, false, false,
     false, true},
    {0, "verify", verify_hdus, ALL_INPUTS, "FITS...",
     "checks every HDU's CHECKSUM and DATASUM, and the file's structure", nullptr, true, true,
     false, true},
}};
