/*
 * Turns a failure into one printable line: the errno value is captured at once and put into words
 * only when the line is built.
 */
#include "console/diagnostic.h"

#include <cerrno>
#include <cstring>

Reason Reason::from_errno() { return {errno, {}}; }

std::string Reason::text() const {
  if (error != 0) return std::strerror(error);
  return std::string(own);
}

std::string diagnostic(std::string_view text, const Reason& reason) {
  std::string message = "fitsparts: ";
  message.append(text);
  const std::string why = reason.text();
  if (!why.empty()) message += ": " + why;
  message.push_back('\n');
  return message;
}
