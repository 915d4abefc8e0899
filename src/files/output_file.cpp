#include "files/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "files/output_target.h"
#include "files/unfinished_outputs.h"

namespace {

bool g_synced = false;

}  // namespace

void sync_outputs(bool synced) { g_synced = synced; }
bool outputs_are_synced() { return g_synced; }

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  discard();
  handle_ = std::exchange(other.handle_, NO_FILE);
  hold_ = std::exchange(other.hold_, NO_FILE);
  identity_ = other.identity_;
  hidden_path_ = std::exchange(other.hidden_path_, {});
  target_path_ = std::exchange(other.target_path_, {});
  directory_ = std::exchange(other.directory_, {});
  existing_ = other.existing_;
  direct_ = std::exchange(other.direct_, false);
  emptied_on_discard_ = std::exchange(other.emptied_on_discard_, false);
  empty_pending_ = std::exchange(other.empty_pending_, false);
  finished_ = std::exchange(other.finished_, false);
  unnamed_ = std::exchange(other.unnamed_, false);
  renames_over_ = std::exchange(other.renames_over_, false);
  unfinished_handle_ = std::exchange(other.unfinished_handle_, -1);
  return *this;
}

// An output neither committed nor discarded was never finished.
OutputFile::~OutputFile() { discard(); }

void OutputFile::reset() {
  // Forgotten by the signal clean-up before its handles go.
  untrack_unfinished_output(unfinished_handle_);
  unfinished_handle_ = -1;
  if (handle_ != NO_FILE) host_close(handle_);
  if (hold_ != NO_FILE) host_close(hold_);
  handle_ = hold_ = NO_FILE;
  hidden_path_.clear();
  target_path_.clear();
  directory_.clear();
  direct_ = emptied_on_discard_ = empty_pending_ = finished_ = unnamed_ = renames_over_ = false;
}

bool OutputFile::open(const std::string& path, FileAccess access, ExistingOutput existing,
                      std::span<const FileIdentity> inputs, const FileTest& made) {
  discard();
  existing_ = existing;
  OutputTarget target;
  // Whether the directory takes the output's file is told by making it.
  if (int error = find_output_target(path, existing, target,
                                     {.directory = false, .inputs = inputs, .made = made})) {
    errno = error;
    return false;
  }
  OpenedFile opened;
  if (target.direct) {
    if (!host_open_stream(target.path, opened)) return false;
    direct_ = true;
    emptied_on_discard_ = target.exists && S_ISREG(target.existing.st_mode);
    empty_pending_ = emptied_on_discard_ && target.existing.st_size != 0;
  } else if (!target.exists && (remove_abandoned_hidden_files(target.directory),
                                host_create_unnamed(target.directory, access, opened))) {
    // Nothing to remove if the run ends before it is named, and nothing
    // for a later run to sweep.
    unnamed_ = true;
  } else {
    if (!target.exists && errno != EOPNOTSUPP) return false;
    if (!create_hidden_file(target.directory, access, opened, hold_, hidden_path_)) return false;
    // The successor keeps what the host keeps of the replaced file.
    if (target.exists) host_adopt_attributes(opened.handle, target.path);
    renames_over_ = target.exists;
  }
  handle_ = opened.handle;
  identity_ = opened.identity;
  target_path_ = target.path;
  directory_ = target.directory;
  // Removed if a signal ends the program before it is in place.
  if (!direct_ && !unnamed_)
    unfinished_handle_ = track_unfinished_output(hidden_path_, hold_, identity_);
  return true;
}

bool OutputFile::begin_writing() {
  if (!empty_pending_) return true;
  empty_pending_ = false;
  return host_truncate(handle_, 0);
}

bool OutputFile::finish() {
  if (handle_ == NO_FILE) return false;
  bool ok = begin_writing() && (!g_synced || host_sync(handle_));
  if (unnamed_) {
    // The handle is the file's only hold on its bytes until it has a name.
    hold_ = std::exchange(handle_, NO_FILE);
    finished_ = true;
    return ok;
  }
  const int error = errno;
  if (!host_close(handle_)) {
    ok = false;
  } else if (!ok) {
    errno = error;
  }
  handle_ = NO_FILE;
  finished_ = true;
  return ok;
}

bool OutputFile::put_in_place() {
  if (!finished_) return false;
  bool ok = true;
  if (unnamed_) {
    if (name_unnamed_file(hold_, directory_, target_path_, existing_ == ExistingOutput::replace)) {
      // Only then does the new name outlast a crash.
      ok = !g_synced || host_sync_directory(directory_);
    } else {
      ok = false;
    }
  } else if (!hidden_path_.empty()) {
    // The complete output takes its target's name in one rename, within
    // one directory: nothing is copied again.
    if (host_rename_held(hold_, hidden_path_, target_path_, existing_ == ExistingOutput::replace)) {
      hidden_path_.clear();
      // Only then does the new name outlast a crash.
      ok = !g_synced || host_sync_directory(directory_);
    } else {
      ok = false;
      const int error = errno;
      host_remove_held(hold_, hidden_path_);
      errno = error;
    }
  }
  // Only now is the output complete under its name; until here a signal
  // removes its hidden file.
  const int error = errno;
  reset();
  errno = error;
  return ok;
}

