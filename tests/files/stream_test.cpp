// Streams on every host: the text translation in both directions, moving
// back over delivered bytes, the end-of-file indicator, the open modes and
// what a discard removes. What only POSIX can set up (links, FIFOs, other
// users, file-size limits) is in posix_stream_test.cpp.
#include "files/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/host_files.h"
#include "test_support.h"

namespace {

// Checks Stream byte for byte against simple models of the same rules. dos_text_delivers and
// with_crlf work on whole strings and know nothing of buffers, so they give the expected result
// for data laid across multiples of B, while read_all and read_n drive the stream in pieces of
// chosen sizes. The later tests cover the end-of-file flag, the open modes, discard, and gzip
// sources that are decoded while they are read. Tests that write an output close it before they
// look for the result under its name.
constexpr size_t B = Stream::BUFFER_SIZE;

// What a DOS text stream delivers for the bytes on disk, written out
// plainly: CR LF as LF, a lone CR kept, nothing from the first 0x1A on.
std::string dos_text_delivers(std::string_view disk) {
  std::string out;
  for (size_t i = 0; i < disk.size(); ++i) {
    // This test comes before the one for CR, and a CR in front of 0x1A is no part of a CR LF pair:
    // "a\r\x1a\n" gives "a\r".
    if (disk[i] == '\x1a') break;
    // Only the CR is dropped here; the LF is added on the next round. In "\r\r\n" the first CR is
    // followed by another CR and stays, so the result is "\r\n". The bounds check keeps a CR that
    // is the last byte.
    if (disk[i] == '\r' && i + 1 < disk.size() && disk[i + 1] == '\n') continue;
    out += disk[i];
  }
  return out;
}

// The model for writing. It never looks at the byte before an LF, so "\r\n" becomes "\r\r\n", just
// as the stream is expected to write it.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct ReadAll {
  std::string bytes;
  bool short_in_the_middle = false;  // a short read was followed by more data
};

// Reads until a count of 0 and notes whether a short count came before the end. With 5 bytes in
// chunks of 3, counts of 3, 2, 0 are right, while 2, 3, 0 set short_in_the_middle: a caller must
// be able to take a short count as the end of the data.
ReadAll read_all(Stream& stream, size_t chunk) {
  ReadAll result;
  std::string buffer(chunk, '\0');
  bool was_short = false;
  for (;;) {
    size_t n = stream.read(buffer.data(), chunk);
    if (n == 0) break;
    if (was_short) result.short_in_the_middle = true;
    result.bytes.append(buffer.data(), n);
    if (n < chunk) was_short = true;
  }
  return result;
}

