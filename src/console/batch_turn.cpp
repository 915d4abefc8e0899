#include "console/batch_turn.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include "console/command_interpreter.h"
#include "files/host_files.h"
#include "files/stream.h"

namespace {

// What a signal handler reads: whether the batch file at the name is this
// run's. Set only while this run's turn keeps every other run from making
// one.
volatile std::sig_atomic_t g_batch_is_ours = 0;

void set_ours(bool ours) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_batch_is_ours = ours ? 1 : 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

void BatchFile::read_through() {
  turn_.remove_file();
  turn_.end();
}

void BatchFile::remove() { turn_.remove_file(); }

BatchTurn::BatchTurn() { lock_.emplace(); }

BatchTurn::~BatchTurn() {
  remove_file();
  end();
}

BatchFile* BatchTurn::write(const std::string& line, BatchFailure& failure) {
  // A name that can't be removed (a directory, or a current directory that
  // can't be written) can't be replaced either: opening it would write
  // through it.
  if (!host_remove(COPY_BATCH_FILE) && errno != ENOENT) {
    failure = {true, errno};
    return nullptr;
  }
  Stream batch;
  set_ours(true);
  // Made anew: one that appeared since the removal is not written through.
  if (!batch.open_new(COPY_BATCH_FILE, StreamMode::write_text)) {
    failure = {true, errno};
    set_ours(false);
    return nullptr;
  }
  if (!batch.write(line.data(), line.size()) || !batch.close()) {
    failure = {false, errno};
    batch.discard();
    set_ours(false);
    return nullptr;
  }
  file_.emplace(BatchFile(*this, line));
  return &*file_;
}

void BatchTurn::remove_file() {
  if (!g_batch_is_ours) return;
  // Not ours from before the deletion: once the name is free another run
  // may make its own there, which a signal must leave alone.
  set_ours(false);
  delete_batch_file();
}

void BatchTurn::end() { lock_.reset(); }

void remove_own_batch_file() {
  if (g_batch_is_ours) delete_batch_file();
}