bool OutputFile::commit() {
  if (finish()) return put_in_place();
  discard();
  return false;
}

void OutputFile::discard() {
  if (!is_open()) return;
  const int failure = errno;
  // A regular file written directly has no name of its own to take back
  // (a kernel link's) and is left empty rather than half-written.
  if (handle_ != NO_FILE && emptied_on_discard_ && !empty_pending_) {
    (void)host_truncate(handle_, 0);
  }
  if (!hidden_path_.empty()) host_remove_held(hold_, hidden_path_);
  reset();
  errno = failure;
}

bool OutputFile::set_aside_as(const std::string& name) {
  if (!can_be_set_aside()) return false;
  const bool renamed = unnamed_ ? host_link_unnamed(hold_, name)
                                : host_rename_held(hold_, hidden_path_, name, false);
  if (!renamed) return false;
  hidden_path_.clear();
  reset();
  return true;
}

void OutputGroup::add(OutputFile&& output) {
  // Where no output can be set aside, it is held as the first ones are.
  if (held_.size() >= HELD_AT_MOST && set_aside(output)) {
    ++members_;
    return;
  }
  held_members_.push_back(members_++);
  held_.push_back(std::move(output));
}

bool OutputGroup::set_aside(OutputFile& output) {
  if (!output.can_be_set_aside()) return false;
  Lock* lock = lock_for(output.directory());
  if (lock == nullptr) return false;
  const uint32_t lock_number = static_cast<uint32_t>(lock - locks_.data());
  const uint32_t index = lock->members;
  // Counted before it has the name: a signal in between removes a name
  // that is not there yet, never leaves one behind.
  set_unfinished_group_size(lock->unfinished, index + 1);
  const std::string target = output.target();
  const bool replace = output.replaces();
  if (!output.set_aside_as(group_member_name(lock->path, index))) {
    set_unfinished_group_size(lock->unfinished, index);
    return false;
  }
  ++lock->members;
  SetAsideRun* last = runs_.empty() ? nullptr : &runs_.back();
  if (last && last->first_member + last->count == members_ && last->lock == lock_number &&
      last->first_index + last->count == index && last->replace == replace) {
    ++last->count;
  } else {
    runs_.push_back({members_, 1, lock_number, index, replace});
  }
  if (!namer_ || namer_(members_) != target) {
    named_members_.push_back(members_);
    named_targets_.push_back(target);
  }
  return true;
}

OutputGroup::Lock* OutputGroup::lock_for(const std::string& directory) {
  for (Lock& lock : locks_) {
    if (lock.directory == directory) return &lock;
  }
  Lock lock{directory, {}, NO_FILE, 0, -1};
  FileIdentity identity;
  if (!create_group_lock(directory, lock.hold, identity, lock.path)) return nullptr;
  lock.unfinished = track_unfinished_output(lock.path, lock.hold, identity);
  locks_.push_back(std::move(lock));
  return &locks_.back();
}

std::string OutputGroup::target_of(uint32_t member, size_t& next_named) {
  if (next_named < named_members_.size() && named_members_[next_named] == member) {
    return named_targets_.at(next_named++);
  }
  return namer_(member);
}

bool OutputGroup::commit() {
  size_t next_held = 0, next_run = 0, next_named = 0;
  for (failed_at_ = 0; failed_at_ < members_; ++failed_at_) {
    const uint32_t member = static_cast<uint32_t>(failed_at_);
    bool placed;
    if (next_held < held_.size() && held_members_[next_held] == member) {
      placed = held_[next_held++].put_in_place();
    } else {
      const SetAsideRun& run = runs_[next_run];
      const uint32_t index = run.first_index + (member - run.first_member);
      placed = host_rename(group_member_name(locks_[run.lock].path, index),
                           target_of(member, next_named), run.replace);
      if (member + 1 == run.first_member + run.count) ++next_run;
    }
    if (!placed) {
      // What was put in place before has left its set-aside name: the
      // discard's removal of it finds nothing.
      discard();
      return false;
    }
  }
  bool synced = true;
  // Only then do the new names outlast a crash.
  if (outputs_are_synced()) {
    for (const Lock& lock : locks_) synced = host_sync_directory(lock.directory) && synced;
  }
  // A failure to sync is named with the last output.
  if (!synced) failed_at_ = members_ - 1;
  const int error = errno;
  clear();
  errno = error;
  return synced;
}

void OutputGroup::discard() {
  const int failure = errno;
  // What was put in place before a failed commit has left its name here.
  for (const SetAsideRun& run : runs_) {
    for (uint32_t i = 0; i < run.count; ++i) {
      host_remove(group_member_name(locks_[run.lock].path, run.first_index + i));
    }
  }
  clear();
  errno = failure;
}

void OutputGroup::clear() {
  held_.clear();
  held_members_.clear();
  runs_.clear();
  named_targets_.clear();
  named_members_.clear();
  release_locks();
  members_ = 0;
}

void OutputGroup::release_locks() {
  for (Lock& lock : locks_) {
    host_remove_held(lock.hold, lock.path);
    untrack_unfinished_output(lock.unfinished);
    host_close(lock.hold);
  }
  locks_.clear();
}
