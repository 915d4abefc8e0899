/* The bare cost of making one small output per input, for the benchmark's
 * many-small-files case: for each FILE, open it, read its first block,
 * create a new file in DIR, write the block, and rename the new file to
 * NAME.hdr (NAME being FILE's name without its last four characters).
 * Every call is checked; the first failure ends the run with status 1.
 *
 *   small_files DIR FILE...
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK = 2880 };

static int fail(const char* what, const char* name) {
  fprintf(stderr, "small_files: %s %s: %s\n", what, name, strerror(errno));
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: small_files DIR FILE...\n");
    return 2;
  }
  const char* dir = argv[1];
  char block[BLOCK];
  char temporary[4096], name[4096];
  for (int i = 2; i < argc; ++i) {
    const char* source = argv[i];
    const char* base = strrchr(source, '/');
    base = base ? base + 1 : source;
    size_t stem = strlen(base);
    stem = stem > 4 ? stem - 4 : stem;
    snprintf(temporary, sizeof temporary, "%s/.small-%d", dir, i);
    snprintf(name, sizeof name, "%s/%.*s.hdr", dir, (int)stem, base);

    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("can't open", source);
    ssize_t got = read(in, block, BLOCK);
    if (got != BLOCK) return fail("can't read", source);
    int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return fail("can't create", temporary);
    if (write(out, block, BLOCK) != BLOCK) return fail("can't write", temporary);
    if (close(out) != 0) return fail("can't close", temporary);
    if (close(in) != 0) return fail("can't close", source);
    if (rename(temporary, name) != 0) return fail("can't rename", temporary);
  }
  return 0;
}