// Makes a single read and cuts the string to the count returned, so a result shorter than n shows
// that the stream gave less than was asked for.
std::string read_n(Stream& stream, size_t n) {
  std::string buffer(n, '\0');
  buffer.resize(stream.read(buffer.data(), n));
  return buffer;
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// ---- writing a text stream -------------------------------------------------

struct TextWriteCase {
  const char* what;
  std::string handed;
  std::string on_disk;
};

TEST(StreamTextWrite, EveryLfBecomesCrLfAndNothingElseChanges) {
  // Strings with a NUL inside are built with an explicit length of 3; made from the bare literal
  // they would stop at the NUL.
  const std::vector<TextWriteCase> cases = {
      {"nothing", "", ""},
      {"one LF", "\n", "\r\n"},
      {"LF between letters", "a\nb", "a\r\nb"},
      {"two LFs", "\n\n", "\r\n\r\n"},
      {"a lone CR is written as it is", "a\rb", "a\rb"},
      {"CR LF handed gets a second CR", "\r\n", "\r\r\n"},
      {"0x1A and NUL are written unchanged", std::string("\x1a\0x", 3), std::string("\x1a\0x", 3)},
      {"bytes 0x80-0xFF unchanged", "\x80\xff\x0b", "\x80\xff\x0b"},
      {"a card ending in LF is 81 bytes on disk", std::string(79, 'K') + "\n",
       std::string(79, 'K') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, then byte by byte: the translation must not depend on how the
    // bytes are handed over.
    for (bool bytewise : {false, true}) {
      TempDir dir;
      Stream out;
      ASSERT_TRUE(out.open("t.txt", StreamMode::write_text));
      if (bytewise) {
        // For the empty case this loop makes no write at all, so the file must come into being
        // from the open and the close alone.
        for (char ch : c.handed) ASSERT_TRUE(out.write(&ch, 1));
      } else {
        ASSERT_TRUE(out.write(c.handed.data(), c.handed.size()));
      }
      ASSERT_TRUE(out.close());
      EXPECT_EQ(read_file("t.txt"), c.on_disk) << (bytewise ? "byte by byte" : "whole");
    }
  }
}

TEST(StreamTextWrite, CardEndingInLfPutsEightyOneBytesOnDisk) {
  TempDir dir;
  std::string c = card("SIMPLE  =                    T");
  // The LF takes the place of the card's last character, so 79 characters and CR LF make 81 bytes.
  c.back() = '\n';
  Stream out;
  ASSERT_TRUE(out.open("card.txt", StreamMode::write_text));
  ASSERT_TRUE(out.write(c.data(), c.size()));
  ASSERT_TRUE(out.close());
  std::string disk = read_file("card.txt");
  ASSERT_EQ(disk.size(), 81u);
  EXPECT_EQ(disk.substr(79), "\r\n");
  EXPECT_EQ(disk.substr(0, 79), c.substr(0, 79));
}

TEST(StreamTextWrite, LargeWritesAcrossTheBufferKeepEveryByte) {
  TempDir dir;
  std::string text = pattern_bytes(3 * B + 11, 7);
  // LFs right at and around the buffer's edges, where CR LF must not be
  // split or lost.
  for (size_t at : {B - 2, B - 1, B, 2 * B - 1, 2 * B, 2 * B + 1}) text[at] = '\n';
  // The sizes run from single bytes to 4 * B, which is more than the whole text and so hands it
  // over in one write. B - 1 and B make the pieces end beside or on the edge of the buffer.
  for (size_t piece : {size_t{1}, size_t{80}, size_t{7880}, B - 1, B, 4 * B}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Stream out;
    ASSERT_TRUE(out.open("big.txt", StreamMode::write_text));
    for (size_t at = 0; at < text.size(); at += piece) {
      ASSERT_TRUE(out.write(text.data() + at, std::min(piece, text.size() - at)));
    }
    ASSERT_TRUE(out.close());
    // Compared inside EXPECT_TRUE, so a failure does not print the whole text twice.
    EXPECT_TRUE(read_file("big.txt") == with_crlf(text));
  }
}

// ---- reading a text stream -------------------------------------------------

struct TextReadCase {
  const char* what;
  std::string on_disk;
  std::string delivered;
};

TEST(StreamTextRead, CrLfBecomesLfLoneCrStaysAndCtrlZEndsTheData) {
  // Some literals are split after \x1a because a hex escape takes in every hex digit that follows:
  // written together, the c and d of "cd" would become part of the escape.
  const std::vector<TextReadCase> cases = {
      {"CR LF delivered as LF", "a\r\nb", "a\nb"},
      {"a lone CR is delivered", "a\rb", "a\rb"},
      {"a CR at the end of the file is delivered", "ab\r", "ab\r"},
      {"CR CR LF: the first CR is lone", "\r\r\n", "\r\n"},
      {"LF CR: both delivered", "\n\r", "\n\r"},
      {"a lone LF is delivered", "a\nb", "a\nb"},
      {"0x1A ends the data",
       "ab\x1a"
       "cd\r\n",
       "ab"},
      {"0x1A first: nothing",
       "\x1a"
       "abc",
       ""},
      {"CR before 0x1A is lone", "a\r\x1a\n", "a\r"},
      {"NUL and high bytes pass", std::string("\0\x80\xff", 3), std::string("\0\x80\xff", 3)},
      {"79 characters and CR LF", std::string(79, 'x') + "\r\n", std::string(79, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("t.txt", c.on_disk);
    // With chunks of 1 a CR and its LF can't be delivered by the same read, so the stream has to
    // look at the next byte before it hands out a CR.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{80}, size_t{4096}}) {
      Stream in;
      ASSERT_TRUE(in.open("t.txt", StreamMode::read_text));
      ReadAll got = read_all(in, chunk);
      EXPECT_EQ(got.bytes, c.delivered) << "chunk " << chunk;
      EXPECT_FALSE(got.short_in_the_middle) << "chunk " << chunk;
      EXPECT_TRUE(in.eof());
      EXPECT_FALSE(in.error());
      // Once the data have ended, nothing more comes.
      char byte;
      // This matters most in the 0x1A cases, where the file still holds bytes behind the end that
      // a further read could pick up.
      EXPECT_EQ(in.read(&byte, 1), 0u);
    }
  }
}

TEST(StreamTextRead, LineOf79CharactersAndCrLfIsExactlyEightyBytesEndingLf) {
  TempDir dir;
  const std::string line = std::string(79, 'L');
  write_file("t.txt", line + "\r\n" + "NEXT LINE\r\n");
  Stream in;
  ASSERT_TRUE(in.open("t.txt", StreamMode::read_text));
  EXPECT_EQ(read_n(in, 80), line + "\n");
  // The position counts bytes on disk, not bytes delivered: 80 were handed out, but the CR dropped
  // on the way makes it 81.
  EXPECT_EQ(in.position(), 81);
  EXPECT_FALSE(in.eof());
  // Asked for 80 bytes, the read returns the 10 that are left, with the last CR LF again delivered
  // as LF.
  EXPECT_EQ(read_n(in, 80), "NEXT LINE\n");
}

// Files whose CRs, LFs and 0x1A bytes sit at the edges of the stream's
// buffer, read in pieces of many sizes, binary and text.
std::vector<std::pair<const char*, std::string>> buffer_edge_files() {
  std::string random = pattern_bytes(3 * B + 17, 3);
  std::string no_ctrl_z = random;
  // Text mode stops at the first 0x1A, so the untouched pattern may test only its beginning. With
  // those bytes replaced, the text reads run through all of the 3 * B + 17 bytes.
  for (char& c : no_ctrl_z) {
    if (c == '\x1a') c = 'z';
  }
  // Offsets count from 0, so B - 1 filler bytes put the next byte at offset B - 1, the last place
  // in the first buffer, and the one after it at offset B, the first place in the second.
  return {
      {"CR at the end of the first buffer, LF at the start of the next",
       std::string(B - 1, 'x') + "\r\n" + std::string(B, 'y')},
      {"lone CR at the end of the first buffer",
       std::string(B - 1, 'x') + "\ry" + std::string(100, 'y')},
      {"CR at the end of the buffer and of the file", std::string(B - 1, 'x') + "\r"},
      {"0x1A at the start of the second buffer",
       std::string(B, 'x') + "\x1a" + std::string(10, 'y')},
      {"CR then 0x1A across the edge", std::string(B - 1, 'x') + "\r\x1a"
                                                                 "after"},
      {"exactly one buffer", std::string(B, 'x')},
      {"one byte more than a buffer", std::string(B, 'x') + "!"},
      {"CR LF throughout", repeat("\r\n", B + 3)},
      {"a CR LF after every byte", repeat("a\r\n", B + 5)},
      {"every byte value, no 0x1A", no_ctrl_z},
      {"every byte value", random},
  };
}

TEST(StreamBufferEdges, ReadsInPiecesOfAnySizeGiveTheRightBytes) {
  TempDir dir;
  // The sizes around B end a read just before, on and just after the buffer's edge. 4 * B is
  // larger than each of the files and asks for all of it in one read.
  const std::vector<size_t> chunks = {1, 80, 7880, B - 1, B, B + 1, 4 * B};
  for (const auto& [what, disk] : buffer_edge_files()) {
    SCOPED_TRACE(what);
    write_file("f", disk);
    for (StreamMode mode : {StreamMode::read_text, StreamMode::read_binary}) {
      const std::string expected = mode == StreamMode::read_text ? dos_text_delivers(disk) : disk;
      for (size_t chunk : chunks) {
        // A new stream for each chunk size, so that neither the position nor the end-of-file flag
        // carries over from the run before.
        Stream in;
        ASSERT_TRUE(in.open("f", mode));
        ReadAll got = read_all(in, chunk);
        EXPECT_TRUE(got.bytes == expected)
            << mode_name(mode) << ", chunk " << chunk << ": got " << got.bytes.size()
            << " bytes, expected " << expected.size();
        EXPECT_FALSE(got.short_in_the_middle) << mode_name(mode) << ", chunk " << chunk;
        EXPECT_TRUE(in.eof()) << mode_name(mode) << ", chunk " << chunk;
        EXPECT_FALSE(in.error());
      }
    }
  }
}

TEST(StreamBufferEdges, ReadsOfChangingSizesGiveTheRightBytes) {
  TempDir dir;
  const std::string disk = pattern_bytes(3 * B + 5, 11);
  write_file("f", disk);
  // Small reads that leave bytes in the buffer, then reads larger than the
  // buffer, then small again.
  const std::vector<size_t> sizes = {1, 100, B + 7, 80, 2 * B, 3, B};
  for (StreamMode mode : {StreamMode::read_binary, StreamMode::read_text}) {
    SCOPED_TRACE(mode_name(mode));
    const std::string expected = mode == StreamMode::read_text ? dos_text_delivers(disk) : disk;
    Stream in;
    ASSERT_TRUE(in.open("f", mode));
    std::string got;
    // One round of the seven sizes asks for 4 * B + 191 bytes, more than the file's 3 * B + 5, so
    // a working stream is done within it. The limit of 100 turns a stream that delivers nothing
    // into a failed test instead of an endless loop.
    for (size_t i = 0; got.size() < expected.size() && i < 100; ++i) {
      got += read_n(in, sizes[i % sizes.size()]);
    }
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size();
  }
}

// ---- 0x1A inside a text file -------------------------------------------

TEST(StreamCtrlZ, EndsTheDataAndAMoveBeforeItDeliversUpToItAgain) {
  TempDir dir;
  const std::string before = std::string(60, 'a') + "\r\n" + std::string(40, 'b');  // 101 delivered
  write_file("f", before + "\x1a" + "after the end\r\n");
  Stream in;
  ASSERT_TRUE(in.open("f", StreamMode::read_text));
  EXPECT_EQ(read_n(in, 1000), dos_text_delivers(before));
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(read_n(in, 10), "") << "a following read delivers nothing";
  EXPECT_TRUE(in.eof());

  // The move has to clear the end that 0x1A set, and the second pass must stop at the same byte
  // again without running into the text behind it.
  ASSERT_TRUE(in.seek(0));
  EXPECT_EQ(read_n(in, 1000), dos_text_delivers(before));
}

TEST(StreamCtrlZ, IsPlainDataOnABinaryStream) {
  TempDir dir;
  // The length of 7 counts 0x1A as one byte. All seven must come back, the CR included, since a
  // binary stream translates nothing.
  const std::string disk = std::string(
      "ab\x1a"
      "cd\r\n",
      7);
  write_file("f", disk);
  Stream in;
  ASSERT_TRUE(in.open("f", StreamMode::read_binary));
  EXPECT_EQ(read_n(in, 100), disk);
}

// ---- the end-of-file indicator -------------------------------------------

TEST(StreamEndOfFile, SetAtTheEndClearedByAMove) {
  TempDir dir;
  write_file("f", "abc");
  for (StreamMode mode : {StreamMode::read_text, StreamMode::read_binary}) {
    SCOPED_TRACE(mode_name(mode));
    Stream in;
    ASSERT_TRUE(in.open("f", mode));
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(read_n(in, 2), "ab");
    EXPECT_FALSE(in.eof()) << "a read that got all it asked for did not reach the end";
    // Ten bytes are asked for and one is left; it is this short read that sets the flag, with no
    // further read needed.
    EXPECT_EQ(read_n(in, 10), "c");
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.error());
    // Moving back makes bytes available again, so the flag must go at once and not only with the
    // next read.
    ASSERT_TRUE(in.seek(1));
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(read_n(in, 10), "bc");
    EXPECT_TRUE(in.eof());
  }
}

// ---- the open modes ------------------------------------------------------

struct ModeCase {
  StreamMode mode;
  bool opens_missing;  // a missing file is created
  bool empties;        // an existing file is emptied
  bool writes;
  bool reads;
};

TEST(StreamModes, MustExistCreatedEmptiedOrKept) {
  // write_binary both writes and reads, but it starts from an empty output, so its read below
  // returns nothing even though "old content" still stands under the name.
  const std::vector<ModeCase> cases = {
      {StreamMode::read_text, false, false, false, true},
      {StreamMode::write_text, true, true, true, false},
      {StreamMode::write_binary, true, true, true, true},
      {StreamMode::read_binary, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(mode_name(c.mode));
    TempDir dir;
    {
      // The inner block ends the stream's life before the directory is used again, so nothing it
      // does on destruction can come after the later checks.
      Stream s;
      EXPECT_EQ(s.open("missing", c.mode), c.opens_missing);
      EXPECT_EQ(s.is_open(), c.opens_missing);
      // An output stands under its name only once it is closed.
      EXPECT_FALSE(file_exists("missing"));
      // A stream whose open was refused has nothing to close; for the others the close is the step
      // that puts the file under its name.
      if (c.opens_missing) {
        EXPECT_TRUE(s.close());
      }
      EXPECT_EQ(file_exists("missing"), c.opens_missing);
      if (c.opens_missing) {
        EXPECT_EQ(read_file("missing"), "");
      }
    }
    write_file("existing", "old content");
    {
      Stream s;
      ASSERT_TRUE(s.open("existing", c.mode));
      EXPECT_EQ(read_file("existing"), "old content") << "right after the open";
      char buffer[20];
      size_t got = s.read(buffer, sizeof buffer);
      EXPECT_EQ(got > 0, c.reads && !c.empties);
      // A stream opened only for reading must refuse the write and say so in the result, not drop
      // the bytes silently.
      EXPECT_EQ(s.write("new", 3), c.writes);
      // The flush has to succeed only where something could be written; on a reading stream either
      // answer is accepted.
      ASSERT_TRUE(s.flush() || !c.writes);
      EXPECT_EQ(read_file("existing"), c.empties  ? "old content"
                                       : c.writes ? "old contentnew"
                                                  : "old content")
          << "after a write: an emptying output is replaced only at close";
      if (c.writes) {
        EXPECT_TRUE(s.close());
      } else {
        s.close();
      }
    }
    std::string after = read_file("existing");
    if (!c.writes) {
      EXPECT_EQ(after, "old content") << "a stream that may not write changes nothing";
    } else if (c.empties) {
      EXPECT_EQ(after, "new");
    } else {
      EXPECT_EQ(after, "old contentnew") << "the write follows the bytes read";
    }
  }
}

// ---- write failures and discard ------------------------------------------

TEST(StreamDiscard, RemovesOnlyWhatTheStreamCreatedOrEmptied) {
  struct Case {
    const char* what;
    StreamMode mode;
    bool existed;
    bool removed;
  };
  // `removed` tells whether the name is gone afterwards. That is so only where nothing stood there
  // before: an existing file is not touched until close, which these streams never reach.
  const std::vector<Case> cases = {
      {"new file, w+b", StreamMode::write_binary, false, true},
      {"new file, w", StreamMode::write_text, false, true},
      {"existing file, w+b: kept as it was", StreamMode::write_binary, true, false},
      {"existing file, w: kept as it was", StreamMode::write_text, true, false},
      {"existing file, read-only binary", StreamMode::read_binary, true, false},
      {"existing file, r", StreamMode::read_text, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.existed) write_file("f", "precious");
    Stream s;
    ASSERT_TRUE(s.open("f", c.mode));
    // The result is ignored because the two reading modes refuse the write. For the others it
    // gives discard some unfinished output to get rid of.
    s.write("x", 1);
    s.discard();
    EXPECT_FALSE(s.is_open());
    EXPECT_EQ(file_exists("f"), !c.removed);
    if (!c.removed) {
      // Compares from the second byte on. If the file had been emptied, substr(1) would throw
      // out_of_range, which fails the test as well.
      EXPECT_EQ(read_file("f").substr(1), "recious");
    }
    // Counts what is left in the directory. Only the file that was there before may remain, so
    // unfinished output kept under some other name would show up here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              c.existed ? 1 : 0)
        << "nothing beside it";
  }
}

// ------------------------------------------------------ decoded sources

// Reads everything a stream still delivers, in pieces of `piece` bytes.
std::string decoded_all(Stream& s, size_t piece = 7880) {
  std::string all;
  std::vector<char> buffer(piece);
  // The loop ends at the first count of 0, which a failed read gives too, so a caller has to look
  // at eof, error or read_failed to know which it was.
  for (size_t n; (n = s.read(buffer.data(), piece)) > 0;) all.append(buffer.data(), n);
  return all;
}

TEST(DecodedSource, GzipDataAreReadAsTheyDecompress) {
  TempDir dir;
  const std::string data = pattern_bytes(3 * B + 123, 7);
  write_file("x.gz", gzip_of(data));
  write_file("plain", data);
  for (size_t piece : {size_t{80}, size_t{7880}, 2 * B}) {
    SCOPED_TRACE(piece);
    Stream s;
    ASSERT_TRUE(s.open("x.gz", StreamMode::read_binary));
    ASSERT_TRUE(s.decode_if_compressed());
    EXPECT_TRUE(s.is_decoded());
    // seekable() is false although seek() still works on such a stream, as MovesForwardAndBack
    // shows: a move is made by decoding and not by moving in the file.
    EXPECT_FALSE(s.seekable());
    EXPECT_EQ(s.file_size(), -1) << "a decoded size is not the file's";
    EXPECT_TRUE(decoded_all(s, piece) == data);
    EXPECT_TRUE(s.eof());
    EXPECT_FALSE(s.error());
  }
  // A file without the magic is read as it stands.
  Stream plain;
  ASSERT_TRUE(plain.open("plain", StreamMode::read_binary));
  // True is returned for a plain file as well. It means that the stream is ready to be read;
  // is_decoded() tells whether decompression takes place.
  ASSERT_TRUE(plain.decode_if_compressed());
  EXPECT_FALSE(plain.is_decoded());
  EXPECT_TRUE(plain.seekable());
  EXPECT_TRUE(decoded_all(plain) == data);
}

TEST(DecodedSource, MembersFollowOneAnother) {
  TempDir dir;
  const std::string a = pattern_bytes(100000, 1), b = pattern_bytes(5000, 2);
  // The gzip format lets several members stand one after another in a file. The reader must go on
  // after the first member's trailer, or it would stop at 100000 of the 105000 bytes.
  write_file("ab.gz", gzip_of(a) + gzip_of(b));
  Stream s;
  ASSERT_TRUE(s.open("ab.gz", StreamMode::read_binary));
  ASSERT_TRUE(s.decode_if_compressed());
  EXPECT_TRUE(decoded_all(s) == a + b);
  EXPECT_FALSE(s.error());
}

// A decoded source moves forward by reading, back within what it holds, and
// further back by decoding again from the start.
TEST(DecodedSource, MovesForwardAndBack) {
  TempDir dir;
  const std::string data = pattern_bytes(6 * B, 3);
  write_file("x.gz", gzip_of(data));
  Stream s;
  ASSERT_TRUE(s.open("x.gz", StreamMode::read_binary));
  ASSERT_TRUE(s.decode_if_compressed());
  char card[80];
  // Each read moves on 80 bytes, so the next move starts from there. From 2960 to 2800 is 160
  // bytes back, and from 5 * B + 97 to 5 * B - 80 is 177 back. The step to 100 goes back almost
  // five buffers, and the last one goes forward again after a return to the start.
  for (int64_t at : {int64_t{2880}, int64_t{2800}, int64_t{5 * B + 17}, int64_t{5 * B - 80},
                     int64_t{100}, int64_t{0}, int64_t{4 * B}}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(s.seek(at));
    // The position counts decoded bytes, so it can be used directly as an index into the original
    // data.
    EXPECT_EQ(s.position(), at);
    ASSERT_EQ(s.read(card, sizeof card), sizeof card);
    EXPECT_EQ(std::string(card, sizeof card), data.substr(static_cast<size_t>(at), 80));
  }
  // Past the end: nothing more to read, as past a file's end.
  EXPECT_TRUE(s.seek(static_cast<int64_t>(data.size()) + 5000));
  EXPECT_EQ(s.read(card, sizeof card), 0u);
  EXPECT_TRUE(s.eof());
  EXPECT_FALSE(s.error());
}

TEST(DecodedSource, PeekLeavesTheBytesUnread) {
  TempDir dir;
  const std::string data = pattern_bytes(10000, 4);
  write_file("x.gz", gzip_of(data));
  Stream s;
  ASSERT_TRUE(s.open("x.gz", StreamMode::read_binary));
  ASSERT_TRUE(s.decode_if_compressed());
  char first[80];
  ASSERT_EQ(s.peek(first, sizeof first), sizeof first);
  EXPECT_EQ(std::string(first, 80), data.substr(0, 80));
  EXPECT_EQ(s.position(), 0);
  // The peeked bytes must be delivered again here: the result has to match the data from byte 0,
  // not from byte 80.
  EXPECT_TRUE(decoded_all(s) == data);
}

struct BadGzip {
  const char* what;
  std::string bytes;
  std::string problem;
};

TEST(DecodedSource, CorruptOrCutShortIsAReadFailureWithZlibsReason) {
  const std::string data = pattern_bytes(200000, 5);
  const std::string good = gzip_of(data);
  std::string crc = good;
  // A gzip member ends in 8 bytes, first the CRC-32 of the data and then their length, 4 bytes
  // each with the lowest byte first. This flips one bit in the first CRC byte and leaves the
  // length right.
  crc[crc.size() - 8] ^= 0x01;
  std::string size = good;
  // The file's last byte is the highest of the length, so the flipped bit changes 200000 by
  // 16777216 while the CRC still matches.
  size[size.size() - 1] ^= 0x01;
  std::string block = good;
  // The fixed gzip header takes 10 bytes, so this is the first byte of the compressed data. Its
  // three lowest bits are all set: one marks the last block, and the other two form block type 3,
  // which deflate reserves.
  block[10] = static_cast<char>(0x07);
  for (const BadGzip& c : std::vector<BadGzip>{
           {"check sum", crc, "incorrect data check"},
           {"length", size, "incorrect length check"},
           {"block type", block, "invalid block type"},
           {"cut in the data", good.substr(0, good.size() / 2), "unexpected end of file"},
           {"cut in the trailer", good.substr(0, good.size() - 3), "unexpected end of file"},
           {"magic alone", good.substr(0, 2), "unexpected end of file"},
       }) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("x.gz", c.bytes);
    Stream s;
    ASSERT_TRUE(s.open("x.gz", StreamMode::read_binary));
    // Decoding starts without complaint for each of these, even for the two magic bytes alone. The
    // damage shows only once the data are read.
    ASSERT_TRUE(s.decode_if_compressed());
    const std::string got = decoded_all(s);
    EXPECT_TRUE(s.read_failed());
    // A file cut short must not look like one that ended. Cut 3 bytes before its end, it still
    // holds all the compressed data and 5 of the 8 trailer bytes, and yet it has to fail.
    EXPECT_FALSE(s.eof());
    ASSERT_NE(s.read_problem(), nullptr);
    EXPECT_EQ(std::string(s.read_problem()), c.problem);
    // Only an upper bound can be given: bytes decoded before the fault was met may already have
    // been delivered, and a wrong check sum is found only after the data.
    EXPECT_LE(got.size(), data.size());
  }
}

}  // namespace
