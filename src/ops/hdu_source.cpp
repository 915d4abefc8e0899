#include "ops/hdu_source.h"

#include "files/host_files.h"
#include "files/stream.h"
#include "fits/hdu_choice.h"
#include "console/front_end.h"
#include "ops/operation_support.h"
#include "ops/session.h"

HduRequest hdu_request(const std::string& argument,
                       const std::optional<HduChoice>& for_every_input) {
  FileIdentity identity;
  if (!host_identity(argument, identity)) {
    if (const std::optional<NamedChoice> named = split_named_choice(argument)) {
      if (std::optional<HduChoice> choice = parse_hdu_choice(named->spec)) {
        return {named->file, std::move(choice)};
      }
    }
  }
  return {argument, for_every_input};
}

const HduChoice* chosen_hdu(const Session& session) { return session.front.hdu_choice(); }

void report_message(Session& session, std::string_view message) { session.front.failed({message}); }

void report_about_file(Session& session, std::string_view name, std::string_view what) {
  std::string message(name);
  message += ": ";
  message.append(what);
  report_message(session, message);
}

void report_walk_fault(Session& session, std::string_view name, const WalkFault& fault) {
  if (fault.kind == WalkFault::Kind::read_failed) {
    report_cant_read(session, name, Reason{fault.error, {}});
  } else {
    report_about_file(session, name, fault.message);
  }
}

std::optional<Hdu> find_chosen_hdu(Session& session, Stream& source, std::string_view name,
                                   const HduChoice& choice) {
  HduWalk walk(source);
  HduChooser chooser(choice);
  Hdu hdu;
  while (walk.next(hdu)) chooser.consider(hdu);
  if (walk.failed()) {
    report_walk_fault(session, name, walk.fault());
    return std::nullopt;
  }
  if (!chooser.chosen()) {
    report_about_file(session, name, chooser.why_not(walk.count()));
    return std::nullopt;
  }
  return *chooser.chosen();
}

std::string piece_stem(std::string_view input) {
  const size_t slash = input.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
  if (name.size() > 3 && name.ends_with(".gz")) name.remove_suffix(3);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string numbered_piece_name(std::string_view input, size_t number, std::string_view extension) {
  return piece_stem(input) + "." + std::to_string(number) + "." + std::string(extension);
}
