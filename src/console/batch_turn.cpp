#include "console/batch_turn.h"

#include <atomic>
#include <csignal>

#include "console/batch_lock.h"

namespace {

bool g_turn_held = false;
std::string g_line;
volatile std::sig_atomic_t g_batch_is_ours = 0;
bool g_deleted_early = false;

void end_turn() {
  release_directory_lock();
  g_turn_held = false;
  g_line.clear();
}

void delete_own_batch_file() {
  if (!g_batch_is_ours) return;
  delete_batch_file();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_batch_is_ours = 0;
}

}  // namespace

BatchTurn::BatchTurn() {
  end_turn();
  g_deleted_early = false;
  take_directory_lock();
  g_turn_held = true;
}

BatchTurn::~BatchTurn() {
  delete_own_batch_file();
  end_turn();
  g_deleted_early = false;
}

void batch_file_coming() {
  g_batch_is_ours = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void batch_file_not_made() { g_batch_is_ours = 0; }

void batch_file_written(const std::string& line) { g_line = line; }

const std::string* own_batch_line() { return g_turn_held ? &g_line : nullptr; }

void batch_file_read() {
  if (!g_turn_held) return;
  delete_own_batch_file();
  g_deleted_early = true;
  end_turn();
}

bool batch_file_deleted_early() {
  bool was = g_deleted_early;
  g_deleted_early = false;
  return was;
}

void remove_own_batch_file() {
  if (g_batch_is_ours) delete_batch_file();
}
