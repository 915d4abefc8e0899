#include "console/batch_turn.h"

#include <atomic>
#include <cerrno>
#include <csignal>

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

void BatchFile::hand_over() {
  // Whatever becomes of it now is the interpreter's doing; a signal leaves
  // it, and the next run's turn removes a file left so.
  set_ours(false);
  if (turn_.lock_) turn_.lock_->let_go_of_file();
}

BatchTurn::BatchTurn() {
  lock_.emplace(failure_);
  if (lock_->made()) set_ours(true);
}

BatchTurn::~BatchTurn() {
  remove_file();
  end();
}

BatchFile* BatchTurn::write(const std::string& line, BatchFailure& failure) {
  if (!lock_ || !lock_->made()) {
    failure = failure_;
    return nullptr;
  }
  if (!lock_->write(line)) {
    failure = {false, errno, {}};
    remove_file();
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
