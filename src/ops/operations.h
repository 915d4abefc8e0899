#pragma once

struct Session;

// The eleven menu operations. Each does its whole dialogue and file work
// and reports giving up only through the session's front end.
void create_hdr(Session& session);
void create_txt(Session& session);
void create_img(Session& session);
void create_ibg(Session& session);
void create_dat(Session& session);
void create_fit(Session& session);
void split_table(Session& session);
void join_table(Session& session);
void split_compressed(Session& session);
void join_compressed(Session& session);
void hdr_from_txt(Session& session);

// The command line's operations on every HDU of a file, beyond the menu's.
void list_hdus(Session& session);
void split_hdus(Session& session);
// A join of any number of pieces in order, or of the pieces a NAME.parts
// lists; from two pieces, the menu's choice 6.
void join_pieces(Session& session);
// Every HDU's CHECKSUM and DATASUM checked against its bytes.
void verify_hdus(Session& session);
