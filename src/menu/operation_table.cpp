#include "menu/operation_table.h"

#include "ops/operations.h"

const std::array<OperationRow, 11> OPERATIONS = {{
    {1, "hdr", create_hdr, 1, "FITS...", "NAME.hdr: the primary header, byte for byte"},
    {2, "txt", create_txt, 1, "FITS...", "NAME.txt: the primary header, one card a line"},
    {3, "img", create_img, 1, "FITS...", "NAME.img: everything after the primary header"},
    {4, "ibg", create_ibg, 1, "FITS...", "NAME.ibg: the same as img"},
    {5, "dat", create_dat, 1, "FITS...", "NAME.dat: the same as img"},
    {6, "join", create_fit, 2, "HDR DATA", "NAME.fit: the header, then the data"},
    {7, "split-tab", split_table, 1, "FITS...", "NAME.hdr, NAME.hdx, NAME.tab"},
    {8, "join-tab", join_table, 3, "HDR HDX TAB", "NAME.fit"},
    {9, "split-imq", split_compressed, 1, "FITS...", "NAME.hdr, NAME.hdx, NAME.imq"},
    {10, "join-imq", join_compressed, 3, "HDR HDX IMQ", "NAME.fit"},
    {11, "txt2hdr", hdr_from_txt, 1, "TXT...", "NAME.hdr of whole blocks, from a text header"},
}};
