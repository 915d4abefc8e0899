#pragma once
#include <string>

class PieceList;
struct Session;

// A join that keeps the file's checksum cards true: the pieces are copied
// into the output, and before the output gets its name each HDU whose
// header holds CHECKSUM or DATASUM is checked and sealed anew. Data that
// don't sum to their header's DATASUM were not the ones it was sealed
// with: the join is refused and nothing is made. With `write_datasum`,
// DATASUM is set from the data instead, for data changed on purpose.
// `pieces` are the pieces in order; `path` the output's.
void join_sealed(Session& session, PieceList& pieces, const std::string& path, bool write_datasum);
