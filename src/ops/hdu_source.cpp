/*
 * Resolves a command-line argument to a file and an optional HDU choice, walks the file's HDUs to
 * find the one meant, and names the pieces made from it. The walk itself reports nothing:
 * walk_chosen_hdus returns how it ended, and find_chosen_hdu turns that into either a message or
 * the HDU. open_chosen_piece builds on this, so the output is named and opened only after the
 * whole source has been walked. The path helpers at the end work on text alone.
 */
#include "ops/hdu_source.h"

#include <algorithm>

#include "files/host_files.h"
#include "files/output_target.h"
#include "files/stream.h"
#include "fits/hdu_choice.h"
#include "console/front_end.h"
#include "ops/operation_support.h"
#include "ops/session.h"

HduRequest hdu_request(const std::string& argument,
                       const std::optional<HduChoice>& for_every_input) {
  // Only a name that reads as a choice is looked up: a file at the whole
  // name is then meant as it is. Any other name costs no look-up here.
  if (const std::optional<NamedChoice> named = split_named_choice(argument)) {
    // Brackets whose content does not parse as a choice fall through to the last return, where the
    // whole argument is the file name.
    if (std::optional<HduChoice> choice = parse_hdu_choice(named->hdu)) {
      FileIdentity identity;
      // The look-up must fail for the brackets to count: x.fits[2] gives file x.fits and HDU 2
      // only when no file x.fits[2] is found. A choice in the name replaces for_every_input.
      if (!host_identity(argument, identity)) return {named->file, std::move(choice)};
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

std::string with_reason(std::string_view text, const Reason& reason) {
  std::string message(text);
  const std::string why = reason.text();
  if (!why.empty()) message += ": " + why;
  return message;
}

void report_walk_fault(Session& session, std::string_view name, const WalkFault& fault) {
  if (fault.kind == WalkFault::Kind::read_failed) {
    report_cant_read(session, name, Reason{fault.error, {}});
  } else {
    report_about_file(session, name, fault.message);
  }
}

std::string walk_fault_text(std::string_view name, const WalkFault& fault) {
  if (fault.kind == WalkFault::Kind::read_failed) {
    return with_reason("Can't read " + std::string(name), Reason{fault.error, {}});
  }
  return std::string(name) + ": " + fault.message;
}

// A fault outranks the choice: if the walk fails after a matching HDU was seen, the result holds
// the fault and each is never called.
ChosenWalk walk_chosen_hdus(Stream& source, const HduChoice* choice,
                            const std::function<bool(const Hdu&)>& each) {
  HduWalk walk(source);
  std::optional<HduChooser> chooser;
  if (choice) chooser.emplace(*choice);
  ChosenWalk end;
  Hdu hdu;
  while (walk.next(hdu)) {
    if (chooser) {
      chooser->consider(hdu);
    } else if (!each(hdu)) {
      // Returns before the fault check, since the walk was cut short on request and did not run to
      // its end.
      end.stopped = true;
      return end;
    }
  }
  if (walk.failed()) {
    end.fault = walk.fault();
  } else if (chooser && !chooser->chosen()) {
    end.not_chosen = chooser->why_not(walk.count());
  } else if (chooser) {
    end.stopped = !each(*chooser->chosen());
  }
  return end;
}

std::optional<Hdu> find_chosen_hdu(Session& session, Stream& source, std::string_view name,
                                   const HduChoice& choice) {
  std::optional<Hdu> chosen;
  const ChosenWalk walked = walk_chosen_hdus(source, &choice, [&](const Hdu& hdu) {
    // Copied, because the HDU handed over belongs to the chooser, which is gone once
    // walk_chosen_hdus returns.
    chosen = hdu;
    return true;
  });
  if (walked.fault) {
    report_walk_fault(session, name, *walked.fault);
    return std::nullopt;
  }
  if (walked.not_chosen) {
    report_about_file(session, name, *walked.not_chosen);
    return std::nullopt;
  }
  return chosen;
}

std::optional<ChosenPiece> open_chosen_piece(Session& session, Stream& source,
                                             const std::string& name, const HduChoice& choice,
                                             std::string_view prompt, std::string_view extension,
                                             StreamMode mode, Stream& output) {
  std::optional<Hdu> hdu = find_chosen_hdu(session, source, name, choice);
  if (!hdu) return std::nullopt;
  // The name needs the HDU's number, so it is built before the HDU is moved into the result.
  std::string path =
      ask_output_path(session, prompt, numbered_piece_name(name, hdu->number, extension));
  if (!open_output(session, output, path, path, mode, {&source})) return std::nullopt;
  return ChosenPiece{std::move(*hdu), std::move(path)};
}

std::string last_component(const std::string& path) {
  const std::string directory = directory_of(path);
  // A directory of "." without a leading "./" or ".\" means the path has no directory part to cut
  // off, so it is returned whole.
  if (directory == "." && !path.starts_with("./") && !path.starts_with(".\\")) return path;
  std::string rest = path.substr(std::min(directory.size(), path.size()));
  // The separator after the directory, unless the directory is a root that
  // holds its own.
  if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.erase(0, 1);
  return rest;
}

std::string piece_beside(const std::string& manifest, const std::string& piece) {
  const std::string directory = directory_of(manifest);
  // A manifest given as a bare name yields the piece as a bare name too, with no directory put
  // before it.
  if (directory == "." && last_component(manifest) == manifest) return piece;
  return name_in_directory(directory, piece);
}

std::string piece_stem(std::string_view input) {
  const std::string last = last_component(std::string(input));
  std::string_view name = last;
  // The size test keeps a file named just ".gz" from becoming empty. For x.fits.gz, the suffix
  // goes first and the last dot is then cut, giving x; a.b.fits gives a.b.
  if (name.size() > 3 && name.ends_with(".gz")) name.remove_suffix(3);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string numbered_piece_name(std::string_view input, size_t number, std::string_view extension) {
  return piece_stem(input) + "." + std::to_string(number) + "." + std::string(extension);
}
